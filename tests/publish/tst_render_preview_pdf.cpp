// The rendered-pages PDF from a real offscreen web engine, read back with
// poppler's pdfinfo and pdftoppm.
#include "publish/ui/RenderPreviewExporter.h"

#include "publish/RenderPreviewPages.h"

#include "preview/PreviewTestProject.h"
#include "preview/SecretFetchingPage.h"
#include "support/TestHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Builds a solid-colour PNG in memory, so a test can add an image file to its project without a
// fixture on disk. The buffer writes straight into bytes, which therefore has to outlive it; being
// declared first, it does.
QByteArray png(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The page carries no colour of its own: the class picks a background from css/site.css, so a
// stylesheet that fails to load shows up as a wrong colour. The link starts with a slash so that
// blog/index.html finds the same sheet as the pages at the root. The class name doubles as the
// heading text, and extra goes in unescaped after it.
QByteArray coloredPage(const char *cssClass, const QByteArray &extra = {})
{
    return "<!doctype html><html><head><link rel=\"stylesheet\" href=\"/css/site.css\"></head><body class=\""
           + QByteArray(cssClass) + "\"><h1>" + cssClass + "</h1>" + extra + "</body></html>";
}

struct Exported
{
    std::optional<RenderPreviewExportResult> result;
    bool returnedFirst = false;
};

// The time the pages' shared files are stamped against.
const SystemClock systemClock;

// Gives the tests one set of waits and lets each choose how long a page may take before it is
// given up: 15000 ms where stalled pages are expected, 3000 ms for the page that loops forever,
// 30000 ms otherwise.
RenderPreviewExporter::Timing quick(int pageTimeoutMs = 30000)
{
    RenderPreviewExporter::Timing timing;
    timing.settleMs = 400;
    timing.snapshotDelayMs = 100;
    timing.pageTimeoutMs = pageTimeoutMs;
    return timing;
}

// Turns the callback-driven export into a blocking call. qWaitFor keeps the event loop turning,
// which the web engine needs to make progress, until the completion lambda has filled result.
RenderPreviewExportResult exportPDF(const PreviewTestProject &project, RenderPreviewExporter::Timing timing = quick(),
                                    const QSet<QString> &nonUtf8Paths = {})
{
    std::optional<RenderPreviewExportResult> result;
    RenderPreviewExporter::exportRenderPreviewPDF(project.files, project.root(), project.contents, nonUtf8Paths, systemClock,
                                                  [&](const RenderPreviewExportResult &r) {
                                                      // The completion must run exactly once per export; a
                                                      // second call would silently overwrite the first
                                                      // result, so it is caught here.
                                                      EXPECT_FALSE(result.has_value()) << "completion ran twice";
                                                      result = r;
                                                  },
                                                  {}, timing);
    // This wait covers the whole export, so it has to exceed the sum of the page timeouts a test
    // can run into. With quick(15000) and two pages that never finish, 30 of the 240 seconds are
    // already spent on them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 240000));
    // After a timeout the test has already failed through the expectation above. The made-up
    // captureFailed result makes the callers' ASSERT on the error stop them before they read a PDF
    // that may not exist.
    return result.value_or(RenderPreviewExportResult{QString(), RenderPreviewExportResult::Error::captureFailed});
}

// Each page's size in points, as pdfinfo reads it.
QList<QSize> pdfPageSizes(const QString &pdf)
{
    // Without a page range pdfinfo prints one size for the document; with -f and -l it prints a
    // line per page. The upper bound of 999 may lie beyond the last page.
    QProcess info;
    info.start(QStringLiteral("/usr/bin/pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                   QStringLiteral("999"), pdf});
    info.waitForFinished(-1);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    QList<QSize> sizes;
    // Matches lines such as "Page    2 size:  1440 x 1024 pts". Sizes may have decimals, so they
    // are captured as text and rounded to whole points below.
    static const QRegularExpression line(QStringLiteral("Page\\s+\\d+\\s+size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        sizes << QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble()));
    }
    // Cross-checks the number of size lines against the document's own page count, so a line the
    // pattern missed is noticed. If pdfinfo prints nothing, both sides are 0 and the list is
    // empty, which is why callers check the list's size before indexing it.
    const auto pages = QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(out);
    EXPECT_EQ(pages.captured(1).toInt(), sizes.size());
    return sizes;
}

// One page of the PDF as an image, dpi dots per inch (72 gives one pixel per point).
QImage pdfPageImage(const QString &pdf, int page, int dpi)
{
    QTemporaryDir scratch;
    const QString prefix = scratch.filePath(QStringLiteral("page"));
    QProcess render;
    // The page number is given as both first and last page, and -singlefile makes pdftoppm write
    // exactly prefix.png. Without it a page number would be added to the name and the load below
    // would miss the file.
    render.start(QStringLiteral("/usr/bin/pdftoppm"),
                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                  QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                  pdf, prefix});
    render.waitForFinished(-1);
    // The image is read fully into memory here, before scratch goes out of scope and deletes its
    // folder. If the rendering failed the result is a null image.
    return QImage(prefix + QStringLiteral(".png"));
}

// Each channel may be off by up to 23, which leaves slack for rendering differences. The palette
// below must stay further apart than that: its closest pair, yellow and orange, differs by 70 in
// green.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

// The colour at a point given in PDF points on a 9-dpi rendering.
QColor colorAt(const QImage &image, int xPoints, int yPoints)
{
    return image.pixelColor(xPoints / 8, yPoints / 8);
}

bool noRenderWindowLeft()
{
    // Objects handed to deleteLater live on until their deferred delete event is delivered.
    // Delivering those events now keeps a window that is already on its way out from being counted
    // as left over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto widgets = QApplication::topLevelWidgets();
    return std::none_of(widgets.begin(), widgets.end(), [](QWidget *w) { return w->isVisible(); });
}

// The same RGB values are written out in the style sheets and scripts of the test pages. Change
// both together, and keep the colours further apart than the tolerance of near.
const QColor red(220, 30, 30), green(30, 170, 60), blue(40, 70, 210), yellow(240, 200, 20), purple(130, 40, 160),
    orange(250, 130, 20), teal(20, 150, 150);

} // namespace

// Covers the page order, the page sizes, linked files, unsaved text and a page longer than one
// capture in a single export, then exports again over the first PDF. Each page has its own
// background, so one colour sample tells which page landed where.
TEST(RenderPreviewPDF, FivePageSiteBecomesOnePDFPageEachInOrder)
{
    PreviewTestProject project;
    // These heights fix the sample points used below. The long page is purple to 300, orange to
    // 1300, teal to 2300 and green to 3600. The logo sits at 1000 to 1200 across and 100 to 300
    // down, so its centre is (1100, 200).
    project.add(QStringLiteral("css/site.css"),
                "body { margin: 0; } h1 { margin: 0; height: 300px; font: 40px sans-serif; }"
                ".home { background: rgb(220,30,30); } .about { background: rgb(30,170,60); }"
                ".blog { background: rgb(40,70,210); } .contact { background: rgb(240,200,20); }"
                ".tall { background: rgb(130,40,160); }"
                ".band { height: 1000px; } .b1 { background: rgb(250,130,20); } .b2 { background: rgb(20,150,150); }"
                "#logo { position: absolute; left: 1000px; top: 100px; width: 200px; height: 200px; }");
    project.add(QStringLiteral("img/logo.png"), png(20, 20, purple));
    project.add(QStringLiteral("about.html"), coloredPage("about"));
    project.add(QStringLiteral("index.html"), coloredPage("home", "<img id=\"logo\" src=\"img/logo.png\">"));
    project.add(QStringLiteral("blog/index.html"), coloredPage("blog"));
    // The file is added with the blue blog class, while the text put into contents below uses the
    // yellow contact class. A blue fourth page would mean the export took the file as first added.
    const TarnProjectFile contact = project.add(QStringLiteral("contact.html"), coloredPage("blog"));
    // A page longer than one capture: three bands, each must land at its own height.
    project.add(QStringLiteral("z-long.html"),
                coloredPage("tall", "<div class=\"band b1\"></div><div class=\"band b2\"></div>"
                                    "<div style=\"height:1300px;background:rgb(30,170,60)\"></div>"));
    project.add(QStringLiteral("app.js"), "document.title = 'x';");
    // Unsaved edits are what the PDF shows.
    project.contents.insert(contact.id, QString::fromUtf8(coloredPage("contact")));

    const RenderPreviewExportResult result = exportPDF(project);
    ASSERT_EQ(result.error, RenderPreviewExportResult::Error::none);
    const QString pdf = project.root() + QStringLiteral("/Tamvel Render Preview.pdf");
    EXPECT_EQ(result.pdfPath, pdf);
    EXPECT_TRUE(RenderPreviewExporter::activeRenderExports().isEmpty());
    EXPECT_TRUE(noRenderWindowLeft());

    const QList<QSize> sizes = pdfPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 5);
    // These four pages hold little more than a 300 px heading, yet each PDF page is a full 1440 by
    // 1024: short pages are filled up to the window's height, one CSS pixel to a point.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sizes[i], QSize(1440, 1024)) << "page " << i + 1;
    EXPECT_EQ(sizes[4], QSize(1440, 300 + 1000 + 1000 + 1300));

    // blog/index.html, index.html, about.html, contact.html, z-long.html.
    const QList<QColor> firstBand{blue, red, green, yellow, purple};
    for (int i = 0; i < 5; ++i) {
        // The sample at (40, 150) lies inside the 300 px heading but below its 40 px text, so it
        // hits plain background on every one of the five pages.
        const QImage image = pdfPageImage(pdf, i + 1, 9);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(near(colorAt(image, 40, 150), firstBand[i])) << "page " << i + 1 << " shows "
                                                                  << colorAt(image, 40, 150).name().toStdString();
    }
    const QImage home = pdfPageImage(pdf, 2, 9);
    EXPECT_TRUE(near(colorAt(home, 1100, 200), purple)) << "the page's image";
    // The first capture ends at 1024, so 1250 is orange only if the second one was joined on
    // without a shift. The last begins at 3600 - 1024 = 2576 and overlaps the one before it; the
    // sample at 3550 lies in its lowest part.
    const QImage tall = pdfPageImage(pdf, 5, 9);
    EXPECT_TRUE(near(colorAt(tall, 700, 800), orange));
    EXPECT_TRUE(near(colorAt(tall, 700, 1250), orange))
        << "across the first capture's edge: " << colorAt(tall, 700, 1250).name().toStdString();
    EXPECT_TRUE(near(colorAt(tall, 700, 1800), teal)) << colorAt(tall, 700, 1800).name().toStdString();
    EXPECT_TRUE(near(colorAt(tall, 700, 2400), green));
    EXPECT_TRUE(near(colorAt(tall, 700, 3550), green)) << "the last capture reaches the bottom";

    // Pictures are saved for a person to look at when this variable names a folder; no expectation
    // depends on them.
    const QByteArray shots = qgetenv("TAMVEL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        pdfPageImage(pdf, 2, 72).save(QString::fromUtf8(shots) + QStringLiteral("/render-preview-page2.png"));

    // A second export replaces the file; the PDF itself is never a page.
    project.files.append({QUuid::createUuid(), QStringLiteral("Tamvel Render Preview.pdf"),
                          QStringLiteral("Tamvel Render Preview.pdf"), TarnProjectLanguage::other, QString()});
    // With the long page gone, four HTML pages and the listed PDF remain. Four pages in the new
    // file therefore show both that the old five-page file was replaced and that the PDF entry was
    // passed over.
    project.files.removeIf([](const TarnProjectFile &f) { return f.path == QLatin1String("z-long.html"); });
    ASSERT_EQ(exportPDF(project).error, RenderPreviewExportResult::Error::none);
    EXPECT_EQ(pdfPageSizes(pdf).size(), 4);
}

// Scrolling from capture to capture would normally drag fixed and sticky elements along and paint
// them again in every piece. The test samples where each element belongs, and then the spots below
// each seam where a repeat would cover the page.
TEST(RenderPreviewPDF, FixedAndStickyElementsAppearOnceAndHideNothingAtTheSeams)
{
    // A fixed top bar, a fixed sidebar, a bar that a script fixes once the
    // page scrolls, and a sticky heading, on a page 3.5 captures long.
    PreviewTestProject project;
    project.add(QStringLiteral("index.html"), R"html(<!doctype html><html><head><style>
      body { margin: 0; }
      #bar { position: fixed; top: 0; left: 0; right: 0; height: 120px; background: rgb(220,30,30); }
      #side { position: fixed; top: 0; right: 0; width: 140px; height: 100vh; background: rgb(130,40,160); }
      #late { position: absolute; top: 1200px; left: 0; width: 600px; height: 60px; z-index: 5;
              background: rgb(240,200,20); }
      #late.stuck { position: fixed; top: 200px; }
      .band { height: 1200px; }
      h2 { position: sticky; top: 0; margin: 0; height: 80px; background: rgb(40,70,210); }
      </style></head><body>
      <div id="bar"></div><div id="side"></div><div id="late"></div>
      <div class="band" style="background: rgb(20,150,150)"></div>
      <div class="band" style="background: rgb(250,130,20)"><h2>Sticky</h2></div>
      <div class="band" style="background: rgb(30,170,60)"></div>
      <script>addEventListener('scroll', () => document.getElementById('late').classList.toggle('stuck', scrollY > 0));</script>
      </body></html>)html");

    const RenderPreviewExportResult result = exportPDF(project);
    ASSERT_EQ(result.error, RenderPreviewExportResult::Error::none);
    const QList<QSize> sizes = pdfPageSizes(result.pdfPath);
    ASSERT_EQ(sizes.size(), 1);
    // Three bands of 1200 px make 3600. The fixed and absolute elements add nothing to the height,
    // and the sticky heading is part of its band's fixed height.
    ASSERT_EQ(sizes[0], QSize(1440, 3600));
    const QImage page = pdfPageImage(result.pdfPath, 1, 9);
    const auto expectAt = [&](int x, int y, const QColor &color, const char *what) {
        EXPECT_TRUE(near(colorAt(page, x, y), color))
            << what << " at " << x << "," << y << ": " << colorAt(page, x, y).name().toStdString();
    };
    // Once, at the top, as the page opens.
    expectAt(600, 60, red, "the top bar");
    expectAt(1370, 600, purple, "the sidebar");
    expectAt(600, 600, teal, "the first band");
    // The captures begin at 1024, 2048 and 2576: below each seam lies the page itself.
    const QList<std::pair<int, QColor>> seams{{1024, teal}, {2048, orange}, {2576, green}};
    for (const auto &[seam, band] : seams) {
        // The top bar is 120 high, so 60 below a seam is its middle, and x = 800 keeps clear of
        // both the 600 px wide late bar and the sidebar that starts at 1300.
        expectAt(800, seam + 60, band, "below a seam, where the top bar would repeat");
        expectAt(1370, seam + 100, band, "below a seam, where the sidebar would repeat");
        // When stuck, the late bar covers 200 to 260 below the top of the window, so 230 hits its
        // middle. The first seam is left out because 1024 + 230 = 1254 falls inside the bar's
        // proper place at 1200 to 1260, where yellow is right.
        if (seam > 1024)
            expectAt(300, seam + 230, band, "below a seam, where the bar fixed while scrolling would repeat");
    }
    expectAt(300, 1250, yellow, "the bar fixed while scrolling, once");
    // The heading and the late bar both start at 1200; x = 900 is past the bar's 600 px, so the
    // heading is seen uncovered.
    expectAt(900, 1240, blue, "the sticky heading, in its place");
    // Scrolled to 2048, the heading would stick at 2048 to 2128, still inside its band, which runs
    // to 2400. A repeat would therefore show blue at 2100.
    expectAt(900, 2100, orange, "no second sticky heading further down");
    expectAt(700, 3550, green, "the last band");
}

// Each page runs in the PDF as in the live preview: its text read as UTF-8
// without a charset of its own, its modules importing their neighbours and
// fetching the project's data. Each page turns green only if all went so.
TEST(RenderPreviewPDF, PagesRunAsThePreviewRunsThem)
{
    PreviewTestProject project;
    // Read in a legacy encoding, the three UTF-8 bytes of the euro sign would become three other
    // characters. The comparison would then fail and the page would stay red.
    project.add(QStringLiteral("index.html"), R"html(<html><body style="background: rgb(220,30,30)"><p id="price">3 €</p>
<script>if (document.getElementById('price').textContent === '3 \u20ac') document.body.style.background = 'rgb(30,170,60)';</script>
</body></html>)html");
    // A failed import or fetch stops the module before its last line, so the page stays red. The
    // green itself comes from the imported file and the condition from the fetched data, so both
    // have to arrive.
    project.add(QStringLiteral("menu.html"), R"html(<html><body style="background: rgb(220,30,30)"><ul id="menu"></ul>
<script type="module">
import { green } from './js/colours.mjs';
const menu = await (await fetch('data/menu.json')).json();
for (const item of menu.items) document.getElementById('menu').append(Object.assign(document.createElement('li'), { textContent: item }));
if (menu.items.join() === 'Rye,Spelt') document.body.style.background = green;
</script></body></html>)html");
    project.add(QStringLiteral("js/colours.mjs"), "export const green = 'rgb(30,170,60)';\n");
    project.add(QStringLiteral("data/menu.json"), R"({"items": ["Rye", "Spelt"]})");

    const RenderPreviewExportResult result = exportPDF(project);
    ASSERT_EQ(result.error, RenderPreviewExportResult::Error::none);
    EXPECT_EQ(result.pagesLeftOut, QStringList());
    ASSERT_EQ(pdfPageSizes(result.pdfPath).size(), 2);
    for (int page = 1; page <= 2; ++page) {
        // The body is short, but its background fills the whole canvas, so a sample at (700, 500)
        // shows the body's colour well away from the text.
        const QColor shown = colorAt(pdfPageImage(result.pdfPath, page, 9), 700, 500);
        EXPECT_TRUE(near(shown, green)) << "page " << page << " shows " << shown.name().toStdString();
    }
    const QByteArray shots = qgetenv("TAMVEL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        pdfPageImage(result.pdfPath, 2, 72).save(QString::fromUtf8(shots) + QStringLiteral("/render-preview-fetching-page.png"));
}

// A Latin-1 page without a charset has no text in the project; the PDF
// shows it as the preview does, read from the disk as a browser reads it:
// its script finds its characters (and turns the page green), and the
// heading is drawn as the same page written in UTF-8 draws it.
TEST(RenderPreviewPDF, APageThatIsNotUTF8ShowsItsText)
{
    // The template is shared so that the two pages differ in encoding and charset declaration
    // alone. The script compares against escaped characters, which keeps the check itself
    // independent of how the page is decoded.
    const QByteArray body =
        "<body style=\"margin: 0; background: rgb(220,30,30)\"><h1 id=\"t\" style=\"margin: 0; font: 64px sans-serif; "
        "color: black; background: white\">%1</h1><script>if (document.getElementById('t').textContent === "
        "'Caf\\u00e9 \\u20ac na\\u00efve') document.body.style.background = 'rgb(30,170,60)';</script></body></html>";
    PreviewTestProject project;
    // Byte 0x80 is the euro sign in windows-1252, which browsers use for pages labelled or taken
    // as Latin-1; in strict ISO 8859-1 it is a control character. The page thus tells the two
    // readings apart.
    const TarnProjectFile latin1 = project.add(QStringLiteral("a-latin1.html"),
                                               "<html>" + QByteArray(body).replace("%1", "Caf\xe9 \x80 na\xefve"));
    // Empties both places the project keeps the page's text, leaving the bytes on disk and the
    // path passed as not UTF-8. It is the first file added, hence index 0.
    project.files[0].sampleCode.clear();
    project.contents.insert(latin1.id, QString());
    project.add(QStringLiteral("b-utf8.html"),
                "<html><meta charset=\"utf-8\">" + QByteArray(body).replace("%1", "Caf\xc3\xa9 \xe2\x82\xac na\xc3\xafve"));

    const RenderPreviewExportResult result = exportPDF(project, quick(), {latin1.path});
    ASSERT_EQ(result.error, RenderPreviewExportResult::Error::none);
    ASSERT_EQ(pdfPageSizes(result.pdfPath).size(), 2);
    for (int page = 1; page <= 2; ++page) {
        const QColor shown = colorAt(pdfPageImage(result.pdfPath, page, 9), 700, 500);
        EXPECT_TRUE(near(shown, green)) << "page " << page << " shows " << shown.name().toStdString();
    }
    const QImage shown = pdfPageImage(result.pdfPath, 1, 72);
    const QImage twin = pdfPageImage(result.pdfPath, 2, 72);
    // Equal sizes are required before the loop, which reads both images at the same coordinates.
    ASSERT_EQ(shown.size(), twin.size());
    // The first 70 rows cover the 64 px heading. Counting dark pixels guards against two blank
    // headings passing as equal, while the small allowance for differing pixels tolerates slight
    // rendering noise.
    int ink = 0, differing = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            ink += a.lightness() < 80;
            differing += !near(a, twin.pixelColor(x, y));
        }
    EXPECT_GT(ink, 300) << "the heading's text is drawn";
    EXPECT_LT(differing, 20) << "as the UTF-8 page draws it";
    const QByteArray shots = qgetenv("TAMVEL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        shown.save(QString::fromUtf8(shots) + QStringLiteral("/render-preview-latin1-page.png"));
}

// Two pages never finish loading, one through a script the server never delivers and one through
// an endless loop. They must be named as left out without costing the pages after them their
// place, and a page that reloads itself must be captured once.
TEST(RenderPreviewPDF, PagesThatNeverLoadOrReloadAreHandledOnce)
{
    TestHttpServer server;
    server.setReply("GET", "/never.js", TestHttpReply::stalled());
    PreviewTestProject project;
    project.add(QStringLiteral("index.html"), coloredPage("home"));
    project.add(QStringLiteral("b-stalled.html"),
                "<html><head><script src=\"" + server.url(QStringLiteral("/never.js")).toEncoded()
                    + "\"></script></head><body>waiting</body></html>");
    project.add(QStringLiteral("c-busy.html"), "<html><body><script>for(;;){}</script></body></html>");
    // The session storage entry survives the reload, so the page reloads exactly once and then
    // settles. A capture per load would give it two PDF pages.
    project.add(QStringLiteral("d-reloads.html"),
                "<html><body style=\"background: rgb(30,170,60)\"><script>"
                "if (!sessionStorage.getItem('again')) { sessionStorage.setItem('again', '1'); location.reload(); }"
                "</script></body></html>");
    project.add(QStringLiteral("e-last.html"), "<html><body style=\"background: rgb(40,70,210)\">last</body></html>");

    const RenderPreviewExportResult result = exportPDF(project, quick(15000));
    ASSERT_EQ(result.error, RenderPreviewExportResult::Error::none);
    const QList<QSize> sizes = pdfPageSizes(result.pdfPath);
    EXPECT_EQ(sizes.size(), 3) << "index, the reloading page once, and the last page";
    EXPECT_EQ(result.pagesLeftOut, (QStringList{QStringLiteral("b-stalled.html"), QStringLiteral("c-busy.html")}));
    // With two pages left out, the last page is the third. Had the reloading page been captured
    // twice, its green would be found here instead of blue.
    EXPECT_TRUE(near(colorAt(pdfPageImage(result.pdfPath, 3, 9), 700, 500), blue));
    EXPECT_TRUE(noRenderWindowLeft());
}

// Each way of failing has to report its own error, give no path, write no file and leave neither
// an active export nor a visible window behind.
TEST(RenderPreviewPDF, FailuresLeaveNoFileAndNoExporter)
{
    struct Row
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> files;
        bool folderGone;
        RenderPreviewExportResult::Error error;
        // Short only where the page never loads: a page that does load may
        // need longer on a loaded machine or under the sanitizers.
        int pageTimeoutMs = 30000;
    };
    const Row rows[] = {
        {"no pages", {{QStringLiteral("site.css"), "a{}"}, {QStringLiteral("app.js"), ""}}, false,
         RenderPreviewExportResult::Error::noPages},
        {"no page captured", {{QStringLiteral("index.html"), "<script>for(;;){}</script>"}}, false,
         RenderPreviewExportResult::Error::captureFailed, 3000},
        // The pages are the ones the window holds; the folder to write into is gone.
        {"the file cannot be written", {{QStringLiteral("index.html"), "<p>hi</p>"}}, true,
         RenderPreviewExportResult::Error::writeFailed},
    };
    for (const Row &row : rows) {
        PreviewTestProject project;
        for (const auto &[path, content] : row.files)
            project.add(path, content);
        const QString pdf = project.root() + u'/' + RenderPreviewPages::pdfFileName;
        // The folder is removed after the files were added, so the project's lists still name a
        // page to render and the failure comes when the PDF is written.
        if (row.folderGone)
            QDir(project.root()).removeRecursively();
        bool returned = false;
        std::optional<RenderPreviewExportResult> result;
        RenderPreviewExporter::exportRenderPreviewPDF(project.files, project.root(), project.contents, {}, systemClock,
                                                      [&](const RenderPreviewExportResult &r) { result = r; }, {},
                                                      quick(row.pageTimeoutMs));
        returned = true;
        // With nothing to render, the completion runs inside the call itself, so callers must be
        // ready for it before they have the returned pointer. This is checked before the event
        // loop gets a chance to run.
        if (row.error == RenderPreviewExportResult::Error::noPages) {
            EXPECT_TRUE(result.has_value()) << "reported before the call returned";
            EXPECT_TRUE(RenderPreviewExporter::activeRenderExports().isEmpty());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kLastResortWaitMs)) << row.name;
        EXPECT_TRUE(returned);
        EXPECT_EQ(result->error, row.error) << row.name;
        EXPECT_TRUE(result->pdfPath.isEmpty());
        EXPECT_EQ(QFileInfo(pdf).isFile(), false) << row.name;
        EXPECT_TRUE(RenderPreviewExporter::activeRenderExports().isEmpty()) << row.name;
        EXPECT_TRUE(noRenderWindowLeft()) << row.name;
    }
}

