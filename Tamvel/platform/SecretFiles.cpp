#include "platform/SecretFiles.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SecretFiles {

namespace {

struct Named
{
    const char *name;
    Kind kind;
};

// Folders whose whole content is private: the git data, the application's
// own folder, and other programs' keys, sign-ins and settings (`.config/`
// holds gh's `hosts.yml`, hub's token and the cloud command lines' sign-ins).
constexpr Named privateFolders[] = {
    {".git", Kind::gitData},
    {".tamvel", Kind::tamvelData},
    {".aws", Kind::credentialFolder},
    {".ssh", Kind::credentialFolder},
    {".gnupg", Kind::credentialFolder},
    {".docker", Kind::credentialFolder},
    {".kube", Kind::credentialFolder},
    {".azure", Kind::credentialFolder},
    {".config", Kind::credentialFolder},
    {".direnv", Kind::credentialFolder},
    {".terraform.d", Kind::credentialFolder},
    {".password-store", Kind::credentialFolder},
    {".fly", Kind::credentialFolder},
    {".oci", Kind::credentialFolder},
    {".wrangler", Kind::credentialFolder},
    // What a home folder holds: programs' data, browsers' profiles, certificates.
    {".local", Kind::credentialFolder},
    {".var", Kind::credentialFolder},
    {".mozilla", Kind::credentialFolder},
    {".thunderbird", Kind::credentialFolder},
    {".pki", Kind::credentialFolder},
};

// Whole names. Editors' upload extensions, FTP programs and deploy task
// runners keep the server's password in theirs; shells and consoles keep
// what was typed, passwords and tokens on command lines included, in their
// histories.
constexpr Named privateFileNames[] = {
    {".env", Kind::credentials},
    {".envrc", Kind::credentials},
    {".dev.vars", Kind::credentials},
    {".npmrc", Kind::credentials},
    {".yarnrc", Kind::credentials},
    {".yarnrc.yml", Kind::credentials},
    {".pypirc", Kind::credentials},
    {".netrc", Kind::credentials},
    {"_netrc", Kind::credentials},
    {".pgpass", Kind::credentials},
    {".my.cnf", Kind::credentials},
    {".mylogin.cnf", Kind::credentials},
    {".dockercfg", Kind::credentials},
    {".s3cfg", Kind::credentials},
    {".boto", Kind::credentials},
    {".passwd-s3fs", Kind::credentials},
    {".git-credentials", Kind::credentials},
    {".gitcookies", Kind::credentials},
    {".vault-token", Kind::credentials},
    {".terraformrc", Kind::credentials},
    {"terraform.rc", Kind::credentials},
    {"credentials.tfrc.json", Kind::credentials},
    {"kubeconfig", Kind::credentials},
    {".kubeconfig", Kind::credentials},
    {"auth.json", Kind::credentials},
    {"master.key", Kind::credentials},
    {".htpasswd", Kind::credentials},
    {"sftp-config.json", Kind::credentials},
    {"sftp-settings.json", Kind::credentials},
    {".ftpconfig", Kind::credentials},
    {".sftpconfig", Kind::credentials},
    {".remote-sync.json", Kind::credentials},
    {".ftppass", Kind::credentials},
    {"sitemanager.xml", Kind::credentials},
    {"recentservers.xml", Kind::credentials},
    {"winscp.ini", Kind::credentials},
    {".bash_history", Kind::history},
    {".zsh_history", Kind::history},
    {".sh_history", Kind::history},
    {".history", Kind::history},
    {".python_history", Kind::history},
    {".node_repl_history", Kind::history},
    {".psql_history", Kind::history},
    {".mysql_history", Kind::history},
    {".sqlite_history", Kind::history},
    {".rediscli_history", Kind::history},
    {".lesshst", Kind::history},
    {"id_rsa", Kind::key},
    {"id_dsa", Kind::key},
    {"id_ecdsa", Kind::key},
    {"id_ed25519", Kind::key},
    {"id_ecdsa_sk", Kind::key},
    {"id_ed25519_sk", Kind::key},
};

// Key stores, PuTTY's keys and Terraform's state (which holds every secret
// it was given, in plain text), by their extension.
constexpr Named privateExtensions[] = {
    {".ppk", Kind::key},          {".p12", Kind::keyStore},        {".pfx", Kind::keyStore},
    {".jks", Kind::keyStore},     {".jceks", Kind::keyStore},      {".keystore", Kind::keyStore},
    {".kdbx", Kind::keyStore},    {".tfstate", Kind::credentials}, {".tfstate.backup", Kind::credentials},
};

// The examples of an environment file that projects publish for others to
// copy: `.env.example` and its kin.
constexpr const char *exampleSuffixes[] = {"example", "sample", "template", "dist", "defaults"};

// Names private only in a folder of the given name: the connection files of
// upload extensions in an editor's settings folder, and the credential files
// package tools keep beside their (public) settings.
constexpr std::pair<const char *, const char *> privateInFolder[] = {
    {".vscode", "sftp.json"},       {".vscode", "ftp-sync.json"},   {".vscode", "ftp-simple.json"},
    {".cargo", "credentials"},      {".cargo", "credentials.toml"}, {".gem", "credentials"},
    {".pip", "pip.conf"},           {".m2", "settings.xml"},        {".m2", "settings-security.xml"},
    {".gradle", "gradle.properties"}, {".composer", "auth.json"},
};

bool isPrivateInFolder(const QString &folder, const QString &name)
{
    return std::any_of(std::begin(privateInFolder), std::end(privateInFolder), [&](const auto &pair) {
        return folder.compare(QLatin1String(pair.first), Qt::CaseInsensitive) == 0
            && name.compare(QLatin1String(pair.second), Qt::CaseInsensitive) == 0;
    });
}

std::optional<Kind> listedKind(const Named *begin, const Named *end, const QString &name)
{
    const auto found = std::find_if(begin, end, [&](const Named &named) {
        return name.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0;
    });
    return found == end ? std::nullopt : std::optional<Kind>(found->kind);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool beginsKeyBlock(QByteArrayView line)
{
    return line.startsWith("-----BEGIN ") && (line.endsWith("PRIVATE KEY-----") || line.endsWith("PRIVATE KEY BLOCK-----"));
}

bool beginsKey(QByteArrayView line)
{
    return beginsKeyBlock(line) || line.startsWith("PuTTY-User-Key-File-")
        || line.startsWith("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----");
}

// A line of a key's body: a header of its armour, or Base64 as keys are written.
bool isKeyBody(QByteArrayView line)
{
    for (const char *header : {"Proc-Type:", "DEK-Info:", "Comment:", "Subject:", "Version:", "Encryption:"})
        if (line.startsWith(header))
            return true;
    if (line.size() < 16)
        return false;
    return std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    });
}

