// One project sent every way out this library has (the zip export, the
// hosting bundle's site.zip, the GitHub repository push and the GitHub Pages
// push), each result read back from the real archive or repository and set
// side by side as a table: which files each way publishes, and that no
// private file is among them.
#include "publish/ProjectZipExporter.h"
#include "publish/git/GitHubPushPipeline.h"
#include "publish/hosting/DeployBundle.h"

#include "support/AwaitTask.h"
#include "support/GitTestRepos.h"
#include "support/ZipReadBack.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gittest;

namespace {

// How a way out carried one path: as a file, as a link, or not at all.
using Listing = QMap<QString, QString>;

Listing zipListing(const QString &archive)
{
    Listing listing;
    for (const ziptest::ZipEntry &entry : ziptest::readZipBack(archive))
        if (!entry.isFolder)
            listing.insert(entry.name, entry.isLink ? QStringLiteral("link") : QStringLiteral("file"));
    return listing;
}

Listing repositoryListing(const QString &bare)
{
    Listing listing;
    for (const QString &line : git(bare, {"-c", "core.quotePath=false", "ls-tree", "-r", "main"}).split(u'\n', Qt::SkipEmptyParts))
        listing.insert(line.section(u'\t', 1), line.startsWith(QLatin1String("120000")) ? QStringLiteral("link") : QStringLiteral("file"));
    return listing;
}

} // namespace

TEST(PrivateFiles, EveryWayOutLeavesThemOutAndEachKeepsItsOwnHiddenFiles)
{
    GitEnvironment env;
    QTemporaryDir outer, remotes;
    env.redirectGitHubToFolder(remotes.path());
    const QString site = outer.filePath(QStringLiteral("site"));
    const std::pair<const char *, QByteArray> files[] = {
        {"index.html", "<h1>Hazel's Bakery</h1>\n"},
        {"café menu.html", "<h1>Menu</h1>\n"},
        {".htaccess", "Options -Indexes\n"},
        {".well-known/x", "verification\n"},
        {"sub dir/.hidden", "hidden\n"},
        {".env", "API_KEY=secret123\n"},
        {".env.staging", "API_KEY=secret123\n"},
        {"sub/.env", "API_KEY=secret123\n"},
        {".git-credentials", "https://hazel:secret123@github.com\n"},
        {"id_ed25519", "secret123\n"},
        {"keys/deploy.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret123\n"},
        {".tamvel/chats/a.json", "{\"secret\": \"secret123\"}\n"},
        {".git/config", "[core]\n"},
    };
    for (const auto &[path, bytes] : files)
        writeFile(QDir(site).filePath(QString::fromUtf8(path)), bytes);
    writeFile(outer.filePath(QStringLiteral("outside/secret.txt")), "secret123\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside/secret.txt"), QDir(site).filePath(QStringLiteral("outside-link.html"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), QDir(site).filePath(QStringLiteral("shared"))));

    // The zip export.
    const ZipExportResult exported = ProjectZipExporter::zipProjectFolder(site);
    ASSERT_EQ(exported.error, ZipExportResult::Error::none) << exported.message.toStdString();
    const Listing zip = zipListing(exported.zipPath);
    QFile::remove(exported.zipPath);

    // The hosting bundle, as Netlify receives it.
    const QString siteZip = DeployBundle::packageSiteZip(DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(site)));
    const Listing bundle = zipListing(siteZip);
    DeployBundle::removeDeployZipFolder(siteZip);

    // The repository push and the Pages push.
    const QString repository = makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
    awaitTask(GitHubPushPipeline::pushProjectToGitHub({QStringLiteral("https://github.com/hazel/bakery.git"), "hazel", "t"}, site,
                                                      QStringLiteral("Update from Tamvel"), {}));
    const QString pages = makeBareRepository(remotes.path(), QStringLiteral("hazel/hazel.github.io.git"));
    awaitTask(GitHubPushPipeline::pushFolderToGitHub({QStringLiteral("https://github.com/hazel/hazel.github.io.git"), "hazel", "t"},
                                                     site, QStringLiteral("Publish from Tamvel"), {}));
    EXPECT_FALSE(git(repository, {"log", "--all", "-p"}).contains(QStringLiteral("secret123")));

    const QStringList paths{"index.html",   "café menu.html", ".htaccess",    ".well-known/x",        "sub dir/.hidden",
                            "outside-link.html", "shared",    ".env",         ".env.staging",         "sub/.env",
                            ".git-credentials",  "id_ed25519", "keys/deploy.txt", ".tamvel/chats/a.json", ".git/config"};
    const QList<Listing> ways{zip, bundle, repositoryListing(repository), repositoryListing(pages)};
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
    EXPECT_EQ(table.join(u'\n'), QStringList({
                                     // path | zip export | hosting bundle | repository | Pages
                                     "index.html | file | file | file | file",
                                     "café menu.html | file | file | file | file",
                                     ".htaccess | file | file | file | file",
                                     ".well-known/x | file | - | file | file",
                                     "sub dir/.hidden | file | file | file | file",
                                     "outside-link.html | link | - | link | link",
                                     "shared | link | - | link | link",
                                     ".env | - | - | - | -",
                                     ".env.staging | - | - | - | -",
                                     "sub/.env | - | - | - | -",
                                     ".git-credentials | - | - | - | -",
                                     "id_ed25519 | - | - | - | -",
                                     "keys/deploy.txt | - | - | - | -",
                                     ".tamvel/chats/a.json | - | - | - | -",
                                     ".git/config | - | - | - | -",
                                 })
                                     .join(u'\n'));
}
