/*
 * Keeps bytes as runs of shared blocks, beside a parallel list of start positions that lets a
 * binary search find the piece for a position. Appending extends both lists and the total
 * together; reading and comparing then walk the pieces in order. The reader device holds its own
 * document and serves reads from its current position.
 */
#include "preview/PreviewDocument.h"

#include <algorithm>
#include <cstring>
#include <ostream>

PreviewDocument::PreviewDocument(QByteArray bytes)
{
    append(bytes);
}

void PreviewDocument::append(const QByteArray &block, qsizetype offset, qsizetype length)
{
    Q_ASSERT(offset >= 0 && length >= 0 && offset + length <= block.size());
    // With no empty pieces the starts strictly rise, and each step of the comparison moves
    // forward.
    if (length <= 0)
        return;
    m_starts.append(m_size);
    m_pieces.append({block, offset, length});
    m_size += length;
}

QByteArray PreviewDocument::joined() const
{
    // A single piece that spans its whole block is returned as that block, shared rather than
    // copied.
    if (m_pieces.size() == 1 && m_pieces.front().offset == 0 && m_pieces.front().length == m_pieces.front().block.size())
        return m_pieces.front().block;
    QByteArray bytes(m_size, Qt::Uninitialized);
    read(0, bytes.data(), m_size);
    return bytes;
}

qsizetype PreviewDocument::pieceAt(qsizetype position) const
{
    // With starts 0, 5 and 9, position 5 finds the 9 at index 2, so the piece is 1.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), position);
    return qsizetype(after - m_starts.cbegin()) - 1;
}

qsizetype PreviewDocument::read(qsizetype position, char *out, qsizetype maxSize) const
{
    if (position < 0 || position >= m_size || maxSize <= 0)
        return 0;
    qsizetype copied = 0;
    for (qsizetype index = pieceAt(position); index < m_pieces.size() && copied < maxSize; ++index) {
        const Piece &piece = m_pieces[index];
        // Non-zero only in the first piece; each later one is read from its beginning.
        const qsizetype within = position + copied - m_starts[index];
        const qsizetype count = std::min(piece.length - within, maxSize - copied);
        std::memcpy(out + copied, piece.block.constData() + piece.offset + within, size_t(count));
        copied += count;
    }
    return copied;
}

bool operator==(const PreviewDocument &a, const PreviewDocument &b)
{
    if (a.m_size != b.m_size)
        return false;
    // Walks both rows at once; runs of one shared block compare without reading them.
    qsizetype i = 0, j = 0, inA = 0, inB = 0;
    while (i < a.m_pieces.size() && j < b.m_pieces.size()) {
        const PreviewDocument::Piece &pa = a.m_pieces[i];
        const PreviewDocument::Piece &pb = b.m_pieces[j];
        // Skipping whole pieces is right only when both walks stand at a piece's start.
        if (inA == 0 && inB == 0 && pa.sharesBytesWith(pb)) {
            ++i, ++j;
            continue;
        }
        const qsizetype count = std::min(pa.length - inA, pb.length - inB);
        if (std::memcmp(pa.block.constData() + pa.offset + inA, pb.block.constData() + pb.offset + inB, size_t(count)) != 0)
            return false;
        inA += count;
        inB += count;
        if (inA == pa.length)
            ++i, inA = 0;
        if (inB == pb.length)
            ++j, inB = 0;
    }
    // The totals are equal, so both walks run out together and no tail is left uncompared.
    return true;
}

void PrintTo(const PreviewDocument &document, std::ostream *out)
{
    *out << "PreviewDocument of " << document.size() << " bytes in " << document.pieces().size() << " pieces";
    if (document.size() <= 200)
        *out << ": \"" << document.joined().toStdString() << '"';
}

PreviewDocumentReader::PreviewDocumentReader(PreviewDocument document, QObject *parent)
    : QIODevice(parent), m_document(std::move(document))
{
}

bool PreviewDocumentReader::open(OpenMode mode)
{
    // ReadWrite contains the WriteOnly bit, so it is refused too.
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    // Reads go straight from the pieces into the reader's buffer, with no copy in between.
    return QIODevice::open(mode | Unbuffered);
}

qint64 PreviewDocumentReader::readData(char *data, qint64 maxSize)
{
    return m_document.read(pos(), data, maxSize);
}
