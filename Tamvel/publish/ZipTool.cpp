#include "publish/ZipTool.h"

#include "platform/TextUtil.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace ZipTool {

namespace {

constexpr quint16 utf8NameFlag = 0x0800;

template<typename T>
T readLittle(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

bool isUtf8(const QByteArray &name)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(name);
    return !decoder.hasError();
}

// Where the central directory is and how many entries it holds, from the
// end record (or, for a large archive, its 64-bit form).
struct Directory
{
    quint64 entries = 0;
    quint64 size = 0;
    quint64 offset = 0;
};

std::optional<Directory> findDirectory(QFile &file)
{
    const qint64 fileSize = file.size();
    const qint64 tailSize = qMin<qint64>(fileSize, 22 + 0xFFFF);
    if (tailSize < 22 || !file.seek(fileSize - tailSize))
        return std::nullopt;
    const QByteArray tail = file.read(tailSize);
    // The record may be followed by a comment of its stated length.
    qsizetype at = tail.size() - 22;
    for (; at >= 0; --at) {
        if (tail.sliced(at, 4) == QByteArrayView("PK\x05\x06", 4)
            && at + 22 + readLittle<quint16>(tail, at + 20) == tail.size())
            break;
    }
    if (at < 0)
        return std::nullopt;
    Directory directory{readLittle<quint16>(tail, at + 10), readLittle<quint32>(tail, at + 12), readLittle<quint32>(tail, at + 16)};
    if (directory.entries != 0xFFFF && directory.size != 0xFFFFFFFF && directory.offset != 0xFFFFFFFF)
        return directory;
    const qint64 locator = fileSize - tailSize + at - 20;
    if (locator < 0 || !file.seek(locator))
        return std::nullopt;
    const QByteArray locatorBytes = file.read(20);
    if (locatorBytes.size() != 20 || !locatorBytes.startsWith(QByteArrayView("PK\x06\x07", 4)))
        return std::nullopt;
    if (!file.seek(qint64(readLittle<quint64>(locatorBytes, 8))))
        return std::nullopt;
    const QByteArray record = file.read(56);
    if (record.size() != 56 || !record.startsWith(QByteArrayView("PK\x06\x06", 4)))
        return std::nullopt;
    return Directory{readLittle<quint64>(record, 32), readLittle<quint64>(record, 40), readLittle<quint64>(record, 48)};
}

// The local header's offset, from the entry's 64-bit extra field when the
// 32-bit one is saturated.
std::optional<quint64> localHeaderOffset(const QByteArray &directory, qsizetype entry, const QByteArray &extra)
{
    const quint32 offset = readLittle<quint32>(directory, entry + 42);
    if (offset != 0xFFFFFFFF)
        return offset;
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 id = readLittle<quint16>(extra, at);
        const quint16 length = readLittle<quint16>(extra, at + 2);
        if (id == 0x0001) {
            // Present in this order, each only when its 32-bit field is saturated.
            qsizetype field = at + 4;
            if (readLittle<quint32>(directory, entry + 24) == 0xFFFFFFFF)
                field += 8;
            if (readLittle<quint32>(directory, entry + 20) == 0xFFFFFFFF)
                field += 8;
            if (field + 8 > at + 4 + length || field + 8 > extra.size())
                return std::nullopt;
            return readLittle<quint64>(extra, field);
        }
        at += 4 + length;
    }
    return std::nullopt;
}

} // namespace

QString locate()
{
    return QStandardPaths::findExecutable(QStringLiteral("zip"));
}

Run::Run(const QString &tool, const QString &folder, const QString &archivePath)
    : m_archivePath(archivePath)
{
    if (tool.isEmpty()) {
        m_ended = Outcome{Outcome::Kind::notFound, QString()};
        return;
    }
    m_zip = std::make_unique<QProcess>();
    QProcess &zip = *m_zip;
    zip.setProgram(tool);
    // -X: no owner or extra time attributes; -y: a link is stored as a link,
    // never followed; -nw: every listed name is literal, never a pattern.
    zip.setArguments({QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-y"), QStringLiteral("-nw"), archivePath,
                      QStringLiteral("-@")});
    zip.setWorkingDirectory(folder);
    // Names are the file system's bytes, UTF-8 for every name the
    // application makes; a locale of another character set would have the
    // tool escape or mangle them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    zip.setProcessEnvironment(environment);
    // A listing nobody reads would stall a large archive in a full pipe.
    zip.setStandardOutputFile(QProcess::nullDevice());
    zip.start();
    if (!zip.waitForStarted(-1))
        m_ended = Outcome{Outcome::Kind::notStarted, zip.errorString()};
}

Run::~Run()
{
    if (m_zip && m_zip->state() != QProcess::NotRunning) {
        m_zip->kill();
        m_zip->waitForFinished(-1);
    }
}

