// SPDX-License-Identifier: MIT
#include "HidrawHandle.h"

#include "ReportDescriptor.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The descriptor of the very node we hold, so it cannot belong to a device plugged in since.
std::optional<ReportDescriptor> descriptorOf(int fd, HidError* error) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
        setErrorCode(error, errno);
        return std::nullopt;
    }
    hidraw_report_descriptor descriptor{};
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        setErrorCode(error, EBADMSG);
        return std::nullopt;
    }
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        setErrorCode(error, errno);
        return std::nullopt;
    }
    auto parsed = ReportDescriptor::parse({descriptor.value, descriptor.size});
    if (!parsed)
        setErrorCode(error, EBADMSG);
    return parsed;
}

} // namespace

HidrawHandle::HidrawHandle(int fd, bool numberedReports)
    : m_fd(fd)
    , m_numberedReports(numberedReports) {}

HidrawHandle::~HidrawHandle() {
    ::close(m_fd);
}

std::unique_ptr<HidrawHandle> HidrawHandle::open(const QString& path, HidError* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setErrorCode(error, errno);
        return nullptr;
    }
    auto handle = std::make_unique<HidrawHandle>(fd, false);
    // Without its descriptor we cannot tell how the device frames its reports.
    const std::optional<ReportDescriptor> descriptor = descriptorOf(fd, error);
    if (!descriptor)
        return nullptr;
    handle->m_numberedReports = descriptor->numberedReports();
    return handle;
}

int HidrawHandle::read(quint8* buf, std::size_t len, int timeoutMs, HidError* error) {
    // Room for the report ID byte we add, and a count the int result can express.
    const std::size_t idBytes = m_numberedReports ? 0 : 1;
    if (!buf || len <= idBytes || len > INT_MAX) {
        setErrorCode(error, EINVAL);
        return -1;
    }
    // Without a wait the non-blocking read alone says whether a report is there: one system
    // call per report while a flood is drained.
    if (timeoutMs != 0) {
        pollfd ready{m_fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled < 0) {
            // A signal cut the wait short: as good as a timeout, the caller reads again.
            if (errno == EINTR)
                return 0;
            setErrorCode(error, errno);
            return -1;
        }
        if (polled == 0)
            return 0;
    }
    // Read also on a hang-up: reports still queued come first, then the kernel's own error.
    const ssize_t got = ::read(m_fd, buf + idBytes, len - idBytes);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return 0;
        setErrorCode(error, errno);
        return -1;
    }
    if (got == 0)
        return 0;
    if (idBytes)
        buf[0] = 0;
    return static_cast<int>(got + static_cast<ssize_t>(idBytes));
}

bool HidrawHandle::write(const quint8* data, std::size_t len, std::size_t* written,
                         HidError* error) {
    if (written)
        *written = 0;
    if (!data || len == 0) {
        setErrorCode(error, EINVAL);
        return false;
    }
    ssize_t sent;
    do {
        sent = ::write(m_fd, data, len);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        setErrorCode(error, errno);
        return false;
    }
    if (written)
        *written = static_cast<std::size_t>(sent);
    // hidraw takes a report whole or not at all: a short count is a fault of the device.
    if (static_cast<std::size_t>(sent) != len) {
        setErrorCode(error, EIO);
        return false;
    }
    return true;
}
