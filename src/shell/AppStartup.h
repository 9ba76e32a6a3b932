#pragma once

// What the program sets up once its application object exists, before the window: its
// names, fonts and icon.
namespace AppStartup {
void configure();
}
