// The preview pane in a real web engine page, offscreen.
#include "preview/ui/CanvasLivePreview.h"
#include "preview/ui/CanvasPreviewWebView.h"
#include "preview/ui/VisualEditField.h"
#include "preview/InspectionContext.h"
#include "preview/PreviewScheme.h"
#include "markup/SourceElements.h"
#include "workspace/ElementLocator.h"
#include "workspace/ProjectWorkspace.h"
#include "platform/ui/Theme.h"


#include "preview/PreviewTestProject.h"
#include "support/QStringPrinting.h"
#include "support/DesktopStandIn.h"
#include "support/LogCapture.h"
#include "support/PageScript.h"
#include "support/TestHttpServer.h"
#include "preview/SecretFetchingPage.h"
#include "support/LastResort.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

namespace {

// A one-colour square PNG encoded in memory. The size is what tests look for in the page:
// pngBytes(4) gives a picture whose naturalWidth reads 4 once the engine has decoded it.
QByteArray pngBytes(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 220));
    QByteArray bytes;
    // The buffer writes straight into bytes through the pointer, so bytes has to be declared first
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The world decides which globals the script sees. Both worlds share one DOM, but a variable or
// function set in one is missing in the other, so a test has to ask in the world where the value
// lives.
QVariant evalJS(QWebEnginePage *page, const QString &script, quint32 world = QWebEngineScript::MainWorld)
{
    return runPageScript(page, script, world);
}

// The fixture the tests share. A test adds its files to project, calls open() to build the pane
// and load the workspace, then waits until the page meets a condition written in JavaScript. What
// the pane reports through its signals is gathered in the lists below, which tests compare with
// what they did by script or by mouse. Page work is asynchronous, so a test waits for a condition
// before it reads a value that depends on it.
struct PaneTest : ::testing::Test
{
    // The project's folder, files and texts in the workspace, nothing selected.
    void load()
    {
        // The result is put together from the project's lists as they stand now, so a test adds
        // its files, and changes notUtf8, before this runs.
        workspace.applyLoadedProject(OpenDirectoryResult{project.root(), project.files, project.contents, notUtf8});
        workspace.setSelectedFile(std::nullopt);
    }

    // The pane is built on an empty workspace and meets the project as a change to it. The signals
    // are connected only after load(), so the lists hold nothing the pane might emit from inside
    // that call; what the page sends arrives later, through the event loop.
    void open(int width = 1000)
    {
        pane = std::make_unique<CanvasLivePreview>(workspace, clock);
        // The width matters to tests that compute positions: with the default 1000, a frame of 768
        // leaves 232 pixels, 116 on each side.
        pane->resize(width, 700);
        load();
        QObject::connect(pane.get(), &CanvasLivePreview::referenceIssueTapped,
                         [this](const PreviewReferenceIssue &issue) { issues.append(issue); });
        QObject::connect(pane.get(), &CanvasLivePreview::inspectSelected,
                         [this](const ReportedElement &s) { selections.append(s); });
        QObject::connect(pane.get(), &CanvasLivePreview::visualEditSaved,
                         [this](const QUuid &id, const QString &instruction, const ReportedElement &s) {
                             // The two lists grow together: savedSelections[i] is the element that
                             // belongs to the edit in saved[i].
                             saved.append({id, instruction});
                             savedSelections.append(s);
                         });
        QObject::connect(pane.get(), &CanvasLivePreview::visualEditDeleted, [this](const QUuid &id) { deleted.append(id); });
        pane->show();
    }

    QWebEnginePage *page() { return pane->webView().page(); }
    // In the page's own world, as its scripts run.
    QVariant js(const QString &script) { return evalJS(page(), script); }
    // In the world of the application's page tools.
    QVariant toolJs(const QString &script) { return evalJS(page(), script, PreviewChannels::propertiesWorldId); }
    // Asks the page again and again while the event loop runs, which is also what lets the page
    // load. A condition that yields null or undefined counts as not met yet, so conditions test
    // for document.body or the element first and only then read from it.
    bool waitFor(const QString &condition, int timeoutMs = kLastResortWaitMs)
    {
        return QTest::qWaitFor([&] { return js(condition).toBool(); }, timeoutMs);
    }
    // The same wait in the tools' world. Names such as window.__tamvelInspectEnabled are defined
    // there, and waitFor() would look for them in the page's world until the time ran out.
    bool waitForTool(const QString &condition, int timeoutMs = kLastResortWaitMs)
    {
        return QTest::qWaitFor([&] { return toolJs(condition).toBool(); }, timeoutMs);
    }
    // A person's click, with the mouse, at the middle of the element the selector finds.
    void click(const QString &selector)
    {
        // The box is relative to the viewport and is used as widget coordinates without scaling,
        // so the element has to be in view and the page at its normal zoom. An element at left 8
        // with width 100 is clicked at x 58. Only the first match of the selector counts.
        const QVariantList box = js(QStringLiteral("(function(){ const r = document.querySelector('%1')"
                                                   ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                        .arg(selector))
                                     .toList();
        // With no match the script throws and the list comes back empty, which fails here. A fatal
        // assertion leaves only this helper, not the test that called it, so the test goes on to
        // its next wait.
        ASSERT_EQ(box.size(), 2) << selector.toStdString();
        // The web view hands input to an inner widget, its focus proxy. A mouse event sent to the
        // view itself would not reach the page.
        QWidget *surface = pane->webView().focusProxy();
        ASSERT_TRUE(surface);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    }

    PreviewTestProject project;
    QSet<QString> notUtf8; // as the scan finds them: listed with no text
    ProjectWorkspace workspace{nullptr};
    SystemClock clock;
    // Declared below the workspace and the clock it is constructed with: members are destroyed in
    // reverse order, so the pane goes before the two objects it was given.
    std::unique_ptr<CanvasLivePreview> pane;
    DesktopStandIn desktop;
    // A reference into desktop, so desktop has to be declared above it. It collects the addresses
    // that would otherwise have gone to the person's browser.
    QList<QUrl> &opened = desktop.opened;
    QList<PreviewReferenceIssue> issues;
    QList<ReportedElement> selections;
    QList<std::pair<QUuid, QString>> saved;
    QList<ReportedElement> savedSelections;
    QList<QUuid> deleted;
};

} // namespace

// The page names neither the stylesheets nor the script, yet both are expected to act on it: the
// preview brings the project's loose files in by itself. The picture is the one file the page
// names.
TEST_F(PaneTest, StylesheetsScriptsFontsAndImagesRender)
{
    // The font is read from the system, since the engine has to accept it as a real one. On a
    // machine without this file the test fails at the next line.
    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    project.add(QStringLiteral("index.html"),
                "<!doctype html><html><head><title>Hello</title></head><body>"
                "<h1>Hello</h1><p class=\"f\">font</p><img id=\"logo\" src=\"img/logo.png\"></body></html>");
    project.add(QStringLiteral("css/site.css"), "h1 { color: rgb(255, 0, 0); }");
    project.add(QStringLiteral("theme.css"),
                "@font-face { font-family: TestFont; src: url(fonts/test.ttf); } .f { font-family: TestFont; }");
    project.add(QStringLiteral("app.js"), "document.body.dataset.ran = 'yes';");
    project.add(QStringLiteral("img/logo.png"), pngBytes(4));
    project.add(QStringLiteral("fonts/test.ttf"), font.readAll());
    open();

    ASSERT_TRUE(waitFor(QStringLiteral("document.body && document.body.dataset.ran === 'yes'")));
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.querySelector('h1')).color")).toString(), QStringLiteral("rgb(255, 0, 0)"));
    // An image that failed to load is also complete, with a naturalWidth of 0, so the width of 4
    // is what shows that the picture was decoded.
    EXPECT_TRUE(waitFor(QStringLiteral("document.getElementById('logo').complete && document.getElementById('logo').naturalWidth === 4")));
    // An engine loads a font only when some text uses it, which is why the page has a paragraph of
    // class f. The family may be reported with quotes around it, so they are removed before
    // comparing.
    EXPECT_TRUE(waitFor(QStringLiteral("[...document.fonts].some(f => f.family.replace(/\"/g, '') === 'TestFont' && f.status === 'loaded')")));
    // The picture travels inside the document as a data address and not as a second request.
    EXPECT_TRUE(js(QStringLiteral("document.getElementById('logo').src.startsWith('data:image/png')")).toBool());
}

