// SPDX-License-Identifier: MIT
// End-to-end check of the test rig, run inside the virtual machine: the virtual board appears
// as a real kernel HID device, hidapi lists and opens it, an output report comes back as the
// board's echo, and unplugging and plugging in again behave as with a real board.

#include "BoardLayout.h"
#include "BoardProcess.h"
#include "HidrawNode.h"
#include "UdevMonitor.h"

#include <hidapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Differs from 0 for a pass, 1 for a failure and 2 for wrong usage, so a test runner can tell a
// skip apart.
constexpr int skipStatus = 77;
// Under TCG the guest runs ten times slower than the host: be generous.
constexpr auto appearTimeout = 15s;
constexpr auto replyTimeout = 5s;
// Bus type, vendor and product as the kernel writes them in the uevent. The whole string is
// compared, so the zero padding matters.
const std::string boardHidId = "0003:00001234:00000001";
const std::wstring boardName = L"Veltrac USB 256";

// A mode or group left unset is not checked.
struct Options {
    std::string board;
    std::optional<mode_t> expectMode;
    std::optional<std::string> expectGroup;
};

// Closes the handle on each way out, including a Failure thrown halfway through a step.
struct HidDeviceCloser {
    void operator()(hid_device* device) const { hid_close(device); }
};
using HidDevicePtr = std::unique_ptr<hid_device, HidDeviceCloser>;

// hid_exit has to come after the last handle is closed: main builds this object before the
// SmokeRun, so it is destroyed after it.
struct HidLibrary {
    HidLibrary() { hid_init(); }
    ~HidLibrary() { hid_exit(); }
};

