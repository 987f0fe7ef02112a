/*
 * Exercises the way from a picked image to a file in the project: choosing the folder, cleaning
 * the name, numbering it past clashes and copying the bytes. Further tests cover listing the
 * project's images, turning relative paths into file URLs and encoding images as data URLs. Cases
 * that touch the disk work in temporary directories, mostly one for the project and another for
 * the source. Those about confinement use a layout with a canary and check that neither writing
 * nor reading gets out of the project root.
 */
#include "properties/ProjectImageFiles.h"
#include "support/QStringPrinting.h"

#include "platform/TextUtil.h"
#include "support/AdversarialPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ProjectImageFiles;

namespace {

// Fills in the path and the name and leaves the other fields at their defaults, so the tests using
// it depend on nothing else in a project file.
QList<TarnProjectFile> filesAt(const QStringList &paths)
{
    QList<TarnProjectFile> files;
    for (const QString &path : paths) {
        TarnProjectFile file;
        file.path = path;
        file.name = lastPathComponent(path);
        files.append(file);
    }
    return files;
}

// The set of taken paths is expected in lower case. Handing over Images/Logo.png unchanged would
// hide the clash with images/logo.png.
QSet<QString> lowercased(const QStringList &paths)
{
    QSet<QString> set;
    for (const QString &path : paths)
        set.insert(path.toLower());
    return set;
}

// Creates missing parent folders first, since QFile does not. A failed ASSERT returns from this
// helper but not from the calling test, which carries on with the failure recorded. The file is
// closed, and so flushed, when the QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ProjectImageFiles, UploadFolderIsTheFirstCandidateHoldingAFileDirectly)
{
    struct Case
    {
        const char *name;
        QStringList files;
        QString expected;
    };
    // Candidates are matched against the project's folders without regard to case, but the answer
    // keeps the project's spelling. A folder counts when a file lies directly in it:
    // assets/images/icons/logo.png does not make assets/images a match. The order of the
    // candidates decides, not the order of the files, so images wins although media is listed
    // first. With no match the result is images.
    const QList<Case> cases{
        {"third candidate beats media, spelled as the project spells it",
         {"index.html", "Assets/Images/logo.png", "media/intro.mp4"},
         "Assets/Images"},
        {"only direct folders count", {"index.html", "assets/images/icons/logo.png"}, "images"},
        {"first candidate in list order", {"media/a.mp4", "img/b.png", "images/c.png"}, "images"},
        {"public images", {"public/images/x.svg", "assets/y.css"}, "public/images"},
        {"lowercase spelling preferred when both exist", {"Img/a.png", "img/b.png"}, "img"},
        {"empty project", {}, "images"},
        {"top-level files only", {"index.html", "./style.css"}, "images"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(projectImagesFolder(filesAt(c.files)), c.expected) << c.name;
}

TEST(ProjectImageFiles, SanitizedNames)
{
    // A run of unsuitable characters becomes one hyphen, and hyphens at the ends of the stem go.
    // "My Photo (1)" thus turns into my-photo-1, while the é and the blank in "Café déjà" together
    // give a single hyphen. Underscores and inner dots stay. A stem with nothing left becomes
    // image, with the extension kept if there is one.
    const QList<std::pair<QString, QString>> cases{
        {"My Photo (1).PNG", "my-photo-1.png"},
        {"Hero Image.JPG", "hero-image.jpg"},
        {"...", "image"},
        {"Scan", "scan"},
        {"---.png", "image.png"},
        {".png", "image.png"},
        {"Café déjà vu.webp", "caf-d-j-vu.webp"},
        {"a__b..c.tar.GZ", "a__b..c.tar.gz"},
        {"😀 party.gif", "party.gif"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(sanitizedImageFileName(input), expected) << input.toStdString();
}

TEST(ProjectImageFiles, UniqueNamesCountUpAgainstListAndDisk)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("images"));
    // The folder must exist before the link further down is made, because QFile::link does not
    // create parents.
    QDir().mkpath(folder);
    // Listed in the project in another letter case.
    EXPECT_EQ(uniqueProjectImagePath("images", "logo.png", lowercased({"Images/Logo.png"}), folder), "images/logo-1.png");
    // Only on disk.
    writeFile(folder + QStringLiteral("/hero-image.jpg"), "x");
    EXPECT_EQ(uniqueProjectImagePath("images", "hero-image.jpg", {}, folder), "images/hero-image-1.jpg");
    // Both sources count in the same search: the plain name is taken on disk and number 1 in the
    // list, so the first free number is 2.
    EXPECT_EQ(uniqueProjectImagePath("images", "hero-image.jpg", lowercased({"images/hero-image-1.jpg"}), folder),
              "images/hero-image-2.jpg");
    // A dangling link still occupies its name.
    QFile::link(dir.filePath(QStringLiteral("gone")), folder + QStringLiteral("/scan"));
    // Without an extension the number goes at the very end. A plain existence test follows links
    // and would report this dangling one as absent.
    EXPECT_EQ(uniqueProjectImagePath("images", "scan", {}, folder), "images/scan-1");
    // An empty folder stands for the project root, and the result carries no leading slash.
    EXPECT_EQ(uniqueProjectImagePath("", "a.png", {}, dir.path()), "a.png");
}

TEST(ProjectImageFiles, UploadingTwiceCreatesNumberedFiles)
{
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("Hero Image.JPG"));
    writeFile(source, "JPEG BYTES");
    const QUrl root = QUrl::fromLocalFile(project.path());
    const QList<TarnProjectFile> files = filesAt({"index.html"});

    const QString folder = projectImagesFolder(files);
    // The set of taken paths stays the same for both uploads, so the second one has to find the
    // first copy by looking at the disk.
    const ProjectImageCopyResult first = copyImageIntoProject(source, root, folder, {"index.html"});
    ASSERT_FALSE(first.error) << first.error->message.toStdString();
    EXPECT_EQ(first.path, QStringLiteral("images/hero-image.jpg"));
    EXPECT_EQ(readFile(project.filePath(first.path)), "JPEG BYTES");

    // The controller rescans the folder afterwards; the second upload sees the
    // file on disk even before that.
    const ProjectImageCopyResult second = copyImageIntoProject(source, root, folder, {"index.html"});
    ASSERT_FALSE(second.error);
    EXPECT_EQ(second.path, QStringLiteral("images/hero-image-1.jpg"));
    // Reading the first file again shows that the second upload did not overwrite it.
    EXPECT_EQ(readFile(project.filePath(first.path)), "JPEG BYTES");
    // Listing hidden files too would reveal a temporary file left behind by the copy. The numbered
    // name sorts first because a hyphen comes before a dot.
    EXPECT_EQ(QDir(project.filePath("images")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"hero-image-1.jpg", "hero-image.jpg"}));
}

TEST(ProjectImageFiles, UploadIntoTheProjectsOwnSpelling)
{
    QTemporaryDir project;
    writeFile(project.filePath(QStringLiteral("Assets/Images/logo.png")), "PNG");
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("Logo.PNG")), "NEW");
    const QList<TarnProjectFile> files = filesAt({"index.html", "Assets/Images/logo.png"});
    // Built the way a caller has to build it, from lower-cased project paths. Logo.PNG is cleaned
    // to logo.png, meets the listed file and becomes logo-1.png.
    QSet<QString> taken;
    for (const TarnProjectFile &file : files)
        taken.insert(file.path.toLower());
    const ProjectImageCopyResult result = copyImageIntoProject(outside.filePath(QStringLiteral("Logo.PNG")),
                                                               QUrl::fromLocalFile(project.path()),
                                                               projectImagesFolder(files), taken);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.path, QStringLiteral("Assets/Images/logo-1.png"));
    // On a file system that distinguishes case, a copy into assets/images would have created this
    // second folder beside Assets.
    EXPECT_FALSE(QFileInfo::exists(project.filePath(QStringLiteral("assets"))));
    EXPECT_EQ(readFile(project.filePath(QStringLiteral("Assets/Images/logo.png"))), "PNG");
}

