/* SPDX-License-Identifier: MIT */
/* libtrellane as a C99 program uses it, built against the installed header and trellane.pc:
 *   c_api_test main SERIAL          the main paths on a healthy board
 *   c_api_test timeout SERIAL N     channel N stuck: its wait times out
 *   c_api_test gone SERIAL          a silent board pulled out mid-wait
 *   c_api_test ambiguous            two boards and no selector
 *   c_api_test notfound             no such board
 * Prints PASS or FAIL per check; exits 1 when any failed. */
#include <trellane/trellane.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs one scenario per process, picked by the first argument, and turns its checks into PASS and
   FAIL lines and an exit code. The scenarios open a board through the C functions, drive it and
   close it; check prints a line for each condition and counts the failures here. For the handle's
   own message a scenario first stores its board in shown, then passes BOARD_MESSAGE, which check
   swaps for the text once the tested call has run. That order matters: shown must name an open
   board whenever BOARD_MESSAGE is used. */
static int failures = 0;
/* The handle whose last message a check shows: read after the check's call has run, which a
 * function argument beside it would not be. */
static trellane_board* shown = NULL;
/* A marker that check recognises by its address, not by its content; as an array of its own it
   shares that address with no other detail text. */
static const char from_board[] = "";
#define BOARD_MESSAGE from_board

static const char* board_message(trellane_board* board);

/* A null detail prints neither the colon nor any text. A failed check is counted and the run goes
   on. */
static void check(int condition, const char* what, const char* detail) {
    if (detail == from_board)
        detail = board_message(shown);
    printf("%s: %s%s%s\n", condition ? "PASS" : "FAIL", what, detail ? ": " : "",
           detail ? detail : "");
    if (!condition)
        ++failures;
}

static const char* board_message(trellane_board* board) {
    /* One static buffer serves all calls, so a text lasts until the next call; copy it if two
       messages are needed at once. */
    static char text[512];
    trellane_board_error(board, text, sizeof text, NULL);
    return text;
}

static void selector_for(const char* serial, char* out, size_t size) {
    snprintf(out, size, "serial:%s", serial);
}

static void main_paths(const char* serial) {
    char selector[128];
    char* json = NULL;
    trellane_board* board = NULL;
    trellane_board* second = NULL;
    uint8_t image[TRELLANE_IMAGE_BYTES] = {0};
    uint8_t seen[TRELLANE_IMAGE_BYTES];
    /* These are the channels that the image below switches on. Channel n is bit n % 8 of byte n /
       8: 17 is bit 1 of byte 2 (0x02), and 255 is bit 7 of byte 31 (0x80). */
    int channels[] = {1, 17, 255};
    int received = -1;
    int64_t latency = -1;
    trellane_status status;

    selector_for(serial, selector, sizeof selector);
    /* The expected version is written out here and has to change together with the library's. */
    check(strcmp(trellane_version(), "1.0.0") == 0, "version", trellane_version());
    check(trellane_list_json(&json) == TRELLANE_OK && json && strstr(json, serial) != NULL,
          "the list names the board", json);
    /* The caller owns the JSON text and gives it back through the library's own function. */
    trellane_free(json);

    /* The open is a statement of its own because C leaves the order of argument evaluation open:
       inside the check call, trellane_last_error() could be read before it. */
    status = trellane_open(selector, &board);
    check(status == TRELLANE_OK && board != NULL, "open by serial", trellane_last_error());
    if (!board)
        return;
    shown = board;
    /* Cleared because the old text is freed: if the next call failed without writing the pointer,
       it would be freed twice. */
    json = NULL;
    check(trellane_board_info(board, &json) == TRELLANE_OK && json && strstr(json, serial),
          "board info", json);
    trellane_free(json);

    status = trellane_open(selector, &second);
    check(status == TRELLANE_ERROR_BUSY && second == NULL &&
              strstr(trellane_last_error(), "in use by") != NULL,
          "a second open is busy", trellane_last_error());

    image[0] = 0x02;
    image[2] = 0x02;
    image[31] = 0x80;
    check(trellane_set_image(board, image) == TRELLANE_OK, "set image", BOARD_MESSAGE);
    check(trellane_wait_channels(board, channels, 3, 2000, &latency) == TRELLANE_OK && latency > 0,
          "wait for the channels", BOARD_MESSAGE);
    /* The wait before this has seen the board's answer, so received must be 1 and the answer must
       equal the image sent. */
    check(trellane_acknowledged(board, seen, &received) == TRELLANE_OK && received == 1 &&
              memcmp(seen, image, sizeof seen) == 0,
          "acknowledged image", NULL);
    check(trellane_set_channel(board, 5, 1) == TRELLANE_OK, "set channel", BOARD_MESSAGE);
    /* Channel 5 is bit 5 of byte 0, so that byte goes from 0x02 to 0x22. Waiting for the whole
       image also shows that setting one channel left the other three on. */
    image[0] |= 0x20;
    check(trellane_wait_image(board, image, 2000, &latency) == TRELLANE_OK, "wait for the image",
          BOARD_MESSAGE);
    /* The && makes sure the message is read after the refused call. */
    check(trellane_set_channel(board, 256, 1) == TRELLANE_ERROR_INVALID_ARGUMENT &&
              strstr(board_message(board), "256") != NULL,
          "channel 256 is refused", BOARD_MESSAGE);

    json = NULL;
    status = trellane_selftest(board, "{\"sequence\":\"short\",\"noStore\":true}", &json);
    /* The searched texts include the space after the colon, so a change in the JSON's layout fails
       this check too. */
    check(status == TRELLANE_OK && json && strstr(json, "\"result\": \"pass\"") &&
              strstr(json, "\"recorded\": false") && strstr(json, "\"sequence\": \"short\""),
          "short self-test passes", status == TRELLANE_OK ? NULL : BOARD_MESSAGE);
    trellane_free(json);
    /* Cleared so that a null afterwards shows the refused call handed out no report. */
    json = NULL;
    check(trellane_selftest(board, "{\"sequence\":\"medium\"}", &json) ==
                  TRELLANE_ERROR_INVALID_ARGUMENT &&
              json == NULL,
          "a bad option is refused", BOARD_MESSAGE);
    /* From here shown points to a closed handle, so the remaining checks do not use BOARD_MESSAGE. */
    check(trellane_close(board) == TRELLANE_OK, "close", NULL);

    status = trellane_open(selector, &board);
    check(status == TRELLANE_OK, "open again once closed", trellane_last_error());
    trellane_close(board);
}

