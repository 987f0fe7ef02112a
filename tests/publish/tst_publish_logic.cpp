// Destinations, the rendered pages' order and measures, and the zip export
// run through the real zip tool.
#include "platform/SecretFiles.h"
#include "publish/ExportDestination.h"
#include "publish/OutgoingFiles.h"
#include "publish/ProjectZipExporter.h"
#include "publish/PublishActivity.h"
#include "publish/RenderPreviewPages.h"
#include "publish/ZipTool.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "platform/HttpError.h"
#include "platform/ProjectPathSafety.h"
#include "publish/server/ServerTransfer.h"
#include "support/FolderTree.h"
#include "support/QStringPrinting.h"
#include "support/ZipReadBack.h"
#include "support/LastResort.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

TarnProjectFile page(const QString &path)
{
    const QString name = path.section(u'/', -1);
    return {QUuid::createUuid(), name, path, languageForFileExtension(fileExtension(name)), QString()};
}

QStringList paths(const QList<TarnProjectFile> &files)
{
    QStringList out;
    for (const TarnProjectFile &f : files)
        out << f.path;
    return out;
}

// Entries of an archive as the real unzip lists them (copied first, so that
// no name is read as a pattern).
QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList unzipListing(const QString &archive)
{
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("listing.zip"));
    QFile::copy(archive, copy);
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), copy});
    unzip.waitForFinished(-1);
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    return entries;
}

// The archive's files, without its folders' own entries.
QStringList zippedFiles(const QString &archive)
{
    QStringList files = unzipListing(archive);
    files.removeIf([](const QString &entry) { return entry.endsWith(u'/'); });
    return files;
}

// zipTool: the system's unless a test names its own.
ZipExportResult exportAndWait(const QString &folder, const QString &zipTool = ZipTool::locate())
{
    std::optional<ZipExportResult> result;
    bool returned = false;
    ProjectZipExporter::exportProjectZip(folder, zipTool, [&](const ZipExportResult &r) {
        EXPECT_TRUE(returned) << "completion ran before the call returned";
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_FALSE(result.has_value()) << "completion ran twice";
        result = r;
    });
    returned = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kLastResortWaitMs));
    QTest::qWait(20); // a second completion would arrive now
    return result.value_or(ZipExportResult{});
}