TEST(ProjectImageFiles, CopyFailures)
{
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("a.png"));
    writeFile(source, "PNG");
    // No project root is an error kind of its own, reported even though the source file exists.
    const ProjectImageCopyResult noFolder = copyImageIntoProject(source, std::nullopt, "images", {});
    ASSERT_TRUE(noFolder.error);
    EXPECT_EQ(noFolder.error->kind, ProjectImageError::Kind::noProjectFolder);

    QTemporaryDir project;
    // Here the root is valid but the source is absent. That gives copyFailed, with a message that
    // must not be empty.
    const ProjectImageCopyResult missing
        = copyImageIntoProject(outside.filePath("gone.png"), QUrl::fromLocalFile(project.path()), "images", {});
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, ProjectImageError::Kind::copyFailed);
    EXPECT_FALSE(missing.error->message.isEmpty());
}

TEST(ProjectImageFiles, UploadNeverWritesThroughALinkOutOfTheProject)
{
    // The nested name covers a path of two components as well as a single one. Layout and source
    // directory are rebuilt in each round, so one case cannot influence the next.
    for (const QString &folder : {QStringLiteral("images"), QStringLiteral("assets/images")}) {
        ConfinementLayout layout(folder);
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("a.png")), "PNG");
        const ProjectImageCopyResult result = copyImageIntoProject(
            outside.filePath(QStringLiteral("a.png")), QUrl::fromLocalFile(layout.root()), folder, {});
        // An ASSERT is needed here because the next line dereferences the optional error.
        ASSERT_TRUE(result.error) << folder.toStdString();
        EXPECT_EQ(result.error->kind, ProjectImageError::Kind::copyFailed);
        layout.expectCanaryUntouched(folder.toStdString());
    }
    ConfinementLayout layout;
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("a.png")), "PNG");
    // No link is involved this time: the folder name itself climbs out of the root with two dots
    // and must be refused too.
    const ProjectImageCopyResult parent
        = copyImageIntoProject(outside.filePath("a.png"), QUrl::fromLocalFile(layout.root()), "../canary", {});
    EXPECT_TRUE(parent.error);
    layout.expectCanaryUntouched("parent folder");
}

