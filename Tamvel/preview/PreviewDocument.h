#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>

#include <iosfwd>

// A preview document held as a row of pieces, each a run of bytes inside a
// shared, never-changed block. A rebuild after an edit makes new pieces for
// the page's text and reuses the pieces of encoded files as they are, so the
// tens of megabytes those carry are neither copied nor joined.
class PreviewDocument
{
public:
    struct Piece
    {
        QByteArray block; // shared; never written to once it is in a piece
        qsizetype offset = 0;
        qsizetype length = 0;

        QByteArrayView view() const { return QByteArrayView(block.constData() + offset, length); }
        bool sharesBytesWith(const Piece &other) const
        {
            return length == other.length && block.constData() + offset == other.block.constData() + other.offset;
        }
    };

    PreviewDocument() = default;
    // A document of one piece: the whole of `bytes`.
    explicit PreviewDocument(QByteArray bytes);

    // Appends a run of `block`; empty runs are left out.
    void append(const QByteArray &block, qsizetype offset, qsizetype length);
    void append(const QByteArray &bytes) { append(bytes, 0, bytes.size()); }

    const QList<Piece> &pieces() const { return m_pieces; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The bytes in one buffer: for tests and small documents, never the preview path.
    QByteArray joined() const;
    // Copies up to `maxSize` bytes from `position` on; returns how many.
    qsizetype read(qsizetype position, char *out, qsizetype maxSize) const;

    // The same bytes, however they are cut into pieces.
    friend bool operator==(const PreviewDocument &a, const PreviewDocument &b);
    friend bool operator!=(const PreviewDocument &a, const PreviewDocument &b) { return !(a == b); }

private:
    // Index of the piece holding `position`, or the piece count at the end.
    qsizetype pieceAt(qsizetype position) const;

    QList<Piece> m_pieces;
    QList<qsizetype> m_starts; // where each piece starts in the document
    qsizetype m_size = 0;
};

// Test output: the size, never megabytes of bytes.
void PrintTo(const PreviewDocument &document, std::ostream *out);

// Reads a document straight from its pieces, for whoever takes a QIODevice
// (the web engine's reply to a request). Holds its own share of the pieces,
// so the document may be replaced while a read is under way.
class PreviewDocumentReader : public QIODevice
{
    Q_OBJECT
public:
    explicit PreviewDocumentReader(PreviewDocument document, QObject *parent = nullptr);

    bool open(OpenMode mode) override; // read-only
    qint64 size() const override { return m_document.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    PreviewDocument m_document;
};