// A stand-in zip tool: a shell script in a temporary folder.
struct FakeTool
{
    explicit FakeTool(const QByteArray &body)
    {
        path = dir.filePath(QStringLiteral("zip"));
        writeFileWithFolders(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST(ExportDestination, IdentifiersTitlesAndTileOrder)
{
    struct Row
    {
        ExportDestination destination;
        const char *id;
        const char *title;
    };
    const Row rows[] = {
        {ExportDestination::zip(), "zip", "ZIP Archive"},
        {ExportDestination::serverTransfer(), "ftp", "FTP / SFTP"},
        {ExportDestination::gitHub(), "github", "GitHub"},
        {ExportDestination::hosting(HostingProvider::netlify), "hosting-netlify", "Netlify"},
        {ExportDestination::hosting(HostingProvider::vercel), "hosting-vercel", "Vercel"},
        {ExportDestination::hosting(HostingProvider::githubPages), "hosting-githubPages", "GitHub Pages"},
        {ExportDestination::hosting(HostingProvider::cloudflarePages), "hosting-cloudflarePages", "Cloudflare Pages"},
    };
    QSet<QString> ids;
    for (const Row &row : rows) {
        EXPECT_EQ(destinationID(row.destination), QString::fromUtf8(row.id));
        EXPECT_EQ(destinationTitle(row.destination), QString::fromUtf8(row.title));
        EXPECT_FALSE(destinationSubtitle(row.destination).isEmpty()) << row.id;
        ids.insert(destinationID(row.destination));
    }
    EXPECT_EQ(ids.size(), 7);

    QStringList tiles;
    for (const ExportDestination &d : tileDestinations())
        tiles << destinationID(d);
    EXPECT_EQ(tiles, (QStringList{"zip", "ftp", "github", "hosting-netlify", "hosting-vercel", "hosting-cloudflarePages"}));

    // Only hosting destinations tell providers apart.
    EXPECT_EQ((ExportDestination{ExportDestination::Kind::zip, HostingProvider::vercel}), ExportDestination::zip());
    EXPECT_EQ(qHash(ExportDestination{ExportDestination::Kind::zip, HostingProvider::vercel}), qHash(ExportDestination::zip()));
    EXPECT_NE(ExportDestination::hosting(HostingProvider::netlify), ExportDestination::hosting(HostingProvider::vercel));
}

TEST(RenderPreviewPages, IndexPagesFirstThenPathsInFileManagerOrder)
{
    struct Row
    {
        const char *name;
        QStringList files;
        QStringList expected;
    };
    const Row rows[] = {
        {"index before about", {"about.html", "index.html"}, {"index.html", "about.html"}},
        {"every index first, then by path",
         {"contact.html", "index.html", "blog/index.html"},
         {"blog/index.html", "index.html", "contact.html"}},
        {"numbers by value", {"page10.html", "page2.html", "Page1.html"}, {"Page1.html", "page2.html", "page10.html"}},
        {"index in any case; .htm is a page but no index",
         {"a.html", "index.htm", "Index.HTML"},
         {"Index.HTML", "a.html", "index.htm"}},
        {"only HTML files are pages",
         {"style.css", "app.js", "logo.png", "Tamvel Render Preview.pdf", "b.html"},
         {"b.html"}},
        {"no pages", {"style.css", "app.js"}, {}},
    };
    for (const Row &row : rows) {
        QList<TarnProjectFile> files;
        for (const QString &p : row.files)
            files << page(p);
        EXPECT_EQ(paths(RenderPreviewPages::renderPreviewPages(files)), row.expected) << row.name;
    }
}

TEST(RenderPreviewPages, CaptureHeightsAndOffsets)
{
    using namespace RenderPreviewPages;
    struct Row
    {
        const char *name;
        QVariant measured;
        int height;
    };
    const Row rows[] = {
        {"short page held at the minimum", QVariant(150.0), 400},
        {"long page cut at the maximum", QVariant(50000), 20000},
        {"ordinary", QVariant(qlonglong(3000)), 3000},
        {"fraction rounds up", QVariant(1200.2), 1201},
        {"no result", QVariant(), 1024},
        {"text is no number", QVariant(QStringLiteral("900")), 1024},
        {"true is no number", QVariant(true), 1024},
    };
    for (const Row &row : rows)
        EXPECT_EQ(captureHeight(row.measured), row.height) << row.name;

    EXPECT_EQ(captureOffsets(400, 400), (QList<int>{0}));
    EXPECT_EQ(captureOffsets(1024, 1024), (QList<int>{0}));
    EXPECT_EQ(captureOffsets(2500, 1024), (QList<int>{0, 1024, 1476})) << "the last capture ends at the bottom";
    EXPECT_EQ(captureOffsets(20000, 1024).size(), 20);
    EXPECT_EQ(captureOffsets(20000, 1024).last(), 20000 - 1024);
}

TEST(ProjectZipExporter, ArchivesExactlyTheProjectsFilesUnderAwkwardFolderNames)
{
    struct Row
    {
        const char *folder;
    };
    // "-T" would be an option and "a[1]" a pattern, were they not kept literal.
    const Row rows[] = {{"My Site"}, {"-T"}, {"a[1]"}};
    for (const Row &row : rows) {
        QTemporaryDir outer;
        const QString folder = outer.filePath(QString::fromUtf8(row.folder));
        writeFileWithFolders(folder + QStringLiteral("/index.html"), "<h1>hi</h1>");
        writeFileWithFolders(folder + QStringLiteral("/css/site.css"), "h1{}");
        writeFileWithFolders(folder + QStringLiteral("/.tamvel/state.json"), "{}");
        writeFileWithFolders(folder + QStringLiteral("/a1.zip"), "not the archive");
        writeFileWithFolders(outer.filePath(QStringLiteral("secret.txt")), "outside");
        QFile::link(outer.filePath(QStringLiteral("secret.txt")), folder + QStringLiteral("/linked.txt"));
        QFile::link(QStringLiteral("../secret.txt"), folder + QStringLiteral("/css/up.txt"));
        QFile::link(folder + QStringLiteral("/index.html"), folder + QStringLiteral("/full.html"));
        QFile::link(QStringLiteral("../index.html"), folder + QStringLiteral("/css/home.html"));

        const ZipExportResult result = exportAndWait(folder);
        ASSERT_EQ(result.error, ZipExportResult::Error::none) << row.folder << ": " << result.message.toStdString();
        EXPECT_EQ(result.zipPath, folder + u'/' + QString::fromUtf8(row.folder) + QStringLiteral(".zip"));
        EXPECT_EQ(unzipListing(result.zipPath), (QStringList{"a1.zip", "css/", "css/home.html", "css/site.css", "index.html"}))
            << row.folder;

        // A link that stays inside by a path of its own is stored as a link; the
        // others, which would carry this computer's paths, are left out and said.
        QProcess show;
        QTemporaryDir scratch;
        QFile::copy(result.zipPath, scratch.filePath(QStringLiteral("a.zip")));
        show.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), scratch.filePath(QStringLiteral("a.zip")),
                                                      QStringLiteral("css/home.html")});
        show.waitForFinished(-1);
        EXPECT_EQ(show.readAllStandardOutput(), "../index.html") << row.folder;
        QStringList leftOut = result.leftOut;
        leftOut.sort();
        EXPECT_EQ(leftOut, (QStringList{skippedLine(QStringLiteral("css/up.txt"), TransferSkip::linkOutside),
                                        skippedLine(QStringLiteral("full.html"), TransferSkip::linkByLocalPath),
                                        skippedLine(QStringLiteral("linked.txt"), TransferSkip::linkOutside)}))
            << row.folder;
    }
}