TEST(ProjectImageFiles, AssetsAreImagesInNaturalOrder)
{
    // Images are recognised by extension in whatever case, so x.txt and the extensionless logo
    // drop out. Digit runs compare as numbers, which puts img2 before Img10.
    const QList<ProjectImageAsset> assets
        = projectImageAssets(filesAt({"b/Img10.png", "a/x.txt", "b/img2.PNG", "logo", "c/photo.HEIF", "a.svg"}));
    EXPECT_EQ(assets, (QList<ProjectImageAsset>{{"a.svg", "a.svg"},
                                                {"b/img2.PNG", "img2.PNG"},
                                                {"b/Img10.png", "Img10.png"},
                                                {"c/photo.HEIF", "photo.HEIF"}}));
    EXPECT_TRUE(projectImageAssets({}).isEmpty());
}

TEST(ProjectImageFiles, AssetOrderIsTheFileManagersNaturalOrder)
{
    // The names mix the hard cases: leading zeros, digits beside letters, punctuation, umlauts and
    // folders that differ in case or number. The two longest digit runs exceed the range of a
    // 64-bit integer, so they cannot be ordered by plain conversion.
    const QStringList paths{"img/a10.png", "img/A9.png",   "img/a009b.png", "img/a9a.png", "img/a-1.png",
                            "img/a_1.png", "img/a.png",    "img/a0.png",    "img/a000.png", "img/a01.png",
                            "Img/z.png",   "img2/x.png",   "img10/x.png",   "img/Ä1.png",  "img/ä2.png",
                            "img/b1c2.png", "img/b1c10.png", "img/b01c3.png", "img/99999999999999999999.png",
                            "img/100000000000000000000.png"};
    QStringList listed;
    for (const ProjectImageAsset &asset : projectImageAssets(filesAt(paths)))
        listed << asset.path;
    // Equal ignoring case and leading zeros, the list order decides.
    const auto rank = [](const QString &p) { return p.toLower().replace(QRegularExpression("(?<![0-9])0+(?=[0-9])"), ""); };
    // Starts at 1 because each entry is compared with the one before it. Pairs of equal rank are
    // skipped: a0.png and a000.png both reduce to a0.png, since the pattern leaves the last digit
    // of a run in place.
    for (qsizetype i = 1; i < listed.size(); ++i) {
        if (rank(listed[i - 1]) == rank(listed[i]))
            continue;
        EXPECT_LT(TextUtil::naturalCompare(listed[i - 1], listed[i]), 0)
            << listed[i - 1].toStdString() << " before " << listed[i].toStdString();
    }
    // Guards against an order that looks right merely because entries were lost on the way.
    EXPECT_EQ(listed.size(), paths.size());
}

