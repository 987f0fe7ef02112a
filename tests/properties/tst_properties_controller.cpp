// The properties controller over a small project: selection, the batched
// style edits on a manual clock (also on their own, over a stand-in element),
// the immediate content edits and the status line.
#include "properties/PropertiesController.h"
#include "support/AwaitTask.h"
#include "properties/PropertiesStyleEdits.h"
#include "properties/PropertiesTestClock.h"
#include "workspace/ElementLocator.h"
#include "support/LastResort.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

using PropertiesTest::Commit;
using PropertiesTest::ManualClock;

// Plays the page's part towards a PropertiesController and checks where an edit surfaces: in the
// scripts sent to the page, in the recorded commits and file texts, and in the status line. An
// element has to be reported through handlePropertiesSelection before an edit has a place to write
// to. A reload is played as reselectPropertiesAfterReload followed by a new report of the element,
// often under a new handle. Pauses run on the fixture's manual clock, so they end when a test
// advances it. Where the order of page answers matters, StyledElement takes the controller's place
// and holds the answers back.
TarnProjectFile projectFile(const QString &path, const QString &text, TarnProjectLanguage language)
{
    return TarnProjectFile{QUuid::createUuid(), path.section(u'/', -1), path, language, text};
}

// The paragraph has a class but no id, unlike the heading, the picture and the button. A style
// written for it therefore has to give it an id first, and the tests that expect tamvel-lead-1
// rely on that.
const QString kPage = QStringLiteral(
    "<!doctype html>\n<html>\n<head>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
    "<h1 id=\"hero\">Hello</h1>\n<p class=\"lead\">Intro</p>\n<img id=\"logo\" src=\"old.png\" srcset=\"old@2x.png 2x\">\n"
    "<button id=\"buy\">Buy</button>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral("body {\n  margin: 0;\n}\n");

struct ControllerTest : ::testing::Test
{
    void SetUp() override
    {
        controller.project().setShownPageFileID(files[0].id);
        controller.setPropertiesPage(&page);
    }

    // The two files in a folder of their own, with the page at `pagePath` (none: left out).
    void openFolder(const QString &root, const std::optional<QString> &pagePath = QStringLiteral("index.html"),
                    const std::function<void()> &changeUnseen = {})
    {
        QList<std::pair<QString, QString>> texts{{QStringLiteral("styles.css"), kStyles}};
        if (pagePath)
            texts.append({*pagePath, kPage});
        project.openFolder(root, texts, changeUnseen);
        // The id set in SetUp belongs to the index.html held in memory, so it is dropped once the
        // project comes from a folder.
        controller.project().setShownPageFileID(std::nullopt);
    }

    // Builds the report a page would send for a picked element. The computed styles are the same
    // for every element made here and are what the panel shows while no value is pending:
    // font-size reads 32px until an edit overlays it, and 32px is also what a first edit records
    // as its previous value.
    PropertiesElementSelection selection(const QString &handle, const QString &tag, const QString &id,
                                         const QString &text, const QString &snippet)
    {
        PropertiesElementSelection s;
        s.handle = handle;
        s.tag = tag;
        s.elementID = id;
        s.text = text;
        s.snippet = snippet;
        s.rect = {10, 20, 300, 40};
        s.computedStyles = {{"font-size", "32px"}, {"color", "rgb(0, 0, 0)"}, {"display", "block"}};
        return s;
    }

    // The two handles differ, so reporting one after the other counts as picking another element,
    // while reporting the same one twice does not.
    PropertiesElementSelection hero() { return selection("sp-1-a", "h1", "hero", "Hello", "<h1 id=\"hero\">"); }
    PropertiesElementSelection buy() { return selection("sp-2-a", "button", "buy", "Buy", "<button id=\"buy\">"); }

    QString text(const QString &path) const { return project.text(path); }

    // Previews, switches and content changes share one list of calls, so a test that counts one
    // kind filters by the start of the script. The order of sending is kept.
    QStringList callsStarting(const QString &prefix) const
    {
        QStringList found;
        for (const QString &call : pageCalls)
            if (call.startsWith(prefix))
                found.append(call);
        return found;
    }

    // The order of these members matters, since they are initialised from top to bottom: the
    // project is built from the files, commits refers into the project, and the controller takes
    // the project, the clock and nothing that comes later. On the way out the controller goes
    // before what it was given.
    QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), kPage, TarnProjectLanguage::html),
                                 projectFile(QStringLiteral("styles.css"), kStyles, TarnProjectLanguage::css)};
    PropertiesTest::Project project{files};
    QList<Commit> &commits = project.commits;
    ManualClock clock;
    PropertiesTest::RecordingPage page;
    PropertiesController controller{&project.workspace, &project.changeSets, clock};
    QStringList &pageCalls = page.calls;
};

// The element as the style edits see it, without a controller: what they ask
// of it around a write is recorded.
struct StyledElement : PropertiesStyledElement
{
    const std::optional<PropertiesElementSelection> &selection() const override { return picked; }
    const std::optional<PickedElement> &sourceContext() const override { return place; }
    // Follows from the place alone, so resetting the place takes away the source context and its
    // being current in one step.
    bool sourceIsCurrent() const override { return place.has_value(); }
    void patchPage(const QString &script) const override { patches.append(script); }
    void markupWritten() override {}
    void attributeWritten(const QString &, const QString &) override {}
    std::optional<PropertiesResolutionFailure> resolutionFailure() const override { return failure; }
    void findSourceAgain() override { ++lookedAgain; }
    void sourceWritten(const QString &, qsizetype) override {}
    PropertiesPage *page() const override { return &asked; }
    void styleWritten(const std::optional<QString> &assignedID) override { written.append(assignedID); }

    std::optional<PropertiesElementSelection> picked;
    std::optional<PickedElement> place;
    std::optional<PropertiesResolutionFailure> failure;
    int lookedAgain = 0;
    // Mutable because the interface declares patchPage const. The page below is mutable for the
    // same reason: the const page() has to hand out a pointer through which questions can be
    // stored.
    mutable QStringList patches;
    // Page answers wait until released.
    mutable struct : PropertiesPage
    {
        void runPropertiesScript(const QString &) override {}
        // Keeps the callback instead of calling it. The list thus holds the questions in the order
        // they were asked, and a test can answer them late, together or the wrong way round.
        bool evaluatePropertiesScript(const QString &, std::function<void(const QVariant &)> done) override
        {
            answers.push_back(std::move(done));
            return true;
        }
        void propertiesPagePatched() override {}
        std::vector<std::function<void(const QVariant &)>> answers;
    } asked;
    QList<std::optional<QString>> written;
};

} // namespace

TEST_F(ControllerTest, StyleEditsAskOnlyTheirElementBeforeAndAfterAWrite)
{
    StyledElement element;
    PropertiesProjectFront front(&project.workspace, &project.changeSets);
    PropertiesViewState view(clock);
    PropertiesStyleEdits edits(element, front, view, clock);
    // The list is swapped for an empty one before the callbacks run. A callback may ask the page
    // something new, and appending to the list being walked would invalidate the loop; this way
    // the new question waits for the next call.
    const auto answerAll = [&](const QVariant &answer) {
        for (auto &done : std::exchange(element.asked.answers, {}))
            done(answer);
    };

    // The second argument asks for the write at once; with false the value waits until the pause
    // has passed without another edit.
    edits.applyValues({{"color", "red"}}, true);
    EXPECT_TRUE(element.asked.answers.empty()) << "nothing selected, nothing asked";

    // The place the controller finds for an element without an id.
    PropertiesElementSelection lead = selection("sp-3-a", "p", "", "Intro", "<p class=\"lead\">");
    lead.className = "lead";
    controller.handlePropertiesSelection(lead);
    ASSERT_TRUE(controller.sourceContext());
    element.picked = lead;
    element.place = controller.sourceContext();

    // A page answer for an element picked since is not used.
    edits.applyValues({{"color", "red"}}, false);
    // These two calls stand between the question and its answer, as a new report from the page
    // would. That alone makes the answer stale, although it accepts the value.
    edits.elementReporting(false, false);
    edits.elementReported(lead, false, false);
    // An answer lists the properties the page refuses, so an empty list accepts everything that
    // was asked.
    answerAll(QStringList());
    EXPECT_TRUE(edits.pendingValues().isEmpty());
    EXPECT_TRUE(edits.batch().edits.isEmpty());

    // The place is looked at again before the write, and the id the write
    // gave the element is handed back.
    edits.applyValues({{"color", "red"}}, false);
    answerAll(QStringList());
    EXPECT_EQ(element.patches.size(), 1) << "shown before it is written";
    // Advancing by exactly the delay is enough to end the pause. The source is looked for once
    // more as part of the write, which is why the counter stands at 1 here and at 2 after the next
    // attempt.
    clock.advance(PropertiesStyleEdits::idleFlushDelay.count());
    EXPECT_EQ(element.lookedAgain, 1);
    ASSERT_EQ(commits.size(), 1);
    // The id is built from the element's class and a number: class lead gives tamvel-lead-1. An
    // element without a class gets its tag instead, as the span in the shared footer test shows
    // with tamvel-span-1.
    EXPECT_EQ(element.written, (QList<std::optional<QString>>{QStringLiteral("tamvel-lead-1")}));

    // Once its place is lost, the element is said not found and nothing is written.
    element.place.reset();
    element.failure = PropertiesResolutionFailure::notFoundInSource;
    edits.applyValues({{"color", "blue"}}, true);
    answerAll(QStringList());
    EXPECT_EQ(element.lookedAgain, 2);
    EXPECT_EQ(commits.size(), 1);
    EXPECT_EQ(view.statusMessage(), std::optional<QString>("Tamvel couldn't find this element in your source files."));
    EXPECT_TRUE(edits.batch().edits.isEmpty());
}