TEST(ProjectZipExporter, PrivateFilesStayOutAndEveryOtherFileGoesIn)
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("site"));
    const QStringList kept{"index.html", ".htaccess", ".nojekyll", "env", "docs/.env-notes.txt", "a.git/config",
                           "img/we*rd [1].png", "notes/.tamvel.txt", "x.env", ".well-known/security.txt", "-T", "id_rsa.pub"};
    // What no site publishes, whatever the way out.
    const QStringList unpublished{".DS_Store", ".gitignore", "wrangler.toml", ".github/workflow.yml", "node_modules/x/index.js",
                                  "css/._site.css", "__pycache__/a.pyc"};
    const QStringList privateFiles{".env", ".ENV", ".env.local", ".env.example", ".env.production", ".npmrc",
                                   "api/.env", "deep/er/.npmrc", ".git/config", ".git/HEAD", "vendor/lib/.git/config",
                                   ".tamvel/chats/1.json", ".tamvel/model-lock.json", "sub/.tamvel/x", ".netrc",
                                   "admin/.htpasswd", ".git-credentials", "id_rsa"};
    for (const QString &path : kept + privateFiles + unpublished)
        writeFileWithFolders(folder + u'/' + path, path == ".env" ? "API_KEY=sk-0123456789" : "x");
    writeFileWithFolders(folder + QStringLiteral("/certs/server.pem"), "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n");

    const ZipExportResult result = exportAndWait(folder);
    ASSERT_EQ(result.error, ZipExportResult::Error::none) << result.message.toStdString();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(zippedFiles(result.zipPath), expected);
    QFile archive(result.zipPath);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_FALSE(archive.readAll().contains("API_KEY")) << "not even as a stored name or content";
}

// An example of a credential file stays out, and is named, until the person
// publishes it; published, it goes, unless it holds a key after all.
TEST(ProjectZipExporter, AnExampleGoesOnceThePersonPublishesIt)
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("site"));
    writeFileWithFolders(folder + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(folder + QStringLiteral("/.env.example"), "API_KEY=your-key-here\n");
    writeFileWithFolders(folder + QStringLiteral("/api/.env.sample"), "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    const auto forget = qScopeGuard([&] {
        for (const QString &path : {QStringLiteral(".env.example"), QStringLiteral("api/.env.sample")})
            WaysOut::setExamplePublished(folder, path, false);
    });
    const ZipExportResult before = exportAndWait(folder);
    ASSERT_EQ(before.error, ZipExportResult::Error::none) << before.message.toStdString();
    EXPECT_EQ(zippedFiles(before.zipPath), QStringList{QStringLiteral("index.html")});
    // The export stages the archive in the application's folder, which stays too.
    EXPECT_EQ(before.keptOut.line(), QStringLiteral("Tamvel kept 2 files and 1 folder out: .env.example (an example credential "
                                                    "file), .tamvel/ (Tamvel's own folder), api/.env.sample (an example "
                                                    "credential file)."));

    WaysOut::setExamplePublished(folder, QStringLiteral(".env.example"), true);
    WaysOut::setExamplePublished(folder, QStringLiteral("api/.env.sample"), true);
    const ZipExportResult after = exportAndWait(folder);
    ASSERT_EQ(after.error, ZipExportResult::Error::none) << after.message.toStdString();
    EXPECT_EQ(zippedFiles(after.zipPath), (QStringList{QStringLiteral(".env.example"), QStringLiteral("index.html")}));
    EXPECT_EQ(after.keptOut.line(), QStringLiteral("Tamvel kept 1 file and 1 folder out: .tamvel/ (Tamvel's own folder), "
                                                   "api/.env.sample (a private key)."));
}