// The lines of a window, trimmed; `next` is where the one after begins.
struct Line
{
    QByteArrayView raw;
    QByteArrayView text;
    qsizetype next;
    bool whole; // ended by a newline, or by the end of a complete window
};

std::optional<Line> lineAt(QByteArrayView window, qsizetype at, bool complete)
{
    if (at >= window.size())
        return std::nullopt;
    const qsizetype end = window.indexOf('\n', at);
    const QByteArrayView raw = window.sliced(at, (end < 0 ? window.size() : end) - at);
    return Line{raw, raw.trimmed(), end < 0 ? window.size() : end + 1, end >= 0 || complete};
}

// A key's armour on a line of its own further into the text, with a key's
// body on the next line that holds anything: a key pasted below notes.
std::optional<bool> findArmour(QByteArrayView window, qsizetype from, bool complete)
{
    for (qsizetype at = from; at < window.size();) {
        const std::optional<Line> line = lineAt(window, at, complete);
        if (!line->whole)
            return complete ? std::optional<bool>(false) : std::nullopt;
        at = line->next;
        if (!beginsKey(line->text))
            continue;
        for (qsizetype body = at;;) {
            const std::optional<Line> following = lineAt(window, body, complete);
            if (!following)
                break;
            if (!following->whole)
                return std::nullopt;
            body = following->next;
            if (following->text.isEmpty())
                continue;
            if (isKeyBody(following->text))
                return true;
            break;
        }
        if (at >= window.size() && !complete)
            return std::nullopt; // the body may be still to come
    }
    return complete ? std::optional<bool>(false) : std::nullopt;
}

