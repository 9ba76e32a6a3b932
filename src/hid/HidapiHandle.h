#pragma once

#include "HidBackend.h"

#include <memory>

struct hid_device_;

// An open hidraw device. Framing: every report handed over starts with its report ID, so on a
// device without numbered reports read() puts a 0 byte before what the kernel delivers, while
// write() passes the caller's bytes through unchanged (hidraw expects the report ID first in
// both cases).
//
// The device is opened twice, once for the reader thread and once for writes: hidapi keeps a
// per-handle error string that read and write both replace, so one hid_device must never be
// used by two threads at once.
class HidapiHandle : public HidBackendHandle {
public:
    struct Closer {
        void operator()(hid_device_* device) const;
    };
    using DevicePtr = std::unique_ptr<hid_device_, Closer>;

    HidapiHandle(DevicePtr reader, DevicePtr writer, bool numberedReports);

    // Opens one hid_device on path; on failure returns null and sets *error to errno.
    static DevicePtr openPath(const QString& path, quint32* error);

    int read(quint8* buf, std::size_t len, int timeoutMs, quint32* error) override;
    bool write(const quint8* data, std::size_t len, std::size_t* written) override;

private:
    DevicePtr reader_;
    DevicePtr writer_;
    bool numberedReports_;
};
