/*
 * Builds preview documents from small projects written to disk and compares the resulting HTML
 * with the text it should hold. A test usually adds files to a project, calls the builder through
 * a short helper, takes the editor's element marks out again and looks for exact fragments. Other
 * tests call the steps beneath the builder directly: choosing the entry page, resolving
 * references, replacing ranges, indexing file names, wrapping sources and encoding files. The
 * cache tests build the same project with and without a cache, expect equal documents, and count
 * how many files were encoded in between.
 */
#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewAssetEncoding.h"
#include "preview/PreviewReferenceChecks.h"
#include "preview/PreviewScheme.h"
#include "preview/PreviewWrapperDocuments.h"

#include "preview/PreviewTestProject.h"
#include "platform/AppLog.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace CanvasPreviewBuilder;

namespace {

// The same size gives the same bytes on each call, so a test may call it again to get its expected
// value. Another size gives a different picture, which lets a test tell two images apart in the
// document.
QByteArray pngBytes(int size = 4)
{
    QImage image(size, size, QImage::Format_RGB32);
    // A new QImage starts with uninitialised pixels; without the fill the bytes could differ from
    // one call to the next.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Spells the expected address out by hand, so the checks don't depend on the code under test. The
// bytes "top" as image/png give "data:image/png;base64,dG9w".
QString dataURI(const QString &mime, const QByteArray &bytes)
{
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// Passes no cache, so each call reads and encodes afresh; the cache tests use that as their
// yardstick. The order of the last two arguments is swapped against buildPreviewDocument, which
// takes the selected file before the page path.
Result build(const PreviewTestProject &project, const std::optional<QString> &pagePath = std::nullopt,
             const std::optional<TarnProjectFile> &selected = std::nullopt)
{
    return buildPreviewDocument(project.root(), project.files, selected, project.contents, pagePath);
}

// The document as the page's text reads with the preview's marks of its
// elements taken out again.
QString unmarkedText(const Result &result)
{
    // The document is held in pieces; they are joined before decoding, so a character can't be cut
    // at the edge of a piece.
    QString html = QString::fromUtf8(result.html.joined());
    // The leading space belongs to the prefix, so that taking a mark out of <a
    // data-tamvel-source="1" href="x"> leaves <a href="x"> as the page wrote it.
    const QString prefix = QStringLiteral(" data-tamvel-source=\"");
    // The search goes on from the place of the removal, because the text behind the mark has moved
    // up to it. The length runs to the value's closing quote, and the + 1 takes that quote too.
    for (qsizetype at = html.indexOf(prefix); at >= 0; at = html.indexOf(prefix, at))
        html.remove(at, html.indexOf(u'"', at + prefix.size()) + 1 - at);
    return html;
}

// Collects the "Tamvel preview:" console lines of one test.
struct ConsoleCapture
{
    // Only messages of debug level are returned; a warning on the same channel would not show up
    // in these lines.
    QStringList lines() const { return log.messages(QtDebugMsg); }
    // Lets a test check a later step for silence after an earlier step was expected to log.
    void clear() { log.clear(); }
    ChannelLog log{logPreview()};
};

} // namespace

TEST(PreviewBuilder, ChoosesThePageByExactPathElseTheEntryPage)
{
    PreviewTestProject project;
    project.add(QStringLiteral("about.html"), "<h1>About</h1>");
    // Added second, so that being first in the list can't be what makes it the entry page.
    const TarnProjectFile index = project.add(QStringLiteral("index.html"), "<h1>Home</h1>");
    project.add(QStringLiteral("blog/post.html"), "<h1>Post</h1>");

    // A page at the top level has an empty folder, which is still a value; a document built
    // without a page has no folder at all, as the fallback test checks.
    struct Case { const char *name; std::optional<QString> pagePath; QString expected; QString folder; };
    const Case cases[] = {
        {"no page path", std::nullopt, QStringLiteral("index.html"), QString()},
        {"exact path", QStringLiteral("about.html"), QStringLiteral("about.html"), QString()},
        {"other case is ignored", QStringLiteral("About.html"), QStringLiteral("index.html"), QString()},
        {"nested page", QStringLiteral("blog/post.html"), QStringLiteral("blog/post.html"), QStringLiteral("blog")},
    };
    // A page path that matches no file exactly is no error: About.html finds nothing, the entry
    // page is shown and no warning is set.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = build(project, c.pagePath);
        EXPECT_EQ(result.entryPagePath, c.expected);
        EXPECT_EQ(result.baseDirectoryPath, c.folder);
        EXPECT_FALSE(result.warning);
    }
    EXPECT_EQ(build(project).entryFileID, index.id);
}

TEST(PreviewBuilder, EntryPageFallsBackToNestedIndexThenFirstPage)
{
    QList<PreviewFile> files;
    // The file's name is taken as the last part of its path, so pages/Index.HTML gets the name
    // Index.HTML. The text stays empty, as the choice rests on names and paths.
    const auto page = [](const QString &path) {
        return PreviewFile{{QUuid::createUuid(), path.section(u'/', -1), path, TarnProjectLanguage::html, {}}, {}};
    };
    // No index page lies at the top, so the nested one wins over a.html although it comes second,
    // and its letter case doesn't matter.
    files = {page(QStringLiteral("a.html")), page(QStringLiteral("pages/Index.HTML"))};
    EXPECT_EQ(findEntryPage(files)->file.path, QStringLiteral("pages/Index.HTML"));
    // Without an index page the first in the list is taken, not the first by alphabet: b.html
    // stands before a.html here.
    files = {page(QStringLiteral("b.html")), page(QStringLiteral("a.html"))};
    EXPECT_EQ(findEntryPage(files)->file.path, QStringLiteral("b.html"));
    // Two nested index pages are equal candidates, and the order of the list decides.
    files = {page(QStringLiteral("one/index.html")), page(QStringLiteral("two/index.html"))};
    EXPECT_EQ(findEntryPage(files)->file.path, QStringLiteral("one/index.html"));
    // An empty list gives no page instead of a failure; the builder then has to fall back to a
    // document of its own.
    EXPECT_FALSE(findEntryPage({}));
}

TEST(PreviewBuilder, InlinesStylesheetsScriptsImagesAndFonts)
{
    PreviewTestProject project;
    const QByteArray png = pngBytes();
    // No real font is needed, because the type font/woff2 follows from the file's extension and
    // the bytes are only carried along.
    const QByteArray font("wOF2-font-bytes");
    project.add(QStringLiteral("index.html"),
                "<!doctype html><html><head><link rel=\"stylesheet\" href=\"styles.css\"></head>"
                "<body><p>Caf\xc3\xa9 \xe2\x98\x95</p><img src=\"img/logo.png\"><div style=\"background:url('img/logo.png')\"></div></body></html>");
    project.add(QStringLiteral("plain.html"), "<!doctype html><html><head><title>Plain</title></head><body><p>x</p></body></html>");
    project.add(QStringLiteral("styles.css"), "h1 { color: red; }");
    // The two addresses resolve from different places: ../fonts/a.woff2 starts at the stylesheet's
    // own folder css, and /img/logo.png at the project's root. Resolving both from the page's
    // folder would lose the font.
    project.add(QStringLiteral("css/theme.css"),
                "@font-face { src: url(../fonts/a.woff2); } .x { background: url(/img/logo.png); }");
    const TarnProjectFile app = project.add(QStringLiteral("app.js"), "console.log('saved');");
    project.add(QStringLiteral("img/logo.png"), png);
    project.add(QStringLiteral("fonts/a.woff2"), font);
    // The live text differs from the one on disk, so the check on the script below shows which of
    // the two was used.
    project.contents.insert(app.id, QStringLiteral("console.log('live');"));

    // A page that links its stylesheet gets only what it loads: the link's
    // target is the file on disk, and nothing else is added.
    const Result linked = build(project);
    QString html = unmarkedText(linked);
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"") + dataURI(QStringLiteral("text/css"), "h1 { color: red; }")));
    EXPECT_FALSE(html.contains(QStringLiteral("data-tamvel-path=")));
    EXPECT_TRUE(linked.addedFiles.isEmpty());
    // Image sources and style url() references become data: URIs.
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"") + dataURI(QStringLiteral("image/png"), png) + u'"'));
    // The single quotes around the address stay as the page wrote them; the stylesheet's
    // addresses, checked further down, have no quotes and get none.
    EXPECT_TRUE(html.contains(QStringLiteral("url('") + dataURI(QStringLiteral("image/png"), png) + QStringLiteral("')")));
    // Everything the page names was found under its own path, so no element may carry a badge's
    // id.
    EXPECT_FALSE(html.contains(QStringLiteral("tamvel-ref-")));
    // The source spells these characters as UTF-8 bytes, so this fails if the page is decoded in
    // another encoding on its way through.
    EXPECT_TRUE(html.contains(QStringLiteral("<p>Café ☕</p>")));

    // A page that links nothing gets the project's stylesheets before its
    // </head>, their url() targets embedded, and its scripts' live texts before </body>.
    const Result plain = build(project, QStringLiteral("plain.html"));
    html = unmarkedText(plain);
    // The names come in the order the files were added to the project: styles.css stands before
    // css/theme.css, which an alphabetical order would turn round.
    EXPECT_EQ(plain.addedFiles, (QStringList{QStringLiteral("styles.css"), QStringLiteral("css/theme.css"),
                                             QStringLiteral("app.js")}));
    const qsizetype style = html.indexOf(QStringLiteral("<style data-tamvel-path=\"css/theme.css\">\n"));
    // A missing block gives -1, which would pass the "before </head>" check that follows, so its
    // presence is settled first.
    ASSERT_GE(style, 0);
    EXPECT_LT(style, html.indexOf(QStringLiteral("</head>")));
    EXPECT_TRUE(html.contains(QStringLiteral("url(") + dataURI(QStringLiteral("font/woff2"), font) + u')'));
    EXPECT_TRUE(html.contains(QStringLiteral("url(") + dataURI(QStringLiteral("image/png"), png) + u')'));
    const qsizetype script = html.indexOf(QStringLiteral("<script data-tamvel-path=\"app.js\">\nconsole.log('live');\n</script>"));
    // As with the stylesheet, -1 would count as lying before </body>, so the test stops here if
    // the script is absent.
    ASSERT_GE(script, 0);
    EXPECT_GT(script, html.indexOf(QStringLiteral("<p>x</p>")));
    EXPECT_LT(script, html.lastIndexOf(QStringLiteral("</body>")));
}

