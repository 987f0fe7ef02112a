// File kinds, project paths and lookup, the file snapshot, templates and folder names.
#include "workspace/NewFileTemplates.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectSaving.h"
#include "workspace/TarnProjectFile.h"

#include <gtest/gtest.h>

namespace {

// Checks, on lists built in memory, how names give languages, how written paths are cleaned and
// matched to files, how a snapshot takes writes, and which file is shown first. fileAt works out
// name and language from the path with the project's own functions and gives the file a new id;
// filesAt does this for a list. Paths are looked up in two ways: a strict one for writing, which
// would rather make a new file than hit the wrong one, and a looser one for reading. The snapshot
// tests expect the strict results, for its reads as well as its writes.
TarnProjectFile fileAt(const QString &path, const QString &text = {})
{
    const QString name = lastPathComponent(path);
    return {QUuid::createUuid(), name, path, languageForFileExtension(fileExtension(name)), text};
}

// Keeps the order given, which matters where the first suitable file wins. The texts are empty and
// the ids are new on each call, so ids from two lists never match.
QList<TarnProjectFile> filesAt(const QStringList &paths)
{
    QList<TarnProjectFile> files;
    for (const QString &path : paths)
        files.append(fileAt(path));
    return files;
}

} // namespace

TEST(ProjectFiles, LanguageFromExtension)
{
    using L = TarnProjectLanguage;
    // Case doesn't count. tsx and jsx go to react rather than to TypeScript or JavaScript, and an
    // unknown or empty extension gives "other" instead of failing.
    const QList<std::pair<const char *, L>> cases{
        {"HTML", L::html}, {"Htm", L::html},   {"htm", L::html},        {"LESS", L::css},
        {"tsx", L::react}, {"jsx", L::react},  {"ts", L::typescript},   {"cjs", L::javascript},
        {"md", L::markdown}, {"py", L::python}, {"vue", L::other},      {"php", L::other},
        {"", L::other},
    };
    for (const auto &[extension, expected] : cases)
        EXPECT_EQ(languageForFileExtension(QString::fromLatin1(extension)), expected) << extension;
    // With two dots in the name, the last part decides: "ts", not "d.ts".
    EXPECT_EQ(languageForFileExtension(fileExtension(QStringLiteral("types.d.ts"))), L::typescript);
}

TEST(ProjectFiles, RawValuesAreExactAndIconsFollowTheTable)
{
    // The raw value is the full text "React / TSX", not the enumerator's name. Lookup minds case,
    // so "Html" is refused below; a stored value must be spelled exactly.
    EXPECT_EQ(projectLanguageFromRawValue(QStringLiteral("React / TSX")), TarnProjectLanguage::react);
    for (const char *text : {"react", "html", "Html"})
        EXPECT_FALSE(projectLanguageFromRawValue(QString::fromLatin1(text))) << text;
    // Adding or removing a language changes this count: html, css, javascript, typescript, react,
    // json, markdown, python, swift and other make ten.
    EXPECT_EQ(allProjectLanguages().size(), 10);
    EXPECT_EQ(languageIconName(TarnProjectLanguage::html), QStringLiteral("chevron.left.forwardslash.chevron.right"));
    EXPECT_EQ(languageIconName(TarnProjectLanguage::json), QStringLiteral("curlybraces.square"));
    EXPECT_EQ(languageIconName(TarnProjectLanguage::other), QStringLiteral("doc"));
}

TEST(ProjectFiles, TextFilesByExtensionOrWholeName)
{
    // The size is fixed here, so any extension added to or taken from the set needs this number
    // changed with it.
    EXPECT_EQ(textFileExtensions().size(), 37);
    // "gitignore" and "env" have no dot, so the whole name is what matches. "Makefile.sh" passes
    // through its extension.
    for (const char *name : {"index.HTML", "gitignore", "env", "data.xml", "a.sql", "Makefile.sh"})
        EXPECT_TRUE(isTextFileName(QString::fromLatin1(name))) << name;
    // "README" has no extension and its whole name isn't in the set either, so it doesn't count as
    // text.
    for (const char *name : {"README", "logo.png", "font.woff2", "archive.zip"})
        EXPECT_FALSE(isTextFileName(QString::fromLatin1(name))) << name;
}