// Reads the window line by line, as far as it goes: a key, something else,
// or none while that is not yet known.
std::optional<bool> readArmour(QByteArrayView window, bool complete)
{
    bool inBlock = false;      // inside a PEM block of another kind
    bool inAttributes = false; // below a "Bag Attributes" or "Key Attributes" line
    for (qsizetype at = 0; at < window.size();) {
        const std::optional<Line> line = lineAt(window, at, complete);
        if (!line->whole)
            return std::nullopt; // a line not yet whole
        const qsizetype start = at;
        at = line->next;
        const QByteArrayView text = line->text;
        if (text.isEmpty())
            continue;
        if (inBlock) {
            inBlock = !text.startsWith("-----END ");
            continue;
        }
        // First in the file, after what key files put before a key, the armour alone says it.
        if (beginsKey(text))
            return true;
        if (text.startsWith("-----BEGIN ") && text.endsWith("-----")) {
            inBlock = true;
            continue;
        }
        if (text.startsWith("Bag Attributes") || text.startsWith("Key Attributes")) {
            inAttributes = true;
            continue;
        }
        if ((inAttributes && isBlank(line->raw.front())) || text.startsWith("subject=") || text.startsWith("issuer="))
            continue;
        return findArmour(window, start, complete);
    }
    return complete ? std::optional<bool>(false) : std::nullopt;
}

// The bytes the binary key stores are told by, and those a DER key's shape is.
constexpr qsizetype headSize = 32;
constexpr qsizetype derHeadSize = 160;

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

// One DER element: its tag, where its content begins and how long it is.
struct Element
{
    quint8 tag;
    qsizetype content;
    qsizetype length;
    qsizetype end() const { return content + length; }
};

// The element at `at` in DER's definite form; none when the head ends first.
std::optional<Element> elementAt(QByteArrayView head, qsizetype at)
{
    if (at + 2 > head.size())
        return std::nullopt;
    const quint8 tag = quint8(head.at(at));
    const quint8 first = quint8(head.at(at + 1));
    if (first < 0x80)
        return Element{tag, at + 2, first};
    const int count = first & 0x7F;
    if (count == 0 || count > 3 || at + 2 + count > head.size())
        return std::nullopt;
    qsizetype length = 0;
    for (int i = 0; i < count; ++i)
        length = (length << 8) | quint8(head.at(at + 2 + i));
    return Element{tag, at + 2 + count, length};
}

bool isInteger(const std::optional<Element> &element, QByteArrayView head, std::optional<quint8> value = std::nullopt)
{
    if (!element || element->tag != 0x02 || element->length < 1)
        return false;
    return !value || (element->length == 1 && element->content < head.size() && quint8(head.at(element->content)) == *value);
}

// The algorithm of a key's PKCS#8 form, SEQUENCE { OID, … }, and an OCTET STRING after it.
bool algorithmThenOctets(QByteArrayView head, qsizetype at, QByteArrayView oidPrefix = {})
{
    const std::optional<Element> algorithm = elementAt(head, at);
    if (!algorithm || algorithm->tag != 0x30)
        return false;
    const std::optional<Element> oid = elementAt(head, algorithm->content);
    if (!oid || oid->tag != 0x06 || oid->end() > algorithm->end())
        return false;
    if (!oidPrefix.isEmpty() && !head.sliced(std::min(oid->content, head.size())).startsWith(oidPrefix))
        return false;
    const std::optional<Element> octets = elementAt(head, algorithm->end());
    return octets && octets->tag == 0x04;
}