TEST(ProjectImageFiles, FileURLs)
{
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/home/me/site"));
    EXPECT_FALSE(projectFileURL(root, QString()));
    EXPECT_FALSE(projectFileURL(std::nullopt, QStringLiteral("a.png")));
    // A lone slash has no path components and therefore means the root itself.
    EXPECT_EQ(projectFileURL(root, QStringLiteral("/")), root);
    EXPECT_EQ(projectFileURL(root, QStringLiteral("a//b/")), QUrl::fromLocalFile("/home/me/site/a/b"));
    // The # and ? belong to the file name. Parsed as URL text they would start a fragment and a
    // query and cut the path short.
    EXPECT_EQ(projectFileURL(root, QStringLiteral("img/#1 ?.png")), QUrl::fromLocalFile("/home/me/site/img/#1 ?.png"));
    EXPECT_FALSE(projectFileURL(root, QStringLiteral("../etc/passwd")));
    // Two dots are allowed as long as the path stays inside: pages is entered and left again, then
    // img is entered.
    EXPECT_EQ(projectFileURL(root, QStringLiteral("pages/../img/./a.png")), QUrl::fromLocalFile("/home/me/site/img/a.png"));
    // After img the first pair of dots returns to the root and the second would leave it, so there
    // is no URL.
    EXPECT_FALSE(projectFileURL(root, QStringLiteral("img/../../a.png")));
}

TEST(ProjectImageFiles, DataAddresses)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    writeFile(project.filePath(QStringLiteral("photos/cat.HEIF")), "cat");
    writeFile(project.filePath(QStringLiteral("doc.pdf")), "pdf");
    writeFile(project.filePath(QStringLiteral("empty.png")), "");
    writeFile(project.filePath(QStringLiteral("dot.png")), QByteArray("\x89PNG\r\n", 6));
    // The media type comes from the extension, whatever its case, and heif shares image/heic. The
    // content is plain text here, which shows that the bytes are not inspected.
    EXPECT_EQ(imageDataURL(QStringLiteral("photos/cat.HEIF"), root), QStringLiteral("data:image/heic;base64,Y2F0"));
    EXPECT_EQ(imageDataURL(QStringLiteral("doc.pdf"), root), QStringLiteral("data:application/octet-stream;base64,cGRm"));
    EXPECT_EQ(imageDataURL(QStringLiteral("dot.png"), root), QStringLiteral("data:image/png;base64,iVBORw0K"));
    // An empty file gives no address, just like a missing file or a missing root.
    EXPECT_FALSE(imageDataURL(QStringLiteral("empty.png"), root));
    EXPECT_FALSE(imageDataURL(QStringLiteral("missing.png"), root));
    EXPECT_FALSE(imageDataURL(QStringLiteral("dot.png"), std::nullopt));

    const QList<std::pair<QString, QString>> types{{"a.jpeg", "image/jpeg"}, {"a.svg", "image/svg+xml"},
                                                   {"a.ico", "image/x-icon"}, {"a.tif", "image/tiff"},
                                                   {"a.heic", "image/heic"},  {"noext", "application/octet-stream"}};
    for (const auto &[name, type] : types)
        EXPECT_EQ(imageMediaType(name), type) << name.toStdString();
}

TEST(ProjectImageFiles, DataAddressesStayInsideTheProject)
{
    ConfinementLayout layout;
    const QUrl root = QUrl::fromLocalFile(layout.root());
    // The loop covers the shared list of hostile paths. A result of any kind would mean that a
    // path was resolved and read, so nullopt is the one accepted answer.
    for (const AdversarialPath &entry : adversarialPaths())
        EXPECT_FALSE(imageDataURL(layout.input(entry), root)) << entry.name;
}