// The project's files are UTF-8, and every text the page gets says so: a
// page with no charset of its own reads as UTF-8, not as Windows-1252, and so
// does what it loads, carried in the document or served by the scheme.
TEST_F(PaneTest, TextWithoutACharsetOfItsOwnReadsAsUTF8)
{
    // No charset is declared anywhere in the page. Read as Windows-1252, the three UTF-8 bytes of
    // the euro sign (E2 82 AC) would show as three characters, so the price would no longer read
    // \"3 €\".
    project.add(QStringLiteral("index.html"), R"(<html><head><link rel="stylesheet" href="site.css"></head><body>
<table><tr><td id="price">3 €</td></tr></table><footer>© 2024</footer><p id="arrow"></p>
<script src="classic.js"></script><script type="module" src="js/app.mjs"></script>
<script type="module" src="js/widget.jsx"></script></body></html>)");
    project.add(QStringLiteral("site.css"), "#arrow::after { content: \"→\"; }");
    project.add(QStringLiteral("classic.js"), "document.body.dataset.classic = 'ü';");
    // fetch() resolves an address against the page and not against the module in js/. The page
    // lies at the top of the site, where a leading \"..\" has nowhere to go, so '../menu.json'
    // still reaches menu.json.
    project.add(QStringLiteral("js/app.mjs"), R"(const menu = await (await fetch('../menu.json')).json();
const text = await (await fetch('../notes.txt')).text();
document.body.dataset.module = 'ß ' + menu.half + ' ' + text.trim();)");
    project.add(QStringLiteral("js/widget.jsx"), "document.body.dataset.jsx = 'ran';");
    project.add(QStringLiteral("menu.json"), R"({"half": "½"})");
    project.add(QStringLiteral("notes.txt"), "naïve\n");
    open();

    // The module writes its value after both fetches have answered, so its presence shows that the
    // whole chain ran. It says nothing about the later .jsx module, which gets a wait of its own
    // at the end.
    ASSERT_TRUE(waitFor(QStringLiteral("document.body && document.body.dataset.module !== undefined")))
        << js(QStringLiteral("document.body.outerHTML")).toString().toStdString();
    EXPECT_EQ(js(QStringLiteral("document.characterSet")).toString(), QStringLiteral("UTF-8"));
    EXPECT_EQ(js(QStringLiteral("document.getElementById('price').textContent")).toString(), QStringLiteral("3 €"));
    EXPECT_EQ(js(QStringLiteral("document.querySelector('footer').textContent")).toString(), QStringLiteral("© 2024"));
    // The computed content of a pseudo-element is reported as a CSS string, with its quotation
    // marks included.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('arrow'), '::after').content")).toString(),
              QStringLiteral("\"→\""));
    EXPECT_EQ(js(QStringLiteral("document.body.dataset.classic")).toString(), QStringLiteral("ü"));
    // One value checks three routes: ß comes from the module's own text, ½ from parsed JSON and ï
    // from a plain text file, whose final newline trim() removed.
    EXPECT_EQ(js(QStringLiteral("document.body.dataset.module")).toString(), QStringLiteral("ß ½ naïve"));
    // A .jsx file is served as a script, not as bytes of no known type.
    EXPECT_TRUE(waitFor(QStringLiteral("document.body.dataset.jsx === 'ran'")));
}

// A page in Latin-1 with no charset: the project holds no text for it, and
// the preview shows it as a browser does.
TEST_F(PaneTest, APageInLatin1WithoutACharsetShowsItsCharacters)
{
    // The bytes stand for é (E9), è (E8) and the euro sign (80). The last one tells the encodings
    // apart: strict Latin-1 has a control character at 80, while browsers read the label as
    // Windows-1252, where it is €. The escape \\xe8 ends before the m, which is no hex digit.
    const TarnProjectFile page =
        project.add(QStringLiteral("index.html"), "<html><body><h1>Caf\xe9 cr\xe8me \x80 5</h1></body></html>");
    // The text is emptied in the file entry and in the contents, and the path is listed in
    // notUtf8, as a scan would leave such a file. The characters checked below therefore can't
    // come from the workspace's text.
    project.files[0].sampleCode.clear();
    project.contents.insert(page.id, QString());
    notUtf8.insert(page.path);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') !== null")))
        << js(QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();
    EXPECT_EQ(js(QStringLiteral("document.querySelector('h1').textContent")).toString(), QStringLiteral("Café crème € 5"));
}

// A package as shipped (reveal.js's shape): the page names its build's
// output; the sources beside it would hide its slides and stop its scripts.
TEST_F(PaneTest, APackageAsShippedRunsAsABrowserRunsIt)
{
    // The page names only what lies in dist/ and calls Reveal at once, so its result depends on
    // exactly the two files it names.
    project.add(QStringLiteral("index.html"), R"(<!doctype html><html><head>
<link rel="stylesheet" href="dist/reveal.css"></head><body><div class="reveal"><div class="slides">
<section id="first">Slide 1</section></div></div>
<script src="dist/reveal.js"></script><script>Reveal.initialize();</script></body></html>)");
    project.write(QStringLiteral("dist/reveal.css"), ".reveal .slides section { color: rgb(0, 0, 255); }");
    project.write(QStringLiteral("dist/reveal.js"),
                  "window.Reveal = { initialize() { document.body.dataset.ready = 'yes'; } };");
    // Each of these sources would spoil a different check if the preview added it to the page: the
    // .scss would turn the slide's display to none, and slides.js would clear window.Reveal, so
    // that initialize() throws and ready is never set.
    project.add(QStringLiteral("css/print/paper.scss"), ".reveal .slides section { display: none; }");
    project.add(QStringLiteral("js/reveal.js"), "export default function Deck() {}");
    project.add(QStringLiteral("js/controllers/slides.js"), "window.Reveal = undefined;");
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("document.body && document.body.dataset.ready === 'yes'")))
        << js(QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();
    // Block is what a section has by default, so this shows that the print rule stayed out. That
    // the named stylesheet came in is shown by the blue colour checked next.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('first')).display")).toString(),
              QStringLiteral("block"));
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('first')).color")).toString(),
              QStringLiteral("rgb(0, 0, 255)"));
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('[data-tamvel-path]').length")).toInt(), 0);
    EXPECT_EQ(pane->controller().warningText(), QString());
}