TEST(ProjectZipExporter, AProjectOfManyFoldersGoesInWhole)
{
    // More files and more folders than the staging takes at once, a folder's
    // files split by the folders inside it, and a key among them.
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("site"));
    QStringList expected;
    for (int top = 0; top < 12; ++top) {
        for (int file = 0; file < 100; ++file) {
            const QString path = QStringLiteral("t%1/%2/page%3.html").arg(top).arg(file % 2 ? "a" : "b").arg(file);
            expected << path;
            writeFileWithFolders(folder + u'/' + path, "<p>" + QByteArray::number(file) + "</p>");
        }
        for (int sub = 0; sub < 4; ++sub)
            for (int file = 0; file < 20; ++file) {
                const QString path = QStringLiteral("t%1/s%2/f%3.css").arg(top).arg(sub).arg(file);
                expected << path;
                writeFileWithFolders(folder + u'/' + path, "a{}");
            }
    }
    writeFileWithFolders(folder + QStringLiteral("/t7/a/deploy.txt"), "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");

    const ZipExportResult result = exportAndWait(folder);
    ASSERT_EQ(result.error, ZipExportResult::Error::none) << result.message.toStdString();
    expected.sort();
    EXPECT_EQ(zippedFiles(result.zipPath), expected);
    // It goes once the archive is handed over.
    QStringList own;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            own = QDir(folder + QStringLiteral("/.tamvel")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            return std::none_of(own.begin(), own.end(), [](const QString &name) { return name.startsWith(u"tamvel-zip-staging-"); });
        },
        kLastResortWaitMs))
        << "the staging went: " << own.join(u' ').toStdString();
}

TEST(ProjectZipExporter, EntriesComeInTheirNamesOrderAndFoldersKeepTheirTimes)
{
    // The tool is handed names while the walk goes on: they still come in the
    // order of the names sorted ("a-b.txt" and "a.b" before "a/" and all in
    // it), and a folder's time is its own, not the staging's.
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("site"));
    const QStringList files{"a.b", "a-b.txt", "a/1", "a/a", "a b/q", "A/r", "z/y/x/w", "z/y/v", "b"};
    for (const QString &path : files)
        writeFileWithFolders(folder + u'/' + path, "x");
    const QDateTime old(QDate(2003, 3, 3), QTime(3, 3, 4));
    for (const char *inner : {"/a", "/z/y"}) {
        const struct timespec times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder + QLatin1String(inner)).constData(), times, 0), 0);
    }

    const ZipExportResult result = exportAndWait(folder);
    ASSERT_EQ(result.error, ZipExportResult::Error::none) << result.message.toStdString();
    QProcess info;
    info.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z"), QStringLiteral("-T"), result.zipPath});
    info.waitForFinished(-1);
    QStringList order;
    QHash<QString, QString> times;
    // "drwxr-xr-x  3.0 unx  0 b- stor 20030303.030304 a b/": the time, then the name.
    static const QRegularExpression entry(QStringLiteral("^[-dl]\\S+\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d{8}\\.\\d{6}) (.*)$"));
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n')) {
        if (const QRegularExpressionMatch match = entry.match(line); match.hasMatch()) {
            order << match.captured(2);
            times.insert(match.captured(2), match.captured(1));
        }
    }
    QStringList sorted = order;
    sorted.sort();
    EXPECT_EQ(order, sorted);
    EXPECT_EQ(order.size(), files.size() + 6) << order.join(u',').toStdString();
    EXPECT_EQ(times.value(QStringLiteral("a/")), QStringLiteral("20030303.030304"));
    EXPECT_EQ(times.value(QStringLiteral("z/y/")), QStringLiteral("20030303.030304"));
    EXPECT_NE(times.value(QStringLiteral("z/")), QStringLiteral("20030303.030304"));
}