// A page that links its stylesheet, among many the project holds, is
// shown with what it loads and nothing more.
TEST(PreviewBuilder, APageThatLinksItsStylesheetAmongManyHoldsOnlyWhatItLoads)
{
    PreviewTestProject project;
    const QByteArray page = "<!doctype html><html><head><link rel=\"stylesheet\" href=\"css/styles.css\"></head>"
                            "<body><h1>Shop</h1></body></html>";
    project.add(QStringLiteral("index.html"), page);
    const QByteArray styles = "h1 { color: teal; }";
    project.add(QStringLiteral("css/styles.css"), styles);
    // With 2000 stylesheets and 200 scripts that the page doesn't name, a rule that adds files by
    // their number or by a guess at relevance has plenty to pick wrongly from.
    for (int n = 0; n < 2000; ++n)
        project.add(QStringLiteral("themes/t%1/theme.css").arg(n), QByteArray(".t") + QByteArray::number(n) + " { margin: 0; }");
    for (int n = 0; n < 200; ++n)
        project.add(QStringLiteral("js/part%1.js").arg(n), QByteArray("part") + QByteArray::number(n) + "();");

    const Result result = build(project);
    const QString html = unmarkedText(result);
    EXPECT_TRUE(result.addedFiles.isEmpty());
    // The whole document is compared, not a fragment of it: apart from the link's address, which
    // becomes the file's data: URI, each character must be the page's own.
    EXPECT_EQ(html, QString::fromUtf8(page).replace(QStringLiteral("css/styles.css"),
                                                   dataURI(QStringLiteral("text/css"), styles)));
}

TEST(PreviewBuilder, UnreferencedFilesOnlyForPagesWithoutTheirOwnAndNeverBuildTooling)
{
    PreviewTestProject project;
    project.add(QStringLiteral("index.html"), "<html><head></head><body><script src=\"js/site.js\"></script></body></html>");
    // A script from another host isn't one of the project's files, so this page still counts as
    // one that loads nothing of its own.
    project.add(QStringLiteral("charts.html"),
                "<html><body><script src=\"https://cdn.example.test/lib.js\"></script></body></html>");
    project.add(QStringLiteral("plain.html"), "<html><head></head><body><p>x</p></body></html>");
    // There is no src here; the import inside the inline module is what shows that the page loads
    // its own scripts.
    project.add(QStringLiteral("module.html"),
                "<html><body><script type=\"module\">import { site } from './js/site.mjs'; site();</script></body></html>");
    project.add(QStringLiteral("js/site.js"), "site();");
    project.add(QStringLiteral("js/site.mjs"), "export function site() {}");
    project.add(QStringLiteral("server.cjs"), "module.exports = {};");
    project.add(QStringLiteral("assets/demo/chart-area-demo.js"), "chart();");
    project.add(QStringLiteral("extra.css"), "p { color: red; }");
    // The import and export statements make this a module. Placed in a plain script element it
    // would be a syntax error, so it must not be added.
    project.add(QStringLiteral("js/widget.js"), "import { site } from './site.mjs';\nexport const widget = site;");
    // An import() call is allowed in a classic script, unlike an import statement, so this file
    // can be added.
    project.add(QStringLiteral("js/lazy.js"), "import('./site.mjs').then((m) => m.site());");
    for (const char *tool : {"webpack.config.js", "webpack.common.js", "gulpfile.js", "Gruntfile.js",
                             "tailwind.config.js", "node_modules/lib/index.js", "node_modules/lib/style.css"})
        project.add(QString::fromLatin1(tool), "tool();");

    struct Case { const char *name; QString page; QStringList inlined; QStringList notInlined; };
    // Joined to the expected absences of each row below, so the build files are checked against
    // each of the four pages.
    const QStringList tools{QStringLiteral("webpack.config.js"), QStringLiteral("webpack.common.js"),
                            QStringLiteral("gulpfile.js"), QStringLiteral("Gruntfile.js"),
                            QStringLiteral("tailwind.config.js"), QStringLiteral("node_modules/lib/index.js"),
                            QStringLiteral("node_modules/lib/style.css")};
    // The first row also keeps extra.css away, although the page links no stylesheet: one local
    // script is enough to hold back added styles as well as scripts. The second and third rows get
    // the classic scripts, among them one in a demo folder.
    const Case cases[] = {
        {"page with a local script gets nothing", QStringLiteral("index.html"), {},
         QStringList{QStringLiteral("extra.css"), QStringLiteral("assets/demo/chart-area-demo.js")} + tools},
        {"remote scripts are not the page's own", QStringLiteral("charts.html"),
         {QStringLiteral("extra.css"), QStringLiteral("js/site.js"), QStringLiteral("assets/demo/chart-area-demo.js")},
         tools},
        {"page without scripts gets the project's classic ones", QStringLiteral("plain.html"),
         {QStringLiteral("extra.css"), QStringLiteral("js/site.js"), QStringLiteral("assets/demo/chart-area-demo.js"),
          QStringLiteral("js/lazy.js")},
         QStringList{QStringLiteral("js/site.mjs"), QStringLiteral("server.cjs"), QStringLiteral("js/widget.js")} + tools},
        {"a page's module imports its scripts", QStringLiteral("module.html"), {},
         QStringList{QStringLiteral("extra.css"), QStringLiteral("js/site.js"), QStringLiteral("js/site.mjs")} + tools},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An added file is recognised by the attribute that names its path, so a file's text
        // showing up by another route would not be mistaken for an addition.
        const QString html = unmarkedText(build(project, c.page));
        for (const QString &path : c.inlined)
            EXPECT_TRUE(html.contains(QStringLiteral("data-tamvel-path=\"") + path + u'"')) << path.toStdString();
        for (const QString &path : c.notInlined)
            EXPECT_FALSE(html.contains(QStringLiteral("data-tamvel-path=\"") + path + u'"')) << path.toStdString();
    }
}