// Each property keeps the page's answer about its own latest value: a second
// property applied before the page answered the first loses neither.
TEST_F(ControllerTest, EachPropertyKeepsItsOwnAnswer)
{
    StyledElement element;
    PropertiesProjectFront front(&project.workspace, &project.changeSets);
    PropertiesViewState view(clock);
    PropertiesStyleEdits edits(element, front, view, clock);
    PropertiesElementSelection lead = selection("sp-3-a", "p", "", "Intro", "<p class=\"lead\">");
    lead.className = "lead";
    controller.handlePropertiesSelection(lead);
    element.picked = lead;
    element.place = controller.sourceContext();
    // Answers waiting questions in a chosen order. refusedInTurn is indexed by when a question was
    // asked, order by when its answer arrives: with {1, 0} the second question is answered first.
    // The size check comes first because the indexes would otherwise run past the list; a failed
    // ASSERT leaves just this lambda, not the test.
    const auto answer = [&](const QList<QStringList> &refusedInTurn, const QList<int> &order) {
        auto waiting = std::exchange(element.asked.answers, {});
        ASSERT_EQ(waiting.size(), refusedInTurn.size());
        for (int turn : order)
            waiting[turn](refusedInTurn[turn]);
    };

    edits.applyValues({{"width", "300px"}}, false);
    edits.applyValues({{"color", "red"}}, false);
    // The colour's answer arrives before the width's, yet both values stay pending: an answer is
    // matched to its own property and not to the latest question overall.
    answer({{}, {}}, {1, 0});
    EXPECT_EQ(edits.pendingValues(), (QMap<QString, QString>{{"width", "300px"}, {"color", "red"}}));

    // A later value of one property still supersedes its earlier one.
    edits.applyValues({{"width", "10px"}}, false);
    edits.applyValues({{"width", "20px"}}, false);
    // Question 0 was about 10px and question 1 about 20px. The answer for 10px arrives last and
    // must not put the older value back over the newer one.
    answer({{}, {}}, {1, 0});
    EXPECT_EQ(edits.pendingValues().value("width"), "20px");

    // A refusal of one property leaves the other's value.
    edits.applyValues({{"height", "abc"}}, true);
    edits.applyValues({{"color", "blue"}}, false);
    // The height was applied with a write at once and is refused, so its wish to write ends there.
    // The width and the colour go on waiting, and the pause below then writes them together in one
    // commit.
    answer({{"height"}, {}}, {0, 1});
    EXPECT_EQ(edits.pendingValues(), (QMap<QString, QString>{{"width", "20px"}, {"color", "blue"}}));
    EXPECT_TRUE(view.statusMessage()->contains("abc")) << view.statusMessage()->toStdString();
    clock.advance(PropertiesStyleEdits::idleFlushDelay.count());
    ASSERT_EQ(commits.size(), 1);
    EXPECT_TRUE(text("styles.css").contains("width: 20px")) << text("styles.css").toStdString();
    EXPECT_TRUE(text("styles.css").contains("color: blue"));
}

// Three edits 400 ms apart show that the pause counts from the last one. They fall at 0, 400 and
// 800 ms, so the first is already 800 ms old when the third arrives, and still nothing is written
// until 1450 ms, which is 800 plus the 650 ms pause.
TEST_F(ControllerTest, StyleEditsAreWrittenOnceAfterThePause)
{
    controller.handlePropertiesSelection(hero());
    ASSERT_TRUE(controller.sourceContext());
    EXPECT_EQ(controller.sourceContext()->place.matchText, QStringLiteral("<h1"));

    controller.styleEdits().applyValues({{"font-size", "16px"}}, false);
    clock.advance(400);
    controller.styleEdits().applyValues({{"font-size", "18px"}}, false);
    clock.advance(400);
    controller.styleEdits().applyValues({{"font-size", "20px"}}, false);
    // The previous value is the one from before the first edit of the batch. It stays 32px and
    // doesn't become 18px, although 18px was the value replaced last.
    EXPECT_EQ(controller.styleEdits().batch().edits.value("font-size").previousValue, QStringLiteral("32px"));
    EXPECT_EQ(controller.currentPropertyValue("font-size"), QStringLiteral("20px"));
    // Every step reaches the page at once, the files only after 0.65 s of quiet.
    EXPECT_EQ(callsStarting("window.__tamvelPropsPreview && window.__tamvelPropsPreview(").size(), 3);
    clock.advance(649);
    EXPECT_TRUE(commits.isEmpty());
    clock.advance(1);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0].summary, QStringLiteral("Set font-size on #hero"));
    EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>("Set font-size on #hero"));
    EXPECT_TRUE(text("styles.css").contains(QStringLiteral("#hero")));
    EXPECT_TRUE(text("styles.css").contains(QStringLiteral("font-size: 20px")));
    EXPECT_FALSE(text("styles.css").contains(QStringLiteral("18px")));
    // An operation has to carry the text its file had before, so that the write can be held
    // against what the file contains by then.
    for (const AIFileOperation &op : commits[0].operations)
        EXPECT_TRUE(op.expectedOriginalContent) << op.path.toStdString();
    // Pending values stay shown; nothing more is written.
    EXPECT_EQ(controller.styleEdits().pendingValues().value("font-size"), QStringLiteral("20px"));
    // Long enough for a forgotten pause to fire a second write, and also past the time a status
    // stays up, so the line is empty afterwards.
    clock.advance(5000);
    EXPECT_EQ(commits.size(), 1);
    EXPECT_FALSE(controller.viewState().statusMessage());
}

TEST_F(ControllerTest, AReloadedPageDropsWrittenValuesAndKeepsUnwrittenOnes)
{
    const QString previewCall = QStringLiteral("window.__tamvelPropsPreview && window.__tamvelPropsPreview(");
    // With the inspector off, reselectPropertiesAfterReload sends the page nothing, so the reloads
    // below need it on.
    controller.setPropertiesInspectorEnabled(true);
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().applyValues({{"font-size", "20px"}}, false);
    clock.advance(650);
    ASSERT_EQ(commits.size(), 1);

    // A report of the same element on the same page keeps the overlay.
    controller.handlePropertiesSelection(hero());
    EXPECT_EQ(controller.currentPropertyValue("font-size"), QStringLiteral("20px"));

    // Undo puts the old file back and the page reloads showing 32px: the
    // panel must follow the page, and nothing previews 20px again.
    awaitTask(project.changeSets.undo());
    ASSERT_EQ(text("styles.css"), kStyles);
    pageCalls.clear();
    // This call is what tells a reload from a repeated report. Reported again without it, the
    // element kept its 20px overlay a few lines up; after it the report comes from a new page, so
    // a value already written is dropped and the page's 32px counts again. Without that, the panel
    // would show 20px after the undo.
    controller.reselectPropertiesAfterReload();
    controller.handlePropertiesSelection(hero());
    EXPECT_TRUE(controller.styleEdits().pendingValues().isEmpty());
    EXPECT_EQ(controller.currentPropertyValue("font-size"), QStringLiteral("32px"));
    EXPECT_TRUE(callsStarting(previewCall).isEmpty());

    // An edit still waiting for its pause survives a reload: shown again on
    // the new page, then written.
    controller.styleEdits().applyValues({{"font-size", "24px"}}, false);
    // The preview of the edit itself is cleared from the record, so the one call counted below can
    // have come only from the reload.
    pageCalls.clear();
    controller.reselectPropertiesAfterReload();
    controller.handlePropertiesSelection(hero());
    EXPECT_EQ(controller.currentPropertyValue("font-size"), QStringLiteral("24px"));
    ASSERT_EQ(callsStarting(previewCall).size(), 1);
    EXPECT_TRUE(callsStarting(previewCall).first().contains(QStringLiteral("24px")));
    clock.advance(650);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_TRUE(text("styles.css").contains(QStringLiteral("font-size: 24px")));
}

// Sends the same value three times to show that it isn't passed over for being unchanged. Red at 0
// ms and again at 600 ms leaves 600 ms of quiet at the 1200 ms mark, short of the 650 ms pause;
// had the repeat not restarted it, the write would have gone out at 650 ms.
TEST_F(ControllerTest, UnchangedValueRestartsThePauseAndCommitNowWritesAtOnce)
{
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().applyValues({{"color", "red"}}, false);
    clock.advance(600);
    pageCalls.clear();
    controller.styleEdits().applyValues({{"color", "red"}}, false);
    EXPECT_EQ(pageCalls.size(), 1) << "the live preview is sent again";
    clock.advance(600);
    EXPECT_TRUE(commits.isEmpty());

    // The same value with commit-now goes out without waiting.
    controller.styleEdits().applyValues({{"color", "red"}}, true);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0].summary, QStringLiteral("Set color on #hero"));
    EXPECT_TRUE(controller.styleEdits().batch().edits.isEmpty());
    // The pause begun at 600 ms is still on the clock when the write goes out by hand. It has to
    // lapse without a second commit.
    clock.advance(1000);
    EXPECT_EQ(commits.size(), 1);
}