TEST(ZipTool, EveryArchiveMarksItsNamesAsUtf8WhateverTheLocale)
{
    // The application started in a locale of no particular character set.
    const QByteArray savedAll = qgetenv("LC_ALL"), savedLang = qgetenv("LANG");
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    auto restore = qScopeGuard([&] {
        qputenv("LC_ALL", savedAll);
        qputenv("LANG", savedLang);
    });
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("café"));
    writeFileWithFolders(folder + QStringLiteral("/café menu.html"), "<h1>Menu</h1>");
    writeFileWithFolders(folder + QStringLiteral("/menü/über.css"), "h1{}");

    const ZipExportResult exported = ProjectZipExporter::zipProjectFolder(folder, ZipTool::locate());
    ASSERT_EQ(exported.error, ZipExportResult::Error::none) << exported.message.toStdString();
    const QString siteZip = DeployBundle::packageSiteZip(DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(folder)));
    auto removeSiteZip = qScopeGuard([&] { DeployBundle::removeDeployZipFolder(siteZip); });
    for (const QString &archive : {exported.zipPath, siteZip}) {
        QStringList names;
        for (const ziptest::ZipEntry &entry : ziptest::readZipBack(archive)) {
            EXPECT_TRUE(entry.markedUtf8) << entry.name.toStdString();
            if (!entry.isFolder)
                names << entry.name;
            if (entry.name == QStringLiteral("café menu.html")) {
                EXPECT_EQ(entry.content, "<h1>Menu</h1>");
            }
        }
        names.sort();
        EXPECT_EQ(names, (QStringList{"café menu.html", "menü/über.css"})) << archive.toStdString();
    }
}

TEST(ZipTool, NamesAreMarkedInAnArchiveOfMoreEntriesThanItsShortCountHolds)
{
    // 65,537 entries: the archive's end record points on to its 64-bit form.
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("large.zip"));
    const auto python = [&](const char *script) {
        QProcess process;
        process.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), archive});
        process.waitForFinished(-1);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    python("import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    for i in range(65536): z.writestr(f'n/{i}', b'')\n"
           "    z.writestr('last.txt', b'hello')\n");
    EXPECT_EQ(ZipTool::markUtf8Names(archive), QString());
    EXPECT_EQ(python("import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "print(len(z.infolist()), sum(1 for i in z.infolist() if i.flag_bits & 0x800), z.testzip(), z.read('last.txt').decode())\n"),
              QStringLiteral("65537 65537 None hello"));

    QFile junk(dir.filePath(QStringLiteral("junk.zip")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(100, 'x'));
    junk.close();
    EXPECT_FALSE(ZipTool::markUtf8Names(junk.fileName()).isEmpty());
}

TEST(ProjectZipExporter, AFileOfThePersonsAtTheArchivesNameStaysAndTheArchiveGoesBesideIt)
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("site"));
    const auto path = [&](const char *name) { return folder + u'/' + QString::fromUtf8(name); };
    writeFileWithFolders(path("index.html"), "<h1>hi</h1>");

    // The first archive takes the name; the next replaces it, being the export's own.
    ZipExportResult result = exportAndWait(folder);
    ASSERT_EQ(result.error, ZipExportResult::Error::none) << result.message.toStdString();
    EXPECT_EQ(result.zipPath, path("site.zip"));
    EXPECT_TRUE(result.keptInPlace.isEmpty());
    result = exportAndWait(folder);
    EXPECT_EQ(result.zipPath, path("site.zip"));
    EXPECT_EQ(unzipListing(result.zipPath), QStringList{"index.html"}) << "the last archive isn't packed";

    // The person's own file of that name (another site's backup, a copy of an
    // old export) stays as it is, in place and out of the archive.
    struct Row
    {
        const char *name;
        std::function<void()> make;
    };
    const QList<Row> rows{
        {"a backup", [&] { writeFileWithFolders(path("site.zip"), "another site's backup"); }},
        {"a copy of the export",
         [&] {
             QFile::remove(path("site.zip"));
             QFile::copy(path("site 2.zip"), path("site.zip"));
         }},
        {"a link", [&] {
             QFile::remove(path("site.zip"));
             QFile::link(QStringLiteral("../planted.zip"), path("site.zip"));
         }}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        const QFileInfo before(path("site.zip"));
        const QByteArray bytes = before.isSymLink() ? QByteArray() : readWholeFile(path("site.zip"));
        result = exportAndWait(folder);
        ASSERT_EQ(result.error, ZipExportResult::Error::none) << result.message.toStdString();
        EXPECT_EQ(result.zipPath, path("site 2.zip")) << "beside it, and said where";
        EXPECT_EQ(result.keptInPlace, QStringLiteral("site.zip"));
        EXPECT_EQ(QFileInfo(path("site.zip")).isSymLink(), before.isSymLink());
        if (!before.isSymLink()) {
            EXPECT_EQ(readWholeFile(path("site.zip")), bytes);
        }
        EXPECT_FALSE(QFileInfo::exists(outer.filePath(QStringLiteral("planted.zip")))) << "nothing outside is made";
        EXPECT_EQ(unzipListing(result.zipPath), QStringList{"index.html"});
    }
    // Its own archive beside the person's is the one replaced next; once the
    // person writes over it, that is theirs too.
    EXPECT_FALSE(QFileInfo::exists(path("site 3.zip")));
    writeFileWithFolders(path("site 2.zip"), "kept by hand");
    result = exportAndWait(folder);
    EXPECT_EQ(result.zipPath, path("site 3.zip"));
    EXPECT_EQ(readWholeFile(path("site 2.zip")), "kept by hand");
    EXPECT_EQ(unzipListing(result.zipPath), (QStringList{"index.html", "site 2.zip"}))
        << "a file the person made under another name is theirs, and goes in";
}