// A package as shipped names what its pages load; the sources its build
// reads lie beside them and never reach the page, and nor does any other
// file. A page that loads nothing gets what it can use, and the result names it.
TEST(PreviewBuilder, APageThatNamesItsFilesGetsNothingAdded)
{
    // A row lists a project's files with their texts; the page is named separately, because in
    // some rows it lies in a folder below the top.
    struct File { const char *path; QByteArray text; };
    struct Case { const char *name; QList<File> files; QString page; QStringList added; };
    // Begins with an import statement, so it could not run as a classic script even if the page
    // took additions.
    const QByteArray module = "import Deck from './reveal.js';\nexport default Deck;\n";
    // The stylesheets and scripts that the pages link are not among the rows' files: index.html
    // names dist/reveal.css, but the project holds no such file. A link therefore counts even when
    // its target is absent. In the row that loads nothing, styles.scss, vendor/lib.css and app.js
    // are added, while src/main.js is left out for its import statement.
    const Case cases[] = {
        {"reveal.js as shipped",
         {{"index.html", R"(<html><head><link rel="stylesheet" href="dist/reveal.css">
<link rel="stylesheet" href="dist/theme/black.css"></head><body><div class="reveal"><div class="slides">
<section>Slide 1</section></div></div><script src="dist/reveal.js"></script>
<script src="plugin/notes/notes.js"></script><script>Reveal.initialize();</script></body></html>)"},
          {"css/reveal.scss", "@use 'sass:math';\n.reveal { .slides { display: none; } }"},
          {"css/theme/source/black.scss", "$background: #191919;\n@import '../template/theme';"},
          {"js/index.js", module}, {"js/controllers/slides.js", "export default class Slides {}"},
          {"plugin/notes/plugin.js", "import speakerViewHTML from './speaker-view.html';\nexport default () => {};"},
          {"gulpfile.js", "const gulp = require('gulp');"}},
         QStringLiteral("index.html"), {}},
        {"sb-admin-2 as shipped",
         {{"index.html", R"(<html><head><link href="vendor/fontawesome-free/css/all.min.css" rel="stylesheet">
<link href="https://fonts.example.test/css?family=Nunito" rel="stylesheet">
<link href="css/sb-admin-2.min.css" rel="stylesheet"></head><body id="page-top">
<script src="vendor/jquery/jquery.min.js"></script><script src="js/sb-admin-2.min.js"></script></body></html>)"},
          {"vendor/fontawesome-free/less/_path.less",
           "@font-face { font-family: 'Font Awesome 5 Free'; src: url('@{fa-font-path}/fa-solid-900.ttf'); }"},
          {"vendor/fontawesome-free/css/fontawesome.css", ".fa { display: inline-block; }"},
          {"vendor/bootstrap/scss/_buttons.scss", ".btn { @include button-size(1rem); }"},
          {"scss/sb-admin-2.scss", "@import 'variables';"}, {"css/sb-admin-2.css", "body { margin: 0; }"},
          {"js/sb-admin-2.js", "(function($) {})(jQuery);"}, {"js/demo/chart-area-demo.js", "new Chart();"}},
         QStringLiteral("index.html"), {}},
        {"a page in a folder of its own",
         {{"production/index.html", R"(<html><head><link href="../vendors/bootstrap/dist/css/bootstrap.min.css" rel="stylesheet">
<link href="../build/css/custom.min.css" rel="stylesheet"></head><body></body></html>)"},
          {"vendors/nprogress/nprogress.css", "#nprogress {}"}, {"src/scss/custom.scss", "$x: 1;"},
          {"production/css/maps/map.css", ".map {}"}},
         QStringLiteral("production/index.html"), {}},
        {"a hand-made page that links its stylesheet",
         {{"index.html", R"(<html><head><link rel="stylesheet" href="style.min.css"></head><body></body></html>)"},
          {"style.css", "p {}"}, {"scss/style.scss", "$c: red;"}, {"extra.css", ".x {}"},
          {"site.js", "site();"}, {"widget.js", "export const widget = 1;"}},
         QStringLiteral("index.html"), {}},
        {"a hand-made page that loads nothing gets everything it can use",
         {{"index.html", "<html><head></head><body><p>x</p></body></html>"},
          {"styles.scss", "p { color: red; }"}, {"vendor/lib.css", ".lib {}"}, {"app.js", "app();"},
          {"src/main.js", "import './app.js';"}},
         QStringLiteral("index.html"),
         {QStringLiteral("styles.scss"), QStringLiteral("vendor/lib.css"), QStringLiteral("app.js")}},
        {"a page inside a source folder that links its stylesheet",
         {{"src/index.html", R"(<html><head><link rel="stylesheet" href="app.css"></head><body></body></html>)"},
          {"src/extra.css", ".x {}"}, {"src/vendor/lib.css", ".lib {}"}},
         QStringLiteral("src/index.html"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a project of its own, so files of one package can't turn up as additions
        // in the next.
        PreviewTestProject project;
        for (const File &file : c.files)
            project.add(QString::fromLatin1(file.path), file.text);
        const Result result = build(project, c.page);
        const QString html = unmarkedText(result);
        EXPECT_EQ(result.addedFiles, c.added);
        // Together with the loop below this checks both directions: each named file is in the
        // page, and the equal count leaves no room for an addition the result doesn't name.
        EXPECT_EQ(html.count(QStringLiteral("data-tamvel-path=")), c.added.size()) << html.toStdString();
        for (const QString &path : c.added)
            EXPECT_TRUE(html.contains(QStringLiteral("data-tamvel-path=\"") + path + u'"')) << path.toStdString();
        // The placeholder stands in a Less source; finding it in the page would mean that the
        // source had been carried over unbuilt.
        EXPECT_FALSE(html.contains(QStringLiteral("@{fa-font-path}")));
    }
}

TEST(PreviewBuilder, SaysWhatWasAddedToAPage)
{
    // The added paths are given in full, while the page is expected by its file name alone.
    struct Case { QStringList added; QString sentence; };
    // Five files give three names and a count, 5 - 3 = 2 more files. One file is spoken of as "it"
    // and several as "them", in both halves of the sentence.
    const Case cases[] = {
        {{QStringLiteral("theme.css")},
         QStringLiteral("The preview adds theme.css to index.html, which doesn't load it: a browser shows the page "
                        "without it until it links it.")},
        {{QStringLiteral("theme.css"), QStringLiteral("js/app.js")},
         QStringLiteral("The preview adds theme.css and js/app.js to index.html, which doesn't load them: a browser "
                        "shows the page without them until it links them.")},
        {{QStringLiteral("a.css"), QStringLiteral("b.css"), QStringLiteral("c.js"), QStringLiteral("d.js"),
          QStringLiteral("e.js")},
         QStringLiteral("The preview adds a.css, b.css, c.js and 2 more files to index.html, which doesn't load them: "
                        "a browser shows the page without them until it links them.")},
    };
    // The page is passed as blog/index.html and the sentence says index.html, so the folder is
    // dropped.
    for (const Case &c : cases)
        EXPECT_EQ(addedFilesSentence(QStringLiteral("blog/index.html"), c.added), c.sentence);
    // U+202E turns the direction of the text after it, which would make the name read as something
    // else in the sentence. It is written out as [U+202E] instead. The escape takes exactly four
    // hex digits, so the g after it is already part of the name.
    EXPECT_EQ(addedFilesSentence(QStringLiteral("index.html"), {QStringLiteral("a\u202Egpj.css")}),
              QStringLiteral("The preview adds a[U+202E]gpj.css to index.html, which doesn't load it: a browser shows "
                             "the page without it until it links it."));
}

// A page whose bytes aren't UTF-8 has no text in the project; the preview
// reads it from the disk as a browser would.
TEST(PreviewBuilder, APageThatIsNotUTF8ReadsAsABrowserReadsIt)
{
    struct Case { const char *name; QByteArray bytes; QString shows; };
    // The byte 0x80 is € and 0x85 is … in windows-1252, while in strict Latin-1 both are control
    // characters. Browsers read the label iso-8859-1 as windows-1252 too, so the second row
    // expects the ellipsis despite its declared charset.
    const Case cases[] = {
        {"no charset", "<html><body><h1>Caf\xe9 \x80</h1></body></html>", QStringLiteral("<h1>Café €</h1>")},
        {"a declared Latin-1", "<meta charset=\"iso-8859-1\"><p>na\xefve \x85</p>", QStringLiteral("<p>naïve …</p>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreviewTestProject project;
        TarnProjectFile page = project.add(QStringLiteral("index.html"), c.bytes);
        // The page is the only file, hence index 0. Its text is emptied here and in the contents,
        // so only the bytes on disk can supply the expected words.
        project.files[0].sampleCode.clear();
        project.contents.insert(page.id, QString());
        // Names the pages, by path, whose text is to be read from the disk; without an entry here
        // the empty text counts as the page.
        const QSet<QString> notUtf8{page.path};
        // The absent cache and the editor's marks are spelled out only because the set of paths
        // comes after them in the argument list.
        const Result shown = buildPreviewDocument(project.root(), project.files, std::nullopt, project.contents,
                                                  std::nullopt, nullptr, PreviewMarks::editor, notUtf8);
        EXPECT_TRUE(unmarkedText(shown).contains(c.shows)) << unmarkedText(shown).toStdString();
        // Without the mark the project's own (empty) text is what shows.
        EXPECT_FALSE(unmarkedText(build(project)).contains(c.shows));
    }
}

// A module script keeps an address, as a web server of the folder resolves
// it, so that its imports resolve too; classic scripts are still carried.
TEST(PreviewBuilder, ModuleScriptsAreLoadedFromTheirAddress)
{
    PreviewTestProject project;
    // The page lies in blog, so ../js/app.js leads to js/app.js and lib/missing.js to
    // blog/lib/missing.js. The second script's type has odd case and spaces and still has to count
    // as a module.
    project.add(QStringLiteral("blog/post.html"), R"(<html><body>
<script type="module" src="../js/app.js"></script>
<script TYPE=' Module ' src="lib/missing.js?v=1"></script>
<script type="module" src="https://cdn.example.test/x.js"></script>
<script src="../js/classic.js"></script>
</body></html>)");
    project.add(QStringLiteral("js/app.js"), "import './util.js';");
    project.add(QStringLiteral("js/classic.js"), "classic();");
    // The marks are left in here; the checks start at an attribute further into the tag, where a
    // mark doesn't interrupt them.
    const QString html = QString::fromUtf8(build(project, QStringLiteral("blog/post.html")).html.joined());
    EXPECT_TRUE(html.contains(QStringLiteral("type=\"module\" src=\"tamvel-preview://project/js/app.js\">"))) << html.toStdString();
    // The query ?v=1 stays on the address, and the type attribute keeps its own spelling.
    EXPECT_TRUE(html.contains(QStringLiteral("TYPE=' Module ' src=\"tamvel-preview://project/blog/lib/missing.js?v=1\">")))
        << "a missing module is the scheme's to report, not an image badge";
    EXPECT_TRUE(html.contains(QStringLiteral("type=\"module\" src=\"https://cdn.example.test/x.js\"")));
    // Exactly one script is carried as data, the classic one; a module carried this way would have
    // no folder from which ./util.js could resolve.
    EXPECT_EQ(html.count(QStringLiteral(" src=\"data:application/javascript;base64,")), 1);
    EXPECT_FALSE(html.contains(QStringLiteral("data-tamvel-mid")));
}

TEST(PreviewBuilder, ReplaceRangesEditsInPlaceOrInACopyAlike)
{
    using Edits = QList<std::pair<std::pair<qsizetype, qsizetype>, QString>>;
    // An edit is a position, a length and the new text; a length of 0 inserts without taking
    // anything out. Positions refer to the original text, not to the text as changed by earlier
    // edits.
    struct Row
    {
        const char *name;
        Edits edits;
        const char *expected;
    };
    // The first row on "abcdef": position 4 gets "-" before the e, and the two characters from 1,
    // "bc", become "XYZ", giving aXYZd-ef though the edits come in reverse. In the nested row, the
    // edit at 2 lies inside the range from 1 to 4 and is left out, giving aXef.
    const Row rows[] = {
        {"growing, out of order", {{{4, 0}, "-"}, {{1, 2}, "XYZ"}}, "aXYZd-ef"},
        {"same length at both ends", {{{0, 1}, "A"}, {{5, 1}, "F"}}, "AbcdeF"},
        {"shrinking", {{{0, 3}, "Q"}}, "Qdef"},
        {"growing and shrinking", {{{0, 1}, "12"}, {{3, 3}, ""}}, "12bc"},
        {"one inside another is dropped", {{{1, 3}, "X"}, {{2, 1}, "Y"}}, "aXef"},
        {"two insertions at one place keep their order", {{{2, 0}, "<"}, {{2, 0}, ">"}}, "ab<>cdef"},
    };
    for (const Row &row : rows) {
        // Passed by copy while this variable still holds it, so the function has to work on a copy
        // of its own; the check after it shows that the holder's text stayed as it was.
        const QString shared = QStringLiteral("abcdef");
        EXPECT_EQ(replaceRanges(shared, row.edits), QString::fromLatin1(row.expected)) << row.name;
        // A text still held elsewhere is never edited under its holder.
        EXPECT_EQ(shared, QStringLiteral("abcdef")) << row.name;
        // Put together at run time and then moved, so the function receives a text that nobody
        // else holds. The result must be the same as for the shared one.
        QString owned = QStringLiteral("abc") + QStringLiteral("def");
        EXPECT_EQ(replaceRanges(std::move(owned), row.edits), QString::fromLatin1(row.expected)) << row.name;
    }
}

// What the preview adds goes where the parser ends the page's head and
// body, never where a script's string or a comment writes those tags.
TEST(PreviewBuilder, AddedFilesGoWhereTheParserEndsTheHeadAndTheBody)
{
    // These are the complete blocks expected for the two added files, tags and line breaks
    // included. They take the places of %1 and %2 in the rows below.
    const QString style = QStringLiteral("<style data-tamvel-path=\"a.css\">\np {}\n</style>");
    const QString script = QStringLiteral("<script data-tamvel-path=\"a.js\">\na();\n</script>");
    // A script that prints holds a whole page in a string. A plain text search for </head> or
    // </body> would stop inside it and cut the script apart.
    const QString printing = QStringLiteral("<script>w.document.write('<html><head></head><body>' + x + '</body></html>');</script>");
    struct Row { const char *name; QString page; QString shown; };
    // Without a head the styles go before the body tag. Without end tags the head ends where <p>
    // begins, since a paragraph can't stand in it, and the body ends with the text. A script
    // placed before </body> is expected with two spaces in front; one at the end of the text has
    // none.
    const Row rows[] = {
        {"a written head and body", QStringLiteral("<html><head><title>t</title></head><body><p>x</p></body></html>"),
         QStringLiteral("<html><head><title>t</title>\n%1\n</head><body><p>x</p>  %2\n</body></html>")},
        {"a body tag with attributes and no head",
         QStringLiteral("<html><body class=\"x\">hi</body></html>"),
         QStringLiteral("<html>\n%1\n<body class=\"x\">hi  %2\n</body></html>")},
        {"a print window's tags in a script of the head",
         QStringLiteral("<html><head>") + printing + QStringLiteral("</head><body><p>x</p></body></html>"),
         QStringLiteral("<html><head>") + printing + QStringLiteral("\n%1\n</head><body><p>x</p>  %2\n</body></html>")},
        {"a print window's tags in a script of the body",
         QStringLiteral("<html><head></head><body><p>x</p>") + printing + QStringLiteral("</body></html>"),
         QStringLiteral("<html><head>\n%1\n</head><body><p>x</p>") + printing + QStringLiteral("  %2\n</body></html>")},
        {"the tags in comments and in a textarea",
         QStringLiteral("<html><!-- </head> --><head></head><body><textarea></body></textarea><!-- </body> --></body></html>"),
         QStringLiteral("<html><!-- </head> --><head>\n%1\n</head><body><textarea></body></textarea><!-- </body> -->  %2\n</body></html>")},
        {"no end tags", QStringLiteral("<html><title>t</title><p>x"),
         QStringLiteral("<html><title>t</title>\n%1\n<p>x\n%2\n")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PreviewTestProject project;
        project.add(QStringLiteral("index.html"), row.page.toUtf8());
        project.add(QStringLiteral("a.css"), "p {}");
        project.add(QStringLiteral("a.js"), "a();");
        // The two-argument form of arg fills both places in one pass, so a percent sign in the
        // first block could not be taken for a place of its own. Comparing whole documents also
        // fixes the spaces and line breaks around the additions.
        EXPECT_EQ(unmarkedText(build(project)), row.shown.arg(style, script));
    }
    // A frameset has no body: its scripts are not added.
    PreviewTestProject frames;
    // The script is the project's only other file, so an empty list of additions means that it was
    // held back.
    frames.add(QStringLiteral("index.html"), "<html><head></head><frameset><frame src=\"a.html\"></frameset></html>");
    frames.add(QStringLiteral("a.js"), "a();");
    const Result framed = build(frames);
    EXPECT_TRUE(framed.addedFiles.isEmpty());
    EXPECT_FALSE(unmarkedText(framed).contains(QStringLiteral("a();")));
}

TEST(PreviewBuilder, ResolvesReferencesFromPageFolderProjectAndAssets)
{
    PreviewTestProject project;
    // Each file's content names the place it lies in, so the data: URI tells which of them was
    // found.
    project.add(QStringLiteral("blog/logo.png"), "blog");
    project.add(QStringLiteral("logo.png"), "top");
    project.add(QStringLiteral("assets/icon.png"), "asset");
    const ProjectFolder folder = ProjectFolder::make(project.root(), enumeratePreviewFiles(project.root()));
    const QString blog = pageDirectoryPath(folder.root, QStringLiteral("blog"));
    ConsoleCapture console;

    // The page's folder comes before the root: blog/logo.png is taken although logo.png exists
    // too.
    EXPECT_EQ(resolveReferenceDataURI(QStringLiteral("logo.png"), folder, blog), dataURI(QStringLiteral("image/png"), "blog"));
    // A leading slash skips the page's folder and starts at the root, and the query ?v=3 is not
    // part of the file's name.
    EXPECT_EQ(resolveReferenceDataURI(QStringLiteral("/logo.png?v=3"), folder, blog), dataURI(QStringLiteral("image/png"), "top"));
    // Neither blog nor the root holds icon.png, so the assets folder is tried.
    EXPECT_EQ(resolveReferenceDataURI(QStringLiteral("icon.png"), folder, blog), dataURI(QStringLiteral("image/png"), "asset"));
    // The order of the candidates is the order of preference, the page's folder first. A reference
    // that already begins with assets/ gets just these two, with no assets/assets/x.png as a
    // third.
    EXPECT_EQ(candidateFilePaths(QStringLiteral("assets/x.png"), folder.root, blog),
              (QStringList{blog + QStringLiteral("/assets/x.png"), folder.root + QStringLiteral("/assets/x.png")}));
    // Unlike the query above, the fragment doesn't come off here: nothing is found, and the
    // failure logs a single line with the paths that were tried.
    EXPECT_FALSE(resolveReferenceDataURI(QStringLiteral("logo.png#top"), folder, blog));
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("Tamvel preview: could not resolve \"logo.png#top\" — tried: [\"")));
    // Emptied so that the check after the loop speaks only for the references in it.
    console.clear();
    // These can't name a file of the project, so they are passed over without a line in the log.
    // The schemes are matched without regard to case, as DATA: and HTTPS: show.
    for (const char *skipped : {"#top", "DATA:x", "blob:x", "mailto:a@b", "tel:1", "HTTPS://x/y.png"})
        EXPECT_FALSE(resolveReferenceDataURI(QString::fromLatin1(skipped), folder, blog)) << skipped;
    EXPECT_TRUE(console.lines().isEmpty());
}

TEST(PreviewBuilder, NeverReadsOutsideTheProjectFolder)
{
    PreviewTestProject project;
    // Lies outside the project's root. Its content is a word whose base64 can be searched for,
    // whichever way it might reach the page.
    QFile secret(project.outside(QStringLiteral("secret.png")));
    secret.open(QIODevice::WriteOnly);
    secret.write("secret");
    secret.close();
    // A sibling folder whose name continues another one's. A bare comparison of path beginnings
    // would take /x/site-old/old.png for a file within /x/site.
    QDir().mkpath(project.outside(QStringLiteral("site-old")));
    QFile sibling(project.outside(QStringLiteral("site-old/old.png")));
    sibling.open(QIODevice::WriteOnly);
    sibling.write("old");
    sibling.close();
    // The link's own path lies inside the project and only its target lies outside, so checking
    // the path as written would not be enough.
    QFile::link(project.outside(QStringLiteral("secret.png")), project.root() + QStringLiteral("/linked.png"));
    // Four ways out are tried in one page: climbing with .., following a link, reaching a sibling
    // folder, and climbing from a stylesheet's url().
    project.add(QStringLiteral("index.html"),
                "<img src=\"../secret.png\"><img src=\"linked.png\"><img src=\"../site-old/old.png\">"
                "<style>.a{background:url(../secret.png)}</style>");
    ConsoleCapture console;

    const QString html = unmarkedText(build(project));
    // A file that was read would be carried as base64, so that is the form to look for; the plain
    // word also occurs in the addresses themselves.
    const QString secretData = QString::fromLatin1(QByteArray("secret").toBase64());
    EXPECT_FALSE(html.contains(secretData));
    EXPECT_FALSE(html.contains(QString::fromLatin1(QByteArray("old").toBase64())));
    // The link is missing from the listing as well, so steps that work from the listing never come
    // across it.
    EXPECT_FALSE(enumeratePreviewFiles(project.root()).contains(QStringLiteral("linked.png")));
    // Page paths are held to the same border as images: a path that leads out of the root gives no
    // result.
    EXPECT_FALSE(resolveProjectRelativePath(QStringLiteral("../site-old/page.html"), ProjectFolder::make(project.root()).root,
                                            ProjectFolder::make(project.root()).root));
}

TEST(PreviewBuilder, LargeFilesAreServedByTheSchemeNotInlined)
{
    PreviewTestProject project;
    project.add(QStringLiteral("index.html"), "<video src=\"media/big.mp4\"></video>");
    // One byte over the limit is the smallest size that must no longer be carried in the document.
    project.add(QStringLiteral("media/big.mp4"), QByteArray(inlineSizeLimit + 1, 'x'));
    const QString html = unmarkedText(build(project));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"") + PreviewScheme::urlForRelativePath(QStringLiteral("media/big.mp4")).toString() + u'"'));
    // The address alone would not show that the bytes were left out; a short document does.
    EXPECT_LT(html.size(), 10000);
}

