// SPDX-License-Identifier: MIT
// The C functions: arguments checked here, the work done by LibraryBoard.
#include "trellane/trellane.h"

#include "LibraryBoard.h"
#include "SystemHidBackend.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
// Per calling thread, as errno: the calls without a handle have nowhere else to keep it.
thread_local std::string t_lastError;

// Records the message for this thread and passes the status through, so a caller can fail in one
// return statement. The assignment replaces the earlier text, so a pointer got from
// trellane_last_error before it must not be used afterwards.
trellane_status threadFailure(trellane_status status, const QString& message) {
    t_lastError = message.toStdString();
    return status;
}

// A handle is the LibraryBoard pointer itself under an opaque type, and this undoes the cast made
// in trellane_open. A null handle stays null, so callers test it before calling a member.
LibraryBoard* boardOf(trellane_board* board) {
    return reinterpret_cast<LibraryBoard*>(board);
}

// The platform's own devices: hidraw on Linux, the HID class driver on Windows.
std::unique_ptr<HidBackend> systemBackend() {
    return createSystemHidBackend();
}

// A copy the caller releases with trellane_free.
char* duplicate(const QByteArray& bytes) {
    // The size leaves out the terminating zero, hence the extra byte. The memory must come from
    // malloc because trellane_free hands it to free. On failure the result is null, which callers
    // have to check.
    char* copy = static_cast<char*>(std::malloc(std::size_t(bytes.size()) + 1));
    if (copy) {
        std::memcpy(copy, bytes.constData(), std::size_t(bytes.size()));
        copy[bytes.size()] = '\0';
    }
    return copy;
}

Payload payloadOfImage(const uint8_t* image) {
    Payload payload{};
    // Reads exactly 32 bytes, so the pointer must already have been tested for null.
    std::memcpy(payload.data(), image, TRELLANE_IMAGE_BYTES);
    return payload;
}

// Keeps the message on the handle rather than on the thread, so the board must not be null here.
trellane_status invalid(LibraryBoard* board, const char* what) {
    return board->fail(TRELLANE_ERROR_INVALID_ARGUMENT, QString::fromUtf8(what));
}
} // namespace