// The size of the one element a DER private key is, when the head has a
// key's shape: PKCS#8's PrivateKeyInfo (version 0 or 1, an algorithm, the
// key's octets), its encrypted form (a PBES algorithm, the octets), PKCS#1's
// RSA and OpenSSL's DSA keys (version 0, a large integer) and SEC 1's EC key
// (version 1, the key's octets).
std::optional<qsizetype> derKeySize(QByteArrayView head)
{
    const std::optional<Element> outer = elementAt(head, 0);
    if (!outer || outer->tag != 0x30 || outer->length < 32 || outer->length > 16384)
        return std::nullopt;
    const std::optional<Element> first = elementAt(head, outer->content);
    if (!first)
        return std::nullopt;
    bool shaped = false;
    if (isInteger(first, head, 0)) {
        const std::optional<Element> second = elementAt(head, first->end());
        shaped = algorithmThenOctets(head, first->end()) || (isInteger(second, head) && second->length >= 64);
    } else if (isInteger(first, head, 1)) {
        const std::optional<Element> second = elementAt(head, first->end());
        shaped = (second && second->tag == 0x04 && second->length >= 20 && second->length <= 72)
            || algorithmThenOctets(head, first->end());
    } else if (first->tag == 0x30) {
        // PKCS#5's schemes (1.2.840.113549.1.5) and PKCS#12's (1.2.840.113549.1.12.1).
        shaped = algorithmThenOctets(head, outer->content, QByteArrayView("\x2A\x86\x48\x86\xF7\x0D\x01\x05", 8))
            || algorithmThenOctets(head, outer->content, QByteArrayView("\x2A\x86\x48\x86\xF7\x0D\x01\x0C\x01", 9));
    }
    return shaped ? std::optional<qsizetype>(outer->end()) : std::nullopt;
}

// A DER key: the key's shape, and a file that is that element and no more.
std::optional<bool> readDerKey(QByteArrayView head, qint64 total, bool complete)
{
    if (head.isEmpty() || quint8(head.at(0)) != 0x30)
        return false;
    if (head.size() < derHeadSize && !complete)
        return std::nullopt;
    const std::optional<qsizetype> size = derKeySize(head);
    if (!size || total > *size)
        return false;
    return complete ? std::optional<bool>(total == *size) : std::nullopt;
}

bool isPrivateKeyMember(QByteArrayView name)
{
    QByteArray plain;
    for (const char c : name)
        if (c != '_' && c != '-')
            plain += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return plain == "privatekey" || plain == "clientsecret";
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

// `.env.example` and its kin.
bool isExampleEnvironment(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String(".env."), Qt::CaseInsensitive))
        return false;
    const QString suffix = fileName.mid(5);
    return std::any_of(std::begin(exampleSuffixes), std::end(exampleSuffixes),
                       [&](const char *example) { return suffix.compare(QLatin1String(example), Qt::CaseInsensitive) == 0; });
}

} // namespace

std::optional<Kind> nameKind(const QString &fileName)
{
    if (const std::optional<Kind> kind = listedKind(std::begin(privateFileNames), std::end(privateFileNames), fileName))
        return kind;
    if (const std::optional<Kind> kind = listedKind(std::begin(privateFolders), std::end(privateFolders), fileName))
        return kind;
    if (isExampleEnvironment(fileName))
        return Kind::exampleSettings;
    if (fileName.startsWith(QLatin1String(".env."), Qt::CaseInsensitive))
        return Kind::credentials;
    for (const Named &extension : privateExtensions) {
        if (fileName.endsWith(QLatin1String(extension.name), Qt::CaseInsensitive))
            return extension.kind;
    }
    return std::nullopt;
}

bool isPrivateName(const QString &fileName)
{
    return nameKind(fileName).has_value();
}

std::optional<Kind> pathKind(const QString &relativePath)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (const std::optional<Kind> kind = nameKind(parts.at(i)))
            return kind;
        if (i > 0 && isPrivateInFolder(parts.at(i - 1), parts.at(i)))
            return Kind::credentials;
    }
    return std::nullopt;
}