TEST(PreviewBuilder, EnumerationSkipsToolFoldersHiddenEntriesAndNonFiles)
{
    PreviewTestProject project;
    // The entry "build" is a plain file bearing the name of an output folder and is skipped, while
    // build.js, which only begins with that name, is kept. Hidden entries are skipped both as a
    // file, .env, and as a folder, .cache.
    for (const char *path : {"node_modules/lib/x.js", "dist/index.html", "src/app.js", "build", "build.js", ".env",
                             ".cache/a.txt", "css/site.css", "Pods/x"})
        project.write(QString::fromLatin1(path), "x");
    const EnumeratedFiles files = enumeratePreviewFiles(project.root());
    QStringList keys = files.keys();
    // The order of the keys is not what is tested, so they are sorted before the comparison.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("build.js"), QStringLiteral("css/site.css"), QStringLiteral("src/app.js")}));
    // The listing carries sizes, so later steps need not ask the disk for them; the file holds the
    // single byte x.
    EXPECT_EQ(files.value(QStringLiteral("css/site.css")).size, 1);
    // An empty root, as an untitled project has, lists nothing instead of falling back to the
    // working directory.
    EXPECT_TRUE(enumeratePreviewFiles(QString()).isEmpty());
}

TEST(PreviewBuilder, DataURIsUseTheExtensionTableAndRejectEmptyFiles)
{
    PreviewTestProject project;
    // The extension is matched without regard to case: LOGO.PNG is still image/png. An extension
    // the table doesn't hold, such as txt here, gets the general type application/octet-stream.
    project.write(QStringLiteral("LOGO.PNG"), "p");
    project.write(QStringLiteral("photo.jpeg"), "j");
    project.write(QStringLiteral("notes.txt"), "t");
    project.write(QStringLiteral("empty.png"), "");
    EXPECT_TRUE(dataURIForFile(project.root() + QStringLiteral("/LOGO.PNG"))->startsWith(QStringLiteral("data:image/png;base64,")));
    EXPECT_TRUE(dataURIForFile(project.root() + QStringLiteral("/photo.jpeg"))->startsWith(QStringLiteral("data:image/jpeg;")));
    EXPECT_TRUE(dataURIForFile(project.root() + QStringLiteral("/notes.txt"))->startsWith(QStringLiteral("data:application/octet-stream;")));
    ConsoleCapture console;
    // An empty file is treated as a failed read: it gives no address, since an image without bytes
    // could not be shown.
    EXPECT_FALSE(dataURIForFile(project.root() + QStringLiteral("/empty.png")));
    ASSERT_FALSE(console.lines().isEmpty());
    // The log keeps an empty file apart from a missing one: here the file's state was read and
    // gave size 0, while for the missing file further down that step itself fails.
    EXPECT_TRUE(console.lines().filter(QStringLiteral("stat() succeeded")).first().contains(QStringLiteral("size: 0")));
    EXPECT_TRUE(console.lines().last().startsWith(QStringLiteral("Tamvel preview: all read strategies returned empty/failed for ")));
    console.clear();
    EXPECT_FALSE(dataURIForFile(project.root() + QStringLiteral("/missing.png")));
    // errno 2 is ENOENT, no such file or directory.
    EXPECT_TRUE(console.lines().filter(QStringLiteral("stat() failed")).first().contains(QStringLiteral("errno: 2")));
}