TEST_F(ControllerTest, AnotherBreakpointFirstWritesTheEditsWaitingForTheOldOne)
{
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().applyValues({{"color", "red"}}, false);
    // Set up once the element is picked and an edit waits, so the count covers the scope changes
    // alone.
    QSignalSpy scopes(&controller.styleEdits(), &PropertiesStyleEdits::scopesChanged);

    // The order inside this call matters: the waiting edit is written while the old scope still
    // holds, and then the batch takes the new one. The other way round, red would end up in a
    // media query although it was set for every width.
    controller.styleEdits().setBreakpointScope(PropertyBreakpointScope::tablet);
    ASSERT_EQ(commits.size(), 1) << "the waiting edit goes out for every width, as it was made";
    EXPECT_FALSE(text("styles.css").contains("@media"));
    EXPECT_EQ(scopes.size(), 1);
    EXPECT_EQ(controller.styleEdits().breakpointScope(), PropertyBreakpointScope::tablet);
    EXPECT_EQ(controller.styleEdits().batch().breakpointScope, PropertyBreakpointScope::tablet);

    // Made under the tablet scope, this edit goes into a media query of up to 1024px instead of
    // the plain rule.
    controller.styleEdits().applyValues({{"color", "blue"}}, true);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_TRUE(text("styles.css").contains("@media (max-width: 1024px)"));

    controller.styleEdits().setBreakpointScope(PropertyBreakpointScope::tablet);
    EXPECT_EQ(scopes.size(), 1) << "the same scope again changes nothing";
    controller.styleEdits().applyValues({{"color", "green"}}, false);
    // Going back to every width is a change like the first: green is written for the tablet width,
    // as the third commit, and no pending value is carried into the new scope.
    controller.styleEdits().setBreakpointScope(PropertyBreakpointScope::all);
    EXPECT_EQ(commits.size(), 3);
    EXPECT_TRUE(controller.styleEdits().pendingValues().isEmpty());
}

TEST_F(ControllerTest, OtherElementScopeChangeAndSwitchingOffWriteTheBatchFirst)
{
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().applyValues({{"color", "red"}}, false);
    // The same element reported again keeps the waiting edit.
    PropertiesElementSelection again = hero();
    // The handle stays the same and only the rect differs. Such a report moves the element's frame
    // but is no new pick, so it must not write the batch.
    again.rect = {0, 0, 1, 1};
    controller.handlePropertiesSelection(again);
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(controller.styleEdits().pendingValues().value("color"), QStringLiteral("red"));
    EXPECT_EQ(controller.elementRect(), again.rect);

    // The batch is written before the new selection takes over. The summary therefore names #hero,
    // though #buy is the selected element by the time the call returns.
    controller.handlePropertiesSelection(buy());
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0].summary, QStringLiteral("Set color on #hero"));
    EXPECT_TRUE(controller.styleEdits().pendingValues().isEmpty());

    controller.styleEdits().applyValues({{"color", "blue"}}, false);
    // Blue was set in the normal state, so it is written for #buy without a suffix, and hover
    // holds from then on. Choosing hover a second time is no change and writes nothing.
    controller.styleEdits().setStateScope(PropertyStateScope::hover);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits[1].summary, QStringLiteral("Set color on #buy"));
    EXPECT_TRUE(controller.styleEdits().pendingValues().isEmpty());
    EXPECT_EQ(controller.styleEdits().batch().stateScope, PropertyStateScope::hover);
    controller.styleEdits().setStateScope(PropertyStateScope::hover);
    EXPECT_EQ(commits.size(), 2);

    controller.setPropertiesInspectorEnabled(true);
    controller.styleEdits().applyValues({{"color", "green"}}, false);
    // Switching off writes the waiting green first, under the hover state in force, hence
    // #buy:hover. The selection is gone afterwards, but the restore target stays, which keeps hold
    // of the element that was picked. The clock then shows that no pause is left behind.
    controller.setPropertiesInspectorEnabled(false);
    ASSERT_EQ(commits.size(), 3);
    EXPECT_EQ(commits[2].summary, QStringLiteral("Set color on #buy:hover"));
    EXPECT_FALSE(controller.selection());
    EXPECT_TRUE(controller.restoreTarget());
    clock.advance(1000);
    EXPECT_EQ(commits.size(), 3);
}

TEST_F(ControllerTest, ClearingWritesARemovalAtOnceAndAFlushWithoutSourceDropsSilently)
{
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().applyValues({{"font-size", "20px"}}, true);
    ASSERT_TRUE(text("styles.css").contains(QStringLiteral("font-size: 20px")));
    // A removal takes no part in the pause: the declaration is gone from the file without the
    // clock moving, and the property leaves the pending values, so the panel has nothing to
    // overlay for it.
    controller.styleEdits().clearValues({"font-size"});
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits[1].summary, QStringLiteral("Removed font-size from #hero"));
    EXPECT_FALSE(text("styles.css").contains(QStringLiteral("font-size")));
    EXPECT_FALSE(controller.styleEdits().pendingValues().contains("font-size"));
    // Removing what the sources do not have writes nothing and says so.
    controller.styleEdits().clearValues({"letter-spacing"});
    EXPECT_EQ(commits.size(), 2);
    EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>("Tamvel couldn't write that change to your files."));

    // No element of kPage has this id or text, so the pick is accepted while its resolution fails.
    // The selection and the failure exist side by side, and an edit can still be typed.
    PropertiesElementSelection ghost = selection("sp-9-a", "section", "nowhere", "Made by a script", "<section id=\"nowhere\">");
    controller.handlePropertiesSelection(ghost);
    EXPECT_EQ(controller.resolutionFailure(), PropertiesResolutionFailure::notFoundInSource);
    controller.styleEdits().applyValues({{"color", "red"}}, false);
    // 700 ms is past the 650 ms pause, so the write is tried and finds no source. The edit is
    // dropped from the batch and from the pending values.
    clock.advance(700);
    EXPECT_EQ(commits.size(), 2);
    // Nothing was written, so the page no longer shows it either.
    EXPECT_FALSE(controller.styleEdits().pendingValues().contains("color"));

    // With no files at all the same heading, found a moment ago, reports a different failure: the
    // missing project is told apart from an element missing in its sources.
    project.workspace.setProjectFiles({});
    controller.handlePropertiesSelection(hero());
    EXPECT_EQ(controller.resolutionFailure(), PropertiesResolutionFailure::noProject);
}

TEST_F(ControllerTest, ContentEditsAreWrittenAtOnce)
{
    struct Case
    {
        const char *name;
        // A pointer to a member such as &ControllerTest::hero fits here, because std::function
        // calls it on the fixture it is handed.
        std::function<PropertiesElementSelection(ControllerTest &)> element;
        std::function<void(PropertiesController &)> edit;
        QString summary;
        QString status;
        QString written;
        // The page gets the text as typed, since the script sets it as text, while the file gets
        // it as markup: Fish & Chips goes to the page unchanged and is written as Fish &amp;
        // Chips.
        QString pageCall;
    };
    const Case cases[] = {
        {"text", &ControllerTest::hero, [](PropertiesController &c) { c.contentEdits().setText("Fish & Chips"); },
         "Changed text on #hero", "Updated text", "<h1 id=\"hero\">Fish &amp; Chips</h1>",
         "window.__tamvelPropsSetText && window.__tamvelPropsSetText(\"Fish & Chips\");"},
        {"attribute", &ControllerTest::hero, [](PropertiesController &c) { c.contentEdits().setAttribute("title", "Welcome", false); },
         "Set title on h1", "Set title", "title=\"Welcome\"",
         "window.__tamvelPropsSetAttribute && window.__tamvelPropsSetAttribute(\"title\", \"Welcome\");"},
        {"icon", &ControllerTest::buy,
         [](PropertiesController &c) { c.contentEdits().setIcon(PropertiesIconKind::glyph, QString(QChar(0x2b50)), PropertiesIconPosition::trailing); },
         "Updated icon on #buy", "Updated icon", "<button id=\"buy\">Buy " + QString(QChar(0x2b50)) + "</button>",
         "window.__tamvelPropsSetIcon && window.__tamvelPropsSetIcon(\"" + QString(QChar(0x2b50)) + "\", \"trailing\", \"glyph\");"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        commits.clear();
        pageCalls.clear();
        // Has to come before the element is reported, so that its place is found in the fresh
        // text. It also keeps the cases apart: the operation's original content is compared with
        // the untouched kPage.
        project.resetText(QStringLiteral("index.html"), kPage);
        controller.handlePropertiesSelection(c.element(*this));
        c.edit(controller);
        ASSERT_EQ(commits.size(), 1);
        EXPECT_EQ(commits[0].summary, c.summary);
        ASSERT_EQ(commits[0].operations.size(), 1);
        EXPECT_EQ(commits[0].operations[0].expectedOriginalContent, std::optional<QString>(kPage));
        EXPECT_TRUE(text("index.html").contains(c.written)) << text("index.html").toStdString();
        EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>(c.status));
        EXPECT_TRUE(pageCalls.contains(c.pageCall)) << pageCalls.join('\n').toStdString();
    }

    // The same text again writes nothing and still reports.
    commits.clear();
    controller.handlePropertiesSelection(hero());
    controller.contentEdits().setText("Hello");
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>("Updated text"));
    // A paragraph whose source wraps a list holds, as the parser makes it,
    // only what stands before the list: its new text goes there.
    const QString wrapping = QString(kPage).replace(
        "<p class=\"lead\">Intro</p>", "<p id=\"note\">\n<ul><li>One</li></ul>\nAfter</p>");
    project.resetText(QStringLiteral("index.html"), wrapping);
    commits.clear();
    // The reported text is empty because the parser ends a paragraph where a list begins. What the
    // page calls this paragraph holds nothing but the line break before the list.
    controller.handlePropertiesSelection(selection("sp-3-a", "p", "note", "", "<p id=\"note\">"));
    controller.contentEdits().setText("Read this");
    ASSERT_EQ(commits.size(), 1);
    // The line break before the list stays, and the new text follows it after a space, right in
    // front of the list. The list, the word After and the closing tag are left as they were.
    EXPECT_EQ(text("index.html"),
              QString(wrapping).replace("<p id=\"note\">\n<ul>", "<p id=\"note\">\n Read this<ul>"));
    project.resetText(QStringLiteral("index.html"), kPage);
    controller.handlePropertiesSelection(hero());
    // An id change follows the element only once the write went through.
    controller.contentEdits().setAttribute("id", "top", false);
    EXPECT_EQ(controller.selection()->elementID, QStringLiteral("top"));
    // The restore target has to take the new id along with the selection, or the next reload would
    // ask the page for #hero, which no element carries any more.
    EXPECT_EQ(controller.restoreTarget()->elementID, QStringLiteral("top"));
}

