// The properties page script in a real web engine page, offscreen: hover
// outline, selection by click, the reported values, live CSS, and the script
// world that keeps the page's own scripts away from the channel.
#include "properties/PropertiesController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/OpenDirectory.h"
#include "workspace/WorkspaceChangeSets.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertiesStyleEdits.h"
#include "preview/LivePreviewController.h"
#include "preview/ui/CanvasLivePreview.h"
#include "preview/ui/CanvasPreviewWebView.h"
#include "support/TestReferenceDate.h"

#include "preview/PreviewTestProject.h"
#include "support/PageScript.h"
#include "support/LastResort.h"

#include <QFile>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

namespace {

// The world picks which set of JavaScript globals the script sees. The document is common to all
// worlds, so elements and attributes changed in one can be read from another.
QVariant evalIn(QWebEnginePage *page, const QString &script, quint32 world)
{
    return runPageScript(page, script, world);
}

// The rules from .u-red on compete for single properties of #c1, so their order, specificity and
// importance decide what the cascade test expects. The order of the p tags counts too: the second
// Intro paragraph is the third "<p" in this text, which the twins test relies on.
const QByteArray kPage = R"HTML(<!doctype html><html><head><style>
body { margin: 0; font-family: sans-serif; }
#hero { font-size: 40px; color: rgb(10, 20, 30); margin: 0; height: 60px; }
.lead { color: blue; }
.pad { padding: 4px; }
.u-red { color: rgb(255, 0, 0) !important; margin-top: 1px !important; }
#c1 { color: rgb(0, 0, 255); margin-right: 1px; }
@media (min-width: 1px) { .u-pad { padding-top: 5px !important; } }
@media (max-width: 1px) { .u-pad { padding-top: 9px !important; } }
#box .u-pad { padding-bottom: 3px; }
.u-pad.u-pad { padding-bottom: 4px; }
p:not(#nothing) { margin-right: 2px; }
.late { margin-left: 1px; }
.late, .never { margin-left: 2px; }
</style></head><body>
<div id="box"><p id="c1" class="u-red u-pad late" style="margin-top: 7px">Cascade</p></div>
<h1 id="hero">Hello</h1>
<p class="lead pad" style="color: rgb(1, 2, 3)">Intro</p>
<p class="lead">Intro</p>
<a id="away" href="other.html" style="display:block;height:40px">Other page</a>
<button id="buy"><span class="icon-star"></span>Buy</button>
<img id="pic" src="pic.svg" alt="Logo">
<input id="mail" name="mail">
<script>
window.siteClicks = 0;
document.addEventListener('click', function () { window.siteClicks++; });
// The page cannot stand in for the inspector's functions.
window.__tamvelPropsSetEnabled = function () { window.hijacked = true; };
</script></body></html>)HTML";

struct PropertiesPageTest : ::testing::Test
{
    // The project's files, the page shown first.
    QList<std::pair<QString, QByteArray>> siteFiles{
        {QStringLiteral("index.html"), kPage},
        {QStringLiteral("other.html"), "<h1>Other</h1>"},
        {QStringLiteral("pic.svg"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20"/></svg>)"},
    };

    // A fatal failure in here makes GoogleTest skip the test body, so each body can rely on a
    // visible pane with the inspector's functions loaded, though the inspector itself is still
    // off.
    void SetUp() override
    {
        for (const auto &[path, content] : siteFiles)
            project.add(path, content);
        workspace.setProjectFiles(project.files);
        // The shown page is the first entry of siteFiles, so a fixture that replaces the list has
        // to keep its page in front.
        controller.project().setShownPageFileID(project.files[0].id);
        // Only present selections are added, so a cleared one leaves the list as it was. isEmpty()
        // therefore asks whether anything was ever selected, and once something was, a test has to
        // wait for last() to match the new element.
        QObject::connect(&controller, &PropertiesController::selectionChanged, [this] {
            if (controller.selection())
                selections.append(*controller.selection());
        });
        pane = std::make_unique<CanvasLivePreview>(workspace, clock);
        pane->resize(900, 700);
        pane->setPropertiesController(&controller, PropertiesPageScript::propertiesSetupScript());
        // What is on disk known as read, so the panel's writes go through.
        const auto scanned = openProjectDirectory(project.root());
        ASSERT_TRUE(scanned);
        workspace.applyLoadedProject(
            OpenDirectoryResult{project.root(), project.files, project.contents, {}, scanned->diskFiles});
        workspace.setSelectedFile(std::nullopt);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get(), kLastResortWaitMs));
        // An exposed window says nothing about the page in it, which loads on its own time.
        // Waiting for this function in the inspector's world shows that both the page and the
        // script have arrived.
        ASSERT_TRUE(waitInWorld(QStringLiteral("typeof window.__tamvelPropsSetEnabled === 'function'")));
    }

