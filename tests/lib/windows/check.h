// SPDX-License-Identifier: MIT
/* The PASS and FAIL lines of the C test programs; failures are counted from any thread. */
#ifndef TRELLANE_TESTS_CHECK_H
#define TRELLANE_TESTS_CHECK_H

#include <windows.h>

#include <stdio.h>

static LONG failures = 0;

static void check(int condition, const char* what, const char* detail) {
    printf("%s: %s%s%s\n", condition ? "PASS" : "FAIL", what, detail ? ": " : "",
           detail ? detail : "");
    fflush(stdout);
    if (!condition)
        InterlockedIncrement(&failures);
}

#endif