extern "C" {

const char* trellane_version(void) {
    return TRELLANE_VERSION;
}

const char* trellane_status_name(trellane_status status) {
    switch (status) {
    case TRELLANE_OK:
        return "ok";
    case TRELLANE_ERROR_INVALID_ARGUMENT:
        return "invalid-argument";
    case TRELLANE_ERROR_NOT_FOUND:
        return "not-found";
    case TRELLANE_ERROR_AMBIGUOUS:
        return "ambiguous";
    case TRELLANE_ERROR_ACCESS_DENIED:
        return "access-denied";
    case TRELLANE_ERROR_BUSY:
        return "busy";
    case TRELLANE_ERROR_GONE:
        return "gone";
    case TRELLANE_ERROR_TIMEOUT:
        return "timeout";
    case TRELLANE_ERROR_IO:
        return "io";
    case TRELLANE_ERROR_NO_MEMORY:
        return "no-memory";
    }
    // Reached when a C caller passes a number outside the enumeration.
    return "unknown";
}

const char* trellane_last_error(void) {
    return t_lastError.c_str();
}

trellane_status trellane_board_error(trellane_board* board, char* buffer, size_t size,
                                     size_t* length) {
    // A null buffer with size 0 is allowed: it asks for the length alone. A bad argument is
    // returned without being recorded, so the message being asked for is not overwritten.
    if (!board || (!buffer && size > 0))
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    const QByteArray message = boardOf(board)->errorMessage().toUtf8();
    if (length)
        *length = std::size_t(message.size());
    if (size > 0) {
        // One byte is kept for the terminator: with size 8 and a 20-byte message, 7 bytes are
        // copied, the zero goes to buffer[7] and *length is still 20. The test for size 0 above
        // keeps size - 1 from wrapping round.
        const std::size_t copied = std::min(size - 1, std::size_t(message.size()));
        std::memcpy(buffer, message.constData(), copied);
        buffer[copied] = '\0';
    }
    return TRELLANE_OK;
}

trellane_status trellane_list_json(char** json) {
    if (!json)
        return threadFailure(TRELLANE_ERROR_INVALID_ARGUMENT, QStringLiteral("json is null"));
    // Cleared before the work, so that after a success trellane_last_error gives "" and not an
    // older failure.
    t_lastError.clear();
    *json = duplicate(LibraryBoard::listJson(systemBackend));
    return *json ? TRELLANE_OK
                 : threadFailure(TRELLANE_ERROR_NO_MEMORY, QStringLiteral("out of memory"));
}

trellane_status trellane_open(const char* selector, trellane_board** board) {
    if (!board)
        return threadFailure(TRELLANE_ERROR_INVALID_ARGUMENT, QStringLiteral("board is null"));
    *board = nullptr;
    t_lastError.clear();
    LibraryFailure failure;
    // A null selector becomes a null QString. Ownership stays with the unique_ptr until release()
    // passes it to the caller, who gives it back through trellane_close.
    std::unique_ptr<LibraryBoard> opened = LibraryBoard::open(
        selector ? QString::fromUtf8(selector) : QString(), systemBackend, &failure);
    if (!opened)
        return threadFailure(failure.status, failure.message);
    *board = reinterpret_cast<trellane_board*>(opened.release());
    return TRELLANE_OK;
}

trellane_status trellane_close(trellane_board* board) {
    // Deleting a null pointer does nothing, which is how a null board comes to be ignored.
    delete boardOf(board);
    return TRELLANE_OK;
}

trellane_status trellane_board_info(trellane_board* board, char** json) {
    // Without a handle there is nowhere to keep a message, so only the status tells of a null
    // board; later argument errors are recorded on the handle.
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (!json)
        return invalid(boardOf(board), "json is null");
    *json = duplicate(QJsonDocument(boardOf(board)->info()).toJson(QJsonDocument::Compact));
    return *json ? TRELLANE_OK : TRELLANE_ERROR_NO_MEMORY;
}

trellane_status trellane_set_image(trellane_board* board, const uint8_t image[32]) {
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (!image)
        return invalid(boardOf(board), "image is null");
    return boardOf(board)->setImage(payloadOfImage(image));
}

trellane_status trellane_set_channel(trellane_board* board, int channel, int on) {
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (channel < 0 || channel >= TRELLANE_CHANNELS)
        return boardOf(board)->fail(TRELLANE_ERROR_INVALID_ARGUMENT,
                                    QStringLiteral("channel %1 is not from 0 to 255").arg(channel));
    // Any non-zero value, negative ones included, switches the channel on.
    return boardOf(board)->setChannel(channel, on != 0);
}

trellane_status trellane_acknowledged(trellane_board* board, uint8_t image[32], int* received) {
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (!image)
        return invalid(boardOf(board), "image is null");
    Payload payload{};
    bool any = false;
    const trellane_status status = boardOf(board)->acknowledged(&payload, &any);
    // Copied whatever the status, so the caller's image is overwritten in every case once the
    // arguments have passed.
    std::memcpy(image, payload.data(), TRELLANE_IMAGE_BYTES);
    if (received)
        *received = any ? 1 : 0;
    return status;
}

trellane_status trellane_wait_image(trellane_board* board, const uint8_t image[32], int timeout_ms,
                                    int64_t* latency_ns) {
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (!image)
        return invalid(boardOf(board), "image is null");
    if (timeout_ms < 0)
        return invalid(boardOf(board), "timeout_ms is negative");
    qint64 latency = 0;
    const trellane_status status =
        boardOf(board)->waitFor(payloadOfImage(image), timeout_ms, &latency);
    // The caller's variable is written only on success; after a timeout or another failure it
    // keeps its old value.
    if (status == TRELLANE_OK && latency_ns)
        *latency_ns = latency;
    return status;
}

trellane_status trellane_wait_channels(trellane_board* board, const int* channels, size_t count,
                                       int timeout_ms, int64_t* latency_ns) {
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (!channels && count > 0)
        return invalid(boardOf(board), "channels is null");
    // Starts with every channel off, so a count of 0 waits for the all-off image.
    uint8_t image[TRELLANE_IMAGE_BYTES] = {};
    for (size_t i = 0; i < count; ++i) {
        // Checked before the value is used as an index. The first bad channel ends the call before
        // any waiting.
        if (channels[i] < 0 || channels[i] >= TRELLANE_CHANNELS)
            return boardOf(board)->fail(
                TRELLANE_ERROR_INVALID_ARGUMENT,
                QStringLiteral("channel %1 is not from 0 to 255").arg(channels[i]));
        // Channel 13 gives byte 1 and bit 5, so 0x20 is set in image[1]. A channel listed twice
        // sets the same bit again and changes nothing.
        image[channels[i] / 8] |= uint8_t(1u << (channels[i] % 8));
    }
    return trellane_wait_image(board, image, timeout_ms, latency_ns);
}

trellane_status trellane_selftest(trellane_board* board, const char* options_json,
                                  char** report_json) {
    if (!board)
        return TRELLANE_ERROR_INVALID_ARGUMENT;
    if (!report_json)
        return invalid(boardOf(board), "report_json is null");
    *report_json = nullptr;
    QByteArray report;
    const trellane_status status =
        boardOf(board)->selfTest(options_json ? QByteArray(options_json) : QByteArray(), &report);
    // The report decides, not the status: a test that failed part way can still hand over what it
    // wrote. With no report, *report_json stays null.
    if (!report.isEmpty()) {
        *report_json = duplicate(report);
        // Running out of memory here replaces the status of the test itself.
        if (!*report_json)
            return boardOf(board)->fail(TRELLANE_ERROR_NO_MEMORY, QStringLiteral("out of memory"));
    }
    return status;
}

void trellane_free(void* memory) {
    // Matches the malloc in duplicate. Releasing inside the library matters on Windows, where the
    // calling program may use another C runtime with its own heap.
    std::free(memory);
}

} // extern "C"