TEST_F(ControllerTest, RejectedWritesShowTheFirstNote)
{
    QTemporaryDir root;
    // Neither file can be replaced on disk any more, and the project hasn't
    // noticed (were it told, it would let the element go before any write):
    // the change sets refuse every write.
    openFolder(root.path(), QStringLiteral("index.html"), [&] {
        // A folder of the same name takes the place of each file. The path still exists, but
        // nothing can be written there as a file, and the text held by the project stays the old
        // one.
        for (const char *path : {"index.html", "styles.css"}) {
            ASSERT_TRUE(QFile::remove(root.filePath(path)));
            ASSERT_TRUE(QDir(root.path()).mkdir(path));
        }
    });
    const QString refusal = QStringLiteral(" is no longer a file on disk");
    controller.handlePropertiesSelection(hero());
    // A content edit returns a task that can be awaited, so its result is there on the next line.
    // The refused write must leave the id as it was in the selection too, or later edits would
    // look for an element that isn't in the file.
    awaitTask(controller.contentEdits().setAttribute("id", "top", false));
    ASSERT_TRUE(controller.viewState().statusMessage());
    EXPECT_TRUE(controller.viewState().statusMessage()->startsWith("index.html" + refusal)) << controller.viewState().statusMessage()->toStdString();
    EXPECT_EQ(controller.selection()->elementID, QStringLiteral("hero"));
    EXPECT_EQ(text("index.html"), kPage);
    controller.styleEdits().applyValues({{"color", "red"}}, true);
    // The write ends off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The refusal for index.html still stands in the status line, so waiting for just a
        // message would end at once. The wait is for one that starts with the other file's name.
        return controller.viewState().statusMessage() && controller.viewState().statusMessage()->startsWith("styles.css");
    }, kLastResortWaitMs));
    EXPECT_TRUE(controller.viewState().statusMessage()->startsWith("styles.css" + refusal)) << controller.viewState().statusMessage()->toStdString();
    EXPECT_TRUE(commits.isEmpty());
    // A refused write leaves nothing to undo, neither for the page nor for the stylesheet.
    EXPECT_FALSE(project.changeSets.changeHistory()->canUndo());
}

TEST_F(ControllerTest, UploadKeepsAFailedSourceWriteVisible)
{
    QTemporaryDir outside;
    const QString picture = outside.filePath("Chosen Picture.png");
    // A real picture, because the page is later expected to receive it as PNG data.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    PropertiesTest::ChosenImage chooser;
    chooser.chosen = picture;
    // The fixture's controller has no image chooser, so a second one is made with it. Both work on
    // the same project, clock and recording page, which is why commits and pageCalls show what
    // this one does.
    PropertiesController uploading{&project.workspace, &project.changeSets, clock, &chooser};
    uploading.setPropertiesPage(&page);

    PropertiesElementSelection logo = selection("sp-3-a", "img", "logo", QString(), "<img id=\"logo\" src=\"old.png\">");
    // The srcset matters here: a browser may prefer it to src, so a new picture would stay hidden
    // behind the old set. The upload therefore has to write both attributes.
    logo.attributes = {{"id", "logo"}, {"src", "old.png"}, {"srcset", "old@2x.png 2x"}};

    struct Case
    {
        const char *name;
        bool pageReplaceable;
        bool withSource;
        QString status; // how the status starts; empty: "Added " and the new path
        bool otherWindowEdits = false;
    };
    const Case cases[] = {
        {"written", true, true, QString()},
        {"rejected", false, true, "index.html is no longer a file on disk"},
        {"element not in the sources", true, false, "Tamvel couldn't find this element in your source files."},
        {"read-only", true, true, "Another Tamvel window is editing this project folder", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        QDir(root.path()).mkpath("images");
        // The hidden file gives the images folder a known content. Where no picture may be copied,
        // the listing at the end has to show this file and nothing else.
        QFile(root.filePath("images/.keep")).open(QIODevice::WriteOnly);
        // Declared outside the condition so that the lock lasts for the whole case, and after the
        // folder so that it is let go before the folder is removed. It has to be taken before the
        // project opens, since that is when the project finds itself read-only.
        ProjectFolderLock otherWindow;
        if (c.otherWindowEdits) {
            ASSERT_EQ(otherWindow.acquire(root.path()), ProjectFolderLock::State::held);
        }
        // A page that can't be replaced any more is one the project hasn't seen go.
        openFolder(root.path(), c.withSource ? std::optional<QString>("index.html") : std::nullopt, [&] {
            if (!c.pageReplaceable) {
                ASSERT_TRUE(QFile::remove(root.filePath("index.html")));
                ASSERT_TRUE(QDir(root.path()).mkdir("index.html"));
            }
        });
        ASSERT_EQ(project.workspace.isReadOnly(), c.otherWindowEdits);
        chooser.asked = false;
        commits.clear();
        pageCalls.clear();
        uploading.handlePropertiesSelection(logo);
        awaitTask(uploading.contentEdits().uploadImage());
        ASSERT_TRUE(uploading.viewState().statusMessage());
        if (c.status.isEmpty()) {
            EXPECT_TRUE(uploading.viewState().statusMessage()->startsWith("Added images/")) << uploading.viewState().statusMessage()->toStdString();
            // srcset goes in its own commit before src.
            ASSERT_EQ(commits.size(), 2);
            EXPECT_EQ(commits[0].summary, QStringLiteral("Set srcset on img"));
            EXPECT_EQ(commits[1].summary, QStringLiteral("Set src on img"));
            EXPECT_TRUE(text("index.html").contains("<img id=\"logo\" src=\"images/")) << text("index.html").toStdString();
            // The file gets the path of the copied picture, the page gets the picture itself as
            // data, so the preview can show it without loading the new file.
            EXPECT_TRUE(callsStarting("window.__tamvelPropsSetAttribute && window.__tamvelPropsSetAttribute(\"src\", \"data:image/png;base64,").size() == 1);
        } else {
            EXPECT_TRUE(uploading.viewState().statusMessage()->startsWith(c.status)) << uploading.viewState().statusMessage()->toStdString();
        }
        if (c.otherWindowEdits) {
            // The read-only check comes before the dialog: nobody is asked to choose a picture
            // that couldn't be stored, and none is copied.
            EXPECT_FALSE(chooser.asked);
            EXPECT_EQ(QDir(root.filePath("images")).entryList(QDir::Files | QDir::Hidden), QStringList{".keep"});
            continue;
        }
        // The picture reached the folder outside a change set: the project is read again.
        EXPECT_TRUE(PropertiesTest::Project::settleUntil([&] {
            const QList<TarnProjectFile> &listed = project.workspace.projectFiles();
            return std::any_of(listed.begin(), listed.end(), [](const TarnProjectFile &file) {
                return file.path.startsWith("images/") && file.path.endsWith(".png");
            });
        })) << "the copied picture is listed";
    }

    // A project without a folder has no place for the copy, so the upload ends with a hint before
    // the chooser opens.
    project.workspace.resetToUntitledProject();
    chooser.asked = false;
    uploading.contentEdits().uploadImage();
    EXPECT_FALSE(chooser.asked);
    EXPECT_EQ(uploading.viewState().statusMessage(), std::optional<QString>("Open a project folder before uploading images."));
}

TEST_F(ControllerTest, SwitchingReloadsAndTheStatusLine)
{
    controller.setPropertiesInspectorEnabled(true);
    // Switching on a second time is no change, so the page is told once.
    controller.setPropertiesInspectorEnabled(true);
    EXPECT_EQ(pageCalls, QStringList({"window.__tamvelPropsSetEnabled && window.__tamvelPropsSetEnabled(true);"}));

    pageCalls.clear();
    // A reloaded page has lost the switch and must be told again although nothing changed here.
    // With no element picked yet, that is the sole call.
    controller.reselectPropertiesAfterReload();
    EXPECT_EQ(pageCalls, QStringList({"window.__tamvelPropsSetEnabled && window.__tamvelPropsSetEnabled(true);"}));
    controller.handlePropertiesSelection(hero());
    pageCalls.clear();
    controller.reselectPropertiesAfterReload();
    // The element the page built from the text now marks at the hero's place comes back first.
    const QString page = text("index.html");
    const QList<SourceElements::Token> tags = SourceElements::startTags(page);
    // The mark is made from the tag's position among all start tags, not from its offset in the
    // text. The search finds the tag by its offset, and subtracting the beginning turns the
    // iterator into that position.
    const qsizetype heroTag = std::find_if(tags.cbegin(), tags.cend(),
                                           [&](const SourceElements::Token &tag) {
                                               return tag.start == page.indexOf(QStringLiteral("<h1 id=\"hero\""));
                                           })
        - tags.cbegin();
    const QString mark = SourceElements::markValue(SourceElements::markOf(page, heroTag));
    // Call 0 switches the inspector on again and call 1 asks for the element, in that order.
    // value(1) gives an empty string if the second call is missing, so the comparison fails
    // instead of reading past the list.
    EXPECT_EQ(pageCalls.value(1), QStringLiteral("window.__tamvelPropsReselectByIdentity && window.__tamvelPropsReselectByIdentity("
                                                 "\"hero\", \"#hero\", \"h1\", 0, \"Hello\", \"%1\");").arg(mark));

    // A rect for another handle, or an unchanged one, changes nothing.
    int rectChanges = 0;
    QObject::connect(&controller, &PropertiesController::elementRectChanged, [&rectChanges] { ++rectChanges; });
    // A rect may arrive for an element that is no longer picked, and the handle tells: sp-other is
    // ignored. The next call has the right handle but the rect already held, so no signal goes out
    // for it either.
    controller.handlePropertiesRect("sp-other", {1, 2, 3, 4});
    controller.handlePropertiesRect("sp-1-a", hero().rect);
    EXPECT_EQ(rectChanges, 0);
    controller.handlePropertiesRect("sp-1-a", {1, 2, 3, 4});
    EXPECT_EQ(rectChanges, 1);

    // A newer status gets its full time. The first is shown at 0 ms and would end at 3500 ms; the
    // second replaces it at 2000 ms and still stands at 5000 ms, which it couldn't if the first
    // one's end cleared the line. At 5500 ms, 3500 ms after it appeared, it is gone.
    controller.viewState().showStatus("first");
    clock.advance(2000);
    controller.viewState().showStatus("second");
    clock.advance(3000);
    EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>("second"));
    clock.advance(500);
    EXPECT_FALSE(controller.viewState().statusMessage());

    pageCalls.clear();
    controller.setPropertiesInspectorEnabled(false);
    // The preview is cleared before the inspector is switched off, so the page doesn't keep values
    // that were shown but never written.
    EXPECT_EQ(pageCalls, QStringList({"window.__tamvelPropsClearPreview && window.__tamvelPropsClearPreview();",
                                      "window.__tamvelPropsSetEnabled && window.__tamvelPropsSetEnabled(false);"}));
    pageCalls.clear();
    controller.reselectPropertiesAfterReload();
    EXPECT_TRUE(pageCalls.isEmpty());
}