TEST(ProjectFiles, RelativeProjectPath)
{
    const QString file = QStringLiteral("/home/a/site/css/main.css");
    // The root may be written plainly, with a slash at the end or with "/." after it; all three
    // must give the same relative path.
    EXPECT_EQ(relativeProjectPath(file, QStringLiteral("/home/a/site")), QStringLiteral("css/main.css"));
    EXPECT_EQ(relativeProjectPath(file, QStringLiteral("/home/a/site/")), QStringLiteral("css/main.css"));
    EXPECT_EQ(relativeProjectPath(file, QStringLiteral("/home/a/site/.")), QStringLiteral("css/main.css"));
    // A file outside the root has no relative path, so its bare name is returned.
    EXPECT_EQ(relativeProjectPath(QStringLiteral("/elsewhere/x/y.js"), QStringLiteral("/home/a/site")),
              QStringLiteral("y.js"));
    // "/home/a/sitemap" starts with the letters of "/home/a/site" but isn't inside it. Cutting off
    // the root by length alone would give "map/x.js"; the match has to end at a folder border.
    EXPECT_EQ(relativeProjectPath(QStringLiteral("/home/a/sitemap/x.js"), QStringLiteral("/home/a/site")),
              QStringLiteral("x.js"));
}

TEST(ProjectPaths, Sanitize)
{
    // The first row goes through several steps: outer space and the pair of quotes come off, "\"
    // becomes "/", and "./" is dropped, leaving "pages/about.html". Quotes that don't match stay
    // part of the name. A path with nothing left gives none, and so does one that could lead out
    // of the project: "..", a leading slash of either kind, or "~".
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral(" \"./pages\\about.html\""), QStringLiteral("pages/about.html")},
        {QStringLiteral("a//b/./c.css/"), QStringLiteral("a/b/c.css")},
        {QStringLiteral("`x.js`"), QStringLiteral("x.js")},
        {QStringLiteral("\"a.html'"), QStringLiteral("\"a.html'")},
        {QStringLiteral("\""), std::nullopt},
        {QStringLiteral("./"), std::nullopt},
        {QStringLiteral("///"), std::nullopt},
        {QStringLiteral("a/../b"), std::nullopt},
        {QStringLiteral("../x"), std::nullopt},
        {QStringLiteral("/etc/passwd"), std::nullopt},
        {QStringLiteral("~/x"), std::nullopt},
        {QStringLiteral("\\server\\x"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(sanitizeProjectPath(input), expected) << input.toStdString();
}

TEST(ProjectPaths, FindProjectFile)
{
    const auto pathOf = [](const std::optional<TarnProjectFile> &file) {
        return file ? file->path : QStringLiteral("<none>");
    };
    const auto indexes = filesAt({QStringLiteral("index.html"), QStringLiteral("pages/index.html")});
    // Both files end in index.html when case is ignored, but the one whose whole path matches wins
    // over the one that only ends with it.
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("INDEX.HTML"), indexes)), QStringLiteral("index.html"));

    const auto about = filesAt({QStringLiteral("pages/about.html")});
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("about.html"), about)), QStringLiteral("pages/about.html"));
    // Endings work both ways in this lookup: above, the stored path is the longer one; here the
    // asked path is, with an extra "site/" in front.
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("site/pages/about.html"), about)),
              QStringLiteral("pages/about.html"));

    const auto twoAbouts = filesAt({QStringLiteral("a/about.html"), QStringLiteral("b/about.html")});
    // Two files fit equally well, so there is no answer rather than the first of them.
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("about.html"), twoAbouts)), QStringLiteral("<none>"));

    const auto styles = filesAt({QStringLiteral("styles/main.css")});
    // The folders differ, so neither path ends with the other. The bare name is enough because
    // just one file is called main.css.
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("css/main.css"), styles)), QStringLiteral("styles/main.css"));
    // Refused because of "..", although the bare name main.css would have found the file.
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("../main.css"), styles)), QStringLiteral("<none>"));

    // On a case-sensitive disk both spellings may exist: each finds itself.
    const auto cased = filesAt({QStringLiteral("A.html"), QStringLiteral("a.html")});
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("a.html"), cased)), QStringLiteral("a.html"));
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("A.html"), cased)), QStringLiteral("A.html"));
    // This spelling fits both files without case and neither exactly, so it picks none.
    EXPECT_EQ(pathOf(findProjectFile(QStringLiteral("A.HTML"), cased)), QStringLiteral("<none>"));
}

