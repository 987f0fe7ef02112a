#include "platform/AppLog.h"
#include "platform/AppNotifications.h"
#include "platform/JsonUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/PlainNames.h"
#include "platform/PopupPlacement.h"
#include "platform/Result.h"
#include "platform/SecretFiles.h"
#include "platform/StagedFile.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "platform/WaysOut.h"

#include <QTextBoundaryFinder>
#include <QObject>
#include <QThread>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/FolderTree.h"

#include <gtest/gtest.h>

// What the application's handler writes for one message, standard error
// taken into a file meanwhile.
static QByteArray loggedLine(const QString &message)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stderr"));
    std::fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
    ::dup2(::fileno(file), STDERR_FILENO);
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    AppLog::installMessageHandler();
    qCInfo(logChat).noquote() << message;
    qInstallMessageHandler(before);
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    std::fclose(file);
    QFile written(path);
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return written.readAll();
}

TEST(AppLog, EveryLineIsBoundedAndSaysWhatWasCut)
{
    constexpr qsizetype max = AppLog::maxMessageCharacters;
    const QString pair = QString::fromUtf8("\xF0\x9F\x8C\x8D"); // one character, two UTF-16 units
    const struct
    {
        const char *what;
        QString message;
        QString kept;      // the message's part on the line
        qsizetype notLogged; // -1: the line is whole
    } cases[] = {
        {"short", QStringLiteral("Model llama3 answered"), QStringLiteral("Model llama3 answered"), -1},
        {"exactly the bound", QString(max, u'a'), QString(max, u'a'), -1},
        {"one past the bound", QString(max + 1, u'b'), QString(max, u'b'), 1},
        {"an 8 MB model name", QStringLiteral("Unknown model ") + QString(8 << 20, u'x'),
         QStringLiteral("Unknown model ") + QString(max - 14, u'x'), (8 << 20) + 14 - max},
        {"a pair across the bound", QString(max - 1, u'c') + pair + QStringLiteral("tail"), QString(max - 1, u'c'), 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray line = loggedLine(c.message);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        const QString text = QString::fromUtf8(line.chopped(1));
        const qsizetype start = text.indexOf(QStringLiteral("com.kelvoran.Tamvel.Chat: ")) + 26;
        ASSERT_GE(start, 26);
        const QString body = text.mid(start);
        if (c.notLogged < 0) {
            EXPECT_EQ(body, c.kept);
        } else {
            EXPECT_EQ(body, c.kept + QStringLiteral("… (cut short: %1 more characters not logged)").arg(c.notLogged));
            EXPECT_FALSE(line.contains(QByteArray("\xEF\xBF\xBD"))) << "a character was split";
        }
    }
}

TEST(NotificationCenter, DeliversByNameUntilTheContextDies)
{
    QStringList seen;
    {
        QObject context;
        NotificationCenter::defaultCenter().observe(AppNotifications::tamvelSaveProject, &context,
                                                    [&](const QVariant &object) { seen << object.toString(); });
        postAppNotification(AppNotifications::tamvelSaveProject);
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelSaveProject, QStringLiteral("x"));
        postAppNotification(AppNotifications::tamvelNewProject);
    }
    postAppNotification(AppNotifications::tamvelSaveProject);
    EXPECT_EQ(seen, (QStringList{QString(), QStringLiteral("x")}));
}

TEST(NotificationCenter, PostsFromOtherThreadsArriveOnTheMainThread)
{
    QObject context;
    QThread *deliveredOn = nullptr;
    NotificationCenter::defaultCenter().observe(QStringLiteral("background"), &context,
                                                [&](const QVariant &) { deliveredOn = QThread::currentThread(); });
    QThread *worker = QThread::create([] { NotificationCenter::defaultCenter().post(QStringLiteral("background")); });
    worker->start();
    worker->wait();
    delete worker;
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(Settings, KeysWithSlashesAndJsonValues)
{
    const QString key = QStringLiteral("TamvelDirectoryOrder::/home/me/site");
    Settings::setValue(key, QStringLiteral("v"));
    Settings::setValue(QStringLiteral("TamvelDirectoryOrder::"), QStringLiteral("other"));
    EXPECT_EQ(Settings::value(key).toString(), QStringLiteral("v"));
    EXPECT_TRUE(Settings::boolValue(QStringLiteral("TamvelAbsent"), true));

    Settings::setJsonValue(QStringLiteral("TamvelList"), QJsonDocument(QJsonArray{1, 2}));
    EXPECT_EQ(Settings::jsonValue(QStringLiteral("TamvelList"))->array().size(), 2);
    Settings::setValue(QStringLiteral("TamvelBroken"), QStringLiteral("{not json"));
    EXPECT_FALSE(Settings::jsonValue(QStringLiteral("TamvelBroken")).has_value());
}

namespace {
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
} // namespace

// The settings name the person's projects: whatever the umask, the file is
// theirs alone and so is its folder, for a file made now and one that was
// there already, and what it held stays.
TEST(Settings, TheFileAndItsFolderAreTheUsersAlone)
{
    const QString before = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"),
                                     QStringLiteral("Tamvel")).fileName();
    const auto restore = qScopeGuard([&] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFileInfo(QFileInfo(before).path()).path());
    });
    const mode_t umask = ::umask(022);
    const auto umaskBack = qScopeGuard([umask] { ::umask(umask); });
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a file that was there" : "a new file");
        QTemporaryDir config;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        const QString folder = config.filePath(QStringLiteral("Tamvel"));
        const QString file = folder + QStringLiteral("/Tamvel.ini");
        if (existing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile loose(file);
            ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
            loose.write("[General]\nkept=yes\n");
            loose.close();
            ASSERT_EQ(modeOf(file), 0644u);
            ASSERT_EQ(modeOf(folder), 0755u);
        }
        // Each thread has a store of its own, made on its first use.
        QThread *writer = QThread::create([] {
            Settings::setValue(QStringLiteral("/projects/a"), QStringLiteral("recent"));
            Settings::sync();
        });
        writer->start();
        writer->wait();
        delete writer;
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        const QSettings written(file, QSettings::IniFormat);
        EXPECT_EQ(written.value(QStringLiteral("%2Fprojects%2Fa")).toString(), QStringLiteral("recent"));
        EXPECT_EQ(written.value(QStringLiteral("kept")).toString(), existing ? QStringLiteral("yes") : QString());
    }
}