bool isPrivatePath(const QString &relativePath)
{
    return pathKind(relativePath).has_value();
}

bool isPrivatePath(const QByteArray &nativeRelativePath)
{
    // Bytes that aren't UTF-8 become replacement characters; the ASCII of every private name survives.
    return isPrivatePath(QString::fromUtf8(nativeRelativePath));
}

std::optional<std::optional<Kind>> ContentScan::decide(bool complete) const
{
    using Answer = std::optional<std::optional<Kind>>;
    const std::optional<bool> store = readKeyStore(m_head, complete);
    if (store == true)
        return Answer(Kind::keyStore);
    const std::optional<bool> der = readDerKey(m_head, m_total, complete);
    if (der == true)
        return Answer(Kind::key);
    const bool windowComplete = complete || m_window.size() >= contentWindow;
    std::optional<bool> text;
    if (!m_started)
        text = complete ? std::optional<bool>(false) : std::nullopt;
    else if (m_window.contains('\0'))
        text = false; // no text: a key's armour is in none
    else if (m_window.front() == '{' || m_window.front() == '[') {
        text = readJson(m_window, windowComplete);
        if (text != true) {
            const std::optional<bool> armour = findArmour(m_window, 0, windowComplete);
            text = armour == true ? armour : text == false ? armour : text;
        }
    } else
        text = readArmour(m_window, windowComplete);
    if (text == true)
        return Answer(Kind::key);
    if (store == false && der == false && text == false)
        return Answer(std::optional<Kind>());
    return std::nullopt;
}

bool ContentScan::take(const char *data, qsizetype size)
{
    if (m_answer)
        return false;
    m_total += size;
    m_head.append(data, std::min(size, derHeadSize - m_head.size()));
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
    // The text is read again at each look: looked at while the head is
    // short, then each time the window has grown by a step, and when full.
    constexpr qsizetype step = 8192;
    if (m_total <= derHeadSize || m_window.size() >= contentWindow || m_window.size() - m_windowDecided >= step) {
        m_windowDecided = m_window.size();
        m_answer = decide(false);
    }
    return !m_answer;
}

std::optional<Kind> ContentScan::kind() const
{
    return m_answer ? *m_answer : decide(true).value_or(std::nullopt);
}

bool ContentScan::isPrivate() const
{
    return kind().has_value();
}

std::optional<Kind> contentKind(const QByteArray &start)
{
    ContentScan scan;
    scan.take(start.constData(), start.size());
    return scan.kind();
}

bool isPrivateContent(const QByteArray &start)
{
    return contentKind(start).has_value();
}

std::optional<Kind> textKind(QStringView text)
{
    ContentScan scan;
    // Only what is needed is encoded.
    for (qsizetype at = 0; at < text.size(); at += 4096) {
        const QByteArray piece = text.sliced(at, std::min<qsizetype>(4096, text.size() - at)).toUtf8();
        if (!scan.take(piece.constData(), piece.size()))
            break;
    }
    return scan.kind();
}

bool isPrivateText(QStringView text)
{
    return textKind(text).has_value();
}

std::optional<Kind> contentKind(const FileHandle &file)
{
    return contentKind(file.fd());
}

bool isPrivateContent(const FileHandle &file)
{
    return contentKind(file.fd()).has_value();
}

std::optional<Kind> contentKind(int fd)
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
    return scan.kind();
}

bool isPrivateContent(int fd)
{
    return contentKind(fd).has_value();
}

std::optional<Kind> contentFileKind(const QByteArray &nativePath)
{
    // Non-blocking, so that a pipe put in the file's place can't hold the caller.
    const FileHandle file(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!file.isOpen() || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return contentKind(file);
}

bool isPrivateContentFile(const QByteArray &nativePath)
{
    return contentFileKind(nativePath).has_value();
}

} // namespace SecretFiles