// Each page done is told with what the rest will take; Stop ends the render
// after the pages done, which the PDF then holds. While it runs, the page is
// drawn in a window the window manager never places, off every screen.
TEST(RenderPreviewPDF, AStoppedRenderWritesThePagesDoneAndSaysItsProgress)
{
    PreviewTestProject project;
    for (int i = 1; i <= 6; ++i)
        project.add(QStringLiteral("page%1.html").arg(i), "<html><body><h1>Page</h1></body></html>");
    QList<RenderPreviewProgress> told;
    std::optional<RenderPreviewExportResult> result;
    // The progress lambda captures this variable by reference because the pointer is known once
    // the call below has returned. It is used there from the second finished page on.
    RenderPreviewExporter *exporter = nullptr;
    QStringList placedWindows;
    exporter = RenderPreviewExporter::exportRenderPreviewPDF(
        project.files, project.root(), project.contents, {}, systemClock,
        [&](const RenderPreviewExportResult &r) { result = r; },
        [&](const RenderPreviewProgress &progress) {
            told << progress;
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (!window->isVisible())
                    continue;
                const QList<QScreen *> screens = QGuiApplication::screens();
                const bool onAScreen = std::any_of(screens.begin(), screens.end(), [&](QScreen *screen) {
                    return screen->geometry().intersects(window->geometry());
                });
                // A window counts as placed if it lacks the bypass flag or touches a screen. Its
                // object name may be empty, but the list still grows by one entry, so the check
                // that the list is empty fails all the same.
                if (!(window->flags() & Qt::BypassWindowManagerHint) || onAScreen)
                    placedWindows << window->objectName();
            }
            // Stop is called from inside the exporter's own progress callback, so it must cope
            // with being re-entered there.
            if (progress.pagesDone == 2)
                exporter->stop();
        },
        quick());
    ASSERT_TRUE(exporter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 240000));
    EXPECT_TRUE(placedWindows.isEmpty()) << placedWindows.join(u", ").toStdString();
    // The reports run 0, 1, 2: one before any page is done and one after each page. Their index
    // thus equals pagesDone, and the report that triggers the Stop is the last.
    ASSERT_GE(told.size(), 3);
    EXPECT_EQ(told.first().pagesDone, 0);
    for (qsizetype i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].pagesDone, int(i));
        EXPECT_EQ(told[i].pageCount, 6);
        ASSERT_TRUE(told[i].timeLeft);
        EXPECT_GT(told[i].timeLeft->count(), 0) << "pages are left at each report";
    }
    EXPECT_EQ(told.size(), 3) << "nothing is told after the Stop";
    ASSERT_EQ(result->error, RenderPreviewExportResult::Error::none);
    EXPECT_TRUE(result->stopped);
    // pageCount stays at the six pages the render set out to do, so a stopped result can say two
    // of six.
    EXPECT_EQ(result->pagesWritten, 2);
    EXPECT_EQ(result->pageCount, 6);
    EXPECT_EQ(pdfPageSizes(result->pdfPath).size(), 2);
    EXPECT_TRUE(RenderPreviewExporter::activeRenderExports().isEmpty());
    EXPECT_TRUE(noRenderWindowLeft());

    // Stopped before a page was done: no file, the old one kept.
    QFile::remove(result->pdfPath);
    result.reset();
    exporter = RenderPreviewExporter::exportRenderPreviewPDF(
        project.files, project.root(), project.contents, {}, systemClock, [&](const RenderPreviewExportResult &r) { result = r; },
        {}, quick());
    // Called before the event loop has run again, so no page can be finished. The outcome is both
    // stopped and captureFailed, which means a caller has to look at stopped to tell this from a
    // real capture failure.
    exporter->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kLastResortWaitMs));
    EXPECT_TRUE(result->stopped);
    EXPECT_EQ(result->error, RenderPreviewExportResult::Error::captureFailed);
    EXPECT_FALSE(QFileInfo::exists(project.root() + u'/' + RenderPreviewPages::pdfFileName));
    EXPECT_TRUE(noRenderWindowLeft());
}

