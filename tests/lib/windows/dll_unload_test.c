/* SPDX-License-Identifier: MIT */
/* trellane.dll loaded by a program that is not linked to it (as Python's ctypes does), called,
 * then let go with FreeLibrary: the library's thread runs on, so the process must go on and
 * end normally. Prints PASS or FAIL per check; exits 1 when any failed. */
#include <trellane/trellane.h>

#include <windows.h>

#include <stdio.h>

#include "check.h"

typedef trellane_status(list_function)(char**);
typedef void(free_function)(void*);

static list_function* list;
static free_function* release;

/* On a thread of its own: a thread's per-thread message keeps the DLL loaded until that thread
 * ends, which would hide what FreeLibrary does. */
static DWORD WINAPI listing(LPVOID unused) {
    char* json = NULL;
    (void)unused;
    check(list(&json) == TRELLANE_OK && json && json[0] == '[', "the list", json);
    release(json);
    return 0;
}

int main(void) {
    HMODULE library = LoadLibraryW(L"trellane.dll");
    HANDLE caller;
    check(library != NULL, "LoadLibrary", NULL);
    if (!library)
        return 1;
    list = (list_function*)(void (*)(void))GetProcAddress(library, "trellane_list_json");
    release = (free_function*)(void (*)(void))GetProcAddress(library, "trellane_free");
    check(list && release, "the functions found by name", NULL);
    if (!list || !release)
        return 1;
    caller = CreateThread(NULL, 0, listing, NULL, 0, NULL);
    check(caller != NULL, "a thread started", NULL);
    if (!caller)
        return 1;
    WaitForSingleObject(caller, INFINITE);
    CloseHandle(caller);
    check(FreeLibrary(library) != 0, "FreeLibrary", NULL);
    /* The library's loop keeps turning (its timers, Qt's) after the host let go of it. */
    Sleep(1500);
    check(GetModuleHandleW(L"trellane.dll") != NULL, "still loaded: the thread's code stays", NULL);
    return failures ? 1 : 0;
}