    QWebEnginePage *page() { return pane->webView().page(); }
    // Runs among the page's own globals, whereas world() sees the same document with the
    // inspector's globals. The name __tamvelPropsSetEnabled thus stands for the page's decoy here
    // and for the real function there.
    QVariant main(const QString &script) { return evalIn(page(), script, QWebEngineScript::MainWorld); }
    QVariant world(const QString &script) { return evalIn(page(), script, PropertiesPageScript::scriptWorldId); }
    // The condition runs again and again until it holds or the time is up, so it has to be free of
    // side effects. A passing test goes on as soon as it holds; only a failing one uses the full
    // limit.
    bool waitInWorld(const QString &condition)
    {
        return QTest::qWaitFor([&] { return world(condition).toBool(); }, kLastResortWaitMs);
    }
    bool waitInMain(const QString &condition)
    {
        return QTest::qWaitFor([&] { return main(condition).toBool(); }, kLastResortWaitMs);
    }

    // The element's middle in the web view's input widget.
    QPoint centreOf(const QString &selector)
    {
        // The selector is put between single quotes in the script, so it must not contain one. The
        // rectangle is relative to the viewport, so its middle serves as a widget position while
        // the page is shown unzoomed.
        const QVariantMap box = main(QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                                    "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
                                         .arg(selector))
                                    .toMap();
        return QPoint(int(box.value("x").toDouble()), int(box.value("y").toDouble()));
    }

    // Mouse events have to go to this inner widget, as the web view itself doesn't hand them on to
    // the page. The first test checks that it is there before sending any.
    QWidget *input() { return pane->webView().focusProxy(); }

    // The order of these members matters. The change sets point to the workspace, the controller
    // to both of them and the clock, and the pane is made last from the workspace and clock;
    // destruction in reverse takes the pane away before the objects it was given.
    PreviewTestProject project;
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    SystemClock clock;
    PropertiesController controller{&workspace, &changeSets, clock};
    std::unique_ptr<CanvasLivePreview> pane;
    QList<PropertiesElementSelection> selections;
};

} // namespace