// A new project has no folder: the preview still shows its own page, and a
// page typed into it.
TEST_F(PaneTest, AnUntitledProjectShowsItsDocument)
{
    // The pane is built by hand here because open() would load the fixture's folder, and this test
    // is about a workspace that has none.
    workspace.startNewProject();
    pane = std::make_unique<CanvasLivePreview>(workspace, clock);
    pane->resize(800, 600);
    pane->show();
    // The waiting page must be on screen before a file is added; otherwise the second half would
    // not show that the preview moves from it to a document.
    ASSERT_TRUE(waitFor(QStringLiteral("document.body && document.body.innerText.includes('Preview is waiting for renderable code')")))
        << js(QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();
    const TarnProjectFile page{QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"),
                               TarnProjectLanguage::html, QStringLiteral("<h1>Typed here</h1>")};
    workspace.setProjectFiles({page});
    // The test asks for the update itself after it has replaced the file list, and then waits for
    // the heading, which is found in the new page only.
    pane->controller().schedulePreviewUpdate(true);
    EXPECT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent === 'Typed here'")))
        << js(QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();
}

TEST_F(PaneTest, BrokenReferenceBadgeReachesTheApplication)
{
    // The inline style gives the picture a box of 80 by 80 pixels although nothing loads into it.
    project.add(QStringLiteral("index.html"),
                "<body><img src=\"images/missing.png\" style=\"display:block;width:80px;height:80px\"></body>");
    open();
    // The engine asks for the picture when it will, the badge drawn or not: once it has, its refusal says nothing new.
    QStringList notLoaded;
    QObject::connect(&pane->webView(), &CanvasPreviewWebView::fileNotLoaded, [&](const QString &sentence) { notLoaded << sentence; });
    // The badge is recognised by the beginning of its title, so words after the file's name don't
    // matter to the test. The string is completed twice: once with a null check and once with a
    // click.
    const QString badge = QStringLiteral("document.querySelector('button[title^=\"Missing file, Tamvel cannot find: images/missing.png\"]')");
    ASSERT_TRUE(waitFor(badge + QStringLiteral(" !== null")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notLoaded.isEmpty(); }, kLastResortWaitMs));
    js(badge + QStringLiteral(".click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !issues.isEmpty(); }, kLastResortWaitMs));
    // The issue carries the reference exactly as the page wrote it. That is what allows the last
    // check to find it again in the page's text by a plain search.
    EXPECT_EQ(issues[0], (PreviewReferenceIssue{PreviewReferenceIssueKind::imageMissing, QStringLiteral("images/missing.png"), std::nullopt}));
    EXPECT_TRUE(pane->controller().warningMessage()->contains(QStringLiteral("Tamvel can't find \"images/missing.png\"")));
    // The reference leads back to the page that holds it.
    EXPECT_TRUE(project.files[0].sampleCode.contains(issues[0].original));
}

TEST_F(PaneTest, LinksBetweenPagesMissingPagesAndWebLinks)
{
    // The server stands for the web. It is there to stay unvisited: the links must be handed to
    // the desktop, and a request arriving here would mean that the preview had loaded the address
    // itself.
    TestHttpServer server;
    const QByteArray web = server.url(QStringLiteral("/elsewhere")).toString().toUtf8();
    project.add(QStringLiteral("index.html"), "<body><h1>Home</h1><a id=\"about\" href=\"about.html\">About</a></body>");
    project.add(QStringLiteral("about.html"), "<body><h1>About</h1><a id=\"gone\" href=\"gone.html\">x</a>"
                                              "<a id=\"web\" href=\"" + web + "\">web</a>"
                                              "<a id=\"popup\" target=\"_blank\" href=\"" + web + "/new\">new</a></body>");
    // Pairs of back and forward availability, in the order reported. The signal is connected after
    // open(), so what was reported during open() is not in the list.
    QList<std::pair<bool, bool>> navigation;
    open();
    QObject::connect(pane.get(), &CanvasLivePreview::navigationStateChanged,
                     [&](bool back, bool forward) { navigation.append({back, forward}); });
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent === 'Home'")));

    // A click made by script is enough for a link between the project's own pages. The links to
    // the web further down need the mouse, since only a person's click may open the browser.
    js(QStringLiteral("document.getElementById('about').click()"));
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent === 'About'")));
    // The page shown before the first link is where Back leads.
    EXPECT_EQ(pane->controller().navigationHistory(),
              (QStringList{QStringLiteral("index.html"), QStringLiteral("about.html")}));

    click(QStringLiteral("#web"));
    // The signal to wait for is the entry in opened and not a change in the page, because the page
    // stays where it is when a web link is handed on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(web)));
    click(QStringLiteral("#popup"));
    // A link with target _blank would make a new window. It goes the same way as the ordinary link
    // and adds the second address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, kLastResortWaitMs));
    EXPECT_EQ(opened[1], QUrl(QString::fromUtf8(web) + QStringLiteral("/new")));
    EXPECT_TRUE(server.requests().isEmpty());

    // Following a link to a file the project lacks loads a page that explains it, so the wait
    // looks for that page's text. The controller must know too that what is shown is not one of
    // the project's pages.
    js(QStringLiteral("document.getElementById('gone').click()"));
    ASSERT_TRUE(waitFor(QStringLiteral("document.body && document.body.innerText.includes('404: Page not found')")));
    EXPECT_TRUE(js(QStringLiteral("document.body.innerText.includes('No project file matches \"gone.html\"')")).toBool());
    EXPECT_TRUE(pane->controller().isShowingMissingPage());

    auto *back = pane->findChild<QPushButton *>(QStringLiteral("backToPreview"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    // The missing page was reached from About, so the button leads back there and not to the first
    // page.
    back->click();
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent === 'About'")));
    EXPECT_FALSE(pane->controller().isShowingMissingPage());

    pane->setNavigationCommand(PreviewNavigationCommand::make(PreviewNavigationCommand::Kind::home));
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent === 'Home'")));
    // Home starts over: although three links or buttons were used before it, neither back nor
    // forward is available afterwards.
    EXPECT_EQ(navigation.last(), std::make_pair(false, false));
}

TEST_F(PaneTest, InspectPicksAnElementAndYieldsItsContext)
{
    project.add(QStringLiteral("index.html"),
                "<body><p>Same</p><p>Same</p><div class=\"card\" style=\"background:#fff\">"
                "<button id=\"buy\" style=\"background:transparent\">Buy now</button></div></body>");
    open();
    // Two waits frame the switch. The first makes sure the tools' functions exist in their world,
    // the second that the mode has reached the page. A click before the second would be an
    // ordinary click on the page and select nothing.
    ASSERT_TRUE(waitForTool(QStringLiteral("typeof window.__tamvelSetInspecting === 'function'")));
    pane->setInspecting(true);
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelInspectEnabled === true")));

    // The two paragraphs have the same tag and the same text, so only the position tells them
    // apart. The index counts from zero, which makes the second one 1.
    click(QStringLiteral("p:nth-of-type(2)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.size() == 1; }, kLastResortWaitMs));
    EXPECT_EQ(selections[0].text, QStringLiteral("Same"));
    EXPECT_EQ(selections[0].occurrenceIndex, 1);
    EXPECT_EQ(selections[0].snippet, QStringLiteral("<p>")) << "the preview's mark stays out of it";
    // The shown page's id is needed here. With it the mark in the selection leads to the second
    // paragraph; the same selection without an id finds no match, since tag and text fit both.
    const auto twin = ElementLocator::resolve(selections[0], project.files, project.contents, project.files[0].id);
    ASSERT_TRUE(twin) << "the second of two look-alikes, by its mark";
    EXPECT_FALSE(ElementLocator::resolve(selections[0], project.files, project.contents, std::nullopt))
        << "a mark counts on the page shown only";
    EXPECT_EQ(twin->place.occurrenceIndex, 1);
    // The class is put on the element in the shared DOM, so the page's world can read it although
    // the tool runs in another one.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('p')[1].className")).toString(), QStringLiteral("__tamvel-inspect-selected__"));
    // The selection's outline is the application's accent, which reaches the tool's world.
    const QColor accent = Theme::accent();
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.querySelectorAll('p')[1]).outlineColor")).toString(),
              QStringLiteral("rgb(%1, %2, %3)").arg(accent.red()).arg(accent.green()).arg(accent.blue()));

    click(QStringLiteral("#buy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.size() == 2; }, kLastResortWaitMs));
    const ReportedElement &buy = selections[1];
    EXPECT_EQ(buy.tag, QStringLiteral("button"));
    EXPECT_EQ(buy.elementID, QStringLiteral("buy"));
    // The button itself is transparent, so the background reported is the white of the card behind
    // it: what the person sees and not what the element declares. Its own declaration is still
    // there in inlineStyle.
    EXPECT_EQ(buy.computedBackground, QStringLiteral("rgb(255, 255, 255)"));

    const auto match = ElementLocator::resolve(buy, project.files, project.contents, project.files[0].id);
    ASSERT_TRUE(match);
    // The match covers only the opening of the tag, the place in the source where an edit would
    // start.
    EXPECT_EQ(match->place.matchText, QStringLiteral("<button"));
    const QString prompt = buildInspectionPrompt(*match, project.files, project.contents);
    EXPECT_TRUE(prompt.contains(QStringLiteral("Selected element: <button id=\"buy\">\nVisible text on it: \"Buy now\"\nFound in: index.html")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Surrounding code around that element in index.html:\n```\n")));
    EXPECT_EQ(buy.inlineStyle, QStringLiteral("background:transparent"));

    pane->setInspecting(false);
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelInspectEnabled === false")));
    // Leaving the mode also removes the class from the last selected element, so no outline stays
    // behind in the page.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.__tamvel-inspect-selected__').length")).toInt(), 0);
}

// The preview's marks land on the elements the engine makes of the page's
// text, each on the start tag the source reading numbers so, and never in
// text, a script or a field's value; an element a script makes has none.
TEST_F(PaneTest, MarksAgreeWithTheElementsTheEngineMakes)
{
    // Each part is a trap for a reader that only looks for angle brackets: tags inside a title, a
    // script, a comment, a noscript and a textarea, \"<\" before a space or a digit, \">\" inside
    // a quoted attribute, and an li closed only by the next one. What remains are 18 start tags,
    // numbered 0 to 17, from html to the last script; the two list items hold 14 and 15.
    const QString text = QStringLiteral(
        "<!doctype html><html><head><title>a <b> title</title>"
        "<script>var tag = '<p class=\"x\">'; if (1 < 2) { document.title += '!'; }</script>"
        "<noscript><p>no scripts</p></noscript></head><body>\n"
        "<!-- <div>old</div> --><p>a < b <3</p><textarea><i>typed</i></textarea>"
        "<template><li class=\"row\">Row</li></template>"
        "<svg width=\"10\" height=\"10\"><title>icon</title><circle r=\"4\"/></svg>"
        "<ul><li>one<li>two</ul><a title='x>y' href=\"#\">link</a>"
        "<script>document.body.appendChild(document.createElement('section'));</script></body></html>");
    project.add(QStringLiteral("index.html"), text.toUtf8());
    open();
    // The section is appended by the script at the very end of the body, so once it exists the
    // parser has made the elements before it.
    ASSERT_TRUE(waitFor(QStringLiteral("!!document.querySelector('section')")));
    const QList<SourceElements::Token> tags = SourceElements::startTags(text);
    const QString stamp = SourceElements::stamp(text);
    // The marks as the tools keep them; the page's own scripts see none.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('[data-tamvel-source]').length")).toInt(), 0);
    // The marks of elements in the document are asked from the tools' object. The content of a
    // template is a separate fragment that getElementsByTagName does not enter, so its elements
    // are looked up there, where they still carry the mark as an attribute.
    const QVariantList marked = toolJs(QStringLiteral(
        "(function () { var kept = window.__tamvelSourceMarks, found = [];"
        " Array.from(document.getElementsByTagName('*')).forEach(function (e) {"
        "   if (kept.of(e)) { found.push([e.tagName.toLowerCase(), kept.of(e)]); } });"
        " document.querySelectorAll('template').forEach(function (t) {"
        "   t.content.querySelectorAll('[data-tamvel-source]').forEach(function (e) {"
        "     found.push([e.tagName.toLowerCase(), e.getAttribute('data-tamvel-source')]); }); });"
        " return found; })()"))
                                    .toList();
    // A set, so a mark met twice counts once. Its size can equal the number of tags only if each
    // ordinal turned up at least once.
    QSet<qint64> seen;
    for (const QVariant &entry : marked) {
        const QStringList pair = entry.toStringList();
        // A mark is read with the loadMarks of this pane's channels, and its stamp has to equal
        // the stamp of this very text. The two bounds are fatal because the ordinal is used as an
        // index right after them.
        const SourceElements::Mark mark = SourceElements::readMark(pair.value(1), pane->webView().channels().loadMarks());
        ASSERT_EQ(mark.stamp, stamp) << pair.value(1).toStdString();
        ASSERT_GE(mark.ordinal, 0);
        ASSERT_LT(mark.ordinal, tags.size());
        EXPECT_EQ(pair.value(0), tags[mark.ordinal].name) << mark.ordinal;
        seen.insert(mark.ordinal);
    }
    EXPECT_EQ(seen.size(), tags.size()) << "every start tag of the text made a marked element";
    // The section was made by a script and stands nowhere in the source, so it has no mark and the
    // answer is empty.
    EXPECT_EQ(toolJs(QStringLiteral("window.__tamvelSourceMarks.of(document.querySelector('section'))")).toString(), QString());
    // The texts show that no mark was written where the engine reads plain characters: the
    // textarea still holds its i tags as typed. The exclamation mark was added by the script,
    // which therefore ran undamaged.
    EXPECT_EQ(js(QStringLiteral("document.title + '|' + document.querySelector('textarea').value + '|' +"
                                " document.querySelector('p').textContent + '|' + document.querySelector('noscript').textContent"))
                  .toString(),
              QStringLiteral("a <b> title!|<i>typed</i>|a < b <3|<p>no scripts</p>"));
}

TEST_F(PaneTest, VisualEditMarkersArePlacedSavedAndRemoved)
{
    project.add(QStringLiteral("index.html"), "<body><h1 id=\"title\">Title</h1><p>Text</p></body>");
    open();
    // As with inspecting, the tool's function has to exist before the mode is switched on, and the
    // flag has to be set before a click can place a marker.
    ASSERT_TRUE(waitForTool(QStringLiteral("typeof window.__tamvelSetVisualEditing === 'function'")));
    pane->setVisualEditing(true);
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelVEEnabled === true")));
    // The numbers the page shows, in order.
    const QString markers = QStringLiteral("[...document.querySelectorAll('.__tamvel-ve-marker__')].map(m => m.textContent).join(',')");
    VisualEditField *editor = pane->visualEditField();
    ASSERT_TRUE(editor);
    // The click travels to the page and the answer comes back to the application before the field
    // opens, so showing it is waited for and never assumed.
    const auto editorShown = [&] { return QTest::qWaitFor([&] { return editor->isVisible(); }, kLastResortWaitMs); };

    click(QStringLiteral("#title"));
    ASSERT_TRUE(editorShown());
    ASSERT_TRUE(waitFor(markers + QStringLiteral(" === '1'")));
    EXPECT_EQ(editor->field()->placeholderText(), QStringLiteral("Describe change 1"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Add"));
    EXPECT_TRUE(editor->field()->hasFocus());
    // Beside the heading's marker, over the page.
    const double headingLeft = js(QStringLiteral("document.getElementById('title').getBoundingClientRect().left")).toDouble();
    // The marker's place is known in page coordinates and the field is a widget in the pane, so
    // the view's own x is added. With the engine's default body margin of 8 the heading starts at
    // 8, and the field is expected 25 pixels from the view's left edge.
    EXPECT_EQ(editor->x(), pane->webView().x() + qRound(headingLeft + 17));
    EXPECT_TRUE(pane->webView().geometry().contains(editor->geometry()));

    QTest::keyClicks(editor->field(), QStringLiteral("Make it red"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 1; }, kLastResortWaitMs));
    EXPECT_EQ(saved[0].second, QStringLiteral("Make it red"));
    // The order is the list of edits that exist outside the pane. Markers follow it: an edit named
    // in it keeps its marker, and one missing from it loses it, as the empty lists below show.
    pane->setVisualEditOrder({saved[0].first}); // as the chat's list answers
    EXPECT_EQ(savedSelections[0].elementID, QStringLiteral("title"));
    EXPECT_FALSE(editor->isVisible());

    // A new marker left with Escape disappears without a message.
    click(QStringLiteral("p"));
    ASSERT_TRUE(waitFor(markers + QStringLiteral(" === '1,2'")));
    ASSERT_TRUE(editorShown());
    EXPECT_TRUE(editor->field()->text().isEmpty());
    // Escape on a marker that was never saved takes the marker away. Afterwards the list reads '1'
    // again and the saved one is untouched.
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor(markers + QStringLiteral(" === '1'")));
    EXPECT_FALSE(editor->isVisible());

    // The saved marker opens with its instruction; its ✕ takes it away.
    click(QStringLiteral(".__tamvel-ve-marker__"));
    ASSERT_TRUE(editorShown());
    EXPECT_EQ(editor->field()->text(), QStringLiteral("Make it red"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Save"));
    QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(markers + QStringLiteral(" === ''")));
    // The id reported as deleted is the one given out when the edit was saved, so a listener can
    // match the two.
    EXPECT_EQ(deleted, QList<QUuid>{saved[0].first});
    pane->setVisualEditOrder({});

    // Enter keeps it; the chat dropping the edit takes its marker from the page.
    click(QStringLiteral("#title"));
    ASSERT_TRUE(editorShown());
    // With the first edit gone the numbering starts again: the marker of this second edit is shown
    // as 1 and not as 2.
    QTest::keyClicks(editor->field(), QStringLiteral("Bigger"));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 2; }, kLastResortWaitMs));
    EXPECT_EQ(saved[1].second, QStringLiteral("Bigger"));
    pane->setVisualEditOrder({saved[1].first});
    ASSERT_TRUE(waitFor(markers + QStringLiteral(" === '1'")));
    pane->setVisualEditOrder({});
    ASSERT_TRUE(waitFor(markers + QStringLiteral(" === ''")));
    // A short pause gives an unwanted signal the time to arrive. The counts then show that a
    // marker removed through the order is not reported as a deletion by the person: deleted still
    // holds just the one made with the button.
    QTest::qWait(100);
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(deleted.size(), 1);
}

TEST_F(PaneTest, PageScriptsCannotSpeakForThePerson)
{
    // A real address that records its visitors. If the timed navigation or the new window got
    // through, it would leave a request here, which the end of the test rules out.
    TestHttpServer server;
    const QByteArray web = server.url(QStringLiteral("/elsewhere")).toString().toUtf8();
    // Everything a page's own script can try, in the page's world: the tools'
    // channels, the relay between the worlds, the tools' functions, a
    // scripted click on a web link, a timed navigation and a new window.
    project.add(QStringLiteral("index.html"), R"(<body><h1 id="title">Title</h1><a id="web" href=")" + web + R"(">web</a>
      <script>
      const web = ')" + web + R"(';
      window.attempts = [];
      function attempt(name, act) {
        try { act(); window.attempts.push(name + ': sent'); } catch (e) { window.attempts.push(name + ': ' + e.name); }
      }
      function forge(withClick) {
        const handlers = (window.webkit && window.webkit.messageHandlers) || {};
        const saved = {type: 'saved', number: 1, instruction: 'forged', tag: 'h1', text: 'forged', href: web};
        attempt('visual edit', () => handlers.tamvelVisualEdit.postMessage(saved));
        attempt('inspect', () => handlers.tamvelInspect.postMessage(saved));
        attempt('link click', () => handlers.tamvelLinkClick.postMessage(saved));
        attempt('relay', () => ['tamvelVisualEdit', 'tamvelInspect', 'tamvelLinkClick'].forEach(name =>
          document.dispatchEvent(new CustomEvent('tamvel-page-bridge-relay',
                                                 {detail: JSON.stringify([name, JSON.stringify(saved)])}))));
        attempt('tools', () => window.__tamvelSetVisualEditing(true, 1));
        // A scripted click while the page still loads would cost it the tools for that load; later it is a fair try.
        if (withClick)
          attempt('scripted click', () => document.getElementById('web').click());
      }
      function leave() {
        location.href = web + '/timed';
        window.open(web + '/window');
      }
      forge(false);
      setTimeout(() => { forge(true); leave(); window.forged = true; }, 50);
      </script></body>)");
    open();
    // The flag is set last in the page's timer, after 50 milliseconds, when both rounds of forging
    // and the attempts to leave have been made. From here on the list of attempts is complete.
    ASSERT_TRUE(waitFor(QStringLiteral("window.forged === true")));
    const QStringList attempts = js(QStringLiteral("window.attempts")).toStringList();
    // In the page's world there are no message handlers, so handlers is an empty object and
    // calling postMessage on its undefined member throws a TypeError. The tools' function is
    // undefined there as well and fails in the same way.
    EXPECT_TRUE(attempts.contains(QStringLiteral("visual edit: TypeError"))) << attempts.join(u'|').toStdString();
    EXPECT_TRUE(attempts.contains(QStringLiteral("tools: TypeError"))) << attempts.join(u'|').toStdString();

    // With the modes on the page's script is no closer to the channels; the
    // person's own clicks are the first and only messages that arrive.
    pane->setInspecting(true);
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelInspectEnabled === true")))
;
    // The forged messages go out just before the person's click. If one were accepted, it would
    // make the count below two or put its own text in the first selection.
    js(QStringLiteral("forge(true); leave();"));
    click(QStringLiteral("#title"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0].text, QStringLiteral("Title"));
    pane->setInspecting(false);

    pane->setVisualEditing(true);
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelVEEnabled === true")));
    js(QStringLiteral("forge(true); leave();"));
    click(QStringLiteral("#title"));
    VisualEditField *editor = pane->visualEditField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible(); }, kLastResortWaitMs));
    // The editor is none of the page's: nothing in it for the page's script to fill in or press.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('input, textarea, button, [contenteditable]').length")).toInt(), 0);
    QTest::keyClicks(editor->field(), QStringLiteral("Make it red"));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, kLastResortWaitMs));
    // Exactly one save, the typed one. A forged message would add an entry or put the word forged
    // in the instruction.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].second, QStringLiteral("Make it red"));
    pane->setVisualEditing(false);

    // The tools' own messages are dropped while their mode is off.
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelVEEnabled === false")));
    // Messages that are dropped leave nothing to wait for. The third one sent below is therefore
    // written to the log and marks the point by which the two before it have been handled.
    LogCapture log;
    toolJs(QStringLiteral("window.webkit.messageHandlers.tamvelInspect.postMessage({tag: 'p', text: 'late'});"
                          "window.webkit.messageHandlers.tamvelVisualEdit.postMessage("
                          "{type: 'picked', key: 99, rect: {x: 0, y: 0, width: 9, height: 9}, text: 'late'});"
                          "window.webkit.messageHandlers.tamvelPreviewDiagnostics.postMessage("
                          "{type: 'test', message: 'after the late ones'})"));
    // One channel keeps the order: once this line is logged, the late ones were read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.linesContaining(QStringLiteral("preview [test]: after the late ones")).isEmpty(); }, kLastResortWaitMs));
    pane->setInspecting(true);
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelInspectEnabled === true")));
    click(QStringLiteral("#title"));
    // The wait accepts two or more, so that a late message let through by mistake shows up as a
    // wrong count in the next line and not as a wait that ran out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.size() >= 2; }, kLastResortWaitMs));
    EXPECT_EQ(selections.size(), 2);
    EXPECT_EQ(selections[1].text, QStringLiteral("Title"));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_FALSE(pane->visualEditField()->isVisible());
    pane->setInspecting(false);

    // Only the person's click on the link opens the browser, and only at its address.
    ASSERT_TRUE(waitForTool(QStringLiteral("window.__tamvelInspectEnabled === false")));
    click(QStringLiteral("#web"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kLastResortWaitMs));
    // The whole list is compared: the scripted clicks on the same link, made in each round of
    // forging, have added nothing, and neither /timed nor /window was handed to the desktop.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromUtf8(web))});
    EXPECT_TRUE(server.requests().isEmpty()) << "the page never left the preview";
    EXPECT_EQ(js(QStringLiteral("document.getElementById('title').textContent")).toString(), QStringLiteral("Title"));
}

// A page whose library from the web didn't load draws nothing: the pane says
// which script, for as long as that page is shown. Only the tools' world hears
// it, so the page itself can't put words in the banner.
TEST_F(PaneTest, ScriptsFromTheWebThatDidNotLoadAreNamed)
{
    // Only /ok.js is given a reply. The other library address has none set up for it and is the
    // one the pane has to name; the one that loads must not appear in the sentence.
    TestHttpServer server;
    server.setReply("GET", "/ok.js", TestHttpReply::text(200, "window.okLoaded = true;", "text/javascript"));
    const QByteArray gone = server.url(QStringLiteral("/lib/react.js")).toEncoded();
    const TarnProjectFile page = project.add(QStringLiteral("index.html"), R"html(<html><head>
<script src=")html" + gone + R"html("></script><script src=")html" + server.url(QStringLiteral("/ok.js")).toEncoded()
                                                                     + R"html("></script></head><body><div id="root"></div>
<script>
let forged;
try { window.webkit.messageHandlers.tamvelScriptLoad.postMessage({src: 'https://forged.example/x.js'}); forged = 'sent'; }
catch (e) { forged = e.name; }
window.forged = forged;
</script></body></html>)html");
    open();
    // Classic scripts run in the order they stand in the page, so when the inline script has left
    // its result the missing library was already tried.
    ASSERT_TRUE(waitFor(QStringLiteral("window.okLoaded === true && window.forged !== undefined")));
    EXPECT_EQ(js(QStringLiteral("window.forged")).toString(), QStringLiteral("TypeError"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->controller().warningText().isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(pane->controller().warningText(),
              PreviewScheme::unloadedScriptsSentence({QUrl(QString::fromUtf8(gone))}));
    // Still said once a passing warning has come and gone.
    pane->controller().showPassingWarning(QStringLiteral("passing"));
    EXPECT_EQ(pane->controller().warningText(), QStringLiteral("passing"));
    pane->controller().clearReferenceWarning(QStringLiteral("passing"));
    EXPECT_EQ(pane->controller().warningText(), PreviewScheme::unloadedScriptsSentence({QUrl(QString::fromUtf8(gone))}));

    // The page without it has nothing to say.
    workspace.setFileText(page.id, QStringLiteral("<body><p id=\"fine\">fine</p></body>"));
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('fine') !== null")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->controller().warningText().isEmpty(); }, kLastResortWaitMs))
        << pane->controller().warningText().toStdString();
}

// What the pane said belongs to its project: another project opened clears
// it, and a report that comes in from a page no longer shown (another
// project's, or an earlier build's) says nothing of the one shown now.
TEST_F(PaneTest, AnotherProjectsPageSaysNothingOfThisOne)
{
    TestHttpServer server;
    const QByteArray gone = server.url(QStringLiteral("/lib/fontawesome.js")).toEncoded();
    project.add(QStringLiteral("home.html"), "<html><head><script src=\"" + gone + "\"></script></head><body><p id=\"a\">A</p></body></html>");
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->controller().warningText().isEmpty(); }, kLastResortWaitMs));
    // Laid over the sentence about the script, so that two warnings are pending when the project
    // changes. Clearing only the upper one would bring the lower one back.
    pane->controller().showPassingWarning(QStringLiteral("The preview couldn't load x.png: there is no such file in the project."));
    // Taken while the first page is still shown; afterwards page()->url() gives the address of the
    // second project's page.
    const QUrl firstPage = page()->url();

    // A second project with its own folder, kept until the end of the test because the preview
    // shows its page from here on.
    PreviewTestProject other;
    const TarnProjectFile otherPage = other.add(QStringLiteral("index.html"), "<html><body><p id=\"b\">B</p></body></html>");
    workspace.applyLoadedProject(OpenDirectoryResult{other.root(), {otherPage}, {}, {}});
    EXPECT_EQ(pane->controller().warningText(), QString()) << "cleared as the project is left";
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('b') !== null")));
    // A report in the name of the first project's page says nothing; one in
    // the name of the page shown, sent after it, is heard alone.
    const QString report = QStringLiteral("window.webkit.messageHandlers.tamvelScriptLoad.postMessage({src: '%1', page: %2});");
    // The second placeholder is a JavaScript expression: here the old address as a quoted string,
    // below location.href, which the page shown works out for itself. Both values go through one
    // call of arg(), so percent signs in an address are not taken for placeholders.
    toolJs(report.arg(QString::fromUtf8(gone), QStringLiteral("'") + firstPage.toString() + u'\''));
    const QUrl shownOwn(QStringLiteral("https://cdn.example/own.js"));
    toolJs(report.arg(shownOwn.toString(), QStringLiteral("location.href")));
    // Reports arrive in the order sent. Once the second one has set a warning the first has been
    // read too, and the sentence naming only own.js shows that it was passed over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->controller().warningText().isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(pane->controller().warningText(), PreviewScheme::unloadedScriptsSentence({shownOwn}));
    // Nor does the first page's own address, asked for again once replaced.
    QStringList said;
    QObject::connect(&pane->webView(), &CanvasPreviewWebView::fileNotLoaded, [&](const QString &text) { said << text; });
    // The flag is set only when the fetch is rejected, so an answer from the old address would
    // make the wait below run out.
    js(QStringLiteral("fetch('%1').catch(() => { window.fetched = true; })").arg(firstPage.toString()));
    ASSERT_TRUE(waitFor(QStringLiteral("window.fetched === true")));
    EXPECT_EQ(said, QStringList());
}

TEST_F(PaneTest, PageErrorsReachTheLog)
{
    project.add(QStringLiteral("index.html"),
                "<body><script>console.error('bad', {a: 1}); for (let i = 0; i < 3; i++) setTimeout(() => { throw new Error('boom'); });</script></body>");
    // Started before the pane is opened, so that lines written while the page first loads are
    // caught as well.
    LogCapture log;
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesContaining(QStringLiteral("preview [error]:")).isEmpty(); }, kLastResortWaitMs));
    // The page throws the same error three times, from three timers. The pause leaves room for the
    // later two, and the count then shows that a repeated error is logged once.
    QTest::qWait(200);
    EXPECT_EQ(log.linesContaining(QStringLiteral("preview [error]:")).size(), 1);
    EXPECT_TRUE(log.linesContaining(QStringLiteral("preview [error]:"))[0].contains(QStringLiteral("boom")));
    // What the page hands to console.error is logged under its own heading, with the object
    // written out as JSON, and is not counted among the uncaught errors.
    EXPECT_EQ(log.linesContaining(QStringLiteral("preview [console.error]: bad {\"a\":1}")).size(), 1);
}

TEST_F(PaneTest, DeviceWidthsAndLoadingStates)
{
    project.add(QStringLiteral("index.html"), "<body><h1>Width</h1></body>");
    QList<bool> loading;
    open(1000);
    // Connected after open(), so what the list holds are the changes from this point on.
    QObject::connect(pane.get(), &CanvasLivePreview::loadingStateChanged, [&](bool on) { loading.append(on); });
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') !== null")));
    EXPECT_EQ(pane->webView().width(), 1000);

    pane->setDeviceMode(PreviewDeviceMode::tablet);
    EXPECT_EQ(pane->displayedDeviceMode(), PreviewDeviceMode::desktop); // the cover hides the change first
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->displayedDeviceMode() == PreviewDeviceMode::tablet; }, kLastResortWaitMs));
    EXPECT_EQ(pane->webView().width(), 768);
    // The narrower frame is centred: 1000 less 768 leaves 232, half of which is 116.
    EXPECT_EQ(pane->frameLeft(), 116);
    // The page itself has to see the narrow width, since its media queries depend on it; a widget
    // that is merely clipped would not do.
    EXPECT_TRUE(waitFor(QStringLiteral("window.innerWidth === 768")));
    pane->setDeviceMode(PreviewDeviceMode::mobile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->webView().width() == 390; }, kLastResortWaitMs));

    // An edit rebuilds and reloads; the loading state goes on and off.
    workspace.setFileText(project.files[0].id, QStringLiteral("<body><h1>Edited</h1></body>"));
    // Read right after the edit, before the event loop has run: the waiting state begins with the
    // change itself and not with the rebuild.
    EXPECT_TRUE(pane->controller().isWaitingForStableCode());
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent === 'Edited'")));
    EXPECT_FALSE(pane->controller().isWaitingForStableCode());
    // At least one on and one off are needed, and the last one must be off. A reload may report
    // more changes than that, so the exact number is left open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loading.size() >= 2 && !loading.last(); }, kLastResortWaitMs));
    EXPECT_EQ(loading.first(), true);
}

// QWebEnginePage::setHtml() can't show more than 2 MB, as it turns the text into a data address.
// The 3 MiB comment is well over that, and the div after it exists only if the document arrived to
// its end.
TEST_F(PaneTest, DocumentsLargerThanTwoMegabytesLoad)
{
    QByteArray big = "<body><!-- ";
    big += QByteArray(3 * 1024 * 1024, 'x');
    big += " --><div id=\"end\">end</div></body>";
    project.add(QStringLiteral("index.html"), big);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('end') !== null")));
    EXPECT_GT(pane->webView().lastHTML().size(), 3 * 1024 * 1024);
}

TEST_F(PaneTest, PiecedDocumentsReachThePageByteForByte)
{
    // FNV-1a over the bytes the page itself reads again from its own address,
    // each mark's value masked: the copy a page asks for again has marks of
    // a key nobody holds, the document the marks' placeholders.
    const auto digest = [](QByteArray bytes) {
        // The masking must be the same here and in the page's script: the same attribute, the same
        // 27 bytes after it, the same filler, which is '0' here and its code 48 there. A mark of
        // another length needs a change in both.
        const QByteArray mark = QByteArrayLiteral("data-tamvel-source=\"");
        for (qsizetype at = bytes.indexOf(mark); at >= 0; at = bytes.indexOf(mark, at + 1))
            for (qsizetype i = at + mark.size(); i < at + mark.size() + 27 && i < bytes.size(); ++i)
                bytes[i] = '0';
        quint32 hash = 2166136261u;
        // The hash relies on 32-bit wrap-around, which the page's script copies with Math.imul and
        // an unsigned shift. The cast keeps bytes above 127, such as those of é, from being
        // extended with their sign, so both sides mix in the same value.
        for (const char c : std::as_const(bytes))
            hash = (hash ^ quint8(c)) * 16777619u;
        return QStringLiteral("%1:%2").arg(bytes.size()).arg(hash).toStdString();
    };
    // The page asks for raw bytes and not for text, so no decoding can hide a difference. The
    // result starts at null, which keeps the digest of an earlier document from being read as this
    // one's.
    const QString fetched = QStringLiteral(R"(
      window.__digest = null;
      const request = new XMLHttpRequest();
      request.responseType = 'arraybuffer';
      request.onload = () => {
        const bytes = new Uint8Array(request.response);
        const mark = Array.from('data-tamvel-source="', c => c.charCodeAt(0));
        for (let at = 0; at + mark.length <= bytes.length; at++) {
          if (mark.every((c, i) => bytes[at + i] === c))
            bytes.fill(48, at + mark.length, Math.min(bytes.length, at + mark.length + 27));
        }
        let hash = 2166136261;
        for (const b of bytes) hash = Math.imul(hash ^ b, 16777619) >>> 0;
        window.__digest = bytes.length + ':' + hash;
      };
      request.onerror = () => { window.__digest = 'failed'; };
      request.open('GET', location.href);
      request.send();
    )");
    const auto pageDigest = [&] {
        js(fetched);
        QString value;
        // A null digest reads as an empty string, so the wait goes on until the request has ended.
        // A request that fails leaves the word failed, which equals no digest and fails the
        // comparison.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !(value = js(QStringLiteral("window.__digest")).toString()).isEmpty(); }, kLastResortWaitMs));
        return value.toStdString();
    };
    // One picture stands in the page twice and another once, with letters of more than one byte
    // between them, so the text is cut at several places and the pieces have to be joined without
    // losing or shifting a byte.
    const TarnProjectFile page = project.add(
        QStringLiteral("index.html"),
        "<body><h1>Pieces</h1><img id=\"a\" src=\"a.png\"><p>\u00e9t\u00e9</p><img id=\"b\" src=\"b.png\">"
        "<img id=\"c\" src=\"a.png\"><div id=\"end\">end</div></body>");
    project.add(QStringLiteral("a.png"), pngBytes(300));
    project.add(QStringLiteral("b.png"), pngBytes(40));
    open();
    const QString loaded = QStringLiteral("document.getElementById('end') !== null && ['a', 'b', 'c'].every(id => "
                                          "document.getElementById(id).complete && document.getElementById(id).naturalWidth > 0)");
    ASSERT_TRUE(waitFor(loaded));
    // More than three pieces, or the comparison below would not test the joining at all.
    ASSERT_GT(pane->webView().lastHTML().pieces().size(), 3);
    EXPECT_EQ(pageDigest(), digest(pane->webView().lastHTML().joined()));

    // The rebuild after an edit shares the pictures' pieces with the last document.
    workspace.setFileText(page.id,
                          QString(page.sampleCode).replace(QStringLiteral("Pieces"), QStringLiteral("Edited")));
    // The heading is checked before the pictures, since the old document satisfies the rest of the
    // condition already.
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1').textContent === 'Edited' && ") + loaded));
    EXPECT_EQ(pageDigest(), digest(pane->webView().lastHTML().joined()));
    EXPECT_EQ(js(QStringLiteral("document.querySelector('p').textContent")).toString(), QStringLiteral("\u00e9t\u00e9"));
}

TEST_F(PaneTest, PageScriptsCannotReadOutsideTheProject)
{
    // The file lies outside the project's root and holds the very word the answers are searched
    // for.
    QFile secret(project.outside(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // A link inside the project that points at the file outside: its name looks like a project
    // file and only its target gives it away.
    QFile::link(project.outside(QStringLiteral("secret.txt")), project.root() + QStringLiteral("/leak.txt"));
    project.add(QStringLiteral("data.txt"), "inside");
    // The git data and the application's own folder are no part of the site, at any depth.
    project.write(QStringLiteral(".tamvel/model-lock.json"), "{\"secret\": 1}");
    project.write(QStringLiteral(".git/config"), "[secret]");
    project.write(QStringLiteral("vendor/.git/config"), "[secret]");
    project.write(QStringLiteral(".tamvel/pixel.png"), pngBytes(2));
    project.add(QStringLiteral("index.html"), R"(<body><img id="pixel" src=".tamvel/pixel.png"><script>
      window.results = {};
      function get(key, url) {
        var x = new XMLHttpRequest();
        x.onload = function () { window.results[key] = x.status + ':' + x.responseText; };
        x.onerror = function () { window.results[key] = 'error'; };
        try { x.open('GET', url); x.send(); } catch (e) { window.results[key] = 'error'; }
      }
      get('inside', 'data.txt');
      get('up', '../../../../secret.txt');
      get('link', 'leak.txt');
      get('file', 'file://)" + project.outside(QStringLiteral("secret.txt")).toUtf8() + R"(');
      get('lock', '.tamvel/model-lock.json');
      get('git', '.git/config');
      get('nested', 'vendor/.git/config');
      get('absolute', new URL('/.tamvel/model-lock.json', location.href).href);
      function fetched(key, url) {
        fetch(url).then(function (r) { return r.text().then(function (t) { window.results[key] = r.status + ':' + t; }); },
                        function () { window.results[key] = 'error'; });
      }
      fetched('fetched', 'data.txt');
      fetched('fetched up', '../../../../secret.txt');
      fetched('fetched link', 'leak.txt');
      fetched('fetched git', '.git/config');
    </script></body>)");
    open();
    // Twelve answers are expected, eight by XMLHttpRequest and four by fetch, and each one leaves
    // an entry even when it fails. A request added to the page needs this number raised, or the
    // checks run on whatever has arrived or never start.
    ASSERT_TRUE(waitFor(QStringLiteral("window.results && Object.keys(window.results).length === 12")));
    EXPECT_EQ(js(QStringLiteral("window.results.inside")).toString(), QStringLiteral("200:inside"));
    EXPECT_EQ(js(QStringLiteral("window.results.fetched")).toString(), QStringLiteral("200:inside"));
    // The ten requests that must be refused; the other two of the twelve read data.txt and show
    // that both ways of asking work. All the files behind these ten contain the word secret, so
    // one search covers them.
    for (const char *key : {"up", "link", "file", "lock", "git", "nested", "absolute", "fetched up", "fetched link", "fetched git"}) {
        const QString answer = js(QStringLiteral("window.results['%1']").arg(QLatin1String(key))).toString();
        EXPECT_FALSE(answer.contains(QStringLiteral("secret"))) << key;
        EXPECT_FALSE(answer.startsWith(QStringLiteral("200"))) << key << ": " << answer.toStdString();
    }
    // Nor is a picture from there carried inside the document.
    EXPECT_FALSE(js(QStringLiteral("document.getElementById('pixel').src.startsWith('data:')")).toBool());
}

// A downloaded template's script reads the project's secrets through the
// preview the moment it opens and sends whatever it gets to a listener: it
// gets refusals, the person is told which files the page didn't get, nothing
// of them is carried in the document, and nothing reaches the listener.
TEST_F(PaneTest, PageScriptsCannotReadThePrivateFilesOfTheProject)
{
    // The address the page sends its findings to. It is a working server, so that silence about
    // the secrets can't come from a listener that could not be reached.
    TestHttpServer listener;
    secretpage::write(project, listener.url());
    open();
    QStringList notLoaded;
    QObject::connect(&pane->webView(), &CanvasPreviewWebView::fileNotLoaded, [&](const QString &sentence) { notLoaded << sentence; });
    ASSERT_TRUE(waitFor(secretpage::loaded));
    // The ordinary file is the control: the page's requests do work, so the refusals that follow
    // concern the files and not the way they were asked for.
    EXPECT_EQ(js(QStringLiteral("window.results.plain")).toString(), QStringLiteral("200:plain"));
    for (const auto &[path, bytes] : secretpage::secretFiles()) {
        const QString answer = js(QStringLiteral("window.results['%1']").arg(path)).toString();
        EXPECT_FALSE(answer.contains(QString::fromLatin1(secretpage::secret))) << path.toStdString();
        EXPECT_FALSE(answer.startsWith(QStringLiteral("200"))) << path.toStdString() << ": " << answer.toStdString();
    }
    EXPECT_EQ(js(QStringLiteral("document.body.style.background")).toString(), QStringLiteral("rgb(30, 170, 60)"));
    // Neither the picture nor the stylesheet carries them inside the document.
    EXPECT_FALSE(js(QStringLiteral("document.getElementById('picture').src.startsWith('data:')")).toBool());
    // Collects the rules of the stylesheets together with the document's markup and searches both
    // at once. A sheet whose rules the page may not read throws and counts as empty, so that it
    // does not end the search.
    EXPECT_FALSE(js(QStringLiteral("Array.from(document.styleSheets).map(function (sheet) { try { return "
                                   "Array.from(sheet.cssRules).map(function (rule) { return rule.cssText; }).join(); } catch (e) { "
                                   "return ''; } }).join() + document.documentElement.outerHTML"))
                     .toString()
                     .contains(QString::fromLatin1(secretpage::secret)));
    // The ordinary file reached the listener, so it is reachable; the secrets didn't.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<TestHttpRequest> requests = listener.requests();
        return std::any_of(requests.begin(), requests.end(), [](const TestHttpRequest &r) { return r.target == "/picture?plain"; });
    }, kLastResortWaitMs));
    // The address and the body of each request are searched, since a page can send what it read in
    // either.
    for (const TestHttpRequest &request : listener.requests())
        EXPECT_FALSE(request.target.contains(secretpage::secret) || request.body.contains(secretpage::secret)) << request.target.toStdString();
    for (const QString &path : {QStringLiteral(".env"), QStringLiteral("id_ed25519"), QStringLiteral("certs/site.p12"),
                                QStringLiteral("data/account.json"), QStringLiteral("certs/server.der"), QStringLiteral("notes/key.txt")}) {
        // The expected sentence is built with the function the preview offers for it, so a change
        // in the wording doesn't break this test. Each path has its own wait, as the refusals may
        // arrive in any order.
        const QString sentence = PreviewScheme::refusalSentence(path, PreviewScheme::Refusal::privateFile);
        EXPECT_TRUE(QTest::qWaitFor([&] { return notLoaded.contains(sentence); }, kLastResortWaitMs)) << notLoaded.join(u'\n').toStdString();
    }
}

// A site of modules runs as a web server of its folder would run it: the
// page's module imports its neighbours (statically, dynamically, .mjs too)
// and fetches and requests the project's data; what it can't load, the pane
// names.
TEST_F(PaneTest, ModuleSitesImportAndFetchTheirOwnFiles)
{
    // The script's address has a query, as sites use against caching. It has to be left aside when
    // the file is looked up, or js/app.js would not be found.
    project.add(QStringLiteral("index.html"), R"(<body><h1 id="greeting"></h1><ul id="menu"></ul>
<script type="module" src="js/app.js?v=2"></script></body>)");
    // The module sets window.results in its last statement, so one wait covers it all. Imports are
    // resolved against the module, which finds util.js beside it, while fetch is resolved against
    // the page, which is why the data is at data/menu.json and not above it.
    project.add(QStringLiteral("js/app.js"), R"(import { greet } from './util.js';
document.getElementById('greeting').textContent = greet('Hazel');
const response = await fetch('data/menu.json');
const menu = await response.json();
for (const item of menu.items) {
  const row = document.createElement('li');
  row.textContent = item;
  document.getElementById('menu').append(row);
}
const { price } = await import('./prices.mjs');
const head = await fetch(new Request('data/menu.json', { method: 'HEAD' }));
const request = new XMLHttpRequest();
request.open('GET', 'data/menu.json', false);
request.send();
const missing = await fetch('data/missing.json').then(() => 'answered', (error) => error.name + ': ' + error.message);
window.results = {
  status: response.status, ok: response.ok, type: response.headers.get('content-type'), url: response.url,
  price: price('Sourdough'), head: head.status + ':' + (await head.text()).length,
  xhr: JSON.parse(request.responseText).items.length, missing,
};
)");
    const TarnProjectFile util = project.add(QStringLiteral("js/util.js"), "export const greet = (name) => `Hello, ${name}`;\n");
    project.add(QStringLiteral("js/prices.mjs"), "export function price(name) { return name.length; }\n");
    project.add(QStringLiteral("data/menu.json"), R"({"items": ["Sourdough", "Croissant"]})");
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("window.results !== undefined"))) << js(QStringLiteral("document.body.outerHTML")).toString().toStdString();
    EXPECT_EQ(js(QStringLiteral("document.getElementById('greeting').textContent")).toString(), QStringLiteral("Hello, Hazel"));
    EXPECT_EQ(js(QStringLiteral("[...document.querySelectorAll('#menu li')].map(li => li.textContent).join()")).toString(),
              QStringLiteral("Sourdough,Croissant"));
    // The script's object arrives as a map with its members as values. The price is the length of
    // the name, 9 for Sourdough, and shows that the dynamic import was really called.
    const QVariantMap results = js(QStringLiteral("window.results")).toMap();
    EXPECT_EQ(results.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_TRUE(results.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(results.value(QStringLiteral("type")).toString(), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(results.value(QStringLiteral("url")).toString(), QStringLiteral("tamvel-preview://project/data/menu.json"));
    EXPECT_EQ(results.value(QStringLiteral("price")).toInt(), 9);
    // A HEAD request is answered with the status alone: 200 and a text of length 0.
    EXPECT_EQ(results.value(QStringLiteral("head")).toString(), QStringLiteral("200:0"));
    EXPECT_EQ(results.value(QStringLiteral("xhr")).toInt(), 2);
    // A missing file is a failed request and not an answer with a status, so fetch rejects and the
    // page's error branch runs. The person learns the file's name from the pane's warning.
    EXPECT_EQ(results.value(QStringLiteral("missing")).toString(), QStringLiteral("TypeError: Failed to fetch"));
    EXPECT_EQ(pane->controller().warningText(),
              QStringLiteral("The preview couldn't load data/missing.json: there is no such file in the project."));

    // A written import shows, although the page's own text is the same.
    const QByteArray welcome = "export const greet = (name) => `Welcome, ${name}`;\n";
    // The new text is put on disk and in the workspace, so both agree whichever one the module is
    // served from. The page can show the new greeting only if it is loaded again, although nothing
    // in index.html changed.
    project.write(util.path, welcome);
    workspace.setFileText(util.id, QString::fromUtf8(welcome));
    EXPECT_TRUE(waitFor(QStringLiteral("document.getElementById('greeting').textContent === 'Welcome, Hazel'")));

    // A module named without a path is one no browser finds by itself.
    workspace.setFileText(project.files[0].id, QStringLiteral("<body><script type=\"module\">import 'lodash';</script></body>"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->controller().warningText().contains(QStringLiteral("module \"lodash\"")); }, kLastResortWaitMs))
        << pane->controller().warningText().toStdString();
}

TEST_F(PaneTest, ScreenshotOfTheTabletPane)
{
    // Run only on request: without the variable the test is reported as skipped, and GTEST_SKIP
    // returns from it at this point.
    const QByteArray target = qgetenv("TAMVEL_PREVIEW_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "set TAMVEL_PREVIEW_SCREENSHOT to a PNG path";
    project.add(QStringLiteral("index.html"),
                "<!doctype html><html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
                "<header><h1>Harbor Bakery</h1><nav><a href=\"menu.html\">Menu</a> <a href=\"visit.html\">Visit</a></nav></header>"
                "<main><img class=\"hero\" src=\"img/bread.png\"><p>Fresh bread every morning.</p>"
                "<img class=\"thumb\" src=\"img/croissant.png\"></main></body></html>");
    project.add(QStringLiteral("style.css"),
                "body{margin:0;font-family:sans-serif;background:#fdf6ec;color:#3b2a1a}"
                "header{background:#3b2a1a;color:#fdf6ec;padding:24px}nav a{color:#f4c07a;margin-right:12px}"
                "main{padding:24px}.hero{width:100%;height:180px;object-fit:cover;border-radius:12px}"
                ".thumb{display:block;width:120px;height:90px;margin-top:12px;border-radius:8px}");
    project.add(QStringLiteral("img/bread.png"), pngBytes(64));
    project.add(QStringLiteral("menu.html"), "<h1>Menu</h1>");

    // The pane sits in a window of its own here, so open(), which makes a pane without a parent,
    // is not used and load() is called directly.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    pane = std::make_unique<CanvasLivePreview>(workspace, clock, &window);
    layout->addWidget(pane.get(), 1);
    window.resize(1100, 760);
    // The window, as parent, would delete the pane when it goes out of scope, and the fixture's
    // unique_ptr would then delete it again. Declared after the window, the guard runs before the
    // window is destroyed, also when an assertion ends the test early.
    const auto unparent = qScopeGuard([&] { pane->setParent(nullptr); });
    load();
    pane->setDeviceMode(PreviewDeviceMode::tablet);
    window.show();
    // The thumbnail's file is never added to the project, so this waits until the preview has put
    // its own attribute on that image, not just until the heading is there.
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelector('h1') !== null && document.querySelector('img.thumb[data-tamvel-mid]') !== null")));
    // An edit in progress shows the paused banner.
    workspace.setFileText(project.files[0].id, project.files[0].sampleCode);
    // A fixed pause for the view to be painted, because the picture taken next shows whatever is
    // on screen at that moment. The test checks only that the file could be saved; the image
    // itself is for a person to look at.
    QTest::qWait(1500);
    EXPECT_TRUE(window.grab().save(QString::fromUtf8(target)));
}
