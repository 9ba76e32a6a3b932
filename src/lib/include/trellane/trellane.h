// SPDX-License-Identifier: MIT
/*
 * libtrellane: the 256-channel USB HID interface board from any language.
 *
 * Every function returns a trellane_status. A failure's message is kept per handle
 * (trellane_board_error) and, for calls made without a handle (trellane_open,
 * trellane_list_json), per calling thread (trellane_last_error).
 *
 * Threads: the caller needs no event loop. Any thread may call any function; calls on one
 * handle are serialised (one waits for the other), calls on different handles run side by
 * side. The library runs its readers and timers on a thread of its own (see libtrellane(3)).
 *
 * Images are 32 bytes, one bit per channel: channel n is bit n % 8 of byte n / 8.
 * Strings are UTF-8. Memory the library hands out is released with trellane_free.
 *
 * Calling convention: the platform's C one. On 64-bit Windows (trellane.dll, the only Windows
 * build) there is a single one, the Microsoft x64 convention, so a __cdecl or __stdcall in a
 * caller's declaration changes nothing. Programs link trellane.dll through libtrellane.dll.a
 * (MinGW) and see the functions as __declspec(dllimport).
 */
#ifndef TRELLANE_TRELLANE_H
#define TRELLANE_TRELLANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(TRELLANE_BUILDING_LIBRARY)
#define TRELLANE_API __declspec(dllexport)
#elif defined(_WIN32)
#define TRELLANE_API __declspec(dllimport)
#else
#define TRELLANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TRELLANE_CHANNELS 256
#define TRELLANE_IMAGE_BYTES 32

typedef enum trellane_status {
    TRELLANE_OK = 0,
    TRELLANE_ERROR_INVALID_ARGUMENT = 1, /* a null pointer, a channel out of range, bad JSON */
    TRELLANE_ERROR_NOT_FOUND = 2,        /* no board, none matching, or not a board */
    TRELLANE_ERROR_AMBIGUOUS = 3,        /* several boards and no selector to choose one */
    TRELLANE_ERROR_ACCESS_DENIED = 4,    /* the device node is not ours: the udev rule */
    TRELLANE_ERROR_BUSY = 5,             /* another program holds the board; the message names it */
    TRELLANE_ERROR_GONE = 6,             /* the board was unplugged */
    TRELLANE_ERROR_TIMEOUT = 7,          /* the acknowledgment did not come in time */
    TRELLANE_ERROR_IO = 8,               /* the system refused a read or a write */
    TRELLANE_ERROR_NO_MEMORY = 9
} trellane_status;

/* One open board. Opaque. */
typedef struct trellane_board trellane_board;

/* The library's version, "1.0.0"; static storage. */
TRELLANE_API const char* trellane_version(void);
/* "ok", "invalid-argument", "not-found", ...; static storage. */
TRELLANE_API const char* trellane_status_name(trellane_status status);

/* The message of this thread's last failed trellane_open or trellane_list_json, "" if none.
 * Valid until this thread's next call into the library. */
TRELLANE_API const char* trellane_last_error(void);
/* Copies the message of the handle's last failure into buffer (at most size bytes, with its
 * terminating zero; size 0 copies nothing) and stores its full length in *length (may be
 * null). */
TRELLANE_API trellane_status trellane_board_error(trellane_board* board, char* buffer, size_t size,
                                                  size_t* length);

/* Every HID device present as a JSON array, exactly as `trellane-cli list --json` prints it.
 * *json is released with trellane_free. */
TRELLANE_API trellane_status trellane_list_json(char** json);

/* Opens a board and takes its lock, so that nobody else writes to it. selector: "" or NULL
 * for the only board present, a device path, "serial:S" or "port:P". A board held by another
 * program (the window, trellaned, trellane-cli) gives TRELLANE_ERROR_BUSY, the holder named in
 * trellane_last_error(). */
TRELLANE_API trellane_status trellane_open(const char* selector, trellane_board** board);
/* Releases the lock and the handle; the board keeps its image. A null board is ignored. No
 * other call on the handle may be running or follow. */
TRELLANE_API trellane_status trellane_close(trellane_board* board);

/* The open board as a JSON object: path, vendorId, productId, version, serial, product, port.
 * *json is released with trellane_free. */
TRELLANE_API trellane_status trellane_board_info(trellane_board* board, char** json);

/* Sends the whole image in one report. */
TRELLANE_API trellane_status trellane_set_image(trellane_board* board,
                                                const uint8_t image[TRELLANE_IMAGE_BYTES]);
/* Sets one channel (0 to 255) in the image last sent through this handle and sends it all. */
TRELLANE_API trellane_status trellane_set_channel(trellane_board* board, int channel, int on);

/* The last image the board acknowledged; *received is 0 while it has sent nothing since the
 * handle was opened (the image is then all zero). received may be null. */
TRELLANE_API trellane_status trellane_acknowledged(trellane_board* board,
                                                   uint8_t image[TRELLANE_IMAGE_BYTES],
                                                   int* received);

/* Waits until an acknowledgment that arrived after this handle's last write equals image,
 * at most timeout_ms milliseconds (0: only what has arrived). *latency_ns (may be null) is the
 * time from just before that write to the acknowledgment's arrival on the reader thread.
 * TRELLANE_ERROR_TIMEOUT when none matched, TRELLANE_ERROR_GONE when the board is unplugged
 * meanwhile. */
TRELLANE_API trellane_status trellane_wait_image(trellane_board* board,
                                                 const uint8_t image[TRELLANE_IMAGE_BYTES],
                                                 int timeout_ms, int64_t* latency_ns);
/* The same, for the image with these channels on and every other off. */
TRELLANE_API trellane_status trellane_wait_channels(trellane_board* board, const int* channels,
                                                    size_t count, int timeout_ms,
                                                    int64_t* latency_ns);

/* Runs the channel self-test with trellane-cli's options, as a JSON object (NULL or "{}" for
 * the defaults): "sequence" ("full" or "short"), "timeoutMs", "repeat", "settleMs", "keep",
 * "note", "store", "noStore". The run is recorded in the results store as trellane-cli
 * records it, and *report_json is the report `trellane-cli selftest --json` writes, released
 * with trellane_free. A completed test returns TRELLANE_OK whatever its verdict (see the
 * report's "result"); unplugged during the test, TRELLANE_ERROR_GONE, the report still given. */
TRELLANE_API trellane_status trellane_selftest(trellane_board* board, const char* options_json,
                                               char** report_json);

/* Releases memory the library handed out; null is ignored. */
TRELLANE_API void trellane_free(void* memory);

#ifdef __cplusplus
}
#endif

#endif /* TRELLANE_TRELLANE_H */