TEST_F(PropertiesPageTest, HoverOutlinesAndAClickSelectsAndDescribes)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    ASSERT_TRUE(input());

    QTest::mouseMove(input(), centreOf(QStringLiteral("#hero")));
    // The overlay is drawn by the inspector's script, yet it can be found from the main world
    // because both share one document. Its top and height have to equal those of the heading to
    // the pixel string.
    ASSERT_TRUE(waitInMain(QStringLiteral("(function(){var o=document.getElementById('__tamvel-props-overlay__');"
                                          "var r=document.getElementById('hero').getBoundingClientRect();"
                                          "return !!o && o.style.display==='block' && o.style.top===r.top+'px'"
                                          " && o.style.height===r.height+'px';})()")));

    // Clicks the page's own scripts make pick nothing.
    main(QStringLiteral("(function () { var hero = document.getElementById('hero'); hero.click();"
                        " hero.dispatchEvent(new MouseEvent('click', {bubbles: true}));"
                        " hero.dispatchEvent(new PointerEvent('click', {bubbles: true})); })()"));
    // A fixed wait, since there is no signal to wait for when nothing should happen. It gives a
    // selection that was wrongly sent the time to arrive before the list is checked.
    QTest::qWait(300);
    EXPECT_TRUE(selections.isEmpty());
    // One click comes from click() and one from each dispatched event. Those two need bubbles set
    // to reach the listener on the document.
    EXPECT_EQ(main(QStringLiteral("window.siteClicks")).toInt(), 3) << "they reach the page as they would";

    // This click goes through the input widget like one from a real mouse, which is what sets it
    // apart from the three scripted ones before it.
    QTest::mouseClick(input(), Qt::LeftButton, {}, centreOf(QStringLiteral("#hero")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));
    const PropertiesElementSelection hero = selections.last();
    EXPECT_EQ(hero.tag, QStringLiteral("h1"));
    EXPECT_EQ(hero.elementID, QStringLiteral("hero"));
    EXPECT_EQ(hero.text, QStringLiteral("Hello"));
    EXPECT_EQ(hero.snippet, QStringLiteral("<h1 id=\"hero\">"));
    EXPECT_TRUE(hero.handle.startsWith(QStringLiteral("sp-1-")));
    // An exact count, so a property added to or dropped from those the script reports has to be
    // followed here.
    EXPECT_EQ(hero.computedStyles.size(), 137);
    EXPECT_EQ(hero.computedStyles.value("font-size"), QStringLiteral("40px"));
    EXPECT_EQ(hero.computedStyles.value("color"), QStringLiteral("rgb(10, 20, 30)"));
    EXPECT_EQ(hero.origins.value("color"), (PropertyOriginRecord{PropertyValueOrigin::idRule, QStringLiteral("#hero"), false, {1, 0, 0}}));
    EXPECT_EQ(hero.parentDisplay, QStringLiteral("block"));
    EXPECT_EQ(hero.parentFlexDirection, QStringLiteral("row")) << "the computed default";
    // Only body is listed for a heading directly inside it; the html element is left out.
    EXPECT_EQ(hero.ancestors.size(), 1);
    EXPECT_EQ(hero.ancestors.value(0).tag, QStringLiteral("body"));
    EXPECT_GT(hero.rect.width, 0);
    ASSERT_TRUE(controller.sourceContext());
    EXPECT_EQ(controller.sourceContext()->place.matchText, QStringLiteral("<h1"));
    EXPECT_EQ(main(QStringLiteral("document.getElementById('hero').hasAttribute('data-tamvel-props-handle-selected')")).toBool(), true);
    // Still the three scripted clicks: the click that selected the heading was kept from the
    // page's own listener.
    EXPECT_EQ(main(QStringLiteral("window.siteClicks")).toInt(), 3);

    // A link is selected, not followed.
    const int loads = pane->webView().loadCount();
    QTest::mouseClick(input(), Qt::LeftButton, {}, centreOf(QStringLiteral("#away")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.last().elementID == QLatin1String("away"); }, kLastResortWaitMs));
    // Gives a navigation that should have been stopped the time to begin, so that an unchanged
    // load count means something.
    QTest::qWait(500);
    EXPECT_EQ(pane->webView().loadCount(), loads);
    EXPECT_TRUE(main(QStringLiteral("document.getElementById('hero') !== null")).toBool());
    EXPECT_EQ(selections.last().attributes.value("href"), QStringLiteral("other.html"));
}

