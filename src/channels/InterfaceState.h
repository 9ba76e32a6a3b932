#pragma once

// True while the program considers the 256-channel interface present.
extern bool InterfaceDetected;