// Qt's file dialogs write the folders the person browsed into a file of
// their own: it is made private before they do, or narrowed, and stays so
// as they write it; the folder around it keeps its mode, and a link there
// is left alone.
TEST(Settings, TheToolkitsDialogHistoryIsTheUsersAlone)
{
    const mode_t umask = ::umask(022);
    const auto umaskBack = qScopeGuard([umask] { ::umask(umask); });
    const QString before = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    const auto restore = qScopeGuard([&] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFileInfo(before).path()); });
    for (const char *was : {"nothing", "a file others may read", "a link"}) {
        SCOPED_TRACE(was);
        QTemporaryDir config;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        const QString file = config.filePath(QStringLiteral("QtProject.conf"));
        const QString elsewhere = config.filePath(QStringLiteral("elsewhere"));
        if (was == std::string("a file others may read")) {
            QFile loose(file);
            ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
            loose.write("[FileDialog]\nhistory=/home\n");
        } else if (was == std::string("a link")) {
            QFile target(elsewhere);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.close();
            ASSERT_TRUE(QFile::link(elsewhere, file));
        }
        const mode_t folderMode = modeOf(config.path());
        Settings::keepToolkitHistoryPrivate();
        EXPECT_EQ(modeOf(config.path()), folderMode);
        if (was == std::string("a link")) {
            EXPECT_EQ(modeOf(elsewhere), 0644u) << "what a link leads to is not ours";
            continue;
        }
        EXPECT_EQ(modeOf(file), 0600u);
        // As the dialogs write it.
        QSettings dialogs(QSettings::UserScope, QStringLiteral("QtProject"));
        dialogs.setValue(QStringLiteral("FileDialog/history"), QStringList{QStringLiteral("/home/me/sites")});
        dialogs.sync();
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("FileDialog/history")).toStringList(),
                  QStringList{QStringLiteral("/home/me/sites")});
    }
}

TEST(TextUtil, NaturalOrder)
{
    struct Row { const char *a, *b; int expected; };
    const Row rows[] = {
        {"file2", "file10", -1}, {"File10", "file9", 1}, {"a", "B", -1}, {"index.html", "index.html", 0},
        {"page007", "page7", -1}, {"x1y2", "x1y10", -1}, {"abc", "ab", 1}, {"", "a", -1},
        // Letters fold to lower case: they sort after the punctuation between the two cases.
        {"_a", "Ab", -1}, {"Zeta", "[x]", 1}, {"\xC3\xA9" "a", "Eb", 1},
    };
    for (const Row &row : rows) {
        const int got = TextUtil::naturalCompare(QString::fromUtf8(row.a), QString::fromUtf8(row.b));
        EXPECT_EQ((got > 0) - (got < 0), row.expected) << row.a << " vs " << row.b;
    }
}