TEST(ProjectZipExporter, FailuresCarryTheToolsMessage)
{
    struct Row
    {
        const char *name;
        QByteArray script;
        QString message;
    };
    const Row rows[] = {
        {"one line and a newline", "echo 'zip error: Nothing to do!' >&2\nexit 12\n", "zip error: Nothing to do!"},
        {"silent failure", "exit 3\n", "The zip tool exited with an error."},
        {"blank error output", "printf '  \\n\\t' >&2\nexit 3\n", "The zip tool exited with an error."},
        {"not UTF-8", "printf '\\377\\376 bad' >&2\nexit 3\n", "The zip tool exited with an error."},
        // Far more than a pipe holds, on both streams: the export must not stall.
        {"large output on both streams",
         "head -c 3000000 /dev/zero | tr '\\0' 'a'\nhead -c 300000 /dev/zero | tr '\\0' 'b' >&2\necho >&2\necho last line >&2\nexit 2\n",
         QString()},
    };
    for (const Row &row : rows) {
        FakeTool tool(row.script);
        QTemporaryDir folder;
        const ZipExportResult result = exportAndWait(folder.path(), tool.path);
        EXPECT_EQ(result.error, ZipExportResult::Error::zipToolFailed) << row.name;
        if (row.message.isEmpty())
            EXPECT_TRUE(result.message.endsWith(QStringLiteral("\nlast line"))) << row.name;
        else
            EXPECT_EQ(result.message, row.message) << row.name;
    }

    QTemporaryDir folder;
    const ZipExportResult missing = exportAndWait(folder.path(), QStringLiteral("/nonexistent/zip"));
    EXPECT_EQ(missing.error, ZipExportResult::Error::zipToolFailed);
    EXPECT_FALSE(missing.message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QFileInfo(folder.path()).fileName() + QStringLiteral(".zip"))));
    // No zip on PATH at all.
    EXPECT_EQ(exportAndWait(folder.path(), QString()).message,
              QStringLiteral("The zip tool isn't installed: no \"zip\" program was found on PATH."));
}

TEST(ProjectZipExporter, TwoExportsOfOneFolderNeverRunAtOnce)
{
    // Each run notes its start and end; an overlap would interleave them.
    // It writes an empty archive where it is told to.
    FakeTool tool("echo start >> \"$LOG\"\nsleep 0.8\necho end >> \"$LOG\"\n"
                  "printf 'PK\\005\\006\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0' > \"$5\"\n");
    QTemporaryDir folder, other;
    const QString log = tool.dir.filePath(QStringLiteral("log"));
    qputenv("LOG", log.toUtf8());
    auto unset = qScopeGuard([] { qunsetenv("LOG"); });

    int done = 0;
    for (int i = 0; i < 3; ++i)
        ProjectZipExporter::exportProjectZip(folder.path(), tool.path, [&](const ZipExportResult &r) {
            EXPECT_EQ(r.error, ZipExportResult::Error::none);
            ++done;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 3; }, kLastResortWaitMs));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "start\nend\nstart\nend\nstart\nend\n");

    // Different folders need not wait for each other.
    QFile::remove(log);
    done = 0;
    for (const QString &f : {folder.path(), other.path()})
        ProjectZipExporter::exportProjectZip(f, tool.path, [&](const ZipExportResult &) { ++done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, kLastResortWaitMs));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "start\nstart\nend\nend\n");
}

