#include "HidapiHandle.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <climits>

namespace {

// hidapi reports a failure after its own bookkeeping, which leaves errno alone on success; a
// failure it detects without a system call (a hang-up seen by poll) leaves errno at 0.
quint32 takeErrno() {
    const int code = errno;
    return code != 0 ? static_cast<quint32>(code) : static_cast<quint32>(EIO);
}

void setError(quint32* error, quint32 code) {
    if (error)
        *error = code;
}

} // namespace

void HidapiHandle::Closer::operator()(hid_device_* device) const {
    hid_close(device);
}

HidapiHandle::HidapiHandle(DevicePtr reader, DevicePtr writer, bool numberedReports)
    : reader_(std::move(reader))
    , writer_(std::move(writer))
    , numberedReports_(numberedReports) {}

HidapiHandle::DevicePtr HidapiHandle::openPath(const QString& path, quint32* error) {
    const QByteArray nativePath = path.toLocal8Bit();
    errno = 0;
    DevicePtr device(hid_open_path(nativePath.constData()));
    if (!device)
        setError(error, takeErrno());
    return device;
}

int HidapiHandle::read(quint8* buf, std::size_t len, int timeoutMs, quint32* error) {
    // Room for the report ID byte we add, and a length hidapi's int result can express.
    const std::size_t headerBytes = numberedReports_ ? 0 : 1;
    if (!buf || len <= headerBytes || len > INT_MAX) {
        setError(error, EINVAL);
        return -1;
    }
    errno = 0;
    const int got =
        hid_read_timeout(reader_.get(), buf + headerBytes, len - headerBytes, timeoutMs);
    if (got < 0) {
        setError(error, takeErrno());
        return -1;
    }
    if (got == 0)
        return 0;
    if (headerBytes)
        buf[0] = 0;
    return got + static_cast<int>(headerBytes);
}

bool HidapiHandle::write(const quint8* data, std::size_t len, std::size_t* written) {
    if (written)
        *written = 0;
    if (!data || len == 0 || len > INT_MAX)
        return false;
    const int sent = hid_write(writer_.get(), data, len);
    if (sent < 0)
        return false;
    if (written)
        *written = static_cast<std::size_t>(sent);
    return static_cast<std::size_t>(sent) == len;
}
