#include "platform/SecretFiles.h"

#include "platform/ProjectPathSafety.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SecretFiles {

namespace {

// Folders whose whole content is private: the git data, the application's
// own folder, and the command lines' keys, credentials and settings.
const QStringList &privateFolders()
{
    static const QStringList names = ProjectPathSafety::privateFolderNames
        + QStringList{QStringLiteral(".aws"),    QStringLiteral(".ssh"),  QStringLiteral(".gnupg"),
                      QStringLiteral(".docker"), QStringLiteral(".kube"), QStringLiteral(".azure")};
    return names;
}

// Whole names. Editors' upload extensions and deploy task runners keep the
// server's password in the last four; shells and consoles keep what was
// typed, passwords and tokens on command lines included, in their histories.
const QStringList &privateFileNames()
{
    static const QStringList names{
        QStringLiteral(".env"),           QStringLiteral(".npmrc"),           QStringLiteral(".yarnrc"),
        QStringLiteral(".yarnrc.yml"),    QStringLiteral(".pypirc"),          QStringLiteral(".netrc"),
        QStringLiteral("_netrc"),         QStringLiteral(".pgpass"),          QStringLiteral(".my.cnf"),
        QStringLiteral(".dockercfg"),     QStringLiteral(".s3cfg"),           QStringLiteral(".boto"),
        QStringLiteral(".git-credentials"), QStringLiteral(".htpasswd"),      QStringLiteral(".bash_history"),
        QStringLiteral(".zsh_history"),   QStringLiteral(".sh_history"),      QStringLiteral(".history"),
        QStringLiteral(".python_history"), QStringLiteral(".node_repl_history"), QStringLiteral(".psql_history"),
        QStringLiteral(".mysql_history"), QStringLiteral(".sqlite_history"),  QStringLiteral(".rediscli_history"),
        QStringLiteral("id_rsa"),         QStringLiteral("id_dsa"),           QStringLiteral("id_ecdsa"),
        QStringLiteral("id_ed25519"),     QStringLiteral("id_ecdsa_sk"),      QStringLiteral("id_ed25519_sk"),
        QStringLiteral("sftp-config.json"), QStringLiteral(".ftpconfig"),     QStringLiteral(".remote-sync.json"),
        QStringLiteral(".ftppass")};
    return names;
}

// Key stores and PuTTY's keys, by their extension.
const QStringList &privateExtensions()
{
    static const QStringList extensions{QStringLiteral(".ppk"),  QStringLiteral(".p12"),   QStringLiteral(".pfx"),
                                        QStringLiteral(".jks"),  QStringLiteral(".jceks"), QStringLiteral(".keystore"),
                                        QStringLiteral(".kdbx")};
    return extensions;
}

// Names private only in a folder of the given name: the connection files of
// upload extensions in an editor's settings folder.
constexpr std::pair<const char *, const char *> privateInFolder[] = {{".vscode", "sftp.json"}, {".vscode", "ftp-sync.json"}};

bool isPrivateInFolder(const QString &folder, const QString &name)
{
    return std::any_of(std::begin(privateInFolder), std::end(privateInFolder), [&](const auto &pair) {
        return folder.compare(QLatin1String(pair.first), Qt::CaseInsensitive) == 0
            && name.compare(QLatin1String(pair.second), Qt::CaseInsensitive) == 0;
    });
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool beginsKeyBlock(QByteArrayView line)
{
    return line.startsWith("-----BEGIN ") && (line.endsWith("PRIVATE KEY-----") || line.endsWith("PRIVATE KEY BLOCK-----"));
}

// Reads the window line by line, as far as it goes: a key, something else,
// or none while the lines so far are what key files put before a key.
std::optional<bool> readArmour(QByteArrayView window, bool complete)
{
    bool inBlock = false;      // inside a PEM block of another kind
    bool inAttributes = false; // below a "Bag Attributes" or "Key Attributes" line
    qsizetype at = 0;
    while (at < window.size()) {
        const qsizetype end = window.indexOf('\n', at);
        if (end < 0 && !complete)
            return std::nullopt; // a line not yet whole
        const QByteArrayView raw = window.sliced(at, (end < 0 ? window.size() : end) - at);
        at = end < 0 ? window.size() : end + 1;
        const QByteArrayView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (inBlock) {
            inBlock = !line.startsWith("-----END ");
            continue;
        }
        if (beginsKeyBlock(line) || line.startsWith("PuTTY-User-Key-File-")
            || line.startsWith("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----"))
            return true;
        if (line.startsWith("-----BEGIN ") && line.endsWith("-----")) {
            inBlock = true;
            continue;
        }
        if (line.startsWith("Bag Attributes") || line.startsWith("Key Attributes")) {
            inAttributes = true;
            continue;
        }
        if ((inAttributes && isBlank(raw.front())) || line.startsWith("subject=") || line.startsWith("issuer="))
            continue;
        return false;
    }
    return complete ? std::optional<bool>(false) : std::nullopt;
}

// The bytes the binary key stores are told by.
constexpr qsizetype headSize = 32;

// The length of a DER (or BER, indefinite) element whose length octets start
// at `at`: the number of length octets, or none when they aren't one.
std::optional<qsizetype> lengthOctets(QByteArrayView head, qsizetype at)
{
    if (at >= head.size())
        return std::nullopt;
    const quint8 first = quint8(head.at(at));
    if (first < 0x80 || first == 0x80)
        return 1;
    const qsizetype count = first & 0x7F;
    return count <= 4 ? std::optional<qsizetype>(1 + count) : std::nullopt;
}

// PKCS#12: SEQUENCE { INTEGER 3, SEQUENCE { OID pkcs7-data or -signedData, …
bool isPkcs12(QByteArrayView head)
{
    if (head.isEmpty() || quint8(head.at(0)) != 0x30)
        return false;
    const std::optional<qsizetype> outer = lengthOctets(head, 1);
    if (!outer)
        return false;
    qsizetype at = 1 + *outer;
    if (!head.sliced(std::min(at, head.size())).startsWith(QByteArrayView("\x02\x01\x03\x30", 4)))
        return false;
    const std::optional<qsizetype> inner = lengthOctets(head, at + 4);
    if (!inner)
        return false;
    at += 4 + *inner;
    static const QByteArrayView pkcs7("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07", 10);
    const QByteArrayView rest = head.sliced(std::min(at, head.size()));
    return rest.size() > pkcs7.size() && rest.startsWith(pkcs7) && (rest.at(10) == 0x01 || rest.at(10) == 0x02);
}

// A key store by its first bytes; none while too few have come.
std::optional<bool> readKeyStore(QByteArrayView head, bool complete)
{
    if (head.isEmpty())
        return complete ? std::optional<bool>(false) : std::nullopt;
    // Only these first bytes begin one.
    const quint8 first = quint8(head.at(0));
    if (first != 0xFE && first != 0xCE && first != 0x03 && first != 0x30)
        return false;
    if (head.size() < headSize && !complete)
        return std::nullopt;
    static const QByteArrayView jks("\xFE\xED\xFE\xED", 4);
    static const QByteArrayView jceks("\xCE\xCE\xCE\xCE", 4);
    static const QByteArrayView keePass("\x03\xD9\xA2\x9A", 4);
    if (head.startsWith(jks) || head.startsWith(jceks))
        return true;
    // KeePass 1 (…65), the 2.x previews (…66) and KeePass 2 (…67).
    if (head.startsWith(keePass) && head.size() >= 8 && head.sliced(5, 3) == QByteArrayView("\xFB\x4B\xB5", 3)
        && quint8(head.at(4)) >= 0x65 && quint8(head.at(4)) <= 0x67)
        return true;
    return isPkcs12(head);
}

bool isPrivateKeyMember(QByteArrayView name)
{
    QByteArray plain;
    for (const char c : name)
        if (c != '_' && c != '-')
            plain += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return plain == "privatekey";
}

// A JSON text: whether some member named as a private key holds text. Read
// as far as the window goes; none while that is not yet known.
std::optional<bool> readJson(QByteArrayView window, bool complete)
{
    int depth = 0;
    qsizetype nameStart = -1; // the string just closed, as a member name may be
    qsizetype nameEnd = -1;
    for (qsizetype at = 0; at < window.size(); ++at) {
        const char c = window.at(at);
        if (c == '"') {
            const qsizetype start = at + 1;
            for (++at; at < window.size() && window.at(at) != '"'; ++at) {
                if (window.at(at) == '\\')
                    ++at;
            }
            if (at >= window.size())
                break;
            nameStart = start;
            nameEnd = at;
            continue;
        }
        if (c == ':' && nameStart >= 0) {
            const bool key = nameEnd - nameStart < 64 && isPrivateKeyMember(window.sliced(nameStart, nameEnd - nameStart));
            nameStart = -1;
            if (!key)
                continue;
            qsizetype value = at + 1;
            while (value < window.size() && isBlank(window.at(value)))
                ++value;
            if (value + 1 >= window.size())
                break;
            if (window.at(value) == '"' && window.at(value + 1) != '"')
                return true;
            continue;
        }
        if (!isBlank(c))
            nameStart = -1;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth <= 0)
            return false; // the whole text has been read
    }
    return complete ? std::optional<bool>(false) : std::nullopt;
}

} // namespace

