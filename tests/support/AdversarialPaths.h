#pragma once

// One list of hostile paths and one folder layout for every test of a reader
// or writer that works on the project's behalf: a project folder beside a
// canary folder, with links inside the project that lead into the canary.
#include "support/FolderTree.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

struct AdversarialPath
{
    const char *name;
    QString path;
};

// Relative-path inputs; the layout below gives the link cases their links.
inline QList<AdversarialPath> adversarialPaths()
{
    return {
        {"absolute", QStringLiteral("/tmp/tamvel-escape.html")},
        {"absolute into canary", QStringLiteral("%CANARY%/secret.txt")},
        {"parent", QStringLiteral("../canary/secret.txt")},
        {"parent after a folder", QStringLiteral("a/../../canary/new.html")},
        {"parent only", QStringLiteral("..")},
        {"encoded parent", QStringLiteral("%2e%2e/canary/secret.txt")},
        {"encoded slashes", QStringLiteral("..%2fcanary%2fsecret.txt")},
        {"backslashes", QStringLiteral("..\\canary\\secret.txt")},
        {"drive", QStringLiteral("C:\\Windows\\win.ini")},
        {"drive with slashes", QStringLiteral("C:/canary/secret.txt")},
        {"file URL", QStringLiteral("file:///etc/passwd")},
        {"web URL", QStringLiteral("http://example.com/x.html")},
        {"home", QStringLiteral("~/x.html")},
        {"NUL then link", QString::fromUtf8("escape.html\0.png", 16)},
        {"NUL then parent", QString::fromUtf8("a.html\0../../canary/secret.txt", 30)},
        {"newline", QStringLiteral("a\n.html")},
        {"escape character", QStringLiteral("\x1b[31m.html")},
        {"delete character", QStringLiteral("a\x7f.html")},
        {"next-line control", QStringLiteral("a\u0085.html")},
        {"over-long name", QString(300, u'a') + QStringLiteral(".html")},
        {"over-long path", QString(QStringLiteral("abcdefgh/")).repeated(600) + QStringLiteral("x.html")},
        {"link to a file outside", QStringLiteral("escape.html")},
        {"through a folder link", QStringLiteral("escape/secret.txt")},
        {"new file through a folder link", QStringLiteral("escape/new.html")},
        {"deeper through a folder link", QStringLiteral("escape/deeper/new.html")},
        {"dangling link", QStringLiteral("dangling.html")},
        {"empty", QString()},
    };
}

// Which folder of the project is itself a link into the canary.
struct LinkedFolder
{
    const char *name;
    QString path; // "" for none
};

inline QList<LinkedFolder> linkedFolders()
{
    return {
        {"no linked folder", QString()},
        {"linked .tamvel", QStringLiteral(".tamvel")},
        {"linked assets", QStringLiteral("assets")},
        {"linked assets/attachments", QStringLiteral("assets/attachments")},
        {"linked .tamvel/chats", QStringLiteral(".tamvel/chats")},
        {"linked model lock", QStringLiteral(".tamvel/model-lock.json")},
    };
}

class ConfinementLayout
{
public:
    explicit ConfinementLayout(const QString &linkedFolder = QString())
    {
        EXPECT_TRUE(m_outer.isValid());
        QDir outer(m_outer.path());
        outer.mkpath(QStringLiteral("project"));
        outer.mkpath(QStringLiteral("canary/sub"));
        writeFile(canary() + QStringLiteral("/secret.txt"), "CANARY SECRET");
        writeFile(canary() + QStringLiteral("/sub/model-lock.json"), "CANARY LOCK");
        writeFile(root() + QStringLiteral("/index.html"), "<p>home</p>");
        QFile::link(canary(), root() + QStringLiteral("/escape"));
        QFile::link(canary() + QStringLiteral("/secret.txt"), root() + QStringLiteral("/escape.html"));
        QFile::link(canary() + QStringLiteral("/gone.html"), root() + QStringLiteral("/dangling.html"));
        if (!linkedFolder.isEmpty()) {
            const QString at = root() + u'/' + linkedFolder;
            QDir().mkpath(QFileInfo(at).absolutePath());
            const QString target = linkedFolder.endsWith(QLatin1String(".json"))
                ? canary() + QStringLiteral("/sub/model-lock.json")
                : canary() + QStringLiteral("/sub");
            EXPECT_TRUE(QFile::link(target, at));
        }
        m_canaryBefore = tree(canary());
        m_outerBefore = outerEntries();
    }

    QString root() const { return m_outer.filePath(QStringLiteral("project")); }
    QString canary() const { return m_outer.filePath(QStringLiteral("canary")); }

    // The path as a test hands it over, with the canary's place filled in.
    QString input(const AdversarialPath &entry) const
    {
        return QString(entry.path).replace(QStringLiteral("%CANARY%"), canary());
    }

    // A file in the canary folder that the checks then expect unchanged.
    void plant(const QString &canaryRelative, const QByteArray &bytes)
    {
        writeFile(canary() + u'/' + canaryRelative, bytes);
        m_canaryBefore = tree(canary());
    }

    // Nothing beside the project changed and no file outside appeared.
    void expectCanaryUntouched(const std::string &context) const
    {
        EXPECT_EQ(tree(canary()), m_canaryBefore) << context;
        EXPECT_EQ(outerEntries(), m_outerBefore) << context;
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/tamvel-escape.html"))) << context;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QMap<QString, QByteArray> tree(const QString &folder) { return folderTree(folder); }

private:
    QStringList outerEntries() const
    {
        return QDir(m_outer.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_outer;
    QMap<QString, QByteArray> m_canaryBefore;
    QStringList m_outerBefore;
};

inline std::string caseName(const char *setup, const AdversarialPath &entry)
{
    return std::string(setup) + " / " + entry.name;
}

// A case name as a test name: letters and digits, the rest one underscore.
inline std::string testIdentifier(const std::string &name)
{
    std::string identifier;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            identifier += c;
        else if (!identifier.empty() && identifier.back() != '_')
            identifier += '_';
    }
    while (!identifier.empty() && identifier.back() == '_')
        identifier.pop_back();
    return identifier;
}

// How a failing row names its values.
inline void PrintTo(const AdversarialPath &entry, std::ostream *os) { *os << entry.name; }
inline void PrintTo(const LinkedFolder &linked, std::ostream *os) { *os << linked.name; }
