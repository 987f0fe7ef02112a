#pragma once

#include <QByteArray>
#include <QString>

// Base64 written straight into a document being assembled, and files read in
// pieces into one buffer and encoded on the way, so no file is held whole.
namespace PreviewAssetEncoding {

// Length of the standard Base64 (padded, no line breaks) of `size` bytes.
constexpr qsizetype base64Length(qsizetype size)
{
    return (size + 2) / 3 * 4;
}

// Writes the Base64 of `size` bytes at `out`, which has room for
// base64Length(size) characters; returns the end of what was written.
char *encodeBase64(const char *data, qsizetype size, char *out);

// A growing output: reserved once by its user, grown only when a file
// turned out larger than it was when measured.
class Output
{
public:
    explicit Output(qsizetype reserve);
    char *room(qsizetype bytes); // room for `bytes` more at the end
    void advance(qsizetype bytes) { m_used += bytes; }
    void append(const char *data, qsizetype size);
    qsizetype size() const { return m_used; }
    const char *data() const { return m_bytes.constData(); }
    QByteArray take();

private:
    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// Appends the Base64 of the file at `path`, read through `buffer` (reused
// between calls); returns the number of file bytes read, -1 when the file
// cannot be opened.
qint64 appendFileAsBase64(const QString &path, Output &out, QByteArray &buffer);

} // namespace PreviewAssetEncoding