TEST(PreviewBuilder, FallbackDocumentsWithoutAPage)
{
    // None of these files is a page, so the selected file decides what is shown.
    PreviewTestProject project;
    const TarnProjectFile css = project.add(QStringLiteral("style.css"), "body { color: red; }");
    const TarnProjectFile js = project.add(QStringLiteral("js/app.js"), "alert(1)");
    const TarnProjectFile component = project.add(QStringLiteral("Hero.jsx"), "export default function Hero() {}");
    const TarnProjectFile notes = project.add(QStringLiteral("notes.md"), "# hi");

    // The stylesheet is set into a sample document, and the result points to it as the entry file.
    // There is no page path, because the document comes from no page of the project.
    Result r = build(project, std::nullopt, css);
    EXPECT_EQ(r.warning, QStringLiteral("Rendering selected CSS in a temporary preview document."));
    EXPECT_TRUE(unmarkedText(r).contains(QStringLiteral("<main class=\"tamvel-css-preview\">")));
    EXPECT_TRUE(unmarkedText(r).contains(QStringLiteral("  body { color: red; }")));
    EXPECT_EQ(r.entryFileID, css.id);
    EXPECT_FALSE(r.entryPagePath);

    r = build(project, std::nullopt, js);
    EXPECT_EQ(r.warning, QStringLiteral("Rendering selected JavaScript in a temporary preview document."));
    // The base folder is that of the selected script, although no page lies there.
    EXPECT_EQ(r.baseDirectoryPath, QStringLiteral("js"));

    r = build(project, std::nullopt, component);
    // A component is shown by its own wrapper and needs no excuse, so unlike the other selections
    // it sets no warning.
    EXPECT_FALSE(r.warning);
    // The name Hero comes from the default export. The typeof test gives null when no such name
    // was defined, where reading the name directly would throw.
    EXPECT_TRUE(unmarkedText(r).contains(QStringLiteral("const __tamvelTarget = typeof Hero !== 'undefined' ? Hero : null;")));

    r = build(project, std::nullopt, notes);
    EXPECT_EQ(r.warning, QStringLiteral("Selected file type is not directly previewable."));
    EXPECT_TRUE(unmarkedText(r).contains(QStringLiteral("This file type cannot render directly")));

    // With neither a page nor a selection there is nothing to take a folder or a file id from, so
    // both are absent and not merely empty.
    r = build(project);
    EXPECT_EQ(r.warning, QStringLiteral("No file selected."));
    EXPECT_TRUE(unmarkedText(r).contains(QStringLiteral("Preview is waiting for renderable code")));
    EXPECT_FALSE(r.baseDirectoryPath);
    EXPECT_FALSE(r.entryFileID);

    // Once a page exists, a selected stylesheet does not change the document.
    project.add(QStringLiteral("index.html"), "<p>page</p>");
    EXPECT_EQ(build(project, std::nullopt, css).entryPagePath, QStringLiteral("index.html"));
}

