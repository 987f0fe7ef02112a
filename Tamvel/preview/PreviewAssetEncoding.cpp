#include "preview/PreviewAssetEncoding.h"

#include "platform/FileHandle.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace PreviewAssetEncoding {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the table look-ups of one per 6 bits.
const std::array<std::array<char, 2>, 4096> &pairTable()
{
    static const auto table = [] {
        std::array<std::array<char, 2>, 4096> t{};
        for (int i = 0; i < 4096; ++i)
            t[i] = {alphabet[i >> 6], alphabet[i & 63]};
        return t;
    }();
    return table;
}

// Whole multiples of three bytes encode without padding, so pieces of this
// size join into the Base64 of the whole file.
constexpr qsizetype pieceSize = 3 * 64 * 1024;

// A fresh buffer costs a page fault per 4 KB on its first write, which for a
// document of tens of megabytes outweighs the writing itself; huge pages cut
// the faults by 512.
void adviseHugePages(char *data, qsizetype size)
{
    constexpr quintptr huge = 2 * 1024 * 1024;
    if (size < 2 * qsizetype(huge))
        return;
    const quintptr begin = (quintptr(data) + huge - 1) & ~(huge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

char *encodeBase64(const char *data, qsizetype size, char *out)
{
    const auto &table = pairTable();
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(out, table[v >> 12].data(), 2);
        std::memcpy(out + 2, table[v & 0xfff].data(), 2);
        out += 4;
    }
    const qsizetype rest = size - i;
    if (rest > 0) {
        const unsigned v = (unsigned(in[i]) << 16) | (rest > 1 ? unsigned(in[i + 1]) << 8 : 0u);
        *out++ = alphabet[(v >> 18) & 63];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = rest > 1 ? alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
}

Output::Output(qsizetype reserve)
{
    m_bytes.resize(std::max<qsizetype>(reserve, 0));
    adviseHugePages(m_bytes.data(), m_bytes.size());
}

char *Output::room(qsizetype bytes)
{
    if (m_used + bytes > m_bytes.size()) {
        m_bytes.resize(std::max(m_used + bytes, m_bytes.size() + m_bytes.size() / 2));
        adviseHugePages(m_bytes.data() + m_used, m_bytes.size() - m_used);
    }
    return m_bytes.data() + m_used;
}

void Output::append(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    std::memcpy(room(size), data, size_t(size));
    m_used += size;
}

QByteArray Output::take()
{
    m_bytes.resize(m_used);
    m_used = 0;
    return std::move(m_bytes);
}

qint64 appendFileAsBase64(const QString &path, Output &out, QByteArray &buffer)
{
    const QByteArray native = QFile::encodeName(path);
    const FileHandle file(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return -1;
    if (buffer.size() < pieceSize)
        buffer.resize(pieceSize);
    qint64 total = 0;
    bool atEnd = false;
    while (!atEnd) {
        // Fill a whole piece unless the file ends first.
        qsizetype filled = 0;
        while (filled < pieceSize) {
            const qint64 n = file.read(buffer.data() + filled, pieceSize - filled);
            if (n <= 0) {
                atEnd = true;
                break;
            }
            filled += n;
        }
        if (filled == 0)
            break;
        char *end = encodeBase64(buffer.constData(), filled, out.room(base64Length(filled)));
        out.advance(end - (out.data() + out.size()));
        total += filled;
    }
    return total;
}

} // namespace PreviewAssetEncoding