TEST_F(PropertiesPageTest, ReportedDetailsOfTwinsInlineStylesAndIcons)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    // The second of two paragraphs with the same text.
    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"\", \"p.lead\", \"p\", 1, \"Intro\");"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));
    // Counts among paragraphs with the same text, from zero. The Cascade paragraph earlier in the
    // page isn't counted, or this would be 2.
    EXPECT_EQ(selections.last().occurrenceIndex, 1);
    EXPECT_EQ(selections.last().className, QStringLiteral("lead"));
    // The preview's mark finds the twin itself in the source: the third "<p".
    const SourceElements::Mark second = selections.last().sourceMark;
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.sourceContext().has_value(); }, kLastResortWaitMs));
    EXPECT_EQ(controller.sourceContext()->place.matchText, QStringLiteral("<p"));
    // The place in the source counts every "<p" from zero, whatever its text: Cascade is 0, the
    // first Intro 1 and this one 2. It differs from the reported index of 1, so the two numbers
    // must not be mixed.
    EXPECT_EQ(controller.sourceContext()->place.occurrenceIndex, 2);

    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"\", \"p.lead.pad\", \"p\", 0, \"Intro\");"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.last().className == QLatin1String("lead pad"); }, kLastResortWaitMs));
    const PropertiesElementSelection first = selections.last();
    EXPECT_EQ(first.occurrenceIndex, 0);
    // The style attribute's rgb(1, 2, 3) stands over the blue of .lead, as no rule for this
    // element is marked important.
    EXPECT_EQ(first.origins.value("color"), (PropertyOriginRecord{PropertyValueOrigin::inlineStyle, QStringLiteral("style attribute")}));
    // The sheet sets only the padding shorthand, so the origin of a single side has to be traced
    // back to the shorthand that covers it.
    EXPECT_EQ(first.origins.value("padding-top"), (PropertyOriginRecord{PropertyValueOrigin::classRule, QStringLiteral(".pad"), false, {0, 1, 0}}));

    // Its mark brings the twin back, whatever the rest names.
    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"\", \"p.lead.pad\", \"p\", 0, \"Intro\", \"%1\");")
                                 .arg(SourceElements::markValue(second)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.last().className == QLatin1String("lead"); }, kLastResortWaitMs));

    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"buy\", \"\", \"\", 0, \"\");"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selections.last().elementID == QLatin1String("buy"); }, kLastResortWaitMs));
    // The class of the empty span becomes the icon's value, and its place before the text Buy
    // makes the side leading.
    EXPECT_EQ(selections.last().icon, (PropertiesIconState{PropertiesIconKind::iconClass, QStringLiteral("icon-star"),
                                                            PropertiesIconPosition::leading}));
    EXPECT_EQ(selections.last().childCount, 1);
    // The button counts as editable text although it has a child element, the icon's span.
    EXPECT_TRUE(selections.last().isEditableText);
}

// Where each value comes from, as the page's own cascade decides it:
// importance before the style attribute, specificity, then order, among the
// rules whose media apply.
TEST_F(PropertiesPageTest, OriginsFollowThePagesCascade)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"c1\", \"\", \"\", 0, \"\");"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty() && selections.last().elementID == u"c1"; }, kLastResortWaitMs));
    const PropertiesElementSelection cascade = selections.last();
    using enum PropertyValueOrigin;
    struct Case
    {
        const char *property;
        PropertyOriginRecord origin;
        const char *computed;
    };
    // Each row is one contest. An important .u-red beats both #c1 and the style attribute's 7px.
    // The 9px padding comes later, but its media doesn't apply. #box .u-pad at {1, 1, 0} beats the
    // later .u-pad.u-pad at {0, 2, 0}, and p:not(#nothing) at {1, 0, 1} beats #c1 at {1, 0, 0}, as
    // :not counts its argument. For margin-left the later of two equals wins: 2px, reported as
    // .late, the part of the list that matches.
    const Case cases[] = {
        {"color", {classRule, ".u-red", true, {0, 1, 0}}, "rgb(255, 0, 0)"},
        {"margin-top", {classRule, ".u-red", true, {0, 1, 0}}, "1px"},
        {"padding-top", {classRule, ".u-pad", true, {0, 1, 0}}, "5px"},
        {"padding-bottom", {idRule, "#box .u-pad", false, {1, 1, 0}}, "3px"},
        {"margin-right", {idRule, "p:not(#nothing)", false, {1, 0, 1}}, "2px"},
        {"margin-left", {classRule, ".late", false, {0, 1, 0}}, "2px"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cascade.origins.value(c.property), c.origin) << c.property;
        // The engine's computed value checks the script's finding: an origin that names a rule
        // other than the one the page uses would not go with this value.
        EXPECT_EQ(cascade.computedStyles.value(c.property), QString::fromUtf8(c.computed)) << c.property;
    }
    // No rule sets width on #c1, so it is missing from the answer instead of coming back empty.
    // What does come back holds the selector and the importance only, hence the unknown origin and
    // the blank specificity.
    const QVariantMap winners = world(QStringLiteral("window.__tamvelPropsWinningRules(['color', 'width'])")).toMap();
    EXPECT_EQ(PropertiesPageScript::winningRules(winners),
              (QMap<QString, PropertyOriginRecord>{{"color", {unknown, ".u-red", true, {}}}}));
}