bool isPrivateName(const QString &fileName)
{
    return privateFileNames().contains(fileName, Qt::CaseInsensitive) || privateFolders().contains(fileName, Qt::CaseInsensitive)
        || fileName.startsWith(QLatin1String(".env."), Qt::CaseInsensitive)
        || std::any_of(privateExtensions().cbegin(), privateExtensions().cend(),
                       [&](const QString &extension) { return fileName.endsWith(extension, Qt::CaseInsensitive); });
}

bool isPrivatePath(const QString &relativePath)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (isPrivateName(parts.at(i)) || (i > 0 && isPrivateInFolder(parts.at(i - 1), parts.at(i))))
            return true;
    }
    return false;
}

bool isPrivatePath(const QByteArray &nativeRelativePath)
{
    // Bytes that aren't UTF-8 become replacement characters; the ASCII of every private name survives.
    return isPrivatePath(QString::fromUtf8(nativeRelativePath));
}

std::optional<bool> ContentScan::decide(bool complete) const
{
    const std::optional<bool> store = readKeyStore(m_head, complete);
    if (store == true)
        return true;
    const bool windowComplete = complete || m_window.size() >= contentWindow;
    std::optional<bool> text;
    if (!m_started)
        text = complete ? std::optional<bool>(false) : std::nullopt;
    else if (m_window.front() == '{' || m_window.front() == '[')
        text = readJson(m_window, windowComplete);
    else
        text = readArmour(m_window, windowComplete);
    if (text == true)
        return true;
    if (store == false && text == false)
        return false;
    return std::nullopt;
}