struct EnumerationDeleter {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

// Carries the failed step's text from check() to main. On the way up SmokeRun is destroyed, which
// closes the device and ends the board.
class Failure {
public:
    explicit Failure(std::string message)
        : text(std::move(message)) {}
    std::string text;
};

// The caller builds `what` before the condition is looked at, so the text must be computable when
// the check fails too. That is why narrow() accepts null and hex() accepts a size of 0.
void check(bool condition, const std::string& what) {
    if (!condition)
        throw Failure(what);
    std::cout << "ok: " << what << std::endl;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. It
// may have side effects: findNode assigns m_node inside it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Lower-case pairs with single spaces between them, e.g. "de ad be", the form in which the board
// prints a payload; checkOneEcho compares the two as text.
std::string hex(const unsigned char* bytes, std::size_t size) {
    std::string text;
    // Room for a space, two digits and the final NUL.
    char digits[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += digits;
    }
    return text;
}

// For messages only: null gives an empty text and a character outside ASCII becomes '?'.
std::string narrow(const wchar_t* text) {
    std::string result;
    for (; text != nullptr && *text != 0; ++text)
        result += *text < 128 ? static_cast<char>(*text) : '?';
    return result;
}

// The steps share the board, the node and the open device through the members, so a step can be
// understood only with the state the previous one left.
class SmokeRun {
public:
    explicit SmokeRun(Options options)
        : m_options(std::move(options)) {}

    // The order matters. checkEcho leaves the device open for checkUnplug, which closes it and
    // leaves the board unplugged for checkReplug; checkStop ends that board, and the last two
    // steps start a fresh one each. The monitor is checked first because it must be listening
    // before a board causes events.
    void run() {
        check(m_events.valid(), "udev monitor on the \"" + m_eventSource + "\" source");
        startBoard();
        findNode();
        checkPermissions();
        checkEnumeration();
        checkEcho();
        checkUnplug();
        checkReplug();
        checkStop();
        checkSendAndFlood();
        checkTimedCycles();
    }

private:
    // --print is passed each time because the waits for "plugged" and the later lines read what
    // the board prints. Returns with "plugged" already consumed.
    void startBoard(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> all{"--print"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto error = m_board->start(m_options.board, all);
        check(!error, error.value_or("virtual board started"));
        check(m_board->waitForLine("plugged", appearTimeout), "board plugged in through uhid");
    }

    // Waits in turn for the sysfs entry, the /dev node and the monitor's event, since these do not
    // appear at the same instant. An event sent during the first two waits stays queued in the
    // monitor. Leaves m_node set for the steps that follow.
    void findNode(const std::string& name = "Veltrac USB 256") {
        // Assigning inside the condition keeps the node from the very poll that succeeded, so
        // nothing is looked up a second time.
        check(waitUntil([&] { return (m_node = HidrawNode::find(boardHidId)).has_value(); },
                        appearTimeout),
              "hidraw node with HID_ID " + boardHidId + " in sysfs");
        check(
            waitUntil([&] { return std::filesystem::exists(m_node->devicePath()); }, appearTimeout),
            m_node->devicePath() + " exists");
        check(m_events.waitFor("add", m_node->devicePath(), appearTimeout),
              "\"add\" event for " + m_node->devicePath() + " from the " + m_eventSource +
                  " monitor");
        const auto descriptor = m_node->reportDescriptor();
        // Compares length as well as bytes: a truncated descriptor fails.
        check(descriptor && std::ranges::equal(*descriptor, virtualboard::reportDescriptor),
              "report descriptor in sysfs is the board's");
        // A missing HID_NAME line gives no value, which differs from any name and so fails as
        // well.
        check(m_node->ueventValue("HID_NAME") == name, "HID_NAME is the board's: " + name);
    }

    void checkPermissions() {
        // With neither option given there is no rule to expect, and the node's rights are left
        // alone.
        if (!m_options.expectMode && !m_options.expectGroup)
            return;
        std::optional<gid_t> gid;
        if (m_options.expectGroup) {
            const group* entry = getgrnam(m_options.expectGroup->c_str());
            check(entry != nullptr, "group " + *m_options.expectGroup + " exists");
            gid = entry->gr_gid;
        }
        struct stat info {};
        // udev applies the rule a moment after the kernel made the node.
        const bool applied = waitUntil(
            [&] {
                // A node that cannot be examined yet counts as "not applied", so the wait goes on.
                if (::stat(m_node->devicePath().c_str(), &info) != 0)
                    return false;
                // The mask drops the file type and keeps the permission bits: a character device
                // of mode 020660 compares as 0660.
                const bool modeOk =
                    !m_options.expectMode || (info.st_mode & 07777) == *m_options.expectMode;
                return modeOk && (!gid || info.st_gid == *gid);
            },
            appearTimeout);
        char mode[8];
        // Taken from the last stat of the wait, so a failure message shows the rights the node
        // really had.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        check(applied, m_node->devicePath() + " has the rule's mode and group (mode " + mode +
                           ", gid " + std::to_string(info.st_gid) + ")");
    }

    void checkEnumeration() {
        // The list owns its entries: `found` below points into it and is good only until this
        // method returns.
        std::unique_ptr<hid_device_info, EnumerationDeleter> list(
            hid_enumerate(virtualboard::defaultVendor, virtualboard::defaultProduct));
        const hid_device_info* found = nullptr;
        int count = 0;
        for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
            // Counted apart from the path match: the count catches a second entry with the same
            // IDs, the path proves that the entry is this board's node.
            ++count;
            if (info->path != nullptr && m_node->devicePath() == info->path)
                found = info;
        }
        check(count == 1 && found != nullptr, "hidapi lists the board once, at its node");
        check(found->product_string != nullptr && found->product_string == boardName,
              "hidapi product string is \"" + narrow(found->product_string) + "\"");
        // hidapi takes the bus type from the USB parent, which a uhid device has not.
        check(found->bus_type == HID_API_BUS_USB || found->bus_type == HID_API_BUS_UNKNOWN,
              "hidapi bus type is USB or unknown (" + std::to_string(found->bus_type) + ")");
        check(found->usage_page == 0xFF00 && found->usage == 0x01,
              "hidapi usage page FF00, usage 1 from the descriptor");
        std::cout << "note: hidapi release number " << std::hex << found->release_number << std::dec
                  << ", manufacturer \"" << narrow(found->manufacturer_string) << "\", interface "
                  << found->interface_number << std::endl;
    }

    void openDevice() {
        m_device.reset(hid_open_path(m_node->devicePath().c_str()));
        // A failed open gives null, so the check ends the run before a read or write could use the
        // handle.
        check(m_device != nullptr, "hid_open_path " + m_node->devicePath());
    }

    // Writes report ID 0 and `payload`, then expects the board to see exactly `payload` and
    // answer with it padded to 64 bytes.
    void checkOneEcho(const std::vector<unsigned char>& payload) {
        // For the payload DE AD BE the report is 00 DE AD BE: hid_write must return 4, and the
        // board must print "out de ad be".
        std::vector<unsigned char> report{0};
        report.insert(report.end(), payload.begin(), payload.end());
        const int written = hid_write(m_device.get(), report.data(), report.size());
        check(written == static_cast<int>(report.size()),
              "hid_write of " + std::to_string(report.size()) + " bytes");
        check(m_board->waitForLine("out " + hex(payload.data(), payload.size()), replyTimeout),
              "board received the " + std::to_string(payload.size()) +
                  "-byte payload without the report-ID byte");
        std::array<unsigned char, ReportLength> reply{};
        // A timeout returns 0 and an error -1; neither equals the payload size, so both fail the
        // check below, and hex() is then given a size of 0.
        const int got = hid_read_timeout(m_device.get(), reply.data(), reply.size(),
                                         static_cast<int>(replyTimeout / 1ms));
        // Starts as zeros, so a 3-byte payload is expected back as its 3 bytes and 61 zeros.
        std::array<unsigned char, Payload{}.size()> expected{};
        std::copy_n(payload.begin(), std::min(payload.size(), expected.size()), expected.begin());
        check(got == static_cast<int>(Payload{}.size()) &&
                  std::equal(expected.begin(), expected.end(), reply.begin()),
              "hid_read returns the 64-byte echo (got " + std::to_string(got) + ": " +
                  hex(reply.data(), got > 0 ? static_cast<std::size_t>(got) : 0) + ")");
    }

    void checkEcho() {
        openDevice();
        std::vector<unsigned char> full(Payload{}.size());
        // As 7 is odd, the 64 bytes all differ modulo 256 (1, 8, 15, and 4 at i = 37), so a
        // shifted or swapped byte shows up in the comparison.
        for (std::size_t i = 0; i < full.size(); ++i)
            full[i] = static_cast<unsigned char>(i * 7 + 1);
        // First a payload of full length, then a short one that has to come back padded.
        checkOneEcho(full);
        checkOneEcho({0xDE, 0xAD, 0xBE});
        checkFeatureRequestsRefused();
    }

    // The board has no feature reports: the kernel would wait 5 s for an answer that never
    // comes if the board did not refuse at once.
    void checkFeatureRequestsRefused() {
        std::array<unsigned char, ReportLength> buffer{};
        auto started = Clock::now();
        const int got = hid_get_feature_report(m_device.get(), buffer.data(), buffer.size());
        // The 4 s limit lies below the kernel's 5 s wait, so a request that merely timed out with
        // an error does not pass as a refusal.
        check(got < 0 && Clock::now() - started < 4s, "feature report request refused at once");
        started = Clock::now();
        const int sent = hid_send_feature_report(m_device.get(), buffer.data(), buffer.size());
        check(sent < 0 && Clock::now() - started < 4s, "feature report refused at once");
    }

    void checkUnplug() {
        check(m_board->signal(SIGUSR1), "SIGUSR1 sent to unplug");
        check(m_board->waitForLine("unplugged", replyTimeout), "board unplugged");
        std::array<unsigned char, ReportLength> buffer{};
        const auto started = Clock::now();
        // Silence would return 0 after 5 s and fail the check below: the read has to end with an
        // error, not with a timeout.
        const int got = hid_read_timeout(m_device.get(), buffer.data(), buffer.size(), 5000);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        check(got < 0, "hid_read fails after unplugging (" + std::to_string(took.count()) + " ms)");
        const std::array<unsigned char, 2> report{0, 1};
        check(hid_write(m_device.get(), report.data(), report.size()) < 0,
              "hid_write fails after unplugging");
        m_device.reset();
        const std::string path = m_node->devicePath();
        check(waitUntil([&] { return !std::filesystem::exists(path); }, appearTimeout),
              path + " vanished");
        // The earlier "add" was consumed by findNode; other events still queued are skipped by
        // waitFor.
        check(m_events.waitFor("remove", path, appearTimeout),
              "\"remove\" event for " + path + " from the " + m_eventSource + " monitor");
        check(!HidrawNode::find(boardHidId), "no hidraw node for the board in sysfs");
    }

    void checkReplug() {
        // The same signal works as a toggle: it unplugged the board in checkUnplug and plugs it in
        // here.
        check(m_board->signal(SIGUSR1), "SIGUSR1 sent to plug in again");
        check(m_board->waitForLine("plugged", replyTimeout), "board plugged in again");
        // Looked up again rather than reused, because the kernel may give the new node another
        // number.
        findNode();
        checkPermissions();
        checkEnumeration();
        openDevice();
        checkOneEcho({0x01, 0x02, 0x03, 0x04});
        m_device.reset();
    }

    void checkStop() {
        check(m_board->signal(SIGTERM), "SIGTERM sent");
        const auto status = m_board->waitForExit(replyTimeout);
        // On a timeout the status has no value, which is not equal to 0, so a board that hangs
        // fails here too.
        check(status == 0, "board exited with status 0");
        const std::string path = m_node->devicePath();
        check(waitUntil([&] { return !std::filesystem::exists(path); }, appearTimeout),
              path + " vanished after the board stopped");
    }

    // A fresh board that sends one report then floods as fast as it can: hidraw may drop
    // reports when its queue is full, but what arrives is in order, intact, and ends with
    // the final pattern.
    void checkSendAndFlood() {
        // Destroys the former BoardProcess and builds a new one in place, as the class can be
        // neither copied nor assigned.
        m_board.emplace();
        // Markup, an ampersand, quotes and a two-byte UTF-8 character: findNode checks that the
        // name reaches the uevent unchanged.
        const std::string name = "Veltrac USB 256 <b>&amp;</b> \xc3\xa9\"'";
        startBoard({"--no-echo", "--send", "aa bb cc", "--flood", "0", "--flood-count", "300",
                    "--name", name});
        findNode(name);
        openDevice();
        std::vector<std::array<unsigned char, Payload{}.size()>> reports;
        std::array<unsigned char, ReportLength> buffer{};
        const std::array<unsigned char, 3> sent{0xAA, 0xBB, 0xCC};
        // Ends in one of three ways: 5 s of silence, a report of the wrong size, which fails the
        // run, or the final pattern.
        for (;;) {
            const int got = hid_read_timeout(m_device.get(), buffer.data(), buffer.size(), 5000);
            if (got == 0)
                break; // silence: the flood is over or lost its end
            if (got != static_cast<int>(Payload{}.size()))
                check(false, "hid_read during the flood returned " + std::to_string(got));
            auto& report = reports.emplace_back();
            std::copy_n(buffer.begin(), report.size(), report.begin());
            if (std::ranges::all_of(report, [](auto b) { return b == virtualboard::floodEndByte; }))
                break;
        }
        // The size is tested first, so front() and back() exist and the subtraction of 2 in the
        // note below cannot wrap.
        check(reports.size() >= 2 && std::equal(sent.begin(), sent.end(), reports.front().begin()),
              "the sent report arrived first");
        check(std::ranges::all_of(reports.back(),
                                  [](auto b) { return b == virtualboard::floodEndByte; }),
              "the flood's final report arrived");
        // Signed and wider than the report number, so that -1 lets number 0 through as the first
        // one.
        std::int64_t previous = -1;
        // Leaves out the sent report at index 0 and the final pattern at the end; the reports
        // between them carry numbers.
        for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
            const auto& report = reports[i];
            // Least significant byte first: 2b 01 00 00 reads as 299, the highest number accepted
            // below. The cast keeps the top byte from being shifted into the sign bit of an int.
            const std::uint32_t number = report[0] | report[1] << 8 | report[2] << 16 |
                                         static_cast<std::uint32_t>(report[3]) << 24;
            auto expected = report;
            // Rebuilds the whole report from its number. For 299, each byte becomes 2b, then 2b 01
            // 00 00 is written at the start and again at floodNumberOffset.
            expected.fill(static_cast<unsigned char>(number));
            for (std::size_t b = 0; b < 4; ++b) {
                expected[b] = static_cast<unsigned char>(number >> (8 * b));
                expected[virtualboard::floodNumberOffset + b] = expected[b];
            }
            const bool intact = report == expected;
            // Gaps are accepted, since dropped reports leave them, but no repeats and no steps
            // back: 9 after 4 passes, 9 after 9 fails.
            if (!intact || number >= 300 || number <= previous)
                check(false, "flood report " + std::to_string(i) + " is in order and intact");
            previous = number;
        }
        std::cout << "note: " << reports.size() - 2 << " of 300 flood reports read, the rest "
                  << "dropped by hidraw's queue" << std::endl;
        m_device.reset();
        check(m_board->signal(SIGTERM) && m_board->waitForExit(replyTimeout) == 0,
              "flooding board stopped");
    }

