// SPDX-License-Identifier: MIT
#pragma once
// What every fuzz target shares: a broken promise stops the run with its reason, so libFuzzer
// keeps the input.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzCheck {

inline void require(bool promise, const char* what) {
    if (promise)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input cut at each zero byte: several texts from one input, as a command line's arguments.
inline QList<QByteArray> pieces(const std::uint8_t* data, std::size_t size) {
    return bytes(data, size).split('\0');
}

inline QStringList arguments(const QList<QByteArray>& pieces) {
    QStringList list;
    for (const QByteArray& piece : pieces)
        list.append(QString::fromUtf8(piece));
    return list;
}

// Text people read, and topic levels: no control character (C0, DEL, C1).
inline bool plainText(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return false;
    }
    return true;
}

} // namespace FuzzCheck