TEST(PreviewBuilder, UntitledProjectShowsThePageUnchanged)
{
    // The text stands in the file entry itself, because the call below passes no contents and an
    // empty root, and so leaves nothing on disk to read.
    const TarnProjectFile page{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                               TarnProjectLanguage::html, QStringLiteral("<img src=\"x.png\"><a href=\"nowhere.html\">x</a>")};
    const Result r = buildPreviewDocument(QString(), {page}, std::nullopt, {}, std::nullopt);
    EXPECT_TRUE(unmarkedText(r).contains(QStringLiteral("<a href=\"nowhere.html\">")));
    // Without a folder nothing can be looked up, so a link to an unknown page must not be reported
    // as missing.
    EXPECT_FALSE(unmarkedText(r).contains(QStringLiteral("tamvel-ref-link")));
}

TEST(PreviewWrappers, FragmentsReactSourcesAndMessagePages)
{
    // A fragment is given a doctype, a head and a body of its own.
    EXPECT_TRUE(wrapInFullDocument(QStringLiteral("<h1>x</h1>")).startsWith(QStringLiteral("<!doctype html>\n<html>\n<head>\n")));
    // An <html tag anywhere in the text, even inside a comment and in capitals, is enough for the
    // text to be returned unchanged.
    EXPECT_EQ(wrapInFullDocument(QStringLiteral("<!-- <HTML lang=en> -->")), QStringLiteral("<!-- <HTML lang=en> -->"));

    // Import lines are dropped and "export default" is cut off the declaration, because the source
    // runs as a plain script in the preview. The declared name comes back beside it, so that the
    // wrapper knows what to show.
    auto [source, name] = prepareReactSource(QStringLiteral("import React from 'react';\nimport './a.css';\n"
                                                            "export default function Hero() {\n  return null;\n}"));
    EXPECT_EQ(source, QStringLiteral("function Hero() {\n  return null;\n}"));
    EXPECT_EQ(name, QStringLiteral("Hero"));
    // The default export can also be a statement of its own at the end; the name is then read from
    // it.
    std::tie(source, name) = prepareReactSource(QStringLiteral("function App() {}\nexport default App;"));
    EXPECT_EQ(name, QStringLiteral("App"));
    // A named export loses its keyword and stays in the source, but it is no default, so no name
    // is returned.
    std::tie(source, name) = prepareReactSource(QStringLiteral("export const Button = 1;"));
    EXPECT_EQ(source, QStringLiteral("const Button = 1;"));
    EXPECT_FALSE(name);
    std::tie(source, name) = prepareReactSource(QStringLiteral("export default class Page extends React.Component {}"));
    EXPECT_EQ(source, QStringLiteral("class Page extends React.Component {}"));
    EXPECT_EQ(name, QStringLiteral("Page"));

    // The message holds the template's own placeholder. It must come out as written, which would
    // fail if the title were filled in after the message.
    const QString message = buildMessageDocument(QStringLiteral("<T> & \"q\""), QStringLiteral("it's {{TITLE}}"));
    EXPECT_TRUE(message.contains(QStringLiteral("<h1>&lt;T&gt; &amp; &quot;q&quot;</h1>")));
    EXPECT_TRUE(message.contains(QStringLiteral("<p>it&#39;s {{TITLE}}</p>")));
}