TEST_F(ControllerTest, TabsStayValidAndSearchClearsOnTabChange)
{
    controller.viewState().selectTab("grid");
    controller.viewState().setSearchQuery("pad");
    // Choosing the tab that is already open is no change of tab, so the search stays; the move to
    // typography clears it.
    controller.viewState().selectTab("grid");
    EXPECT_EQ(controller.viewState().searchQuery(), QStringLiteral("pad"));
    controller.viewState().selectTab("typography");
    EXPECT_TRUE(controller.viewState().searchQuery().isEmpty());
    controller.viewState().selectTab("grid");
    controller.handlePropertiesSelection(hero());
    // The heading reports display: block, and the grid tab doesn't hold for it, so the choice
    // falls back to content. Typography suits the button as well and therefore survives the next
    // pick: the tab is given up only where it has to be.
    EXPECT_EQ(controller.viewState().activeTabID(), QStringLiteral("content"));
    controller.viewState().selectTab("typography");
    controller.handlePropertiesSelection(buy());
    EXPECT_EQ(controller.viewState().activeTabID(), QStringLiteral("typography"));
    EXPECT_FALSE(controller.viewState().hasSearchQuery());
    // A query of nothing but white space is no search, so it must not filter the panel.
    controller.viewState().setSearchQuery(" \n");
    EXPECT_FALSE(controller.viewState().hasSearchQuery());
}

TEST(PropertyEditSummary, NamesOneOrCountsMany)
{
    PropertyEditBatch batch;
    EXPECT_EQ(PropertiesStyleEdits::editSummary(batch, "#hero"), QStringLiteral("Updated #hero"));
    // The fields are the property, its new value and its previous one. An empty new value is a
    // removal, so "" over red reads as Removed and red over "" as Set. The batch is keyed by
    // property: the second insert for color replaces the first, and the batch still holds a single
    // edit. From two on, the summary gives just the number, whatever kind the edits are: color,
    // gap and width make 3.
    batch.edits.insert("color", {"color", "", "red"});
    EXPECT_EQ(PropertiesStyleEdits::editSummary(batch, "#hero"), QStringLiteral("Removed color from #hero"));
    batch.edits.insert("color", {"color", "red", ""});
    EXPECT_EQ(PropertiesStyleEdits::editSummary(batch, "#hero"), QStringLiteral("Set color on #hero"));
    batch.edits.insert("gap", {"gap", " ", "4px"});
    batch.edits.insert("width", {"width", "2px", ""});
    EXPECT_EQ(PropertiesStyleEdits::editSummary(batch, ".card:hover"), QStringLiteral("Updated 3 properties on .card:hover"));
}

// An element the page made with a script has no markup: the resolver's best
// guess (another paragraph) is refused and no edit of any kind is written.
TEST_F(ControllerTest, AnElementWithoutItsOwnMarkupIsNeverWritten)
{
    // The script holds its markup in a string: that is no page to write into.
    project.workspace.setProjectFiles(files + QList{projectFile(QStringLiteral("js/scripts.js"),
                                                                QStringLiteral("made.innerHTML = '<p>Made <span>by</span> JS</p>';\n"),
                                                                TarnProjectLanguage::javascript)});
    // The reported text is the element's own, without that of its children: Made, a space, the
    // span left out, a space and JS, hence the two spaces. The script's string would match it, so
    // the refusal shows that markup inside a script isn't taken for a source.
    PropertiesElementSelection made = selection("sp-9-a", "p", "", "Made  JS", "<p>");
    controller.handlePropertiesSelection(made);
    EXPECT_FALSE(controller.sourceContext());
    EXPECT_EQ(controller.resolutionFailure(), PropertiesResolutionFailure::notFoundInSource);

    // One edit of each kind is tried, since they reach the files by different ways: the style
    // through the stylesheet and a new id, the attribute and the text through the page's markup.
    controller.styleEdits().applyValues({{"font-size", "28px"}}, true);
    controller.contentEdits().setAttribute("title", "Hi", false);
    controller.contentEdits().setText("Other");
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(text("index.html"), kPage);
    EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>("Tamvel couldn't find this element in your source files."));

    // The static paragraph itself is found and written as before.
    PropertiesElementSelection lead = selection("sp-3-a", "p", "", "Intro", "<p class=\"lead\">");
    lead.className = "lead";
    // The same controller finds the static paragraph right after the refusals, so a failed pick
    // leaves nothing behind that would block the next one.
    controller.handlePropertiesSelection(lead);
    ASSERT_TRUE(controller.sourceContext());
    controller.styleEdits().applyValues({{"font-size", "28px"}}, true);
    EXPECT_EQ(commits.size(), 1);
}

