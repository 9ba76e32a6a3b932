// SPDX-License-Identifier: MIT
#include "UhidBoard.h"

#include "BoardLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>

namespace virtualboard {

int UhidBoard::open(const char* path, UniqueFd& fd) {
    const int raw = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (raw < 0)
        return errno;
    fd.reset(raw);
    return 0;
}

UhidBoard::UhidBoard(UniqueFd fd, Identity identity)
    : m_fd(std::move(fd))
    , m_identity(std::move(identity))
    , m_in(std::make_unique<uhid_event>())
    , m_out(std::make_unique<uhid_event>()) {}

UhidBoard::~UhidBoard() {
    if (m_plugged)
        unplug();
}

int UhidBoard::writeEvent(const uhid_event& event) {
    const ssize_t written = ::write(m_fd.get(), &event, sizeof event);
    if (written < 0)
        return errno;
    return written == static_cast<ssize_t>(sizeof event) ? 0 : EIO;
}

int UhidBoard::plugIn() {
    uhid_event& event = *m_out;
    std::memset(&event, 0, sizeof event);
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    // The name was checked to fit with its terminating NUL; copy never more than the field.
    const std::size_t nameLength = std::min(m_identity.name.size(), sizeof create.name - 1);
    std::memcpy(create.name, m_identity.name.data(), nameLength);
    const std::size_t serialLength = std::min(m_identity.serial.size(), sizeof create.uniq - 1);
    std::memcpy(create.uniq, m_identity.serial.data(), serialLength);
    static constexpr char phys[] = "trellane-virtual-board";
    std::memcpy(create.phys, phys, sizeof phys);
    create.rd_size = static_cast<std::uint16_t>(reportDescriptor.size());
    std::memcpy(create.rd_data, reportDescriptor.data(), reportDescriptor.size());
    create.bus = BUS_USB;
    create.vendor = m_identity.vendor;
    create.product = m_identity.product;
    create.version = m_identity.version;
    const int error = writeEvent(event);
    if (error == 0)
        m_plugged = true;
    return error;
}

int UhidBoard::unplug() {
    uhid_event& event = *m_out;
    std::memset(&event, 0, sizeof event);
    event.type = UHID_DESTROY;
    const int error = writeEvent(event);
    m_plugged = false; // even on error: the kernel drops the device when the file closes
    return error;
}

int UhidBoard::sendInput(std::span<const std::uint8_t> payload) {
    uhid_event& event = *m_out;
    std::memset(&event, 0, sizeof event);
    event.type = UHID_INPUT2;
    const std::size_t size = std::min(payload.size(), sizeof event.u.input2.data);
    event.u.input2.size = static_cast<std::uint16_t>(size);
    std::memcpy(event.u.input2.data, payload.data(), size);
    return writeEvent(event);
}

int UhidBoard::refuseGetReport(std::uint32_t requestId) {
    uhid_event& event = *m_out;
    std::memset(&event, 0, sizeof event);
    event.type = UHID_GET_REPORT_REPLY;
    event.u.get_report_reply.id = requestId;
    event.u.get_report_reply.err = EIO;
    return writeEvent(event);
}

int UhidBoard::refuseSetReport(std::uint32_t requestId) {
    uhid_event& event = *m_out;
    std::memset(&event, 0, sizeof event);
    event.type = UHID_SET_REPORT_REPLY;
    event.u.set_report_reply.id = requestId;
    event.u.set_report_reply.err = EIO;
    return writeEvent(event);
}

void UhidBoard::decodeOutput(std::size_t bytesRead, Event& event) const {
    constexpr std::size_t header = offsetof(uhid_event, u);
    constexpr std::size_t sizeEnd =
        header + offsetof(uhid_output_req, size) + sizeof(uhid_output_req::size);
    if (bytesRead < sizeEnd)
        return; // a truncated event: nothing we can trust
    const uhid_output_req& output = m_in->u.output;
    const std::size_t size = std::min<std::size_t>(
        {output.size, sizeof output.data, bytesRead - header - offsetof(uhid_output_req, data)});
    if (size == 0)
        return;
    // Unnumbered reports still arrive behind hidraw's report-ID byte (0): drop it, as a USB
    // stack does, so the payload is what a real board would see.
    event.reportId = output.data[0];
    event.payload.assign(output.data + 1, output.data + size);
}

int UhidBoard::readEvent(Event& event) {
    event = Event{};
    std::memset(m_in.get(), 0, sizeof *m_in);
    const ssize_t got = ::read(m_fd.get(), m_in.get(), sizeof *m_in);
    if (got < 0)
        return errno;
    const auto bytesRead = static_cast<std::size_t>(got);
    constexpr std::size_t header = offsetof(uhid_event, u);
    if (bytesRead < sizeof m_in->type)
        return EIO;
    switch (m_in->type) {
    case UHID_START:
        event.kind = Event::Kind::Start;
        break;
    case UHID_STOP:
        event.kind = Event::Kind::Stop;
        break;
    case UHID_OPEN:
        event.kind = Event::Kind::Open;
        break;
    case UHID_CLOSE:
        event.kind = Event::Kind::Close;
        break;
    case UHID_OUTPUT:
        event.kind = Event::Kind::Output;
        decodeOutput(bytesRead, event);
        break;
    case UHID_GET_REPORT:
    case UHID_SET_REPORT:
        // Both requests start with their 32-bit id; the kernel waits for a reply carrying it.
        if (bytesRead < header + sizeof(std::uint32_t))
            return EIO;
        event.kind =
            m_in->type == UHID_GET_REPORT ? Event::Kind::GetReport : Event::Kind::SetReport;
        event.requestId =
            m_in->type == UHID_GET_REPORT ? m_in->u.get_report.id : m_in->u.set_report.id;
        break;
    default:
        event.kind = Event::Kind::Other;
        break;
    }
    return 0;
}

} // namespace virtualboard
