#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// The fuzzer's bytes as the parsers receive them.
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString fuzzText(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Cuts the bytes into pieces whose sizes cycle through the first byte's bits,
// so that the same input also arrives in odd chunk boundaries.
inline QList<QByteArray> fuzzChunks(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    const int seed = bytes.isEmpty() ? 7 : (uchar(bytes.front()) | 1);
    qsizetype at = 0;
    for (int step = 0; at < bytes.size(); ++step) {
        const qsizetype size = 1 + ((seed >> (step % 8)) & 0x1f);
        pieces.append(bytes.mid(at, size));
        at += size;
    }
    return pieces;
}