TEST(ProjectPaths, AWriteLandsOnItsOwnPathOrTheOneFileThatEndsWithIt)
{
    // For a write, the stored path may be longer than the target, never shorter: "css/styles.css"
    // lands on "assets/css/styles.css", but "blog/index.html" must not overwrite the root's
    // "index.html" and makes a new file. A whole path beats an ending: "x/Page.html" wins over
    // "y/x/page.html". Ties go to nobody. With "A.HTML", two whole paths tie, so a write finds
    // nothing, while reading still gets "x/a.html".
    const struct
    {
        QStringList files;
        const char *target;
        const char *write; // where a write lands; "" for a new file
        const char *read;  // the looser lookup for reading; "" for none
    } cases[] = {
        {{"index.html"}, "blog/index.html", "", "index.html"},
        {{"styles.css", "index.html"}, "theme/styles.css", "", "styles.css"},
        {{"index.html", "about.html"}, "about/index.html", "", "index.html"},
        {{"assets/css/styles.css"}, "css/styles.css", "assets/css/styles.css", "assets/css/styles.css"},
        {{"src/index.html"}, "index.html", "src/index.html", "src/index.html"},
        {{"pages/about.html"}, "About.HTML", "pages/about.html", "pages/about.html"},
        {{"index.html", "pages/index.html"}, "INDEX.HTML", "index.html", "index.html"},
        {{"styles/main.css"}, "css/main.css", "", "styles/main.css"},
        {{"a/about.html", "b/about.html"}, "about.html", "", ""},
        {{"A.html", "a.html"}, "a.html", "a.html", "a.html"},
        {{"A.html", "a.html", "x/a.html"}, "A.HTML", "", "x/a.html"},
        {{"x/Page.html", "y/x/page.html"}, "x/Page.html", "x/Page.html", "x/Page.html"},
        {{"y/x/page.html", "z/x/page.html"}, "x/page.html", "", ""},
        {{"index.html"}, "../index.html", "", ""},
    };
    for (const auto &c : cases) {
        QStringList paths;
        for (const QString &path : c.files)
            paths << path;
        const QList<TarnProjectFile> files = filesAt(paths);
        const QString target = QString::fromUtf8(c.target);
        // No file becomes a null string, which Qt compares as equal to the empty one, so "" in the
        // table means "nothing found".
        const auto pathOf = [&](const std::optional<TarnProjectFile> &file) { return file ? file->path : QString(); };
        // The index answers with a position in the list, not with a file, so the position means
        // something only for the list the index was built from.
        const auto listed = [&](const std::optional<qsizetype> &at) { return at ? files.at(*at).path : QString(); };
        SCOPED_TRACE(c.target);
        EXPECT_EQ(pathOf(findProjectFileForWrite(target, files)), QString::fromUtf8(c.write));
        EXPECT_EQ(pathOf(findProjectFile(target, files)), QString::fromUtf8(c.read));
        // The table answers exactly as the lists do.
        const ProjectFileIndex index(files);
        EXPECT_EQ(listed(index.findForWrite(target)), QString::fromUtf8(c.write));
        EXPECT_EQ(listed(index.find(target)), QString::fromUtf8(c.read));
    }
}

TEST(ProjectFileSnapshot, ANewFileInANewFolderIsMadeBesideTheRootFileOfItsName)
{
    const TarnProjectFile index = fileAt(QStringLiteral("index.html"), QStringLiteral("<p>home</p>"));
    const TarnProjectFile style = fileAt(QStringLiteral("assets/css/styles.css"), QStringLiteral("a{}"));
    // No contents are passed for any id, so the snapshot starts from the text each file carries
    // itself.
    ProjectFileSnapshot snapshot({index, style}, {});
    snapshot.applyWrite(QStringLiteral("blog/index.html"), QStringLiteral("<p>blog</p>"));
    // This is the end of "assets/css/styles.css", the one file that fits, so its text is replaced
    // and nothing is added. Two files and one new page make the three counted below.
    snapshot.applyWrite(QStringLiteral("css/styles.css"), QStringLiteral("b{}"));
    ASSERT_EQ(snapshot.files().size(), 3);
    EXPECT_EQ(snapshot.files().last().path, QStringLiteral("blog/index.html"));
    EXPECT_EQ(snapshot.snapshotContentForPath(QStringLiteral("index.html")), QStringLiteral("<p>home</p>"));
    EXPECT_EQ(snapshot.snapshotContentForPath(QStringLiteral("blog/index.html")), QStringLiteral("<p>blog</p>"));
    EXPECT_EQ(snapshot.snapshotContentForPath(QStringLiteral("assets/css/styles.css")), QStringLiteral("b{}"));
    // The file it made is in the table: an ending of its path now finds it.
    EXPECT_EQ(snapshot.fileForWrite(QStringLiteral("BLOG/index.html"))->path, QStringLiteral("blog/index.html"));
    // The root's index.html is not given in place of a missing page, or a reader would take the
    // home page for the shop's.
    EXPECT_EQ(snapshot.snapshotContentForPath(QStringLiteral("shop/index.html")), std::nullopt);
}

