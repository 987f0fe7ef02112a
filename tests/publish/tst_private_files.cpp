// One project sent every way out there is (the preview's scheme, which the
// live preview and the PDF export load their pages through, the zip export,
// the hosting bundle's site.zip, the GitHub repository push, the GitHub Pages
// push, the FTP and the SFTP push to real servers on loopback) and brought in
// from a repository by the merge of a push, each result read back from the
// real archive, repository, server folder or project folder and set side by
// side as a table: which files each way carries, and that no private file is
// among them however its name is spelt, or, where its name says nothing, by
// what it holds.
#include "publish/ProjectZipExporter.h"
#include "publish/ZipTool.h"
#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubPushPipeline.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/server/ServerTransfer.h"
#include "preview/PreviewScheme.h"

#include "support/AwaitTask.h"
#include "support/GitTestRepos.h"
#include "support/QStringPrinting.h"
#include "support/ServerPeers.h"
#include "support/ZipReadBack.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace gittest;

namespace {

// How a way out carried one path: as a file, as a file its owner may run, as
// a link, or not at all. Paths that aren't UTF-8 are shown with replacement
// characters.
using Listing = QMap<QString, QString>;

Listing zipListing(const QString &archive)
{
    Listing listing;
    for (const ziptest::ZipEntry &entry : ziptest::readZipBack(archive))
        if (!entry.isFolder)
            listing.insert(entry.name, entry.isLink          ? QStringLiteral("link")
                                       : entry.mode & 0100 ? QStringLiteral("run")
                                                            : QStringLiteral("file"));
    return listing;
}

Listing repositoryListing(const QString &bare)
{
    Listing listing;
    QProcess process;
    process.setWorkingDirectory(bare);
    process.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("main")});
    process.waitForFinished(-1);
    for (const QByteArray &entry : process.readAllStandardOutput().split('\0')) {
        if (!entry.isEmpty())
            listing.insert(QString::fromUtf8(entry.mid(entry.indexOf('\t') + 1)),
                           entry.startsWith("120000")   ? QStringLiteral("link")
                           : entry.startsWith("100755") ? QStringLiteral("run")
                                                        : QStringLiteral("file"));
    }
    return listing;
}