TEST(TextUtil, GraphemesNormalisationAndTrims)
{
    const QString family = QStringLiteral("👨‍👩‍👧x");
    EXPECT_EQ(TextUtil::graphemeCount(family), 2);
    EXPECT_EQ(TextUtil::graphemePrefix(family, 1), QStringLiteral("👨‍👩‍👧"));
    EXPECT_TRUE(TextUtil::equalNormalized(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    EXPECT_EQ(TextUtil::trimmedWhitespaceAndNewlines(QStringLiteral("\u00a0\n hi \u2028")), QStringLiteral("hi"));
    EXPECT_EQ(TextUtil::trimmedWhitespace(QStringLiteral(" \nhi\n ")), QStringLiteral("\nhi\n"));
}

// Plain text is counted without the boundary finder; both ways must agree.
TEST(TextUtil, GraphemeCountAgreesWithTheBoundaryFinder)
{
    const QString cases[] = {
        QString(), QStringLiteral("a\r\nb"), QStringLiteral("\r\r\n\n"), QStringLiteral("\n\r"),
        QStringLiteral("tab\tand\u0001control\u007f\u00ad"), QStringLiteral("caf\u00e9 \u00a9 \u02ff"),
        QStringLiteral("cafe\u0301"), QStringLiteral("a\r\n\u0301"), QStringLiteral("x\U0001F1E9\U0001F1EA"),
    };
    for (const QString &text : cases) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype expected = 0;
        while (finder.toNextBoundary() > 0)
            ++expected;
        EXPECT_EQ(TextUtil::graphemeCount(text), expected) << text.toStdString();
    }
}

TEST(PlainNames, NamesThatReadAsSomethingElseAreSpelledOut)
{
    for (const auto &[name, shown] : QList<std::pair<QString, QString>>{
             {QStringLiteral("..\u2215..\u2215evil.html"), QStringLiteral("..[U+2215]..[U+2215]evil.html")},
             {QStringLiteral("invoice\u202Elmth.js"), QStringLiteral("invoice[U+202E]lmth.js")},
             {QStringLiteral("a\nb\tc\x7f"), QStringLiteral("a[U+000A]b[U+0009]c[U+007F]")},
             {QStringLiteral("zero\u200Bwidth"), QStringLiteral("zero[U+200B]width")},
             {QStringLiteral("tag\U000E0041"), QStringLiteral("tag[U+E0041]")},
             {QString(QChar(0xd800)) + QStringLiteral("x"), QStringLiteral("[U+D800]x")},
             // A line or paragraph separator breaks a listed name in two.
             {QStringLiteral("a\u2028b.html\u2029"), QStringLiteral("a[U+2028]b.html[U+2029]")},
             // Invisible fillers and format characters that show as nothing.
             {QStringLiteral("a\u3164\u115F\uFFA0b\u180E\u206Ac\U0001D173"),
              QStringLiteral("a[U+3164][U+115F][U+FFA0]b[U+180E][U+206A]c[U+1D173]")},
             {QStringLiteral("caf\u00e9/\u65e5\u672c.html \U0001F600"),
              QStringLiteral("caf\u00e9/\u65e5\u672c.html \U0001F600")},
         })
        EXPECT_EQ(PlainNames::plain(name), shown) << name.toStdString();
}

TEST(JsonUtil, DatesAndUuids)
{
    const QDateTime date(QDate(2026, 12, 16), QTime(20, 57, 56, 789), Qt::UTC);
    EXPECT_EQ(JsonUtil::isoDate(date), QStringLiteral("2026-12-16T20:57:56Z"));
    EXPECT_EQ(JsonUtil::parseIsoDate(QStringLiteral("2026-12-16T20:57:56Z"))->toSecsSinceEpoch(),
              date.toSecsSinceEpoch());
    EXPECT_TRUE(JsonUtil::parseIsoDate(QStringLiteral("2026-12-16T21:57:56+01:00")).has_value());
    for (const char *bad : {"2026-12-16", "yesterday", "2026-13-16T20:57:56Z", "2026-12-16 20:57:56Z"})
        EXPECT_FALSE(JsonUtil::parseIsoDate(QString::fromUtf8(bad)).has_value()) << bad;

    const QUuid uuid = QUuid::createUuid();
    const QString text = JsonUtil::uuidText(uuid);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_FALSE(text.contains(u'{'));
    EXPECT_EQ(*JsonUtil::parseUuid(text.toLower()), uuid);
    EXPECT_EQ(JsonUtil::prettySorted(QJsonObject{{"b", 1}, {"a", 2}}), QByteArray("{\n    \"a\": 2,\n    \"b\": 1\n}\n"));
}

TEST(PopupPlacement, StaysOnScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize popup(300, 420);
    struct Case
    {
        const char *name;
        QRect anchor;
        QSize popup;
        QPoint expected;
    };
    const QList<Case> cases{
        {"room below: below the anchor", QRect(100, 100, 80, 24), popup, QPoint(100, 128)},
        {"bottom of the screen: above the anchor", QRect(100, 760, 80, 24), popup, QPoint(100, 336)},
        {"right edge: pulled left", QRect(1200, 100, 80, 24), popup, QPoint(980, 128)},
        {"left of the screen: pulled right", QRect(-40, 100, 80, 24), popup, QPoint(0, 128)},
        {"too tall for either side: the roomier side's edge", QRect(100, 300, 80, 24), QSize(300, 700), QPoint(100, 100)},
        {"taller than the screen: from its top", QRect(100, 300, 80, 24), QSize(300, 900), QPoint(100, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopupPlacement::place(c.anchor, c.popup, screen), c.expected);
    }
    // A second screen to the right: coordinates stay global.
    EXPECT_EQ(PopupPlacement::place(QRect(1300, 760, 80, 24), popup, QRect(1280, 0, 1920, 1080)), QPoint(1300, 336));
}

TEST(Result, AValueOrWhyNot)
{
    // The same type on both sides stays apart: which one it holds is the state, not the type.
    const Result<QString, QString> found = QStringLiteral("page.html");
    const Result<QString, QString> missing = Unexpected(QStringLiteral("No such page."));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, QStringLiteral("page.html"));
    EXPECT_EQ(found->size(), 9);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), QStringLiteral("No such page."));
    EXPECT_EQ(missing.value_or(QStringLiteral("index.html")), QStringLiteral("index.html"));

    // The void form: success by default, failure only through Unexpected.
    const auto refuse = [](bool refused) -> Result<void, int> {
        if (refused)
            return Unexpected(13);
        return {};
    };
    EXPECT_TRUE(refuse(false));
    ASSERT_FALSE(refuse(true).has_value());
    EXPECT_EQ(refuse(true).error(), 13);
}