TEST(ProjectFileSnapshot, WritesResolveToStoredFilesOrMakeNewOnes)
{
    const TarnProjectFile index = fileAt(QStringLiteral("Index.html"), QStringLiteral("<p>disk</p>"));
    const TarnProjectFile style = fileAt(QStringLiteral("css/site.css"), QStringLiteral("body{}"));
    // Only the stylesheet has a live text, and it wins over the file's own "body{}". index has no
    // entry in the map and falls back to the text it carries.
    auto snapshot = ProjectFileSnapshot::make({index, style}, {{style.id, QStringLiteral("live{}")}});

    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("index.html")), QStringLiteral("<p>disk</p>"));
    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("css/site.css")), QStringLiteral("live{}"));
    // No value means there is no such file; an empty string would mean a file without text.
    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("nothing.js")), std::nullopt);

    // Lands on "Index.html", as no other file matches without regard to case, so the count stays
    // at two.
    snapshot->applyWrite(QStringLiteral("INDEX.html"), QStringLiteral("<p>new</p>"));
    EXPECT_EQ(snapshot->files().size(), 2);
    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("Index.html")), QStringLiteral("<p>new</p>"));
    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("index.HTML")), QStringLiteral("<p>new</p>"));

    snapshot->applyWrite(QStringLiteral("js/app.js"), QStringLiteral("one"));
    // Finds the file the line before made, so there are three files and not four. The path keeps
    // its first spelling, "js/app.js", and takes the second text.
    snapshot->applyWrite(QStringLiteral("JS/App.js"), QStringLiteral("two"));
    ASSERT_EQ(snapshot->files().size(), 3);
    // A file made by a write goes to the end of the list, with its name and language worked out
    // from its path.
    const TarnProjectFile created = snapshot->files().back();
    EXPECT_EQ(created.path, QStringLiteral("js/app.js"));
    EXPECT_EQ(created.name, QStringLiteral("app.js"));
    EXPECT_EQ(created.language, TarnProjectLanguage::javascript);
    EXPECT_NE(created.id, index.id);
    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("js/app.js")), QStringLiteral("two"));

    // A path that leads out of the project makes no file; the write leaves the count at three.
    snapshot->applyWrite(QStringLiteral("../outside.html"), QStringLiteral("x"));
    EXPECT_EQ(snapshot->files().size(), 3);

    // Holders share one snapshot.
    const std::shared_ptr<ProjectFileSnapshot> other = snapshot;
    other->applyWrite(QStringLiteral("css/site.css"), QStringLiteral("shared{}"));
    EXPECT_EQ(snapshot->snapshotContentForPath(QStringLiteral("css/site.css")), QStringLiteral("shared{}"));
}

