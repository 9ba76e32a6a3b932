/* SPDX-License-Identifier: MIT */
/* trellane.dll as a Windows C program meets it, with no board present:
 * the calls from several threads at once, the first of them starting the library's thread;
 * the process then ends with that thread still running. Prints PASS or FAIL per check; exits 1 when
 * any failed. */
#include <trellane/trellane.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#define THREADS 8

#include "check.h"

/* Each thread: the list, a board that is not there with this thread's own message, and a
 * bad argument, several times over. */
static DWORD WINAPI calls(LPVOID arg) {
    const int index = (int)(INT_PTR)arg;
    char selector[32];
    int round;
    snprintf(selector, sizeof selector, "serial:NONE-%d", index);
    for (round = 0; round < 20; ++round) {
        char* json = NULL;
        trellane_board* board = NULL;
        trellane_status status;
        if (trellane_list_json(&json) != TRELLANE_OK || !json || json[0] != '[') {
            check(0, "the list", trellane_last_error());
            return 1;
        }
        trellane_free(json);
        status = trellane_open(selector, &board);
        if (status != TRELLANE_ERROR_NOT_FOUND || board ||
            !strstr(trellane_last_error(), selector + 7)) {
            check(0, "a board that is not there, with this thread's message",
                  trellane_last_error());
            return 1;
        }
        if (trellane_open(NULL, NULL) != TRELLANE_ERROR_INVALID_ARGUMENT) {
            check(0, "a null handle pointer", trellane_last_error());
            return 1;
        }
    }
    return 0;
}

static int threads(void) {
    HANDLE started[THREADS];
    int i;
    check(strcmp(trellane_status_name(TRELLANE_ERROR_BUSY), "busy") == 0, "status names",
          trellane_status_name(TRELLANE_ERROR_BUSY));
    for (i = 0; i < THREADS; ++i) {
        started[i] = CreateThread(NULL, 0, calls, (LPVOID)(INT_PTR)i, 0, NULL);
        if (!started[i]) {
            check(0, "a thread started", NULL);
            return 1;
        }
    }
    WaitForMultipleObjects(THREADS, started, TRUE, INFINITE);
    for (i = 0; i < THREADS; ++i) {
        DWORD code = 1;
        GetExitCodeThread(started[i], &code);
        CloseHandle(started[i]);
        if (code != 0)
            InterlockedIncrement(&failures);
    }
    check(failures == 0, "8 threads, 20 rounds each: list, open, bad argument", NULL);
    /* Returning ends the process with the library's thread running: it must neither hang nor
     * crash on the way out (the test's timeout and exit code say). */
    return failures ? 1 : 0;
}

int main(void) {
    return threads();
}