TEST(PreviewReferences, ImageMismatchAndMissingGetBadges)
{
    PreviewTestProject project;
    // The second project file lies at assets/logo.png, so images/Logo.PNG is found only by its
    // name and in another case: a mismatch. The remote image and pic.png?v=2 get no badge.
    project.add(QStringLiteral("index.html"),
                "<body><img src=\"images/Logo.PNG\"><img alt=x src=\"missing.png\"><img src=\"http://127.0.0.1:1/y.png\">"
                "<img src=\"pic.png?v=2\"></body>");
    project.add(QStringLiteral("assets/logo.png"), "logo");
    const QString html = unmarkedText(build(project));
    // A mismatched image still shows the file that was found; the badge only tells that the
    // address is wrong.
    EXPECT_TRUE(html.contains(QStringLiteral("<img data-tamvel-mid=\"tamvel-ref-1\" src=\"") + dataURI(QStringLiteral("image/png"), "logo")));
    EXPECT_TRUE(html.contains(QStringLiteral("<img data-tamvel-mid=\"tamvel-ref-0\" alt=x src=\"missing.png\">")));
    // The missing image has number 0 although the mismatched one stands before it in the page, so
    // the ids don't follow the page's order.
    EXPECT_TRUE(html.contains(QStringLiteral("var items = [{\"id\":\"tamvel-ref-0\",\"kind\":\"imageMissing\",\"original\":\"missing.png\",\"actual\":null},"
                                             "{\"id\":\"tamvel-ref-1\",\"kind\":\"imageMismatch\",\"original\":\"images/Logo.PNG\",\"actual\":\"logo.png\"}];")));
    // Two marks for four images: the remote one and the one with a query stay without.
    EXPECT_EQ(html.count(QStringLiteral(" data-tamvel-mid=")), 2);

    // Only the image whose own tag holds the address is marked, not one before it.
    PreviewTestProject frame;
    // The iframe's address is missing as well, but its tag must not be marked, nor may the image
    // before it be marked in its place.
    frame.add(QStringLiteral("index.html"), "<body><img src=\"missing.png\"><iframe src=\"gone.png\"></iframe></body>");
    const QString framed = unmarkedText(build(frame));
    EXPECT_TRUE(framed.contains(QStringLiteral("<img data-tamvel-mid=\"tamvel-ref-1\" src=\"missing.png\"><iframe src=\"gone.png\">")))
        << framed.toStdString();
    EXPECT_EQ(framed.count(QStringLiteral(" data-tamvel-mid=")), 1);
}

TEST(PreviewReferences, FileNameIndexPrefersTheLargerFile)
{
    PreviewTestProject project;
    // The three sizes are 10, 20 and 15, with the largest in the middle, so neither taking the
    // first nor taking the last would give b/logo.png. The two pic.png files are equal in size,
    // and then the first in the list stays.
    project.add(QStringLiteral("a/logo.png"), QByteArray(10, 'a'));
    project.add(QStringLiteral("b/logo.png"), QByteArray(20, 'b'));
    project.add(QStringLiteral("c/pic.png"), "cc");
    project.add(QStringLiteral("d/pic.png"), "dd");
    project.add(QStringLiteral("e/logo.png"), QByteArray(15, 'e'));
    const EnumeratedFiles enumerated = enumeratePreviewFiles(project.root());
    // From the folder's listing, and read from disk for the names that collide.
    for (const EnumeratedFiles &listing : {enumerated, EnumeratedFiles()}) {
        SCOPED_TRACE(listing.isEmpty() ? "sizes read from disk" : "sizes from the listing");
        // With the empty listing the index has no sizes at hand and must ask the disk; both ways
        // have to choose the same files.
        const FileNameIndex index = buildFileNameIndex(ProjectFolder::make(project.root(), listing), project.files, listing);
        EXPECT_TRUE(index.value(QStringLiteral("logo.png")).endsWith(QStringLiteral("b/logo.png")));
        EXPECT_TRUE(index.value(QStringLiteral("pic.png")).endsWith(QStringLiteral("c/pic.png")));
    }
}

TEST(PreviewReferences, FileNameIndexGivesCleanAbsolutePaths)
{
    // The paths hold a leading ./, a doubled slash and a step back through .., and yet all four
    // must come out below /img. The last name begins with a dot, which must not be mistaken for a
    // path step.
    const QList<TarnProjectFile> files{
        {QUuid::createUuid(), QStringLiteral("a.png"), QStringLiteral("img/a.png"), TarnProjectLanguage::other, {}},
        {QUuid::createUuid(), QStringLiteral("b.png"), QStringLiteral("./img//b.png"), TarnProjectLanguage::other, {}},
        {QUuid::createUuid(), QStringLiteral("c.png"), QStringLiteral("x/../img/c.png"), TarnProjectLanguage::other, {}},
        {QUuid::createUuid(), QStringLiteral(".d.png"), QStringLiteral("img/.d.png"), TarnProjectLanguage::other, {}},
    };
    for (const QString &root : {QStringLiteral("/tmp/site"), QStringLiteral("/tmp/site/"), QStringLiteral("/")}) {
        SCOPED_TRACE(root.toStdString());
        // For the root "/" the base is empty, so the expected path is /img/a.png and not
        // //img/a.png.
        const QString base = root == u'/' ? QString() : QStringLiteral("/tmp/site");
        const FileNameIndex index = buildFileNameIndex(ProjectFolder::make(root), files, {});
        for (const char *name : {"a.png", "b.png", "c.png", ".d.png"})
            EXPECT_EQ(index.value(QString::fromLatin1(name)), base + QStringLiteral("/img/") + QString::fromLatin1(name));
    }
}

TEST(PreviewReferences, LinksThatWorkAndLinksThatDoNot)
{
    PreviewTestProject project;
    project.add(QStringLiteral("index.html"), "home");
    project.add(QStringLiteral("about.html"), "about");
    project.add(QStringLiteral("docs/index.html"), "docs");
    project.add(QStringLiteral("contact.html"), "contact");
    // Seen from blog, "/" is index.html at the top, ../about finds about.html without its
    // extension, and ../docs/ finds the index page in that folder. contact.html exists only at the
    // top, hence a mismatch; nowhere.html exists nowhere. The link that climbs out of the project
    // is left unmarked.
    project.add(QStringLiteral("blog/post.html"),
                "<body><a href=\"/\">home</a><a href=\"../about\">a</a><a href=\"../docs/\">d</a>"
                "<a href=\"contact.html\">c</a><a href='nowhere.html#x'>n</a><a href=\"../../../outside.html\">o</a>"
                "<a href=\"mailto:a@b\">m</a><a href=\"#top\">t</a><a href=\"https://example.com/x\">w</a></body>");
    const QString html = unmarkedText(build(project, QStringLiteral("blog/post.html")));
    // On a link the mark follows the href attribute, while on an image it stands directly after
    // the tag's name.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href='nowhere.html#x' data-tamvel-mid=\"tamvel-ref-link-0\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"contact.html\" data-tamvel-mid=\"tamvel-ref-link-1\">")));
    EXPECT_EQ(html.count(QStringLiteral(" data-tamvel-mid=")), 2);
    // The actual path is given from the project's root, which is why it reads the same as the
    // original for contact.html. The missing link keeps its fragment in the text that is shown.
    EXPECT_TRUE(html.contains(QStringLiteral("{\"id\":\"tamvel-ref-link-0\",\"kind\":\"linkMissing\",\"original\":\"nowhere.html#x\",\"actual\":null},"
                                             "{\"id\":\"tamvel-ref-link-1\",\"kind\":\"linkMismatch\",\"original\":\"contact.html\",\"actual\":\"contact.html\"}")));
}

// What is exported shows the site alone: no badge script and no marks, while
// an image found under another path still shows.
TEST(PreviewReferences, DocumentWithoutTheEditorsMarks)
{
    PreviewTestProject project;
    project.add(QStringLiteral("img/logo.png"), pngBytes());
    project.add(QStringLiteral("index.html"), "<body><a href=\"missing.html\">About</a><img src=\"logo.png\"></body>");
    const QString marked = QString::fromUtf8(build(project).html.joined());
    // The checks for absence below mean something only if these texts do appear in a marked
    // document, so that is made sure of first.
    ASSERT_TRUE(marked.contains(QStringLiteral("var items = ["))) << "the live preview marks what does not resolve";
    ASSERT_TRUE(marked.contains(QStringLiteral("<a data-tamvel-source=\""))) << "and the page's elements";
    const QString plain = QString::fromUtf8(
        buildPreviewDocument(project.root(), project.files, std::nullopt, project.contents, std::nullopt, nullptr,
                             PreviewMarks::none)
            .html.joined());
    EXPECT_FALSE(plain.contains(QStringLiteral("var items = [")));
    EXPECT_FALSE(plain.contains(QStringLiteral("data-tamvel-source")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<a href=\"missing.html\">About</a>")));
    // Carried from img/logo.png, although the page asks for logo.png: leaving out the marks
    // doesn't turn off the search by name.
    EXPECT_TRUE(plain.contains(dataURI(QStringLiteral("image/png"), pngBytes())));
}