TEST(NewFileTemplates, ByLanguage)
{
    // The title is the file's name with its extension. The comparison is exact, down to the two
    // spaces on the empty line in the body and the missing line end after the last tag.
    EXPECT_EQ(newFileTemplate(TarnProjectLanguage::html, QStringLiteral("about.html")),
              QStringLiteral("<!doctype html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"UTF-8\">\n"
                             "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                             "  <title>about.html</title>\n</head>\n<body>\n  \n</body>\n</html>"));
    // The file's name isn't used here: "C.tsx" still gets a function called Component.
    EXPECT_EQ(newFileTemplate(TarnProjectLanguage::react, QStringLiteral("C.tsx")),
              QStringLiteral("export default function Component() {\n  return (\n    <section>\n      \n    "
                             "</section>\n  )\n}"));
    EXPECT_EQ(newFileTemplate(TarnProjectLanguage::css, QStringLiteral("a.css")),
              QStringLiteral(":root {\n  color-scheme: light dark;\n}"));
    EXPECT_EQ(newFileTemplate(TarnProjectLanguage::json, QStringLiteral("a.json")), QStringLiteral("{\n  \n}"));
    EXPECT_EQ(newFileTemplate(TarnProjectLanguage::markdown, QStringLiteral("notes.md")), QStringLiteral("# notes.md"));
    EXPECT_EQ(newFileTemplate(TarnProjectLanguage::swift, QStringLiteral("a.swift")), QStringLiteral("import SwiftUI"));
    // These languages have no template, so the name makes no difference and a new file starts
    // empty.
    for (const auto language : {TarnProjectLanguage::javascript, TarnProjectLanguage::typescript,
                                TarnProjectLanguage::python, TarnProjectLanguage::other})
        EXPECT_EQ(newFileTemplate(language, QStringLiteral("x")), QString());
}

TEST(ProjectSaving, CleanProjectFolderName)
{
    // Space and line ends around the name are removed, while "/" and ":" each become "-".
    EXPECT_EQ(cleanProjectFolderName(QStringLiteral("  Site/2024:Final \n")), QStringLiteral("Site-2024-Final"));
    // The slash is replaced, not removed, so something is left of the name and the default isn't
    // used. Only a name that is blank from the start gets the default, as in the next line.
    EXPECT_EQ(cleanProjectFolderName(QStringLiteral(" / ")), QStringLiteral("-"));
    EXPECT_EQ(cleanProjectFolderName(QStringLiteral("   ")), QStringLiteral("Untitled Tamvel Project"));
}

TEST(OpenDirectory, ChooseEntryFile)
{
    const auto files = filesAt({QStringLiteral("about.html"), QStringLiteral("app.js"), QStringLiteral("contact.html"),
                                QStringLiteral("INDEX.HTML"), QStringLiteral("pages/index.html"),
                                QStringLiteral("style.css")});
    // Ids are new on every run, so the cases name files by path. A path that isn't in the list
    // gives a null id.
    const auto id = [&](const char *path) {
        for (const auto &file : files) {
            if (file.path == QLatin1String(path))
                return file.id;
        }
        return QUuid();
    };
    const auto pick = [&](const QList<QUuid> &ids) {
        const auto chosen = chooseEntryFile(ids, files);
        return chosen ? chosen->path : QStringLiteral("<none>");
    };
    // An index page wins wherever it stands among the ids, and also when it lies in a subfolder.
    EXPECT_EQ(pick({id("style.css"), id("pages/index.html"), id("about.html")}), QStringLiteral("pages/index.html"));
    EXPECT_EQ(pick({id("about.html"), id("contact.html")}), QStringLiteral("about.html"));
    // Without a page the first id given decides, not the order of the files: app.js comes before
    // style.css in the list, yet style.css is chosen.
    EXPECT_EQ(pick({id("style.css"), id("app.js")}), QStringLiteral("style.css"));
    // An id that belongs to no file is passed over, and with no other id there is nothing to
    // choose.
    EXPECT_EQ(pick({QUuid::createUuid()}), QStringLiteral("<none>"));
    // The index page is recognised without regard to case, so it beats about.html although that
    // was named first.
    EXPECT_EQ(pick({id("about.html"), id("INDEX.HTML")}), QStringLiteral("INDEX.HTML"));
}

// On opening, the editor shows the page the preview opens on, not the file
// that sorts first.
TEST(OpenDirectory, OpeningSelectionIsThePreviewsPage)
{
    const auto opening = [](const QStringList &paths) {
        const auto chosen = openingSelection(filesAt(paths));
        return chosen ? chosen->path : QStringLiteral("<none>");
    };
    // 404.html comes first in the list, but the root's index page is chosen.
    EXPECT_EQ(opening({QStringLiteral("404.html"), QStringLiteral("about.html"), QStringLiteral("favicon.ico"),
                       QStringLiteral("index.html")}),
              QStringLiteral("index.html"));
    // With no index page at the root, one in a subfolder still goes before an ordinary page at the
    // root.
    EXPECT_EQ(opening({QStringLiteral("a.css"), QStringLiteral("blog/index.html"), QStringLiteral("contact.html")}),
              QStringLiteral("blog/index.html"));
    EXPECT_EQ(opening({QStringLiteral("about.html"), QStringLiteral("blog/index.html")}), QStringLiteral("blog/index.html"));
    // With no index page at all, the first page is taken, and the stylesheet before it is passed
    // over.
    EXPECT_EQ(opening({QStringLiteral("a.css"), QStringLiteral("contact.html"), QStringLiteral("team.html")}),
              QStringLiteral("contact.html"));
    // With no page either, the first file is taken whatever its kind, so only an empty list opens
    // on nothing.
    EXPECT_EQ(opening({QStringLiteral("favicon.ico"), QStringLiteral("main.js")}), QStringLiteral("favicon.ico"));
    EXPECT_EQ(opening({}), QStringLiteral("<none>"));
}