static void stuck_times_out(const char* serial, int channel) {
    char selector[128];
    trellane_board* board = NULL;
    int64_t latency = -1;
    selector_for(serial, selector, sizeof selector);
    if (trellane_open(selector, &board) != TRELLANE_OK) {
        check(0, "open", trellane_last_error());
        return;
    }
    shown = board;
    /* Setting a stuck channel succeeds, since the write itself goes through; the fault shows only
       in the board's answer. */
    check(trellane_set_channel(board, channel, 1) == TRELLANE_OK, "set the stuck channel", NULL);
    /* The single channel is passed as an array of one. The latency must keep its -1 when the wait
       times out. */
    check(trellane_wait_channels(board, &channel, 1, 300, &latency) == TRELLANE_ERROR_TIMEOUT &&
              latency == -1,
          "its wait times out", BOARD_MESSAGE);
    trellane_close(board);
}

static void gone_mid_wait(const char* serial) {
    char selector[128];
    trellane_board* board = NULL;
    uint8_t image[TRELLANE_IMAGE_BYTES] = {1};
    selector_for(serial, selector, sizeof selector);
    if (trellane_open(selector, &board) != TRELLANE_OK) {
        check(0, "open", trellane_last_error());
        return;
    }
    shown = board;
    check(trellane_set_image(board, image) == TRELLANE_OK, "set", NULL);
    /* Tells whoever started the program that the board can now be pulled out. The flush is needed
       because piped output is buffered and the line would otherwise stay there during the wait. */
    printf("waiting\n");
    fflush(stdout);
    /* The 60-second limit leaves time for the unplugging, so a timeout here means that the removal
       was not noticed. */
    check(trellane_wait_image(board, image, 60000, NULL) == TRELLANE_ERROR_GONE,
          "unplugged mid-wait is gone", BOARD_MESSAGE);
    check(trellane_set_image(board, image) == TRELLANE_ERROR_GONE, "and stays gone", NULL);
    trellane_close(board);
}

/* A refused open must give the expected status, leave the handle null and have a message ready.
   The handle starts as null, so there is nothing to close. */
static void open_fails(const char* selector, trellane_status expected, const char* what) {
    trellane_board* board = NULL;
    trellane_status status = trellane_open(selector, &board);
    check(status == expected && board == NULL && trellane_last_error()[0] != '\0', what,
          trellane_last_error());
}

int main(int argc, char** argv) {
    /* Without arguments no scenario matches and the usage text is printed. */
    const char* what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "main") == 0 && argc == 3) {
        main_paths(argv[2]);
    } else if (strcmp(what, "timeout") == 0 && argc == 4) {
        /* atoi gives 0 for text that is no number, so a mistyped N tests channel 0. */
        stuck_times_out(argv[2], atoi(argv[3]));
    } else if (strcmp(what, "gone") == 0 && argc == 3) {
        gone_mid_wait(argv[2]);
    } else if (strcmp(what, "ambiguous") == 0) {
        open_fails("", TRELLANE_ERROR_AMBIGUOUS, "several boards and no selector");
    } else if (strcmp(what, "notfound") == 0) {
        open_fails("serial:NO-SUCH-BOARD", TRELLANE_ERROR_NOT_FOUND, "no such serial");
        open_fails("", TRELLANE_ERROR_NOT_FOUND, "no board at all");
        check(trellane_open("", NULL) == TRELLANE_ERROR_INVALID_ARGUMENT, "a null handle pointer",
              NULL);
        check(strcmp(trellane_status_name(TRELLANE_ERROR_BUSY), "busy") == 0, "status names", NULL);
    } else {
        fprintf(stderr, "usage: c_api_test main|timeout|gone|ambiguous|notfound ...\n");
        /* A wrong call exits with 2, to keep it apart from failed checks, which exit with 1. */
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