TEST(PreviewReferences, BadgeDataCannotBreakTheScript)
{
    // The address holds a quote, a backslash and a closing script tag, the characters that could
    // end the string or the script element early.
    const ReferenceBadge badge{QStringLiteral("tamvel-ref-0"), PreviewReferenceIssueKind::imageMissing,
                               QStringLiteral("a\"b\\c</script><script>alert(1)</script>"), std::nullopt};
    const QString json = referenceBadgeJSON(badge);
    // Each </ is written as <\/, which a script reads as the same two characters but the HTML
    // parser doesn't take for an end tag. The opening <script> may stay as it is.
    EXPECT_EQ(json, QStringLiteral("{\"id\":\"tamvel-ref-0\",\"kind\":\"imageMissing\",\"original\":"
                                   "\"a\\\"b\\\\c<\\/script><script>alert(1)<\\/script>\",\"actual\":null}"));
    // The one </script> counted is the badge script's own, so the data added none.
    const QString html = buildReferenceBadgeScript(QStringLiteral("<body></body>"), {badge});
    EXPECT_EQ(html.count(QStringLiteral("</script>")), 1);
    EXPECT_TRUE(html.endsWith(QStringLiteral("</script>\n</body>")));
}

namespace {

// An hour from now, on the system's clock.
struct AnHourLater : SystemClock
{
    // Adds 3600 seconds to the real time, so a file written a moment ago looks an hour old to
    // whoever asks this clock.
    QDateTime now() const override { return SystemClock::now().addSecs(3600); }
};
// Both clocks live as long as the program and so outlast the caches that the tests make with them.
const AnHourLater anHourLater;
const SystemClock systemClock;

// A cache whose builds happen an hour after the files were written, so that
// none of them counts as written too recently to be trusted.
PreviewAssetCache laterCache()
{
    return PreviewAssetCache(anHourLater);
}

// A file whose stamp can't be read gives the value of an empty stamp instead of ending the test.
qint64 modifiedNs(const QString &path)
{
    return followedDiskStampOf(path).value_or(DiskStamp{}).modifiedNs;
}

// Changes the modification time alone; UTIME_OMIT leaves the access time as it is. The system's
// change time can't be set this way and moves to the present with the call.
void setModifiedNs(const QString &path, qint64 ns)
{
    // The value is split into whole seconds and the rest: 1'500'000'000 becomes 1 second and
    // 500'000'000 nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}};
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(PreviewAssetCache, RebuildsEqualFreshBuildsAndEncodeOnlyWhatChanged)
{
    PreviewTestProject project;
    const TarnProjectFile page = project.add(
        QStringLiteral("index.html"),
        "<html><head><link rel=\"icon\" href=\"site.png\"></head><body>\n<h1>One</h1>\n"
        "<img src=\"a.png\"><img src=\"b.png\"><div style=\"background:url(a.png)\"></div></body></html>");
    // The three pictures have different sizes, and so different bytes, which keeps them from
    // standing in for one another in the document.
    project.add(QStringLiteral("site.png"), pngBytes(2));
    project.add(QStringLiteral("theme.css"), "@font-face { src: url(f.woff2); }"); // inlined, its url() too
    project.add(QStringLiteral("a.png"), pngBytes(4));
    project.add(QStringLiteral("b.png"), pngBytes(8));
    project.add(QStringLiteral("f.woff2"), QByteArray(300'000, 'f')); // more than one reading piece
    PreviewAssetCache cache = laterCache();
    // Reads the project's files and contents at the time of the call, so edits made between two
    // calls are seen; the cache is the one thing that carries over.
    const auto cached = [&] {
        return buildPreviewDocument(project.root(), project.files, std::nullopt, project.contents, std::nullopt, &cache).html;
    };
    const auto fresh = [&] { return build(project).html; };

    EXPECT_EQ(cached(), fresh());
    // a.png is used twice, as an image and as a background, but is encoded once. The stylesheet is
    // placed in the page as text and doesn't count.
    EXPECT_EQ(cache.encodedFileCount(), 4); // the icon, the two pictures, the font

    // A one-line edit of the page: nothing is read again.
    project.contents.insert(page.id, QString(page.sampleCode).replace(QStringLiteral("<h1>One</h1>"), QStringLiteral("<h1>Two</h1>")));
    EXPECT_EQ(cached(), fresh());
    EXPECT_EQ(cache.encodedFileCount(), 4);

    struct Change { const char *name; QString path; QByteArray bytes; bool keepModified; };
    // Flipping bits of the last byte keeps the size and is certain to change the content, as the
    // mask isn't zero. Whether it still decodes as a picture doesn't matter, because only its
    // bytes are compared.
    const QByteArray samePicture = [] {
        QByteArray bytes = pngBytes(4);
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x55);
        return bytes;
    }();
    // Each row leaves a different trace for the cache to notice: the modification time, the size,
    // or in the last row neither of the two.
    const Change changes[] = {
        {"same size, other modification time", QStringLiteral("a.png"), samePicture, false},
        {"new size", QStringLiteral("b.png"), pngBytes(16), false},
        // A clock that was set back cannot hide the write: the change time moves anyway.
        {"same size, modification time set back", QStringLiteral("f.woff2"), QByteArray(300'000, 'g'), true},
    };
    qint64 encoded = cache.encodedFileCount();
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        const QString path = project.root() + u'/' + change.path;
        // Read before the write, which moves the time to the present.
        const qint64 before = modifiedNs(path);
        project.write(change.path, change.bytes);
        // Sets the time 60 seconds before the old one, so it differs for certain even if both
        // writes fell into the same tick of the clock. With keepModified the old time is put back
        // exactly.
        setModifiedNs(path, change.keepModified ? before : before - 60'000'000'000);
        const QByteArray html = cached().joined();
        // Equality with a fresh build alone would not tell that the new bytes arrived, so the next
        // check looks for them as well.
        EXPECT_EQ(PreviewDocument(html), fresh());
        EXPECT_TRUE(html.contains(change.bytes.toBase64()));
        // One more per change, so the count goes from 4 to 5, 6 and 7: the changed file is encoded
        // again and the others come from the cache.
        EXPECT_EQ(cache.encodedFileCount(), ++encoded);
    }
}

TEST(PreviewAssetCache, FilesWrittenJustNowAreReadAgain)
{
    // Two writes within one tick of the file-system clock leave the same stamp.
    PreviewTestProject project;
    project.add(QStringLiteral("index.html"), "<img src=\"a.png\">");
    // "first" and "again" are both five bytes long, so the size can't give the second write away.
    project.add(QStringLiteral("a.png"), "first");
    const QString path = project.root() + QStringLiteral("/a.png");
    // With the real clock the file is only moments old when it is built, so what was read of it
    // may not be relied on the next time.
    PreviewAssetCache cache{systemClock};
    const auto cached = [&] {
        return buildPreviewDocument(project.root(), project.files, std::nullopt, project.contents, std::nullopt, &cache).html;
    };
    // Fills the cache with the first content; without this call the check at the end would pass on
    // any cache.
    cached();
    const qint64 before = modifiedNs(path);
    project.write(QStringLiteral("a.png"), "again");
    // Puts the first write's modification time back, so that size and modification time both match
    // what the cache saw.
    setModifiedNs(path, before);
    EXPECT_TRUE(cached().joined().contains(QByteArray("again").toBase64()));
}

TEST(PreviewAssetEncoding, StreamedBase64EqualsTheWholeFilesBase64)
{
    PreviewTestProject project;
    // One buffer serves the whole loop, so whatever an earlier size left in it must not leak into
    // a later result.
    QByteArray buffer;
    // Base64 turns three bytes into four characters, so pieces fit together only if each but the
    // last is a multiple of three long. The sizes cover the remainders: 3 * 65536 divides evenly,
    // one more byte ends in two padding signs and two more bytes in one.
    for (const qsizetype size : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(4), qsizetype(3 * 65536),
                                 qsizetype(3 * 65536 + 1), qsizetype(3 * 65536 + 2), qsizetype(700'001)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern depends on the size, so bytes left over from a shorter file would not match
        // by chance; the factor is odd, so a run of 256 bytes holds each value once.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + size) & 0xff);
        project.write(QStringLiteral("f.bin"), bytes);
        // Created with 1 and given a character before the file is added, so the encoding has to
        // make room as it goes and append behind what is already there.
        PreviewAssetEncoding::Output out(1);
        out.append("x", 1);
        // Returns the number of bytes read from the file, not of characters written: a file of 4
        // bytes gives 4, though its base64 is 8 characters long.
        EXPECT_EQ(PreviewAssetEncoding::appendFileAsBase64(project.root() + QStringLiteral("/f.bin"), out, buffer), size);
        EXPECT_EQ(out.take(), "x" + bytes.toBase64()) << size;
    }
}