TEST(PublishActivity, TheLogOnlyGrowsRowByRowAndTheFailureKeepsItsKind)
{
    PublishActivity activity(3);
    QAbstractItemModelTester tester(activity.log(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(activity.log(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(activity.log(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&activity, &PublishActivity::changed);

    activity.start();
    EXPECT_TRUE(activity.isBusy());
    for (const QString &line : {u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs, u"five"_qs})
        activity.append(line);
    EXPECT_EQ(activity.logLines(), (QStringList{u"three"_qs, u"four"_qs, u"five"_qs})) << "the oldest lines leave from the top";
    EXPECT_EQ(inserted.size(), 5);
    EXPECT_EQ(inserted.last().at(1).toInt(), 2) << "each line is one row added at the end";
    EXPECT_EQ(activity.log()->data(activity.log()->index(2), Qt::DisplayRole), u"five"_qs);
    EXPECT_FALSE(activity.log()->flags(activity.log()->index(0)).testFlag(Qt::ItemIsSelectable));

    // A component's error keeps its kind; anything else still reads as a sentence.
    activity.finish(PublishFailure(std::make_exception_ptr(HttpError::cancelled())));
    EXPECT_FALSE(activity.isBusy());
    ASSERT_TRUE(activity.failure()->as<HttpError>().has_value());
    EXPECT_EQ(activity.failure()->as<HttpError>()->kind(), HttpError::Kind::cancelled);
    EXPECT_FALSE(activity.failure()->as<HostingDeployError>().has_value());
    EXPECT_EQ(activity.logLines().size(), 3) << "the log stays after the run";

    activity.start();
    EXPECT_TRUE(activity.logLines().isEmpty());
    EXPECT_EQ(activity.errorMessage(), std::nullopt);
    activity.finish(PublishFailure(std::make_exception_ptr(std::runtime_error("boom"))));
    EXPECT_TRUE(activity.errorMessage()->startsWith(u"Something unexpected stopped this"_qs));
    activity.finish(PublishFailure(std::make_exception_ptr(42), u"Given sentence."_qs));
    EXPECT_EQ(activity.errorMessage(), u"Given sentence."_qs);

    activity.append(u"kept"_qs);
    activity.reset();
    EXPECT_TRUE(activity.logLines().isEmpty());
    EXPECT_EQ(activity.failure(), std::nullopt);
    EXPECT_EQ(resets.size(), 0) << "a view keeps its place: rows come and go, the model is never reset";
    EXPECT_GE(changed.size(), 5);
}

// A project nested deeper than any site: each way out that walks it stops
// with the same sentence instead of running out of folders it can hold open.
TEST(OutgoingFiles, AProjectNestedPastTheBoundStopsEveryWalkWithASentence)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("site"));
    writeFileWithFolders(folder + QStringLiteral("/index.html"), "<h1>hi</h1>");
    writeFileWithFolders(folder + QStringLiteral("/d").repeated(OutgoingFiles::deepestFolder + 1)
                             + QStringLiteral("/deep.html"),
                         "deep");
    const QString sentence = OutgoingFiles::tooDeepSentence();

    const ZipExportResult zipped = ProjectZipExporter::zipProjectFolder(folder, ZipTool::locate());
    EXPECT_EQ(zipped.error, ZipExportResult::Error::zipToolFailed);
    EXPECT_EQ(zipped.message, sentence);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/site.zip"))) << "the tool, started, was ended before it wrote";
    try {
        DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(folder));
        ADD_FAILURE() << "the bundle was collected";
    } catch (const HostingDeployError &error) {
        EXPECT_EQ(error.message(), sentence);
    }
    const std::shared_ptr<const OutgoingFiles::Project> project = OutgoingFiles::Project::open(folder);
    ASSERT_TRUE(project);
    const auto walked = enumerateProjectFolder(*project);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), sentence);

    // One folder less deep is walked whole.
    QDir(folder + QStringLiteral("/d").repeated(OutgoingFiles::deepestFolder)).removeRecursively();
    writeFileWithFolders(
        folder + QStringLiteral("/d").repeated(OutgoingFiles::deepestFolder) + QStringLiteral("/deep.html"), "deep");
    EXPECT_EQ(DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(folder)).files.size(), 2);
}
