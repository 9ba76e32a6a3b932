// SPDX-License-Identifier: MIT
// trellane-cli's command line, each argument cut at a zero byte, through CliParser::parse (the
// parser only, not the commands' effects); and each argument read as the channel lists and hex
// images the set command takes. What is accepted stays within the board.
#include "CliParser.h"
#include "FuzzCheck.h"
#include "PayloadText.h"
#include "RunRecord.h"

#include <algorithm>
#include <string>

using FuzzCheck::require;

namespace {
// Runs only on a result whose ok() holds; a refused command line is held to none of these
// promises.
void checkInvocation(const CliParser::Result& result) {
    const CliInvocation& invocation = result.invocation;
    // Other actions pass with whatever command they carry.
    if (invocation.action == CliInvocation::Action::Run)
        require(CliParser::commands().contains(invocation.command), "a known command");
    require(invocation.timeoutMs >= 1 && invocation.timeoutMs <= 600000, "a timeout in range");
    require(invocation.repeat >= 1 && invocation.count >= 1, "counts in range");
    require(invocation.channel >= -1 && invocation.channel < PayloadChannels, "a channel");
    // The bounds above cap the timeout at 600000, so they cap the settle time too; the two may be
    // equal.
    require(invocation.settleMs >= 0 && invocation.settleMs <= invocation.timeoutMs,
            "settle within the timeout");
    require(!invocation.durationSeconds || *invocation.durationSeconds > 0, "a duration");
    require(invocation.devices.size() <= 1 || invocation.command == QLatin1String("selftest"),
            "several boards for the self-test only");
    // Qt compares a null and an empty QString as equal, so this catches both.
    require(!invocation.devices.contains(QString()), "no empty selector");
    for (const auto& [selector, note] : invocation.notesFor)
        require(!selector.isEmpty() && note.size() <= RunRecord::MaxNoteLength, "a board's note");
}

void checkChannelList(const QByteArray& text) {
    const ChannelList list = ChannelList::parse(text.toStdString());
    if (!list.ok()) {
        require(list.channels.empty(), "nothing chosen from a refused list");
        return;
    }
    // Sorted order alone lets equal neighbours through: 1, 1, 2 is sorted, and only adjacent_find
    // rejects it.
    require(std::is_sorted(list.channels.begin(), list.channels.end()) &&
                std::adjacent_find(list.channels.begin(), list.channels.end()) ==
                    list.channels.end(),
            "channels ascending, each once");
    for (int channel : list.channels)
        require(channel >= 0 && channel < PayloadChannels, "a board's channel");
}

// Upper-case digits are accepted input but compare in lower case: "0A" must come back as "0a". An
// accepted text with separators toHex doesn't write would break the promise.
void checkHex(const QString& text) {
    const auto payload = PayloadText::fromHex(text);
    if (payload)
        require(PayloadText::toHex(*payload) == text.toLower(), "the hex image round trips");
}
} // namespace

// The bytes "a", 0, "b" become two arguments, and an empty input still gives one empty piece.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QList<QByteArray> pieces = FuzzCheck::pieces(data, size);
    const CliParser::Result result = CliParser::parse(FuzzCheck::arguments(pieces));
    if (result.ok())
        checkInvocation(result);
    // Done even when the command line was refused, so both parsers see every piece. The channel
    // list gets the raw bytes, the hex check their UTF-8 decoding.
    for (const QByteArray& piece : pieces) {
        checkChannelList(piece);
        checkHex(QString::fromUtf8(piece));
    }
    return 0;
}
