// SPDX-License-Identifier: MIT
#include "LibraryRuntime.h"

#include <locale.h>

// Ends with the process or when the library is unloaded: the loop is told to quit and its
// thread joined (the destructor).
LibraryRuntime& LibraryRuntime::instance() {
    static LibraryRuntime runtime;
    return runtime;
}

// hidapi decodes device strings with the C library's locale of the calling thread.
std::shared_ptr<void> LibraryRuntime::useEnvironmentLocale() {
    const locale_t environment = newlocale(LC_ALL_MASK, "", nullptr);
    if (!environment)
        return nullptr;
    uselocale(environment);
    return std::shared_ptr<void>(environment,
                                 [](void* locale) { freelocale(static_cast<locale_t>(locale)); });
}
