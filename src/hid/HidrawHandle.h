// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"

#include <QString>

#include <memory>

// An open hidraw node. Framing: every report handed over starts with its report ID, so on a
// device without numbered reports read() puts a 0 byte before what the kernel delivers, while
// write() passes the caller's bytes through unchanged (hidraw takes the report ID first in
// both cases).
//
// We do the node's I/O ourselves rather than through hidapi 0.13.1, whose hid_open_path
// writes to freed memory when the node goes away between its open() and its first ioctl().
// One descriptor serves both threads: the kernel keeps read and write apart.
class HidrawHandle : public HidBackendHandle {
public:
    // Takes ownership of fd, an open node (non-blocking reads).
    HidrawHandle(int fd, bool numberedReports);
    ~HidrawHandle() override;
    Q_DISABLE_COPY_MOVE(HidrawHandle)

    // Opens path, learns from its report descriptor whether it numbers its reports; on
    // failure returns null and sets *error to the system code.
    static std::unique_ptr<HidrawHandle> open(const QString& path, HidError* error);

    int read(quint8* buf, std::size_t len, int timeoutMs, HidError* error) override;
    bool write(const quint8* data, std::size_t len, std::size_t* written, HidError* error) override;

private:
    const int m_fd;
    bool m_numberedReports;
};