TEST(StagedFile, OnlyACompleteCopyTakesTheNameAndNothingIsLeftBehind)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray target = QFile::encodeName(folder.filePath(QStringLiteral("page.html")));
    const QByteArray staged = QFile::encodeName(folder.filePath(QStringLiteral(".page.staged")));
    const auto contents = [](const QByteArray &path) {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        QFile old(QFile::decodeName(target));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Never over a file that exists when asked not to; the copy stays for its writer to drop.
    {
        Result<StagedFile, int> made = StagedFile::create(staged, 0600);
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->write("new"));
        EXPECT_EQ(made->commit(target, false), EEXIST);
        EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(staged)));
        // A fresh name is never one that exists.
        EXPECT_EQ(StagedFile::create(staged, 0600).error(), EEXIST);
    }
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(staged))) << "an uncommitted copy is removed when it goes";
    EXPECT_EQ(contents(target), "old");
    {
        Result<StagedFile, int> made = StagedFile::create(staged, 0600);
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->write("new"));
        EXPECT_EQ(made->sync(), 0);
        EXPECT_EQ(made->commit(target, true), 0);
    }
    EXPECT_EQ(contents(target), "new");
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(staged)));
}

TEST(SecretFiles, ByNameAtAnyDepth)
{
    struct Row
    {
        const char *path;
        bool isPrivate;
    };
    const Row rows[] = {
        {".env", true},           {".env.staging", true},     {"sub/.env", true},
        {"a/b/.env.local", true}, {".git-credentials", true}, {".netrc", true},
        {".npmrc", true},         {"admin/.htpasswd", true},  {"keys/id_ed25519", true},
        {"id_rsa", true},         {".git/config", true},      {".tamvel/chats/a.json", true},
        {"sub/.Git/HEAD", true},  {"id_rsa.pub", false},      {".well-known/x", false},
        {".htaccess", false},     {"environment.html", false}, {"env/.envy", false},
        {"index.html", false},    {".ENV", true},             {"a/.Env.Local", true},
        {".NPMRC", true},         {"keys/deploy.PPK", true},  {".aws/credentials", true},
        {".AWS/config", true},    {".vscode/sftp.json", true}, {".VSCode/SFTP.json", true},
        {".vscode/ftp-sync.json", true}, {"sftp-config.json", true}, {".ftpconfig", true},
        {".remote-sync.json", true}, {".ftppass", true},     {"sftp.json", false},
        {".vscode/settings.json", false}, {"api/sftp.json", false}, {"ppk.html", false},
        // Key stores by their extension, and the credential dotfiles of shells, databases and package managers.
        {"certs/site.p12", true}, {"certs/site.PFX", true},  {"android/release.jks", true},
        {"keys.jceks", true},     {"app.keystore", true},    {"Passwords.kdbx", true},
        {".docker/config.json", true}, {".kube/config", true}, {".ssh/config", true},
        {".gnupg/pubring.kbx", true}, {".azure/accessTokens.json", true}, {".pgpass", true},
        {".bash_history", true},  {"sub/.zsh_history", true}, {".yarnrc", true},
        {".yarnrc.yml", true},    {".pypirc", true},         {".my.cnf", true},
        {"p12.html", false},      {"docker/config.json", false}, {"history.html", false},
        // What people keep beside a site: direnv, gh and hub, package tools' tokens, cloud and FTP programs' settings.
        {".envrc", true},         {"site/.direnv/cache", true}, {".config/gh/hosts.yml", true},
        {".config/hub", true},    {".cargo/credentials.toml", true}, {".gem/credentials", true},
        {".pip/pip.conf", true},  {".m2/settings.xml", true},  {".gradle/gradle.properties", true},
        {"auth.json", true},      {"config/master.key", true}, {"terraform.tfstate", true},
        {".dev.vars", true},      {".vault-token", true},     {"sftp-settings.json", true},
        {"FileZilla/sitemanager.xml", true}, {"WinSCP.ini", true}, {".wrangler/config/default.toml", true},
        {".local/share/keyrings/login.keyring", true},
        // Server-side configuration is the site's own; the same names elsewhere are plain files.
        {"wp-config.php", false}, {".user.ini", false},        {"admin/.htaccess", false},
        {".well-known/security.txt", false}, {"cargo/credentials", false}, {".cargo/config.toml", false},
        {"config.json", false},   {"credentials.html", false}, {"gh/hosts.yml", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SecretFiles::isPrivatePath(QString::fromUtf8(row.path)), row.isPrivate) << row.path;
}

TEST(SecretFiles, EachKnowsWhatItIs)
{
    const std::pair<const char *, std::optional<SecretFiles::Kind>> rows[] = {
        {"keys/id_ed25519", SecretFiles::Kind::key},       {"certs/site.p12", SecretFiles::Kind::keyStore},
        {".npmrc", SecretFiles::Kind::credentials},        {".ssh/known_hosts", SecretFiles::Kind::credentialFolder},
        {".bash_history", SecretFiles::Kind::history},     {".git/HEAD", SecretFiles::Kind::gitData},
        {".tamvel/chats/a.json", SecretFiles::Kind::tamvelData},
        // The examples people publish for others to copy, and a real one beside them.
        {".env.example", SecretFiles::Kind::exampleSettings}, {"api/.ENV.Sample", SecretFiles::Kind::exampleSettings},
        {".env.template", SecretFiles::Kind::exampleSettings}, {".env.examples", SecretFiles::Kind::credentials},
        {"index.html", std::nullopt},
    };
    for (const auto &[path, kind] : rows)
        EXPECT_EQ(SecretFiles::pathKind(QString::fromUtf8(path)), kind) << path;
}

// DER elements as key tools write them, built by hand: a header and content.
QByteArray der(quint8 tag, const QByteArray &content)
{
    QByteArray element(1, char(tag));
    if (content.size() < 0x80)
        element += char(content.size());
    else if (content.size() < 0x100)
        element += QByteArray("\x81", 1) + char(content.size());
    else
        element += QByteArray("\x82", 1) + char(content.size() >> 8) + char(content.size() & 0xFF);
    return element + content;
}

TEST(SecretFiles, KeysInDerByTheirShape)
{
    const QByteArray zero = der(0x02, QByteArray(1, 0));
    const QByteArray one = der(0x02, QByteArray(1, 1));
    const QByteArray ed25519 = der(0x30, der(0x06, "\x2B\x65\x70"));
    const QByteArray ecPublicKey = der(0x30, der(0x06, QByteArray("\x2A\x86\x48\xCE\x3D\x02\x01", 7)) + der(0x06, QByteArray("\x2A\x86\x48\xCE\x3D\x03\x01\x07", 8)));
    const QByteArray pbes2 = der(0x30, der(0x06, QByteArray("\x2A\x86\x48\x86\xF7\x0D\x01\x05\x0D", 9)) + der(0x30, QByteArray(60, '\x05')));
    const QByteArray modulus = der(0x02, QByteArray(1, 0) + QByteArray(128, '\xC3'));
    const std::pair<const char *, QByteArray> keys[] = {
        {"PKCS#8 Ed25519", der(0x30, zero + ed25519 + der(0x04, der(0x04, QByteArray(32, '\x11'))))},
        {"PKCS#8 RSA", der(0x30, zero + der(0x30, der(0x06, QByteArray("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9)) + der(0x05, {}))
                                + der(0x04, der(0x30, zero + modulus + der(0x02, "\x01\x00\x01") + modulus)))},
        {"encrypted PKCS#8", der(0x30, pbes2 + der(0x04, QByteArray(640, '\x5A')))},
        {"PKCS#1 RSA", der(0x30, zero + modulus + der(0x02, "\x01\x00\x01") + modulus + modulus)},
        {"SEC 1 EC", der(0x30, one + der(0x04, QByteArray(32, '\x22')) + der(0xA0, der(0x06, QByteArray(8, '\x2A')))
                              + der(0xA1, der(0x03, QByteArray(66, '\x04'))))},
    };
    QTemporaryDir dir;
    for (const auto &[name, bytes] : keys) {
        EXPECT_EQ(SecretFiles::contentKind(bytes), SecretFiles::Kind::key) << name;
        // As a file, read the way every way out reads one.
        const QString path = dir.filePath(QString::fromUtf8(name).replace(u' ', u'-') + QStringLiteral(".der"));
        writeFileWithFolders(path, bytes);
        EXPECT_TRUE(SecretFiles::isPrivateContentFile(QFile::encodeName(path))) << name;
    }
    // What merely begins alike: a certificate, a public key, a key's shape with more after it, a cut key.
    const QByteArray certificate = der(0x30, der(0x30, der(0xA0, der(0x02, "\x02")) + der(0x02, QByteArray(16, '\x01'))) + QByteArray(200, '\x33'));
    const QByteArray publicKey = der(0x30, ecPublicKey + der(0x03, QByteArray(66, '\x04')));
    const QByteArray key = keys[0].second;
    for (const QByteArray &bytes : {certificate, publicKey, key + "\n", key.left(key.size() - 1), QByteArray("0,1,2\n3,4,5\n")})
        EXPECT_FALSE(SecretFiles::isPrivateContent(bytes)) << bytes.toHex().toStdString();
}

TEST(SecretFiles, ByWhatTheyHold)
{
    QTemporaryDir dir;
    writeFileWithFolders(dir.filePath(QStringLiteral("deploy.txt")), "\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n");
    writeFileWithFolders(dir.filePath(QStringLiteral("cert.pem")), "-----BEGIN CERTIFICATE-----\nMIIB\n");
    writeFileWithFolders(dir.filePath(QStringLiteral("tls.key")), "\xEF\xBB\xBF-----BEGIN RSA PRIVATE KEY-----\n");
    EXPECT_TRUE(SecretFiles::isPrivateContentFile(QFile::encodeName(dir.filePath("deploy.txt"))));
    EXPECT_TRUE(SecretFiles::isPrivateContentFile(QFile::encodeName(dir.filePath("tls.key"))));
    EXPECT_FALSE(SecretFiles::isPrivateContentFile(QFile::encodeName(dir.filePath("cert.pem"))));
    // Never through a link.
    ASSERT_TRUE(QFile::link(dir.filePath("tls.key"), dir.filePath("link.key")));
    EXPECT_FALSE(SecretFiles::isPrivateContentFile(QFile::encodeName(dir.filePath("link.key"))));

    const std::pair<const char *, bool> armour[] = {
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF", true},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBF", false},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF", true},
        {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n", true},
        {"\r\n---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\r\nComment: x\r\n", true},
        {"<p>-----BEGIN PGP PRIVATE KEY BLOCK-----</p>", false},
        // Where exporters really put a key: after a PKCS#12 bundle's attributes, after other blocks, after any blank run.
        {"Bag Attributes\n    localKeyID: 01 02\n    friendlyName: site\nKey Attributes: <No Attributes>\n-----BEGIN PRIVATE KEY-----\n", true},
        {"Bag Attributes\n    localKeyID: 01\nsubject=CN = site\nissuer=CN = site\n-----BEGIN CERTIFICATE-----\nMIIB\nAB\n"
         "-----END CERTIFICATE-----\nBag Attributes\n    localKeyID: 01\nKey Attributes: <No Attributes>\n"
         "-----BEGIN ENCRYPTED PRIVATE KEY-----\n",
         true},
        {"-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n-----BEGIN EC PRIVATE KEY-----\n", true},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", false},
        {"Bag Attributes\n    localKeyID: 01\nsubject=CN = site\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", false},
        {"<html>\n  <pre>\n-----BEGIN RSA PRIVATE KEY-----\n", false},
        {"    indented words\n-----BEGIN RSA PRIVATE KEY-----\n", false},
        // Anywhere in the window, on a line of its own and followed by a key's body: a key pasted below notes.
        {"The server's key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAx4UbaDzY\n", true},
        {"<pre>\n  -----BEGIN OPENSSH PRIVATE KEY-----\n  b3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\n</pre>", true},
        {"notes\n\n-----BEGIN ENCRYPTED PRIVATE KEY-----\n\nProc-Type: 4,ENCRYPTED\n", true},
        {"a key file looks like this:\n-----BEGIN PRIVATE KEY-----\n...\n-----END PRIVATE KEY-----\n", false},
        {"<code>-----BEGIN PRIVATE KEY-----</code>\nMIIEowIBAAKCAQEAx4UbaDzY\n", false},
    };
    for (const auto &[start, isKey] : armour)
        EXPECT_EQ(SecretFiles::isPrivateContent(start), isKey) << start;

    // Key stores by their first bytes, whatever their names; and what merely begins alike.
    const QByteArray pkcs12Head("\x30\x82\x0A\x1B\x02\x01\x03\x30\x82\x09\xE1\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01\xA0\x82", 24);
    const std::pair<QByteArray, bool> stores[] = {
        {pkcs12Head + QByteArray(40, '\x11'), true},
        // Short and indefinite lengths, and signed content.
        {QByteArray("\x30\x80\x02\x01\x03\x30\x80\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 18) + QByteArray(40, 0), true},
        {QByteArray("\x30\x7F\x02\x01\x03\x30\x7A\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 18) + QByteArray(40, 0), true},
        {QByteArray("\xFE\xED\xFE\xED\x00\x00\x00\x02", 8) + QByteArray(40, 0), true},
        {QByteArray("\xCE\xCE\xCE\xCE\x00\x00\x00\x02", 8) + QByteArray(40, 0), true},
        {QByteArray("\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5", 8) + QByteArray(40, 0), true},
        {QByteArray("\x03\xD9\xA2\x9A\x65\xFB\x4B\xB5", 8) + QByteArray(40, 0), true},
        // A DER certificate (version 3 in another place), a PKCS#12 of another version, other magic numbers.
        {QByteArray("\x30\x82\x03\x0A\x30\x82\x01\xF2\xA0\x03\x02\x01\x02", 13) + QByteArray(40, 0), false},
        {QByteArray("\x30\x82\x0A\x1B\x02\x01\x02\x30\x82\x09\xE1\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 22) + QByteArray(40, 0), false},
        {QByteArray("\x03\xD9\xA2\x9A\x70\xFB\x4B\xB5", 8) + QByteArray(40, 0), false},
        {QByteArray("0,1,2\n3,4,5\n"), false},
        {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(40, 0), false},
        {QByteArray("\x30\x82\x0A", 3), false},
    };
    for (const auto &[bytes, isStore] : stores)
        EXPECT_EQ(SecretFiles::isPrivateContent(bytes), isStore) << bytes.toHex().toStdString();

    // A JSON text with a private key's member holding text, at any depth: a service account's key file.
    const std::pair<const char *, bool> json[] = {
        {R"({"type": "service_account", "project_id": "bakery", "private_key_id": "1a2b",
            "private_key": "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n", "client_email": "x@y"})", true},
        {R"({"credentials": {"privateKey": "MIIEvQIBADANBg"}})", true},
        {R"([{"name": "a"}, {"Private-Key": "k"}])", true},
        {R"({"private_key_id": "1a2b", "client_email": "x@y"})", false},
        {R"({"private_key": "", "private_key_note": "none here"})", false},
        {R"({"private_key": null})", false},
        {R"({"note": "private_key: not a member", "items": []})", false},
        {R"({"pages": ["index.html"]} {"private_key": "after the text ends"})", false},
        // An OAuth client's file, and a field named like a key that holds none.
        {R"({"installed": {"client_id": "1.apps", "client_secret": "GOCSPX-abc"}})", true},
        {R"({"apiKeyField": "key", "public_key": "MFkwEwYH", "client_secret": ""})", false},
    };
    for (const auto &[text, isKey] : json)
        EXPECT_EQ(SecretFiles::isPrivateContent(text), isKey) << text;
    EXPECT_TRUE(SecretFiles::isPrivateText(QString::fromUtf8(json[0].first)));
    // A member far into a large file (past the first read), and one past the window.
    const QByteArray filler = "{\"rows\": [" + QByteArray("{\"a\": 1},").repeated(1000) + "{}], ";
    EXPECT_TRUE(SecretFiles::isPrivateContent(filler + "\"private_key\": \"k\"}"));
    const QByteArray beyond = "{\"rows\": [" + QByteArray("{\"a\": 1},").repeated(SecretFiles::contentWindow / 9) + "{}], ";
    EXPECT_FALSE(SecretFiles::isPrivateContent(beyond + "\"private_key\": \"k\"}"));
    // Blank bytes of any number first, and read as a stream in small pieces.
    const QByteArray padded = "\xEF\xBB\xBF" + QByteArray(100000, ' ') + "\r\n\t-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n";
    EXPECT_TRUE(SecretFiles::isPrivateContent(padded));
    SecretFiles::ContentScan scan;
    for (qsizetype at = 0; at < padded.size() && scan.take(padded.constData() + at, qMin<qsizetype>(7, padded.size() - at)); at += 7) {
    }
    EXPECT_TRUE(scan.isPrivate());
    writeFileWithFolders(dir.filePath(QStringLiteral("padded.txt")), padded);
    EXPECT_TRUE(SecretFiles::isPrivateContentFile(QFile::encodeName(dir.filePath("padded.txt"))));
    EXPECT_FALSE(SecretFiles::isPrivateContent(QByteArray(300, ' ') + "<p>hello</p>"));
    // A key after a certificate longer than a file's first read.
    writeFileWithFolders(dir.filePath(QStringLiteral("bundle.pem")),
                         "-----BEGIN CERTIFICATE-----\n" + QByteArray(64, 'M').append('\n').repeated(100)
                             + "-----END CERTIFICATE-----\n" + "-----BEGIN PRIVATE KEY-----\nMIIE\n");
    EXPECT_TRUE(SecretFiles::isPrivateContentFile(QFile::encodeName(dir.filePath("bundle.pem"))));
}

TEST(WaysOut, OneDecisionForEveryWayOut)
{
    using WaysOut::Way;
    using WaysOut::Why;
    struct Row
    {
        const char *path;
        bool isFolder;
        std::optional<Why> site, repository, model;
    };
    const Row rows[] = {
        // A site's own dot-files go wherever the site goes.
        {".htaccess", false, {}, {}, {}},
        {"admin/.htaccess", false, {}, {}, {}},
        {".well-known", true, {}, {}, {}},
        {".well-known/security.txt", false, {}, {}, {}},
        {".user.ini", false, {}, {}, {}},
        {"wp-config.php", false, {}, {}, {}},
        // Private files stay everywhere; the models never see them.
        {"admin/.htpasswd", false, Why::credentials, Why::credentials, Why::credentials},
        {".env.example", false, Why::exampleSettings, Why::exampleSettings, Why::exampleSettings},
        {"keys/server.ppk", false, Why::privateKey, Why::privateKey, Why::privateKey},
        {".tamvel", true, Why::tamvelData, Why::tamvelData, Why::tamvelData},
        {".git/config", false, Why::gitData, Why::gitData, Why::gitData},
        // What no site publishes; a repository keeps its own files, and a model may read tools' files.
        {"node_modules/x/index.js", false, Why::tooling, Why::tooling, {}},
        {"wrangler.toml", false, Why::tooling, Why::tooling, {}},
        {".vscode/settings.json", false, Why::clutter, Why::clutter, {}},
        {"css/.DS_Store", false, Why::clutter, Why::clutter, {}},
        {".index.html.swp", false, Why::clutter, Why::clutter, {}},
        {"._logo.png", false, Why::clutter, Why::clutter, {}},
        {".github/workflows/pages.yml", false, Why::repositoryFile, {}, {}},
        {".gitignore", false, Why::repositoryFile, {}, {}},
    };
    for (const Row &row : rows) {
        const QString path = QString::fromUtf8(row.path);
        EXPECT_EQ(WaysOut::byName(path, row.isFolder, Way::site), row.site) << row.path;
        EXPECT_EQ(WaysOut::byName(path, row.isFolder, Way::repository), row.repository) << row.path;
        EXPECT_EQ(WaysOut::byName(path, row.isFolder, Way::model), row.model) << row.path;
    }
    // The outermost folder decides, and is what stays.
    EXPECT_EQ(WaysOut::keptOutAt(QStringLiteral("node_modules/x/index.js"), false, Way::site),
              (WaysOut::KeptOut{QStringLiteral("node_modules"), Why::tooling, true}));
    EXPECT_EQ(WaysOut::keptOutAt(QStringLiteral("a/.vscode/sftp.json"), false, Way::model),
              (WaysOut::KeptOut{QStringLiteral("a/.vscode/sftp.json"), Why::credentials, false}));
}

// Only an example of a credential file can be chosen to go out, and only
// where the site goes: a model never reads one, and the choice is the
// project's own.
TEST(WaysOut, AnExampleThePersonPublishesGoesWithTheSiteOnly)
{
    QTemporaryDir project;
    QTemporaryDir other;
    const auto forget = qScopeGuard([&] { WaysOut::setExamplePublished(project.path(), QStringLiteral(".env.example"), false); });
    WaysOut::setExamplePublished(project.path(), QStringLiteral(".env.example"), true);
    WaysOut::setExamplePublished(project.path(), QStringLiteral(".env"), true);
    WaysOut::setExamplePublished(project.path(), QStringLiteral("keys/id_rsa"), true);
    EXPECT_EQ(WaysOut::publishedExamples(project.path()), QSet<QString>{QStringLiteral(".env.example")});
    EXPECT_TRUE(WaysOut::publishedExamples(other.path()).isEmpty());

    const WaysOut::Rules site(WaysOut::Way::site, WaysOut::publishedExamples(project.path()));
    const WaysOut::Rules model(WaysOut::Way::model, WaysOut::publishedExamples(project.path()));
    EXPECT_EQ(site.byName(QStringLiteral(".env.example"), false), std::nullopt);
    EXPECT_EQ(site.byName(QStringLiteral("api/.env.example"), false), WaysOut::Why::exampleSettings) << "another example stays";
    EXPECT_EQ(site.byName(QStringLiteral(".env"), false), WaysOut::Why::credentials);
    EXPECT_EQ(model.byName(QStringLiteral(".env.example"), false), WaysOut::Why::exampleSettings);
}

TEST(WaysOut, TheLineNamesEachOnceWithWhy)
{
    WaysOut::KeptOutList kept;
    EXPECT_EQ(kept.line(), QString());
    kept.add(QStringLiteral("node_modules"), WaysOut::Why::tooling, true);
    kept.add(QStringLiteral("node_modules/a/b.js"), WaysOut::Why::tooling);
    kept.add(QStringLiteral(".env"), WaysOut::Why::credentials);
    kept.add(QStringLiteral(".env"), WaysOut::Why::credentials);
    kept.add(QStringLiteral("evil\u202Elmth.key"), WaysOut::Why::privateKey);
    EXPECT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.line(), QStringLiteral("Tamvel kept 2 files and 1 folder out: .env (a credential file), evil[U+202E]lmth.key "
                                          "(a private key), node_modules/ (tooling no site publishes)."));
    WaysOut::KeptOutList model;
    model.add(QStringLiteral("sftp-config.json"), WaysOut::Why::credentials);
    EXPECT_EQ(model.modelLine(), QStringLiteral("Tamvel kept 1 private file out of what the model saw: sftp-config.json (a credential file)."));
    model.add(QStringLiteral("notes/key.txt"), WaysOut::Why::privateKey);
    EXPECT_EQ(model.modelLine(), QStringLiteral("Tamvel kept 2 private files out of what the model saw: notes/key.txt (a private key), "
                                                "sftp-config.json (a credential file)."));
}