// Values that would end their declaration or rule are refused before the
// page or the files see them; while typing they are only left out.
TEST_F(ControllerTest, ValuesThatBreakOutOfTheirDeclarationAreRefused)
{
    controller.handlePropertiesSelection(hero());
    QStringList refused;
    QObject::connect(&controller.styleEdits(), &PropertiesStyleEdits::valuesRefused,
                     [&refused](const QStringList &properties) { refused = properties; });
    controller.styleEdits().applyValues({{"color", "red"}}, false);
    // The semicolon would end the declaration and the brace the rule, leaving a rule for body in
    // the stylesheet. The accepted red has to go as well: it is no longer what the field says, and
    // if it stayed pending, the pause would write a value the person has typed past.
    controller.styleEdits().applyValues({{"color", "red; } body { display:none"}}, false);
    EXPECT_FALSE(controller.styleEdits().pendingValues().contains("color")) << "a value typed on from red is not previewed";
    EXPECT_TRUE(refused.isEmpty()) << "nothing is said while typing";
    clock.advance(1000);
    EXPECT_TRUE(commits.isEmpty());

    // The same text with a write at once counts as finished, so now the refusal is spoken: the
    // signal names the property for its control and the status tells why.
    controller.styleEdits().applyValues({{"color", "red; } body { display:none"}}, true);
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(refused, QStringList{"color"});
    ASSERT_TRUE(controller.viewState().statusMessage());
    EXPECT_TRUE(controller.viewState().statusMessage()->startsWith("Nothing was written")) << controller.viewState().statusMessage()->toStdString();
    for (const QString &call : callsStarting("window.__tamvelPropsPreview"))
        EXPECT_FALSE(call.contains("display:none")) << call.toStdString();
    EXPECT_EQ(text("styles.css"), kStyles);
}

// The page's engine judges the rest; a value it refuses is not written and
// the controls are told, one it accepts goes on as before.
TEST_F(ControllerTest, ValuesThePageRefusesAreNotWritten)
{
    QStringList asked;
    // Answers at once and plays the engine's judgement: a script that carries "abc" gets width
    // back as refused, any other an empty list. With no delay between question and answer, the
    // results can be checked right after applyValues.
    page.answer = [&asked](const QString &script, std::function<void(const QVariant &)> done) {
        asked.append(script);
        done(script.contains("\"abc\"") ? QVariant(QStringList{"width"}) : QVariant(QStringList{}));
    };
    controller.handlePropertiesSelection(hero());
    QStringList refused;
    QObject::connect(&controller.styleEdits(), &PropertiesStyleEdits::valuesRefused,
                     [&refused](const QStringList &properties) { refused = properties; });
    controller.styleEdits().applyValues({{"width", "abc"}}, true);
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(refused, QStringList{"width"});
    EXPECT_EQ(controller.viewState().statusMessage(),
              std::optional<QString>("Nothing was written: “abc” is not a value the browser accepts for width."));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("CSS.supports")) << asked[0].toStdString();

    controller.styleEdits().applyValues({{"width", "240px"}}, true);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_TRUE(text("styles.css").contains("width: 240px"));

    // Typed on past a good value: the page's late answer for "12px" does not
    // bring it back after "12px;" was refused.
    QList<std::function<void(const QVariant &)>> answers;
    // From here on answers are held back, to play a page that is slower than the person typing.
    page.answer = [&answers](const QString &, std::function<void(const QVariant &)> done) {
        answers.append(std::move(done));
    };
    controller.styleEdits().applyValues({{"font-size", "12px"}}, false);
    controller.styleEdits().applyValues({{"font-size", "12px; } body { display: none"}}, true);
    // One question, not two: the second value is refused before the page is asked. The waiting
    // answer accepts 12px, but the later refusal has already made it stale, so it may neither show
    // nor write that value.
    ASSERT_EQ(answers.size(), 1);
    answers[0](QVariant(QStringList{}));
    EXPECT_FALSE(controller.styleEdits().pendingValues().contains("font-size"));
    clock.advance(1000);
    EXPECT_EQ(commits.size(), 1);

    // The page reloads before it answers: the same element, reported anew,
    // still takes the value.
    answers.clear();
    controller.setPropertiesInspectorEnabled(true);
    // The write at once can't happen yet, as it waits for the page's verdict. The reload then
    // falls between question and answer, and the heading comes back under another handle, with its
    // id and tag unchanged.
    controller.styleEdits().applyValues({{"font-size", "14px"}}, true);
    controller.reselectPropertiesAfterReload();
    PropertiesElementSelection again = hero();
    again.handle = "sp-1-z";
    controller.handlePropertiesSelection(again);
    ASSERT_FALSE(answers.isEmpty());
    // This is the question put before the reload. Its answer must still let the write through,
    // because the handle belongs to a page load while the edit belongs to the element; dropping it
    // would lose 14px without a word.
    answers[0](QVariant(QStringList{}));
    EXPECT_EQ(commits.size(), 2);
    EXPECT_TRUE(text("styles.css").contains("font-size: 14px"));
}

// After a write the reloaded page tells whether the values show; for each
// one that does not, the status names the rule that still wins it.
TEST_F(ControllerTest, AWriteThatDoesNotShowNamesTheRulesThatWin)
{
    controller.setPropertiesInspectorEnabled(true);
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().applyValues({{"color", "rgb(255, 0, 0)"}, {"padding-top", "8px"}, {"padding-bottom", "8px"},
                                    {"font-size", "20px"}},
                                   true);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>("Updated 4 properties on #hero"));

    // The page holds the written rule where it applies, and answers from its
    // cascade; font-size shows.
    page.answer = [](const QString &script, std::function<void(const QVariant &)> done) {
        if (script.contains("__tamvelPropsWrittenRule(")) {
            EXPECT_TRUE(script.contains("\"#hero\"")) << script.toStdString();
            done(QVariantMap{{"found", true}, {"applies", true}});
            return;
        }
        EXPECT_TRUE(script.contains("__tamvelPropsWinningRules")) << script.toStdString();
        const auto winner = [](const char *selector, bool important) {
            return QVariantMap{{"selector", selector}, {"important", important}};
        };
        // Font-size is left out because its reported 20px equals what was written, so nobody has
        // to explain it. Color has to be: the report still says rgb(0, 0, 0).
        done(QVariantMap{{"color", winner("#top #hero", false)},
                         {"padding-top", winner("#top .py-2", true)},
                         {"padding-bottom", winner("#top .py-2", true)}});
    };
    controller.reselectPropertiesAfterReload();
    PropertiesElementSelection reloaded = hero();
    reloaded.handle = "sp-1-b";
    reloaded.computedStyles.insert("font-size", "20px");
    controller.handlePropertiesSelection(reloaded);
    // Properties beaten by the same rule share one clause, and their names stand in alphabetical
    // order, so padding-bottom comes before padding-top whatever the order of the edit.
    EXPECT_EQ(controller.viewState().statusMessage(),
              std::optional<QString>("Written, but it doesn't show: “#top #hero” still wins for color; "
                                     "“#top .py-2” (!important) still wins for padding-bottom, padding-top."));

    // Without the page's answer the reported origins speak; a value that shows says nothing more.
    page.answer = nullptr;
    controller.styleEdits().applyValues({{"color", "rgb(0, 0, 255)"}, {"font-size", "22px"}}, true);
    controller.reselectPropertiesAfterReload();
    reloaded.handle = "sp-1-c";
    reloaded.computedStyles.insert("font-size", "22px");
    // The origin reported with the element stands in for the page's answer. It names the winning
    // selector and its !important, here with two ids in its specificity, and yields the same
    // wording as the answer from the cascade.
    reloaded.origins.insert("color", {PropertyValueOrigin::idRule, "#top #hero", true, {2, 0, 0}});
    controller.handlePropertiesSelection(reloaded);
    EXPECT_EQ(controller.viewState().statusMessage(),
              std::optional<QString>("Written, but it doesn't show: “#top #hero” (!important) still wins for color."));
    controller.styleEdits().applyValues({{"font-size", "24px"}}, true);
    controller.reselectPropertiesAfterReload();
    reloaded.handle = "sp-1-d";
    reloaded.computedStyles.insert("font-size", "24px");
    // The losing colour is still in this report, but the last write was about font-size alone and
    // its 24px shows. Values written earlier aren't judged again, so the line keeps the summary of
    // the write.
    controller.handlePropertiesSelection(reloaded);
    EXPECT_TRUE(controller.viewState().statusMessage()->startsWith("Set font-size on #hero")) << controller.viewState().statusMessage()->toStdString();

    // A width its own rule wins that a flex row stretches over says so.
    reloaded.parentDisplay = "flex";
    reloaded.parentFlexDirection = "row";
    // In a row, an item with a basis of 0% and a grow of 1 takes its width from the free space,
    // not from its width property. It stays at 600px although 200px was written and its own rule
    // wins, so naming a rule would send the person the wrong way.
    reloaded.computedStyles.insert({{"width", "600px"}, {"flex-grow", "1"}, {"flex-basis", "0%"}});
    reloaded.handle = "sp-1-e";
    controller.handlePropertiesSelection(reloaded);
    page.answer = [](const QString &, std::function<void(const QVariant &)> done) {
        done(QVariantMap{{"width", QVariantMap{{"selector", "#hero"}, {"important", false}}}});
    };
    controller.styleEdits().applyValues({{"width", "200px"}}, true);
    controller.reselectPropertiesAfterReload();
    reloaded.handle = "sp-1-f";
    controller.handlePropertiesSelection(reloaded);
    EXPECT_EQ(controller.viewState().statusMessage(),
              std::optional<QString>("Written, but it doesn't show: it is a stretched flex item, so Grow and Basis "
                                     "under Flexbox set its width."));

    // Where the page holds the written rule only in a stylesheet it doesn't
    // apply, that is the cause, whatever rule wins meanwhile.
    struct Case
    {
        QVariantMap held;
        QString said;
    };
    const Case cases[] = {
        {{{"found", true}, {"applies", false}, {"reason", "media"}, {"media", "print"}},
         "Written, but it doesn't show: styles.css is linked for “print”, which the screen the preview shows doesn't match."},
        {{{"found", true}, {"applies", false}, {"reason", "alternate"}, {"media", ""}},
         "Written, but it doesn't show: styles.css is linked as an alternate stylesheet, which the page doesn't apply."},
        {{{"found", true}, {"applies", false}, {"reason", "disabled"}, {"media", ""}},
         "Written, but it doesn't show: styles.css is linked disabled, so the page doesn't apply it."},
    };
    // Without the flex parent the stretched-item explanation is out of the way, and what remains
    // is the state of the stylesheet's link.
    reloaded.parentDisplay.clear();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        page.answer = [&c](const QString &script, std::function<void(const QVariant &)> done) {
            if (script.contains("__tamvelPropsWrittenRule("))
                done(c.held);
            else
                done(QVariantMap{{"margin-top", QVariantMap{{"selector", "h1"}, {"important", false}}}});
        };
        // The counter gives 1px, 2px and 3px, so each case writes something new, and with the
        // handle built from it each report comes from a page of its own.
        controller.styleEdits().applyValues({{"margin-top", QString::number(++n) + "px"}}, true);
        controller.reselectPropertiesAfterReload();
        reloaded.handle = "sp-1-g" + QString::number(n);
        controller.handlePropertiesSelection(reloaded);
        EXPECT_EQ(controller.viewState().statusMessage(), std::optional<QString>(c.said));
    }
}