void Run::add(const QStringList &names)
{
    if (m_ended || names.isEmpty())
        return;
    QByteArray list;
    for (const QString &name : names)
        list += name.toUtf8() + '\n';
    m_zip->write(list);
    // The process has no event loop to write for it; one that has ended takes no more.
    while (m_zip->bytesToWrite() > 0 && m_zip->waitForBytesWritten(-1)) {
    }
}

Outcome Run::finish(CancelToken cancel)
{
    if (m_ended)
        return *m_ended;
    QProcess &zip = *m_zip;
    zip.closeWriteChannel();
    // Waiting keeps reading the error output, so that pipe never fills either.
    // The process belongs to this thread: a stop is looked for between waits.
    while (zip.state() != QProcess::NotRunning && !zip.waitForFinished(100)) {
        if (cancel.isCancelled()) {
            zip.kill();
            zip.waitForFinished(-1);
            return *(m_ended = Outcome{Outcome::Kind::failed, QString()});
        }
    }
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(zip.readAllStandardError());
        return *(m_ended = Outcome{Outcome::Kind::failed, decoder.hasError() ? QString() : TextUtil::trimmedWhitespaceAndNewlines(text)});
    }
    m_ended = Outcome{};
    // A stand-in tool may write nothing at all; there is nothing to mark then.
    if (QFile::exists(m_archivePath)) {
        if (const QString problem = markUtf8Names(m_archivePath); !problem.isEmpty())
            m_ended = Outcome{Outcome::Kind::failed, problem};
    }
    return *m_ended;
}

Outcome archive(const QString &tool, const QString &folder, const QString &archivePath, const QStringList &names,
                CancelToken cancel)
{
    Run run(tool, folder, archivePath);
    run.add(names);
    return run.finish(cancel);
}

QString markUtf8Names(const QString &archivePath)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadWrite))
        return file.errorString();
    const QString malformed = QStringLiteral("The zip tool wrote an archive Tamvel can't read.");
    const std::optional<Directory> directory = findDirectory(file);
    if (!directory || !file.seek(qint64(directory->offset)))
        return malformed;
    QByteArray entries = file.read(qint64(directory->size));
    if (quint64(entries.size()) != directory->size)
        return malformed;

    // A header of every entry is read and changed: in the mapped file where
    // it maps, for it takes no call of the system per entry; else by seeking.
    const qint64 fileSize = file.size();
    uchar *mapped = file.map(0, fileSize);
    const auto readHeader = [&](quint64 at, char *header) {
        if (mapped) {
            if (at + 30 > quint64(fileSize))
                return false;
            std::memcpy(header, mapped + at, 30);
            return true;
        }
        return file.seek(qint64(at)) && file.read(header, 30) == 30;
    };
    const auto writeFlags = [&](quint64 at, const char *flags) {
        if (mapped) {
            std::memcpy(mapped + at, flags, 2);
            return true;
        }
        return file.seek(qint64(at)) && file.write(flags, 2) == 2;
    };

    bool changed = false;
    qsizetype at = 0;
    for (quint64 i = 0; i < directory->entries; ++i) {
        if (at + 46 > entries.size() || entries.sliced(at, 4) != QByteArrayView("PK\x01\x02", 4))
            return malformed;
        const quint16 flags = readLittle<quint16>(entries, at + 8);
        const qsizetype nameLength = readLittle<quint16>(entries, at + 28);
        const qsizetype extraLength = readLittle<quint16>(entries, at + 30);
        const qsizetype commentLength = readLittle<quint16>(entries, at + 32);
        const qsizetype next = at + 46 + nameLength + extraLength + commentLength;
        if (next > entries.size())
            return malformed;
        if (!(flags & utf8NameFlag) && isUtf8(entries.sliced(at + 46, nameLength))) {
            const std::optional<quint64> local = localHeaderOffset(entries, at, entries.sliced(at + 46 + nameLength, extraLength));
            char header[30];
            if (!local || !readHeader(*local, header) || QByteArrayView(header, 4) != QByteArrayView("PK\x03\x04", 4))
                return malformed;
            qToLittleEndian<quint16>(quint16(qFromLittleEndian<quint16>(header + 6) | utf8NameFlag), header + 6);
            if (!writeFlags(*local + 6, header + 6))
                return file.errorString();
            qToLittleEndian<quint16>(quint16(flags | utf8NameFlag), entries.data() + at + 8);
            changed = true;
        }
        at = next;
    }
    if (mapped && !file.unmap(mapped))
        return file.errorString();
    if (changed && (!file.seek(qint64(directory->offset)) || file.write(entries) != entries.size()))
        return file.errorString();
    if (!file.flush())
        return file.errorString();
    return QString();
}

} // namespace ZipTool