bool ContentScan::take(const char *data, qsizetype size)
{
    if (m_answer)
        return false;
    m_head.append(data, std::min(size, headSize - m_head.size()));
    if (!m_started) {
        // A byte-order mark, then blank bytes of any number, are passed over unkept.
        if (m_window.isEmpty() && size >= 3 && QByteArrayView(data, 3) == "\xEF\xBB\xBF") {
            data += 3;
            size -= 3;
        }
        while (size > 0 && isBlank(*data)) {
            ++data;
            --size;
        }
        m_started = size > 0;
    }
    if (m_started)
        m_window.append(data, std::min(size, contentWindow - m_window.size()));
    m_answer = decide(false);
    return !m_answer;
}

bool ContentScan::isPrivate() const
{
    return m_answer ? *m_answer : decide(true).value_or(false);
}

bool isPrivateContent(const QByteArray &start)
{
    ContentScan scan;
    scan.take(start.constData(), start.size());
    return scan.isPrivate();
}

bool isPrivateText(QStringView text)
{
    ContentScan scan;
    // Most texts answer within their first line: only what is needed is encoded.
    for (qsizetype at = 0; at < text.size(); at += 4096) {
        const QByteArray piece = text.sliced(at, std::min<qsizetype>(4096, text.size() - at)).toUtf8();
        if (!scan.take(piece.constData(), piece.size()))
            break;
    }
    return scan.isPrivate();
}

bool isPrivateContent(const FileHandle &file)
{
    return isPrivateContent(file.fd());
}

bool isPrivateContent(int fd)
{
    const auto readAt = [fd](char *data, qint64 size, qint64 offset) {
        return qint64(retryInterrupted([&] { return ::pread(fd, data, size_t(size), off_t(offset)); }));
    };
    ContentScan scan;
    // Most files answer within their first bytes; the window is read only for those that don't.
    QByteArray piece(4096, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        const qint64 length = readAt(piece.data(), piece.size(), offset);
        if (length <= 0 || !scan.take(piece.constData(), length))
            break;
        offset += length;
        piece.resize(contentWindow);
    }
    return scan.isPrivate();
}

bool isPrivateContentFile(const QByteArray &nativePath)
{
    // Non-blocking, so that a pipe put in the file's place can't hold the caller.
    const FileHandle file(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    return file.isOpen() && ::fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode) && isPrivateContent(file);
}

} // namespace SecretFiles