// The panel stays where it is for the element its own arrows bring and after
// it wrote; a click on another element in the page places it anew.
TEST_F(ControllerTest, ThePanelKeepsItsPlaceForItsOwnNavigationAndWrites)
{
    controller.setPropertiesInspectorEnabled(true);
    controller.handlePropertiesSelection(hero());
    EXPECT_FALSE(controller.keepsPanelPlace());
    // Announces that the next report comes from the panel's own arrows. It holds for one report:
    // the button that follows keeps the panel in place, and the heading after it, not announced,
    // counts as a click in the page.
    controller.selectFromPanel(QStringLiteral("window.__tamvelPropsSelectRelative && window.__tamvelPropsSelectRelative(\"parent\");"));
    controller.handlePropertiesSelection(buy());
    EXPECT_TRUE(controller.keepsPanelPlace());
    controller.handlePropertiesSelection(hero());
    EXPECT_FALSE(controller.keepsPanelPlace()) << "a click in the page places the panel again";

    controller.styleEdits().applyValues({{"color", "red"}}, true);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_TRUE(controller.keepsPanelPlace());
    controller.reselectPropertiesAfterReload();
    PropertiesElementSelection reloaded = hero();
    reloaded.handle = "sp-1-b";
    // The element has moved down by 200 pixels, from 20 to 220, so the panel staying put can't be
    // put down to an unchanged rect.
    reloaded.rect = {10, 220, 300, 40};
    controller.handlePropertiesSelection(reloaded);
    EXPECT_TRUE(controller.keepsPanelPlace()) << "the reloaded page brings the written element back";
    controller.contentEdits().setText("Hi");
    EXPECT_TRUE(controller.keepsPanelPlace());
    // The allowance earned by the writes belongs to the written element. Another element reported
    // without an announcement ends it.
    controller.handlePropertiesSelection(buy());
    EXPECT_FALSE(controller.keepsPanelPlace());
}

// A state chosen for one element is not the next element's, nor the next project's.
TEST_F(ControllerTest, TheStateScopeStartsAtNormalForEachElementAndProject)
{
    controller.setPropertiesInspectorEnabled(true);
    controller.handlePropertiesSelection(hero());
    controller.styleEdits().setStateScope(PropertyStateScope::hover);
    controller.styleEdits().applyValues({{"color", "red"}}, false);

    // The same element, reloaded after a write, keeps it.
    controller.styleEdits().flush();
    ASSERT_EQ(commits.size(), 1);
    EXPECT_TRUE(text("styles.css").contains("#hero:hover {\n  color: red;")) << text("styles.css").toStdString();
    controller.reselectPropertiesAfterReload();
    PropertiesElementSelection reloaded = hero();
    reloaded.handle = "sp-1-b";
    controller.handlePropertiesSelection(reloaded);
    EXPECT_EQ(controller.styleEdits().stateScope(), PropertyStateScope::hover);

    controller.styleEdits().applyValues({{"color", "blue"}}, false);
    // The blue edit is still waiting when the button is picked. It is written under hover first,
    // and the scope goes back to normal after that; reset too early, blue would land in the plain
    // #hero rule.
    controller.handlePropertiesSelection(buy());
    EXPECT_EQ(controller.styleEdits().stateScope(), PropertyStateScope::normal);
    EXPECT_EQ(controller.styleEdits().batch().stateScope, PropertyStateScope::normal);
    EXPECT_TRUE(text("styles.css").contains("#hero:hover {\n  color: blue;")) << "the waiting edit kept its state";

    QTemporaryDir folder;
    // The scope already stands at normal after the button was picked, so another state is chosen
    // first; otherwise opening the folder would have nothing to reset.
    controller.styleEdits().setStateScope(PropertyStateScope::focus);
    openFolder(folder.path());
    EXPECT_EQ(controller.styleEdits().stateScope(), PropertyStateScope::normal);
    EXPECT_FALSE(controller.selection());
    EXPECT_FALSE(controller.restoreTarget()) << "the old project's element is not looked for in the new one";
}

// The footer every page shares: found although its text has a reference,
// written on this page only, and the panel says so.
TEST_F(ControllerTest, ASharedFooterWithAReferenceIsFoundAndEditedHereOnly)
{
    const QString footer = QStringLiteral("<footer><span>Copyright &copy; Ada 2021</span></footer>");
    const QString home = QString(kPage).replace("</body>", footer + "\n</body>");
    // The first span is there to mislead: its text, Ada, is part of the footer's text. The
    // reported text has the sign itself where the source has the reference &copy;, so the two
    // match only once the reference is decoded.
    const QString about = QStringLiteral("<!doctype html><html><head><link rel=\"stylesheet\" href=\"styles.css\"></head>"
                                         "<body><span>Ada</span>") + footer + QStringLiteral("</body></html>");
    PropertiesTest::Project site{{projectFile("index.html", home, TarnProjectLanguage::html),
                                  projectFile("about.html", about, TarnProjectLanguage::html),
                                  projectFile("styles.css", kStyles, TarnProjectLanguage::css)}};
    PropertiesController shared{&site.workspace, &site.changeSets, clock};
    // Both pages hold the same footer word for word, and the page shown in the preview settles
    // which of them is edited.
    shared.project().setShownPageFileID(site.file("about.html")->id);
    shared.handlePropertiesSelection(selection("sp-9-a", "span", "", "Copyright © Ada 2021", "<span>"));
    ASSERT_TRUE(shared.sourceContext());
    EXPECT_EQ(shared.sourceContext()->filePath, "about.html");
    EXPECT_EQ(shared.sharedElementNote(), std::optional<QString>("Also on index.html. Edits here change it on this page only."));

    shared.styleEdits().applyValues({{"color", "red"}}, true);
    ASSERT_EQ(site.commits.size(), 1);
    EXPECT_EQ(site.text("index.html"), home);
    // Having neither id nor class, the span gets an id made from its tag. The id goes into
    // about.html alone and the rule is written for that id, so the footer on index.html, which
    // hasn't got it, keeps its look although both pages share the stylesheet.
    EXPECT_EQ(site.text("about.html"), QString(about).replace("<footer><span>", "<footer><span id=\"tamvel-span-1\">"));
    EXPECT_EQ(site.text("styles.css"), kStyles + "\n#tamvel-span-1 {\n  color: red;\n}\n");

    // An element with an id those copies share: its rule reaches them.
    shared.handlePropertiesSelection(selection("sp-9-b", "h1", "hero", "Hello", "<h1 id=\"hero\">"));
    EXPECT_FALSE(shared.sharedElementNote()) << "index.html is the only page with it";
}

TEST_F(ControllerTest, AnElementAfterAnAddressOnItsLineIsFoundAndEdited)
{
    // "//" starts no comment in HTML: the span after the link's address is
    // found and written, by text and by id.
    const QString line = QStringLiteral("<p><a href=\"https://x.example\">A</a> <span id=\"y\">B</span> <em>C</em></p>");
    const QString page = QString(kPage).replace("</body>", line + "\n</body>");
    project.resetText("index.html", page);
    controller.handlePropertiesSelection(selection("sp-7-a", "span", "y", "B", "<span id=\"y\">"));
    ASSERT_TRUE(controller.sourceContext());
    controller.contentEdits().setAttribute("title", "Hi", false);
    // Reported after the first write, which has made the line longer: the place of this element is
    // taken from the text as it stands now.
    controller.handlePropertiesSelection(selection("sp-7-b", "em", "", "C", "<em>"));
    ASSERT_TRUE(controller.sourceContext());
    controller.contentEdits().setText("D");
    // A new attribute goes right behind the tag's name, in front of those already there.
    EXPECT_EQ(text("index.html"),
              QString(page).replace("<span id=\"y\">", "<span title=\"Hi\" id=\"y\">").replace("<em>C</em>", "<em>D</em>"));
}