    // Unplugging and plugging in again on a schedule, then stopping after its duration.
    void checkTimedCycles() {
        m_board.emplace();
        startBoard({"--unplug-after", "1000", "--replug-after", "300", "--cycles", "2",
                    "--duration", "5"});
        // nextLine skips nothing, unlike waitForLine, so an extra or missing line fails here. Two
        // cycles give exactly these four lines after the "plugged" that startBoard consumed.
        for (const char* line : {"unplugged", "plugged", "unplugged", "plugged"})
            check(m_board->nextLine(appearTimeout) == line, std::string("then ") + line);
        check(m_board->waitForExit(appearTimeout) == 0, "board stopped after its duration");
        check(waitUntil([&] { return !HidrawNode::find(boardHidId); }, appearTimeout),
              "no hidraw node left for the board");
    }

    Options m_options;
    // Where udevd runs, the tool hears of devices from it; elsewhere from the kernel.
    const std::string m_eventSource =
        std::filesystem::exists("/run/udev/control") ? "udev" : "kernel";
    // Declared after m_eventSource, which its initialiser reads, and before m_board, so it listens
    // before a board can start.
    UdevMonitor m_events{m_eventSource};
    std::optional<BoardProcess> m_board{std::in_place};
    std::optional<HidrawNode> m_node;
    // Declared last and so destroyed first: the handle closes before the board's process is ended.
    HidDevicePtr m_device;
};