// A folder on disk as its bytes name it (Qt's own walk skips names that aren't UTF-8).
void walk(const QByteArray &folder, const QByteArray &prefix, Listing &listing)
{
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (::lstat((folder + '/' + name).constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            walk(folder + '/' + name, prefix + name + '/', listing);
        else
            listing.insert(QString::fromUtf8(prefix + name), S_ISLNK(status.st_mode)    ? QStringLiteral("link")
                                                             : status.st_mode & S_IXUSR ? QStringLiteral("run")
                                                                                        : QStringLiteral("file"));
    }
    ::closedir(directory);
}

Listing folderListing(const QString &folder)
{
    Listing listing;
    walk(QFile::encodeName(folder), QByteArray(), listing);
    return listing;
}

struct TrustEveryKey : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

// The fixture, as the file system spells its names; "-> target" is a link.
const QList<std::pair<QByteArray, QByteArray>> kFiles = {
    {"index.html", "<h1>Hazel's Bakery</h1>\n"},
    {"caf\xc3\xa9 menu.html", "<h1>Menu</h1>\n"},
    {".htaccess", "Options -Indexes\n"},
    {".well-known/x", "verification\n"},
    {"sub dir/.hidden", "hidden\n"},
    {"caf\xe9/menu.html", "<h1>Menu</h1>\n"},
    {"caf\xe9.html", "<h1>Caf\xe9</h1>\n"},
    {"new\nline.html", "<h1>Two lines</h1>\n"},
    {".env", "API_KEY=secret123\n"},
    {".ENV", "API_KEY=secret123\n"},
    {".env.staging", "API_KEY=secret123\n"},
    {"sub/.env", "API_KEY=secret123\n"},
    {".git-credentials", "https://hazel:secret123@github.com\n"},
    {"id_ed25519", "secret123\n"},
    {"keys/deploy.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret123\n"},
    {"keys/signing.asc", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nsecret123\n"},
    {"keys/server.ppk", "PuTTY-User-Key-File-3: ssh-ed25519\nsecret123\n"},
    {"keys/putty.txt", "PuTTY-User-Key-File-2: ssh-rsa\nsecret123\n"},
    {".aws/credentials", "[default]\naws_secret_access_key = secret123\n"},
    {".vscode/sftp.json", "{\"password\": \"secret123\"}\n"},
    {"caf\xe9/.env", "API_KEY=secret123\n"},
    {".tamvel/chats/a.json", "{\"secret\": \"secret123\"}\n"},
    {"keys/bundle.pem", "Bag Attributes\n    localKeyID: 01 02 03\n    friendlyName: bakery\nKey Attributes: <No Attributes>\n"
                        "-----BEGIN PRIVATE KEY-----\nsecret123\n-----END PRIVATE KEY-----\n"},
    {"keys/chain.pem", "subject=CN = bakery\nissuer=CN = bakery\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
                       "-----BEGIN EC PRIVATE KEY-----\nsecret123\n"},
    {"keys/padded.txt", QByteArray(300, ' ') + "\n\t\n-----BEGIN RSA PRIVATE KEY-----\nsecret123\n"},
    {"outside-link.html", "-> ../outside/secret.txt"},
    {"shared", "-> ../outside"},
    {"inside-link.html", "-> index.html"},
    // Key stores by name and by what they hold, a cloud key file, and the credential dotfiles.
    {"certs/site.p12", "secret123"},
    {"certs/bundle.bin", QByteArray("\x30\x82\x0A\x1B\x02\x01\x03\x30\x82\x09\xE1\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 22)
                             + "secret123" + QByteArray(20, '\0')},
    {"android/release.jks", "secret123"},
    {"data/store.dat", QByteArray("\xFE\xED\xFE\xED\x00\x00\x00\x02", 8) + "secret123" + QByteArray(30, '\0')},
    {"data/vault.dat", QByteArray("\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5", 8) + "secret123" + QByteArray(30, '\0')},
    {"config/service.json", "{\"type\": \"service_account\", \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nsecret123\\n\"}\n"},
    {"config/site.json", "{\"title\": \"Hazel's Bakery\"}\n"},
    {".docker/config.json", "{\"auths\": {\"x\": {\"auth\": \"secret123\"}}}\n"},
    {".kube/config", "token: secret123\n"},
    {".ssh/config", "Host bakery\n  IdentityFile secret123\n"},
    {".pgpass", "db:5432:bakery:hazel:secret123\n"},
    {".bash_history", "export TOKEN=secret123\n"},
    {".yarnrc", "_authToken secret123\n"},
    // A script its owner may run (made so below).
    {"cgi-bin/run.sh", "#!/bin/sh\necho hello\n"},
    {"node_modules/lib.js", "lib\n"},
    {"wrangler.toml", "name = 'bakery'\n"},
    {"Thumbs.db", "thumbs\n"},
};

// What the preview's scheme serves of each path, as its pages (the live
// preview's and the PDF export's) ask for them.
Listing previewListing(const QString &site, const QList<QString> &paths)
{
    Listing listing;
    const QString root = QDir::cleanPath(site);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    for (const QString &path : paths) {
        const PreviewScheme::ServedFile served = PreviewScheme::openServedFile(root, canonicalRoot, path);
        if (served.file)
            listing.insert(path, QFileInfo(served.askedPath).isSymLink() ? QStringLiteral("link") : QStringLiteral("file"));
        else
            EXPECT_NE(served.refusal, std::nullopt) << path.toStdString();
    }
    return listing;
}

} // namespace

TEST(PrivateFiles, EveryWayOutAndInLeavesThemOutAndEachKeepsItsOwnHiddenFiles)
{
    GitEnvironment env;
    NativeTemporaryDir outer;
    QTemporaryDir remotes;
    env.redirectGitHubToFolder(remotes.path());
    const QString site = outer.filePath(QStringLiteral("site"));
    for (const auto &[path, bytes] : kFiles)
        writeNativeFile(QFile::encodeName(site) + '/' + path, bytes);
    writeFile(QDir(site).filePath(QStringLiteral(".git/config")), "[core]\n");
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(site).filePath(QStringLiteral("cgi-bin/run.sh"))).constData(), 0755), 0);
    writeFile(outer.filePath(QStringLiteral("outside/secret.txt")), "secret123\n");
    // A link into the project by this computer's own path.
    QFile::link(QDir(site).filePath(QStringLiteral("index.html")), QDir(site).filePath(QStringLiteral("absolute-link.html")));
    // Hard links: to a file outside the project, and two names of one file inside it.
    writeFile(outer.filePath(QStringLiteral("outside/notes.txt")), "secret123\n");
    ASSERT_EQ(::link(QFile::encodeName(outer.filePath(QStringLiteral("outside/notes.txt"))).constData(),
                     QFile::encodeName(QDir(site).filePath(QStringLiteral("notes.txt"))).constData()),
              0);
    writeFile(QDir(site).filePath(QStringLiteral("twin-a.html")), "<h1>Twins</h1>\n");
    ASSERT_EQ(::link(QFile::encodeName(QDir(site).filePath(QStringLiteral("twin-a.html"))).constData(),
                     QFile::encodeName(QDir(site).filePath(QStringLiteral("twin-b.html"))).constData()),
              0);

    QStringList fixturePaths;
    for (const auto &[path, bytes] : kFiles)
        fixturePaths << QString::fromUtf8(path);
    fixturePaths << QStringLiteral(".git/config") << QStringLiteral("absolute-link.html") << QStringLiteral("notes.txt")
                 << QStringLiteral("twin-a.html") << QStringLiteral("twin-b.html");
    // What the ways that walk the project as text say they left out, the name's bytes shown as they are.
    const QStringList namesLeftOut{skippedLine(QByteArray("caf\xe9"), TransferSkip::unreadableName),
                                   skippedLine(QByteArray("caf\xe9.html"), TransferSkip::unreadableName),
                                   skippedLine(QStringLiteral("new\nline.html"), TransferSkip::controlCharacter),
                                   skippedLine(QStringLiteral("notes.txt"), TransferSkip::hardLinkOutside)};

    QMap<QString, Listing> ways;
    ways.insert(QStringLiteral("0 preview"), previewListing(site, fixturePaths));
    // The zip export.
    const ZipExportResult exported = ProjectZipExporter::zipProjectFolder(site, ZipTool::locate());
    ASSERT_EQ(exported.error, ZipExportResult::Error::none) << exported.message.toStdString();
    ways.insert(QStringLiteral("1 zip"), zipListing(exported.zipPath));
    QFile::remove(exported.zipPath);

    // The hosting bundle, as Netlify receives it.
    // Names that aren't UTF-8 stay out of the ways that walk the project as text, which say so.
    const ProjectDeployBundle collected = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(site));
    QStringList bundleLeftOut = collected.leftOut;
    bundleLeftOut.sort();
    EXPECT_EQ(bundleLeftOut, namesLeftOut);
    const QString siteZip = DeployBundle::packageSiteZip(collected);
    ways.insert(QStringLiteral("2 bundle"), zipListing(siteZip));
    DeployBundle::removeDeployZipFolder(siteZip);

    // The repository push and the Pages push.
    const QString repository = makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
    QStringList gitLog;
    awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/hazel/bakery.git"), "hazel", "t"}, site,
                                                      QStringLiteral("Update from Tamvel"),
                                                      [&gitLog](const QString &line) { gitLog << line; }));
    // The links that stay out of the archive and the repository are said.
    const QStringList linksLeftOut{skippedLine(QStringLiteral("absolute-link.html"), TransferSkip::linkByLocalPath),
                                   skippedLine(QStringLiteral("outside-link.html"), TransferSkip::linkOutside),
                                   skippedLine(QStringLiteral("shared"), TransferSkip::linkOutside)};
    QStringList zipLeftOut = exported.leftOut;
    zipLeftOut.sort();
    QStringList zipExpected = linksLeftOut + namesLeftOut;
    zipExpected.sort();
    EXPECT_EQ(zipLeftOut, zipExpected);
    for (const QString &line : linksLeftOut)
        EXPECT_TRUE(gitLog.contains(line)) << line.toStdString() << "\n" << gitLog.join(u'\n').toStdString();
    const QString pages = makeBareRepository(remotes.path(), QStringLiteral("hazel/hazel.github.io.git"));
    awaitTask(GitHubPushPipeline::pushFolderToGitHub({QStringLiteral("https://github.com/hazel/hazel.github.io.git"), "hazel", "t"},
                                                     site, QStringLiteral("Publish from Tamvel"), {}));
    ways.insert(QStringLiteral("3 repository"), repositoryListing(repository));
    ways.insert(QStringLiteral("4 Pages"), repositoryListing(pages));

    // The server pushes.
    peers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    QStringList ftpLog;
    awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), ftp.port, ftp.user, ftp.password, QStringLiteral("www")}, site,
                                 [&ftpLog](const QString &line) { ftpLog << line; }));
    for (const QString &line : {namesLeftOut.at(0), namesLeftOut.at(1), namesLeftOut.at(3)})
        EXPECT_TRUE(ftpLog.contains(line)) << line.toStdString() << "\n" << ftpLog.join(u'\n').toStdString();
    EXPECT_TRUE(gitLog.contains(skippedLine(QStringLiteral("notes.txt"), TransferSkip::hardLinkOutside))) << gitLog.join(u'\n').toStdString();
    ways.insert(QStringLiteral("5 FTP"), folderListing(ftp.path(QStringLiteral("www"))));
    std::optional<peers::SshServer> ssh;
    if (!peers::SshServer::unavailableReason()) {
        ssh.emplace();
        ASSERT_TRUE(ssh->start()) << ssh->log().toStdString();
        SFTPClient::Options options;
        options.knownHostsFile = outer.filePath(QStringLiteral("known_hosts.json"));
        options.prompt = std::make_shared<TrustEveryKey>();
        awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), ssh->port, ssh->user, ssh->password, QStringLiteral("www")}, site,
                                        [](const QString &) {}, options));
        ways.insert(QStringLiteral("6 SFTP"), folderListing(QDir(ssh->home).filePath(QStringLiteral("www"))));
    }

    // In: the same files on GitHub, merged into a project of one page by its push.
    const QString theirs = makeBareRepository(remotes.path(), QStringLiteral("robin/bakery.git"));
    seedWithReadme(theirs, "# Robin's bakery\n");
    commitOnGitHub(theirs, kFiles);
    const QString local = outer.filePath(QStringLiteral("local"));
    writeFile(QDir(local).filePath(QStringLiteral("local.html")), "<h1>Mine</h1>\n");
    awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/robin/bakery.git"), "hazel", "t"}, local,
                                                      QStringLiteral("Update from Tamvel"), {}));
    Listing merged = folderListing(local);
    merged.remove(QStringLiteral("local.html"));
    merged.remove(QStringLiteral("README.md"));
    ways.insert(QStringLiteral("7 merge"), merged);

    for (const QString &repositoryFolder : {repository, pages})
        EXPECT_FALSE(git(repositoryFolder, {"log", "--all", "-p"}).contains(QStringLiteral("secret123")));
    const QStringList &paths = fixturePaths;
    for (const Listing &listing : ways)
        for (const QString &carried : listing.keys())
            EXPECT_TRUE(paths.contains(carried)) << "unexpected " << carried.toStdString();
    QStringList table;
    for (const QString &path : paths) {
        QStringList row{path};
        for (const Listing &listing : ways)
            row << listing.value(path, QStringLiteral("-"));
        table << row.join(QStringLiteral(" | "));
    }
    QStringList expected{
        // path | preview and PDF | zip export | hosting bundle | repository | Pages | FTP | SFTP | arrives by a merge
        "index.html | file | file | file | file | file | file | file | file",
        "café menu.html | file | file | file | file | file | file | file | file",
        ".htaccess | file | file | file | file | file | - | - | file",
        ".well-known/x | file | file | - | file | file | - | - | file",
        "sub dir/.hidden | file | file | file | file | file | - | - | file",
        "caf\uFFFD/menu.html | - | - | - | file | file | - | - | -",
        "caf\uFFFD.html | - | - | - | file | file | - | - | -",
        "new\nline.html | - | - | - | file | file | - | - | -",
        ".env | - | - | - | - | - | - | - | -",
        ".ENV | - | - | - | - | - | - | - | -",
        ".env.staging | - | - | - | - | - | - | - | -",
        "sub/.env | - | - | - | - | - | - | - | -",
        ".git-credentials | - | - | - | - | - | - | - | -",
        "id_ed25519 | - | - | - | - | - | - | - | -",
        "keys/deploy.txt | - | - | - | - | - | - | - | -",
        "keys/signing.asc | - | - | - | - | - | - | - | -",
        "keys/server.ppk | - | - | - | - | - | - | - | -",
        "keys/putty.txt | - | - | - | - | - | - | - | -",
        ".aws/credentials | - | - | - | - | - | - | - | -",
        ".vscode/sftp.json | - | - | - | - | - | - | - | -",
        "caf\uFFFD/.env | - | - | - | - | - | - | - | -",
        ".tamvel/chats/a.json | - | - | - | - | - | - | - | -",
        "keys/bundle.pem | - | - | - | - | - | - | - | -",
        "keys/chain.pem | - | - | - | - | - | - | - | -",
        "keys/padded.txt | - | - | - | - | - | - | - | -",
        "outside-link.html | - | - | - | - | - | - | - | -",
        "shared | - | - | - | - | - | - | - | -",
        "inside-link.html | link | link | - | link | link | file | file | link",
        "certs/site.p12 | - | - | - | - | - | - | - | -",
        "certs/bundle.bin | - | - | - | - | - | - | - | -",
        "android/release.jks | - | - | - | - | - | - | - | -",
        "data/store.dat | - | - | - | - | - | - | - | -",
        "data/vault.dat | - | - | - | - | - | - | - | -",
        "config/service.json | - | - | - | - | - | - | - | -",
        "config/site.json | file | file | file | file | file | file | file | file",
        ".docker/config.json | - | - | - | - | - | - | - | -",
        ".kube/config | - | - | - | - | - | - | - | -",
        ".ssh/config | - | - | - | - | - | - | - | -",
        ".pgpass | - | - | - | - | - | - | - | -",
        ".bash_history | - | - | - | - | - | - | - | -",
        ".yarnrc | - | - | - | - | - | - | - | -",
        // Its permission to run goes every way that carries one.
        "cgi-bin/run.sh | file | run | run | run | run | run | run | file",
        // What no site publishes, whatever the way out; the preview shows what the project holds.
        "node_modules/lib.js | file | - | - | - | - | - | - | file",
        "wrangler.toml | file | - | - | - | - | - | - | file",
        "Thumbs.db | file | - | - | - | - | - | - | file",
        ".git/config | - | - | - | - | - | - | - | -",
        "absolute-link.html | link | - | - | - | - | file | file | -",
        // A hard link to a file outside is no file of the project's; two names of one inside it are.
        "notes.txt | file | - | - | - | - | - | - | -",
        "twin-a.html | file | file | file | file | file | file | file | -",
        "twin-b.html | file | file | file | file | file | file | file | -",
    };
    // Without root there is no sshd of the test's own: the SFTP column is left out.
    if (!ssh) {
        for (QString &row : expected) {
            QStringList cells = row.split(QStringLiteral(" | "));
            cells.removeAt(7);
            row = cells.join(QStringLiteral(" | "));
        }
    }
    EXPECT_EQ(table.join(u'\n'), expected.join(u'\n'));
}