TEST_F(PropertiesPageTest, ImagesAndFieldsHoldNoTextAndImagesKeepTheirWrittenSource)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    // The order counts: pic comes last and so is still the selected element when its src and title
    // are read after the loop.
    for (const QString id : {"mail", "pic"}) {
        controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"%1\", \"\", \"\", 0, \"\");").arg(id));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty() && selections.last().elementID == id; }, kLastResortWaitMs));
        EXPECT_FALSE(selections.last().isEditableText) << id.toStdString();
        EXPECT_FALSE(selections.last().hasTextDescendant) << id.toStdString();
    }
    // Whatever address the preview shows the picture under, the source's stands.
    EXPECT_EQ(controller.contentEdits().writtenAttribute(QStringLiteral("src")), std::optional<QString>("pic.svg"));
    // The tag has no title, and the answer for that is an empty string, not nullopt.
    EXPECT_EQ(controller.contentEdits().writtenAttribute(QStringLiteral("title")), std::optional<QString>(""));
}

TEST_F(PropertiesPageTest, AWriteUndoneBeforeTheRebuildReloadsThePatchedPage)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"hero\", \"\", \"\", 0, \"\");"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));
    LivePreviewController &preview = pane->controller();
    const int loads = pane->webView().loadCount();
    const QUuid page = project.files[0].id;
    const QString written = QString::fromUtf8(kPage).replace(QStringLiteral(">Hello<"), QStringLiteral(">Fresh<"));
    // Both changes fall within the preview's wait for stable code, so the rebuild meets the same
    // text that was loaded. The result is true once that wait is over and false if it never ends.
    const auto writeThenUndo = [&] {
        workspace.setFileText(page, written);
        workspace.setFileText(page, QString::fromUtf8(kPage));
        return QTest::qWaitFor([&] { return !preview.isWaitingForStableCode(); }, kLastResortWaitMs);
    };

    // Selecting does not change the page: the same document again is not reloaded.
    ASSERT_TRUE(writeThenUndo());
    // The wait for stable code is over by now, but a reload it set off could still be under way,
    // so the load count is read a little later.
    QTest::qWait(300);
    EXPECT_EQ(pane->webView().loadCount(), loads);

    // A live edit, its write and its undo: the rebuilt document is the one
    // loaded, but the page no longer shows it.
    controller.contentEdits().setText(QStringLiteral("Fresh"));
    ASSERT_TRUE(waitInMain(QStringLiteral("document.getElementById('hero').textContent === 'Fresh'")));
    workspace.setFileText(page, written);
    QTest::qWait(300);
    EXPECT_EQ(pane->webView().loadCount(), loads) << "waiting for the rebuild keeps the live edit";
    ASSERT_TRUE(writeThenUndo());
    // The rebuilt text equals the loaded one in this round too. Comparing texts alone would skip
    // the load and leave Fresh on screen, so the live edit made in between has to be taken into
    // account.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->webView().loadCount() > loads; }, kLastResortWaitMs));
    EXPECT_TRUE(waitInMain(QStringLiteral("(function(){var h=document.getElementById('hero');"
                                          "return !!h && h.textContent === 'Hello';})()")));
}

TEST_F(PropertiesPageTest, LiveCssAndEditsShowAtOnce)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    QTest::mouseClick(input(), Qt::LeftButton, {}, centreOf(QStringLiteral("#hero")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));

    // With false the values are shown in the page and held in the batch, without being written to
    // the project. Since nothing is written, switching off later brings the sheet's own colour
    // back.
    controller.styleEdits().applyValues({{"color", "rgb(0, 128, 0)"}}, false);
    EXPECT_TRUE(waitInMain(QStringLiteral("getComputedStyle(document.getElementById('hero')).color === 'rgb(0, 128, 0)'")));
    EXPECT_TRUE(controller.styleEdits().batch().edits.contains("color")) << "shown before any write";

    controller.contentEdits().setText(QStringLiteral("Fresh \"bread\"\n\u2028daily"));
    // The text reaches the page inside a script, so quotes, the newline and U+2028 all have to be
    // escaped on the way. One missed would change the text or break the call.
    EXPECT_TRUE(waitInMain(QStringLiteral("document.getElementById('hero').textContent === 'Fresh \"bread\"\\n\\u2028daily'")));

    controller.contentEdits().setAttribute(QStringLiteral("title"), QStringLiteral("Welcome"), false);
    EXPECT_TRUE(waitInMain(QStringLiteral("document.getElementById('hero').title === 'Welcome'")));

    // Switching off drops the outline, the selection mark and the live styles.
    controller.setPropertiesInspectorEnabled(false);
    EXPECT_TRUE(waitInMain(QStringLiteral("document.querySelectorAll('[data-tamvel-props-handle-selected]').length === 0"
                                          " && getComputedStyle(document.getElementById('hero')).color === 'rgb(10, 20, 30)'")));
    QTest::mouseClick(input(), Qt::LeftButton, {}, centreOf(QStringLiteral("#buy")));
    // Exactly one: this click on the button gets through now that the inspector is off, while the
    // earlier one on the heading was held back.
    EXPECT_TRUE(waitInMain(QStringLiteral("window.siteClicks === 1")));
}