// Follows the running executable's own link, so the result does not depend on the working
// directory; if that fails, the current folder is used.
std::string besideMe(const std::string& name) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()) / name;
}

// Options come in pairs of name and value. An unknown name or a missing value gives nothing, which
// main answers with the usage text; a mode that std::stoul cannot read throws, which main catches.
std::optional<Options> parseArguments(int argc, char** argv) {
    Options options{besideMe("trellane-virtual-board"), std::nullopt, std::nullopt};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (argument == "--board")
            options.board = value;
        else if (argument == "--expect-mode")
            options.expectMode = static_cast<mode_t>(std::stoul(value, nullptr, 8));
        else if (argument == "--expect-group")
            options.expectGroup = value;
        else
            return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = parseArguments(argc, argv);
    } catch (const std::exception&) {
        options.reset(); // a mode that is not octal
    }
    if (!options) {
        std::cerr << "usage: " << argv[0]
                  << " [--board PATH] [--expect-mode OCTAL] [--expect-group NAME]\n";
        return 2;
    }
    // Both rights are asked for before anything starts, so a machine without uhid gives a skip
    // instead of a failed run.
    if (::access("/dev/uhid", R_OK | W_OK) != 0) {
        std::cerr << "SKIP: /dev/uhid is not available here (run through tools/vm/run-in-vm.sh)"
                  << std::endl;
        return skipStatus;
    }
    const HidLibrary library;
    try {
        SmokeRun(*options).run();
    } catch (const Failure& failure) {
        std::cout << "FAIL: " << failure.text << std::endl;
        return 1;
    }
    std::cout << "PASS" << std::endl;
    return 0;
}