TEST_F(ControllerTest, AnIdWithSpacesAndAScriptAsAPictureAreRefused)
{
    struct Case
    {
        const char *name;
        QString attribute;
        QString value;
    };
    const Case cases[] = {
        {"two ids", "id", "big logo"},
        {"a script as the picture", "src", "javascript:alert(document.cookie)"},
        {"a script as the picture set", "srcset", " JAVASCRIPT:alert(1) 2x"},
    };
    const PropertiesElementSelection logo = selection("sp-5-a", "img", "logo", "", "<img id=\"logo\" src=\"old.png\" srcset=\"old@2x.png 2x\">");
    controller.handlePropertiesSelection(logo);
    ASSERT_TRUE(controller.sourceContext());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pageCalls.clear();
        controller.contentEdits().setAttribute(c.attribute, c.value, false);
        // The list of commits isn't cleared between the cases, so this holds for those before as
        // well. The heading's own markup isn't involved: the picture resolves, and it is the value
        // that is refused.
        EXPECT_TRUE(commits.isEmpty());
        EXPECT_TRUE(callsStarting("window.__tamvelPropsSetAttribute").isEmpty()) << "the page is not changed either";
        ASSERT_TRUE(controller.viewState().statusMessage());
        EXPECT_TRUE(controller.viewState().statusMessage()->startsWith("Nothing was written")) << controller.viewState().statusMessage()->toStdString();
    }
    EXPECT_EQ(text("index.html"), kPage);
}

// An undo takes away the id the panel gave the element; a write before the
// page reports the element again gives it an id anew, instead of styling an
// id that no element has.
TEST_F(ControllerTest, AnIdTakenAwayByAnUndoIsGivenAgain)
{
    PropertiesElementSelection lead = selection("sp-3-a", "p", "", "Intro", "<p class=\"lead\">");
    lead.className = "lead";
    controller.handlePropertiesSelection(lead);
    controller.styleEdits().applyValues({{"color", "red"}}, true);
    ASSERT_EQ(commits.size(), 1);
    // The selection takes on the new id without waiting for a report, which is what makes the next
    // step tricky: after the undo it still holds an id that the file has lost.
    EXPECT_EQ(controller.selection()->elementID, QStringLiteral("tamvel-lead-1"));

    awaitTask(project.changeSets.undo());
    ASSERT_EQ(text("index.html"), kPage);
    // No report comes between the undo and this write. Relying on the id in the selection would
    // add just a rule for #tamvel-lead-1, so the source is looked at again and the id put back.
    // The number is free once more, hence the same name.
    controller.styleEdits().applyValues({{"color", "blue"}}, true);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(text("index.html"), QString(kPage).replace("<p class=\"lead\">", "<p id=\"tamvel-lead-1\" class=\"lead\">"));
    // One rule stands here, not two: the undo took the red one out together with the id.
    EXPECT_EQ(text("styles.css"), kStyles + "\n#tamvel-lead-1 {\n  color: blue;\n}\n");
}

// The page's text changes under a kept pick by another program, the editor
// or a reply: the next write lands on the element the person picked, found
// again by what its tag and text were, or nothing is written and the panel
// says it let the element go. Never the element that now stands where the
// picked one stood.
TEST_F(ControllerTest, APickFollowsItsPageWhenItsTextChangesAboveIt)
{
    const QString lead = QStringLiteral("<p class=\"lead\">Intro</p>");
    struct Case
    {
        const char *name;
        QString changed;                 // the page after the outside change
        std::optional<QString> written;  // the page after a width; none: let go
    };
    // In the first two cases the paragraph can still be told apart. A second p of class lead now
    // stands where it stood, but with the text News, so Intro leads to the right one; a line above
    // the heading merely shifts it. In the last two it can't: two copies match equally well, or
    // none matches any more, and guessing could style a stranger.
    const QList<Case> cases{
        {"a paragraph alike added above", QString(kPage).replace(lead, "<p class=\"lead\">News</p>\n" + lead),
         QString(kPage).replace(lead, "<p class=\"lead\">News</p>\n<p id=\"tamvel-lead-1\" class=\"lead\">Intro</p>")},
        {"the heading given another line above it", QString(kPage).replace("<h1", "<p>Sale</p>\n<h1"),
         QString(kPage).replace("<h1", "<p>Sale</p>\n<h1").replace(lead, "<p id=\"tamvel-lead-1\" class=\"lead\">Intro</p>")},
        {"an exact copy typed above: which is which can't be told", QString(kPage).replace(lead, lead + "\n" + lead), {}},
        {"the paragraph's own text rewritten", QString(kPage).replace("Intro", "Welcome"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are put back before the element is reported, and the old pick is cleared, so a
        // case doesn't go on following the element of the one before.
        project.resetText("index.html", kPage);
        project.resetText("styles.css", kStyles);
        commits.clear();
        controller.clearPropertiesSelection();
        PropertiesElementSelection picked = selection("sp-3-a", "p", "", "Intro", "<p class=\"lead\">");
        picked.className = "lead";
        controller.handlePropertiesSelection(picked);
        ASSERT_TRUE(controller.sourceContext());

        // The page changes without a new report, so the controller still holds the place from the
        // old text when the write comes.
        project.resetText("index.html", c.changed);
        controller.styleEdits().applyValues({{"width", "31%"}}, true);
        if (!c.written) {
            EXPECT_TRUE(commits.isEmpty());
            EXPECT_EQ(text("index.html"), c.changed);
            EXPECT_FALSE(controller.sourceContext());
            // This failure differs from notFoundInSource: the element was found once and lost
            // through a change. The source context is gone as well, so a later edit can't use the
            // outdated place.
            EXPECT_EQ(controller.resolutionFailure(), PropertiesResolutionFailure::changedInSource);
            EXPECT_TRUE(controller.viewState().statusMessage().value_or("").contains("let this element go"))
                << controller.viewState().statusMessage().value_or("").toStdString();
            continue;
        }
        ASSERT_EQ(commits.size(), 1) << controller.viewState().statusMessage().value_or("").toStdString();
        EXPECT_EQ(text("index.html"), *c.written);
        EXPECT_EQ(text("styles.css"), kStyles + "\n#tamvel-lead-1 {\n  width: 31%;\n}\n");
        // Its own write moves the pick with it: the text typed next lands there too.
        controller.contentEdits().setText("Hello there");
        // The id added by the style write has moved the text behind it. A pick that kept its old
        // position would put the new words in the wrong spot.
        EXPECT_EQ(text("index.html"), QString(*c.written).replace(">Intro<", ">Hello there<"));
    }
}

// After the preview rebuilds from the changed text, the panel asks the page
// for the element by the mark of where it stands now; where that can't be
// told it asks for nothing and says so.
TEST_F(ControllerTest, AReloadReselectsByWhereThePickStandsNow)
{
    controller.setPropertiesInspectorEnabled(true);
    PropertiesElementSelection picked = selection("sp-3-a", "p", "", "Intro", "<p class=\"lead\">");
    picked.className = "lead";
    controller.handlePropertiesSelection(picked);
    const QString lead = QStringLiteral("<p class=\"lead\">Intro</p>");

    const QString added = QString(kPage).replace(lead, "<p class=\"lead\">News</p>\n" + lead);
    project.resetText("index.html", added);
    pageCalls.clear();
    controller.reselectPropertiesAfterReload();
    // As with the heading's mark above, the tag is found by its offset and then turned into its
    // position among the start tags. Counted in the changed text, that position is one higher than
    // it was when the paragraph was picked.
    const QList<SourceElements::Token> tags = SourceElements::startTags(added);
    const qsizetype now = std::find_if(tags.cbegin(), tags.cend(), [&](const SourceElements::Token &tag) {
                              return tag.start == added.indexOf(lead);
                          }) - tags.cbegin();
    const QStringList reselects = callsStarting("window.__tamvelPropsReselectByIdentity");
    ASSERT_EQ(reselects.size(), 1);
    // The mark is the last argument of the call, so the end of the script is enough to check it.
    // It has to be that of the moved paragraph, not of News, which now holds its former position.
    EXPECT_TRUE(reselects.first().endsWith(
        QStringLiteral("\"%1\");").arg(SourceElements::markValue(SourceElements::markOf(added, now)))))
        << reselects.first().toStdString();

    // Cleared by another mode meanwhile, the pick is still followed.
    controller.clearPropertiesSelection();
    const QString copied = QString(added).replace(lead, lead + "\n" + lead);
    project.resetText("index.html", copied);
    pageCalls.clear();
    controller.reselectPropertiesAfterReload();
    EXPECT_TRUE(callsStarting("window.__tamvelPropsReselectByIdentity").isEmpty());
    EXPECT_TRUE(controller.viewState().statusMessage().value_or("").contains("let this element go"));
}