TEST_F(PropertiesPageTest, PageScriptsCannotReachTheInspector)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    // The page's own function of the same name was never called, and the
    // page sees neither the inspector's functions nor its channel.
    EXPECT_FALSE(main(QStringLiteral("window.hijacked === true")).toBool());
    EXPECT_EQ(main(QStringLiteral("typeof window.__tamvelPropsPreview")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(main(QStringLiteral("typeof (window.webkit.messageHandlers.tamvelProperties)")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(main(QStringLiteral("typeof (window.webkit.messageHandlers.tamvelInspect)")).toString(), QStringLiteral("undefined"));
    // This handler is there for the page, which shows that the undefined results above come from
    // those channels being kept out and not from a bridge that failed to load.
    EXPECT_EQ(main(QStringLiteral("typeof (window.webkit.messageHandlers.tamvelMismatch)")).toString(), QStringLiteral("object"));

    // A forged message through the relay the main world uses for its own channels.
    main(QStringLiteral("document.dispatchEvent(new CustomEvent('tamvel-page-bridge-relay', {detail: JSON.stringify("
                        "['tamvelProperties', JSON.stringify({type: 'selected', handle: 'forged', tag: 'h1', id: 'hero'})])}));"
                        "window.webkit.messageHandlers.tamvelMismatch.postMessage({type: 'selected', handle: 'forged'});"));
    // Leaves time for either message to come through as a selection; checked at once, the list
    // would be empty in any case.
    QTest::qWait(800);
    EXPECT_TRUE(selections.isEmpty());

    // The program's calls still reach the page script.
    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"hero\", \"\", \"h1\", 0, \"\");"));
    // Proves that the channel works, so the empty list above means that the page's messages were
    // refused and not that nothing could arrive at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));
    EXPECT_EQ(selections.last().elementID, QStringLiteral("hero"));
}

TEST_F(PropertiesPageTest, StringLiteralsReadBackUnchanged)
{
    // Characters that are risky inside a script: quotes, backslash and line ends would end or
    // change the literal, U+2028 and U+2029 count as line ends in older JavaScript, </script>
    // would close an inline script, and the last one takes two UTF-16 units.
    const QString tricky = QStringLiteral("line\nbreak \"quote\" back\\slash tab\t cr\r \u2028\u2029 </script> \u00e9\U0001F600");
    EXPECT_EQ(world(QStringLiteral("(") + PropertiesPageScript::jsStringLiteral(tricky) + u')').toString(), tricky);
    // A null string has to give an empty literal as well, since nothing at all would leave a gap
    // in the argument list of a call.
    EXPECT_EQ(PropertiesPageScript::jsStringLiteral(QString()), QStringLiteral("\"\""));
}

namespace {

// A page that links a print stylesheet last, and another of the project's
// own whose only link asks for a width the preview is far from.
struct ScreenStylesheetsTest : PropertiesPageTest
{
    // GoogleTest calls SetUp after the constructor, so replacing the list here is early enough for
    // the base fixture to write and load these files.
    ScreenStylesheetsTest()
    {
        // Both stylesheets have a rule for the heading, one by id and one by tag. With print.css
        // linked last, a writer that simply took the last sheet would put its rule where the
        // screen never shows it.
        siteFiles = {
            {QStringLiteral("index.html"),
             "<!doctype html><html><head><link rel=\"stylesheet\" href=\"base.css\">\n"
             "<link rel=\"stylesheet\" href=\"print.css\" media=\"print\"></head>\n"
             "<body><h1 id=\"hero\">Hello</h1><p id=\"note\">Note</p></body></html>"},
            {QStringLiteral("base.css"), "#hero { color: rgb(10, 20, 30); }\n"},
            {QStringLiteral("print.css"), "h1 { color: black; }\n"},
        };
    }
};

} // namespace

// The panel's rule goes into the stylesheet the screen applies: after the
// rebuild the page shows it, and print.css is as it was.
TEST_F(ScreenStylesheetsTest, ThePanelsRuleShowsOnScreenAfterTheRebuild)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    controller.runPageScript(QStringLiteral("window.__tamvelPropsReselectByIdentity(\"hero\", \"\", \"\", 0, \"\");"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, kLastResortWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.sourceContext().has_value(); }, kLastResortWaitMs));
    // Read before the edit, so that any later load counts as the rebuild.
    const int loads = pane->webView().loadCount();
    // With true the value is written to the project at once, unlike the live edit, which stays in
    // the batch.
    controller.styleEdits().applyValues({{"color", "rgb(0, 128, 0)"}}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->webView().loadCount() > loads; }, kLastResortWaitMs));
    // The rebuilt page shows the colour from a stylesheet the screen
    // applies, not from the panel's live overlay.
    EXPECT_TRUE(waitInMain(QStringLiteral("getComputedStyle(document.getElementById('hero')).color === 'rgb(0, 128, 0)'")));
    // found and applies answer different questions: whether a stylesheet of the page holds the
    // selector, and whether the screen uses that rule. The colour alone could still come from the
    // overlay.
    EXPECT_TRUE(waitInWorld(QStringLiteral("(function(){var r=window.__tamvelPropsWrittenRule('#hero');"
                                           "return r.found && r.applies;})()")));
    // Reads from disk and not from the workspace, so it shows that the write got that far. A file
    // that can't be opened reads as empty, which fails both checks below.
    const auto read = [&](const QString &path) {
        QFile file(project.root() + u'/' + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(read(QStringLiteral("base.css")).contains("color: rgb(0, 128, 0)")) << read(QStringLiteral("base.css")).toStdString();
    EXPECT_EQ(read(QStringLiteral("print.css")), QByteArray("h1 { color: black; }\n"));
}

// The page tells where it holds a rule: a rule only print.css holds is one
// the screen doesn't apply, and the status names that medium as the cause.
TEST_F(ScreenStylesheetsTest, ARuleTheScreenDoesntApplyIsSaidToBeSo)
{
    controller.setPropertiesInspectorEnabled(true);
    ASSERT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsEnabled === true")));
    // The rule is found in spite of not applying, and the answer carries the cause and the medium
    // from the link's media attribute. On failure the whole answer is printed as JSON, since the
    // condition itself only says true or false.
    ASSERT_TRUE(waitInWorld(QStringLiteral("(function(){var r=window.__tamvelPropsWrittenRule('h1');"
                                           "return r.found && !r.applies && r.reason === 'media' && r.media === 'print';})()")))
        << world(QStringLiteral("JSON.stringify(window.__tamvelPropsWrittenRule('h1'))")).toString().toStdString();
    EXPECT_TRUE(waitInWorld(QStringLiteral("(function(){var r=window.__tamvelPropsWrittenRule('#hero');"
                                           "return r.found && r.applies;})()")));
    // A selector that no stylesheet holds is a case of its own, kept apart from a rule that is
    // held but not applied.
    EXPECT_TRUE(waitInWorld(QStringLiteral("window.__tamvelPropsWrittenRule('#nothing').found === false")));
    const std::optional<QString> said = PropertiesStyleEdits::unappliedStylesheetMessage(
        QStringLiteral("print.css"),
        PropertiesPageScript::writtenRule(world(QStringLiteral("window.__tamvelPropsWrittenRule('h1')"))));
    // The sentence joins two sources: the file name is handed in by the caller, while the quoted
    // medium comes from the page's answer for h1.
    EXPECT_EQ(said, std::optional<QString>(QStringLiteral("Written, but it doesn't show: print.css is linked for “print”, "
                                                          "which the screen the preview shows doesn't match.")));
}