// A project opened at the home folder holds the application's own data: its
// settings (Tamvel.ini) and, once it has pushed, its git directories. None
// of it leaves, whichever way out.
TEST(PrivateFiles, TheApplicationsOwnDataNeverLeavesAProjectThatHoldsIt)
{
    GitEnvironment env;
    QTemporaryDir remotes;
    env.redirectGitHubToFolder(remotes.path());
    const QString home = env.home();
    writeFile(QDir(home).filePath(QStringLiteral("index.html")), "<h1>Home</h1>\n");
    // The settings in a folder the project holds, for as long as the test runs.
    const QString settingsFolder = QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"),
                                                       QStringLiteral("Tamvel"))
                                                 .fileName())
                                       .absolutePath();
    const auto restore = qScopeGuard([folder = QFileInfo(settingsFolder).absolutePath()] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    });
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir(home).filePath(QStringLiteral("settings")));
    writeFile(QDir(home).filePath(QStringLiteral("settings/Tamvel/Tamvel.ini")), "[General]\ntoken=secret123\n");

    const QString repository = makeBareRepository(remotes.path(), QStringLiteral("hazel/home.git"));
    for (int push = 0; push < 2; ++push) // the second push finds the git directory the first one made
        awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/hazel/home.git"), "hazel", "t"}, home,
                                                          QStringLiteral("Update from Tamvel"), {}));
    ASSERT_TRUE(QFileInfo(GitDirectories::root()).isDir());
    ASSERT_TRUE(GitDirectories::root().startsWith(home + u'/'));
    const QStringList pushed = filesAt(repository);
    EXPECT_TRUE(pushed.contains(QStringLiteral("index.html")));
    for (const QString &path : pushed)
        EXPECT_FALSE(path.startsWith(QStringLiteral("settings/")) || path.startsWith(QStringLiteral(".qttest/"))) << path.toStdString();

    const ZipExportResult exported = ProjectZipExporter::zipProjectFolder(home, ZipTool::locate());
    ASSERT_EQ(exported.error, ZipExportResult::Error::none) << exported.message.toStdString();
    const Listing zipped = zipListing(exported.zipPath);
    QFile::remove(exported.zipPath);
    EXPECT_TRUE(zipped.contains(QStringLiteral("index.html")));
    for (const QString &path : zipped.keys())
        EXPECT_FALSE(path.startsWith(QStringLiteral("settings/")) || path.startsWith(QStringLiteral(".qttest/"))) << path.toStdString();

    const ProjectDeployBundle bundle = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(home));
    for (const ProjectDeployFile &file : bundle.files)
        EXPECT_FALSE(file.relativePath.startsWith(QStringLiteral("settings/"))) << file.relativePath.toStdString();

    peers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    QStringList log;
    awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), ftp.port, ftp.user, ftp.password, QStringLiteral("www")}, home,
                                 [&log](const QString &line) { log << line; }));
    EXPECT_TRUE(log.contains(skippedLine(QStringLiteral("settings/Tamvel"), TransferSkip::applicationData))) << log.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("www/settings/Tamvel/Tamvel.ini"))));
    EXPECT_TRUE(QFile::exists(ftp.path(QStringLiteral("www/index.html"))));
}
