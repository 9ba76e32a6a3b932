/* SPDX-License-Identifier: MIT */
/* libtrellane from C: opens a board, switches one channel on, waits for the board to
 * acknowledge it, prints how long that took and switches the channel off again.
 *   channel_example [SELECTOR [CHANNEL]]     SELECTOR "" for the only board, "serial:S", ...
 * On Windows, with MinGW, from the folder Trellane was installed in:
 *   gcc -std=c99 channel_example.c -I sdk/include -L sdk/lib -ltrellane -o channel_example.exe
 * then run it from that folder, where trellane.dll and the DLLs it uses are. On Linux:
 *   cc -std=c99 channel_example.c $(pkg-config --cflags --libs trellane) */
#include <trellane/trellane.h>

#include <stdio.h>
#include <stdlib.h>

static int failed(const char* call, trellane_status status, trellane_board* board) {
    char message[512] = "";
    if (board)
        trellane_board_error(board, message, sizeof message, NULL);
    fprintf(stderr, "%s: %s: %s\n", call, trellane_status_name(status),
            board ? message : trellane_last_error());
    trellane_close(board);
    return 1;
}

int main(int argc, char** argv) {
    const char* selector = argc > 1 ? argv[1] : "";
    const int channel = argc > 2 ? atoi(argv[2]) : 0;
    trellane_board* board = NULL;
    int64_t latency_ns = 0;
    trellane_status status = trellane_open(selector, &board);
    if (status != TRELLANE_OK)
        return failed("trellane_open", status, NULL);

    status = trellane_set_channel(board, channel, 1);
    if (status != TRELLANE_OK)
        return failed("trellane_set_channel", status, board);
    status = trellane_wait_channels(board, &channel, 1, 1000, &latency_ns);
    if (status != TRELLANE_OK)
        return failed("trellane_wait_channels", status, board);
    printf("channel %d acknowledged in %.3f ms\n", channel, (double)latency_ns / 1e6);

    status = trellane_set_channel(board, channel, 0);
    if (status != TRELLANE_OK)
        return failed("trellane_set_channel", status, board);
    trellane_close(board);
    return 0;
}