// A page whose script reads the project's secrets while it renders, prints
// them and sends them to a listener: the PDF shows a page that read none of
// them, and nothing of them reached the listener.
TEST(RenderPreviewPDF, APagesScriptGetsNoSecretIntoThePDFNorOut)
{
    TestHttpServer listener;
    PreviewTestProject project;
    secretpage::write(project, listener.url());
    const RenderPreviewExportResult result = exportPDF(project);
    ASSERT_EQ(result.error, RenderPreviewExportResult::Error::none);
    const QImage page = pdfPageImage(result.pdfPath, 1, 9);
    ASSERT_FALSE(page.isNull());
    // The page reports what its script managed to read through its background colour, so one
    // sample separates the three outcomes.
    EXPECT_TRUE(near(colorAt(page, 400, 400), green)) << "red: a secret was read; blue: the plain file wasn't: "
                                                       << colorAt(page, 400, 400).name().toStdString();
    const QList<TestHttpRequest> requests = listener.requests();
    // Without this request the loop below could pass simply because nothing was able to reach the
    // listener at all. The plain picture proves that the page could send requests there.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const TestHttpRequest &r) { return r.target == "/picture?plain"; }))
        << "the listener is reachable";
    // Both the target and the body are searched, since a script can put a value into the address
    // as well as into posted data.
    for (const TestHttpRequest &request : requests)
        EXPECT_FALSE(request.target.contains(secretpage::secret) || request.body.contains(secretpage::secret)) << request.target.toStdString();
}
