// The editor host's side of the bridge: values wait for "ready", only
// changed values are sent, and the host's own texts never come back as edits.
#include "editor/CodeEditorCoordinator.h"
#include "editor/EditorPageLocation.h"
#include "platform/AppLog.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "workspace/ProjectWorkspace.h"
#include "support/QStringPrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records scripts; completions run when the test says so. Its marker keys
// go through the view's input, which counts them.
class FakePage : public CodeEditorPage
{
public:
    void evaluate(const QString &script, std::function<void(PageScriptRun)> done) override
    {
        scripts.append(script);
        pending.append(std::move(done));
    }
    void completeAll(std::optional<PageScriptError> error = std::nullopt)
    {
        const auto callbacks = std::exchange(pending, {});
        for (const auto &done : callbacks)
            done(error ? PageScriptRun(Unexpected(*error)) : PageScriptRun());
    }
    bool pressMarkerKey(QChar marker) override
    {
        markers.append(marker.unicode());
        if (takesKeys && coordinator)
            coordinator->noteKeySent();
        return takesKeys;
    }
    CodeEditorCoordinator *coordinator = nullptr;
    QStringList scripts;
    QList<std::function<void(PageScriptRun)>> pending;
    bool takesKeys = true;
    QList<int> markers;
};

using Changes = QList<TextReplacement>;

class Coordinator : public ::testing::Test, public CodeEditorHost
{
protected:
    // The host's text becomes text; the settings of the rebuild.
    CodeEditor editor(const QString &newText, TarnProjectLanguage language = TarnProjectLanguage::html)
    {
        text = newText;
        CodeEditor e;
        e.language = language;
        return e;
    }
    QString editorText() const override { return text; }
    void setEditorText(const QString &t) override
    {
        written.append(t);
        if (!refuses)
            text = t;
    }
    bool applyEditorEdits(const Changes &edits) override
    {
        if (refuses || !applyTextReplacements(text, edits))
            return false;
        applied.append(edits);
        return true;
    }
    std::optional<CodeEditorRevealRequest> editorRevealRequest() const override { return reveal; }
    void runEditorCommand(CodeEditorCommand command) override
    {
        if (command == CodeEditorCommand::save)
            actions.append(QStringLiteral("save"));
    }
    void message(const QVariantMap &body)
    {
        coordinator->handleMessage(body);
        QCoreApplication::processEvents();
    }
    // The page's edit of the host's text of that generation, at its place among the edits of it.
    static QVariantMap edit(int generation, int version, const Changes &changes, int keys = 0)
    {
        QVariantList list;
        for (const TextReplacement &change : changes)
            list.append(QVariantMap{{QStringLiteral("offset"), double(change.offset)},
                                    {QStringLiteral("length"), double(change.length)},
                                    {QStringLiteral("text"), change.text}});
        return {{QStringLiteral("type"), QStringLiteral("edit")}, {QStringLiteral("generation"), generation},
                {QStringLiteral("version"), version}, {QStringLiteral("changes"), list}, {QStringLiteral("keys"), keys}};
    }
    static QVariantMap value(int generation, int version, const QString &text)
    {
        return {{QStringLiteral("type"), QStringLiteral("value")}, {QStringLiteral("generation"), generation},
                {QStringLiteral("version"), version}, {QStringLiteral("value"), text}};
    }
    void ready()
    {
        message({{QStringLiteral("type"), QStringLiteral("ready")}});
        page.completeAll();
        page.scripts.clear();
    }
    void SetUp() override
    {
        coordinator = std::make_unique<CodeEditorCoordinator>(*this, editor(QStringLiteral("first")));
        page.coordinator = coordinator.get();
        coordinator->attachPage(&page);
    }

    FakePage page;
    std::unique_ptr<CodeEditorCoordinator> coordinator;
    QString text;
    bool refuses = false;
    std::optional<CodeEditorRevealRequest> reveal;
    QStringList written, actions;
    QList<Changes> applied;
};

TEST_F(Coordinator, ValuesWaitForReadyAndGoOutOnceInOrder)
{
    reveal = CodeEditorRevealRequest{QUuid::createUuid(), QStringLiteral("<h1>"), 1};
    coordinator->update(editor(QStringLiteral("second")));
    reveal.reset(); // cleared before ready: still performed
    CodeEditor latest = editor(QStringLiteral("he said \"hi\"\\\n\ttab é"), TarnProjectLanguage::react);
    latest.fontSize = 15;
    coordinator->update(latest);
    EXPECT_TRUE(page.scripts.isEmpty());

    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    EXPECT_EQ(page.scripts, (QStringList{
                                QStringLiteral("window.TamvelEditor?.setTheme(\"tamvel-dark\")"),
                                QStringLiteral("window.TamvelEditor?.setFontSize(15)"),
                                QStringLiteral("window.TamvelEditor?.setLanguage(\"javascriptreact\")"),
                                QStringLiteral("window.TamvelEditor?.setValue(1, \"he said \\\"hi\\\"\\\\\\n\\ttab é\")"),
                                QStringLiteral("window.TamvelEditor?.revealText(\"<h1>\", 1)"),
                            }));
}

TEST_F(Coordinator, OnlyChangedValuesAreSent)
{
    ready();
    coordinator->update(editor(QStringLiteral("first")));
    EXPECT_TRUE(page.scripts.isEmpty());

    CodeEditor bigger = editor(QStringLiteral("first"));
    bigger.fontSize = 14;
    coordinator->update(bigger);
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor?.setFontSize(14)")});

    page.scripts.clear();
    CodeEditor other = editor(QStringLiteral("other file"), TarnProjectLanguage::html);
    other.fontSize = 14;
    coordinator->update(other);
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor?.setValue(2, \"other file\")")});

    // A reveal id is performed once; a new id with the same text again.
    page.scripts.clear();
    reveal = CodeEditorRevealRequest{QUuid::createUuid(), QStringLiteral("x"), 0};
    coordinator->update(other);
    coordinator->update(other);
    reveal->id = QUuid::createUuid();
    coordinator->update(other);
    EXPECT_EQ(page.scripts.size(), 2);
}

// The page sends its edits; the host applies each in place, never hears its
// own text back, and a rebuild after an edit sends nothing.
TEST_F(Coordinator, ThePagesEditsReachTheHostAsEditsInTheirOrder)
{
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    // Taken while the host's own scripts are still running; so is a save.
    message(edit(1, 1, {{5, 0, QStringLiteral("!")}}));
    message({{QStringLiteral("type"), QStringLiteral("save")}});
    EXPECT_EQ(text, QStringLiteral("first!"));
    EXPECT_EQ(actions, QStringList{QStringLiteral("save")});
    page.completeAll();
    page.scripts.clear();

    // Several changes of one edit apply one after another, the last in the text first.
    message(edit(1, 2, {{6, 0, QStringLiteral(" two")}, {0, 5, QStringLiteral("First")}}));
    EXPECT_EQ(text, QStringLiteral("First! two"));
    EXPECT_EQ(coordinator->pageText(), text);
    EXPECT_TRUE(written.isEmpty()) << "no whole text went to the host";
    EXPECT_EQ(applied.size(), 2);
    coordinator->update(editor(QStringLiteral("First! two")));
    EXPECT_TRUE(page.scripts.isEmpty());

    // Edits of a text before the host's last one are dropped.
    message(edit(0, 3, {{0, 0, QStringLiteral("stale")}}));
    EXPECT_EQ(text, QStringLiteral("First! two"));
    EXPECT_TRUE(page.scripts.isEmpty());
}

TEST_F(Coordinator, AnEditOfTextTheHostHasSinceReplacedIsDropped)
{
    ready();
    // The page's edit of "first" is on its way when a change set gives the file a new text.
    coordinator->handleMessage(edit(1, 1, {{5, 0, QStringLiteral("!")}}));
    coordinator->update(editor(QStringLiteral("from a reply")));
    QCoreApplication::processEvents();
    EXPECT_EQ(text, QStringLiteral("from a reply"));
    EXPECT_TRUE(applied.isEmpty() && written.isEmpty());
    EXPECT_EQ(coordinator->pageText(), QStringLiteral("from a reply"));

    // Edits of the new text go through.
    page.completeAll();
    message(edit(2, 1, {{12, 0, QStringLiteral("!")}}));
    EXPECT_EQ(text, QStringLiteral("from a reply!"));
}

// An edit out of its place (one lost, one that doesn't fit the text) asks
// the page for its whole text; the edits until it comes are in it, and the
// host takes it. A host that can't take an edit gives the page its text again.
TEST_F(Coordinator, EditsOutOfStepBringThePagesWholeText)
{
    ready();
    message(edit(1, 1, {{5, 0, QStringLiteral("1")}}));
    const struct
    {
        const char *name;
        QVariantMap edit;
    } rows[] = {
        {"a lost edit", edit(1, 3, {{0, 0, QStringLiteral("3")}})},
        {"an edit past the end", edit(1, 2, {{99, 0, QStringLiteral("2")}})},
        {"changes that don't read as changes",
         {{QStringLiteral("type"), QStringLiteral("edit")}, {QStringLiteral("generation"), 1}, {QStringLiteral("version"), 2},
          {QStringLiteral("changes"), QStringLiteral("all of it")}}},
    };
    int version = 1;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        page.scripts.clear();
        written.clear();
        message(row.edit);
        ASSERT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor.sendValue(1)")});
        message(edit(1, version + 2, {{0, 0, QStringLiteral("x")}})); // in the text that comes
        EXPECT_EQ(page.scripts.size(), 1) << "asked once";
        const QString whole = text + QStringLiteral("+");
        version += 3;
        message(value(1, version, whole));
        EXPECT_EQ(text, whole);
        EXPECT_EQ(written, QStringList{whole});
        message(edit(1, version + 1, {{0, 0, QStringLiteral(">")}}));
        ++version;
        EXPECT_EQ(text, QStringLiteral(">") + whole);
    }

    // The host can't take the edit (its file turned read-only): the page gets the host's text back.
    refuses = true;
    page.scripts.clear();
    const QString held = text;
    message(edit(1, version + 1, {{0, 0, QStringLiteral("no")}}));
    EXPECT_EQ(text, held);
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor?.setValue(2, ") + jsonStringLiteral(held) + u')'});
}

// The page keeps one kind of line end: the host's text in the page's form is
// no edit, and the page's whole text goes to the host with the first edit.
TEST_F(Coordinator, LineEndsThePageKeepsItsOwnWayAreNoEdit)
{
    ready();
    coordinator->update(editor(QStringLiteral("a\r\nb\nc")));
    page.scripts.clear();
    message(value(2, 0, QStringLiteral("a\nb\nc")));
    EXPECT_TRUE(written.isEmpty());
    coordinator->update(editor(QStringLiteral("a\r\nb\nc")));
    EXPECT_TRUE(page.scripts.isEmpty()) << "the host's text went to the page again";
    message(edit(2, 1, {{5, 0, QStringLiteral("d")}}));
    EXPECT_EQ(written, QStringList{QStringLiteral("a\nb\ncd")});
    EXPECT_TRUE(applied.isEmpty());
    message(edit(2, 2, {{6, 0, QStringLiteral("e")}}));
    EXPECT_EQ(text, QStringLiteral("a\nb\ncde"));
    EXPECT_EQ(applied.size(), 1);
}

// A catch-up needs no marker when the page's messages have counted every key
// sent and nothing else went to it since the last marker came back: the
// first after the page is ready, a key not yet counted, a click or an Edit
// menu command each send one.
TEST_F(Coordinator, ACatchUpWithNothingOnItsWayEndsWithoutAMarker)
{
    coordinator->noteKeySent();
    coordinator->noteKeySent();
    ready();
    // A catch-up that ends goes on in a later turn of the event loop.
    const auto catchUp = [&] {
        QCoro::Task<bool> task = coordinator->catchUpWithPage();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return task;
    };
    const auto answerMarker = [&](int keys) {
        message({{QStringLiteral("type"), QStringLiteral("caughtUp")}, {QStringLiteral("marker"), page.markers.last()},
                 {QStringLiteral("keys"), keys}});
        QCoreApplication::processEvents();
    };
    // Two keys went before the page was ready; the page saw one.
    QCoro::Task<bool> first = catchUp();
    ASSERT_EQ(page.markers.size(), 1);
    EXPECT_FALSE(first.isReady());
    answerMarker(2);
    EXPECT_TRUE(first.isReady());

    coordinator->noteKeySent();
    coordinator->noteKeySent();
    message(edit(1, 1, {{5, 0, QStringLiteral("a")}}, 3));
    QCoro::Task<bool> keysStillOnTheirWay = catchUp();
    EXPECT_EQ(page.markers.size(), 2);
    answerMarker(5);
    EXPECT_TRUE(keysStillOnTheirWay.isReady());

    // The key's edit has come but waits in the queue: the catch-up waits for it, with no marker.
    coordinator->noteKeySent();
    coordinator->handleMessage(edit(1, 2, {{6, 0, QStringLiteral("b")}}, 6));
    QCoro::Task<bool> queued = coordinator->catchUpWithPage();
    EXPECT_FALSE(queued.isReady());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(queued.isReady());
    EXPECT_EQ(text, QStringLiteral("firstab"));
    // With nothing queued it ends at once.
    QCoro::Task<bool> counted = coordinator->catchUpWithPage();
    EXPECT_TRUE(counted.isReady());
    EXPECT_EQ(page.markers.size(), 2) << "no marker for keys the page counted";

    coordinator->noteOtherInputSent();
    QCoro::Task<bool> afterAClick = catchUp();
    EXPECT_EQ(page.markers.size(), 3);
    answerMarker(7);
    EXPECT_TRUE(afterAClick.isReady());
    QCoro::Task<bool> settled = catchUp();
    EXPECT_TRUE(settled.isReady());
    EXPECT_EQ(page.markers.size(), 3);
}

// A catch-up ends when its own marker comes back from the page, after the
// edits of the keys before it; a lost marker holds only its own wait, a
// marker the page made up (or an F-key's name) ends none, and without keys a
// script asks instead.
TEST_F(Coordinator, ACatchUpEndsWithItsOwnMarker)
{
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll();
    page.scripts.clear();
    // A waiting catch-up goes on in a later turn of the event loop.
    const auto answer = [&](const QString &key, const QVariant &value) {
        message({{QStringLiteral("type"), QStringLiteral("caughtUp")}, {key, value}});
        QCoreApplication::processEvents();
    };
    const auto marker = [&](const QVariant &value) { answer(QStringLiteral("marker"), value); };
    QCoro::Task<bool> first = coordinator->catchUpWithPage();
    QCoro::Task<bool> second = coordinator->catchUpWithPage();
    QCoro::Task<bool> third = coordinator->catchUpWithPage();
    ASSERT_EQ(page.markers.size(), 3);
    EXPECT_EQ(QSet<int>(page.markers.begin(), page.markers.end()).size(), 3) << "each on its way has its own";
    for (const int code : std::as_const(page.markers))
        EXPECT_TRUE(code >= CodeEditorCoordinator::firstMarker && code <= CodeEditorCoordinator::lastMarker) << code;
    EXPECT_TRUE(page.scripts.isEmpty()) << "a marker key needs no script";
    int nobodys = CodeEditorCoordinator::firstMarker;
    while (page.markers.contains(nobodys))
        ++nobodys;
    marker(nobodys);
    marker(QStringLiteral("F13")); // what the page once sent for the person's own key
    marker(page.markers[0] + 0.5);
    EXPECT_FALSE(first.isReady());
    marker(page.markers[0]);
    EXPECT_TRUE(first.isReady());
    EXPECT_FALSE(second.isReady());
    // The second's key was lost: the third's, coming after it, ends both.
    marker(page.markers[2]);
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(third.isReady());
    marker(page.markers[1]); // late, and nobody's any more

    // Where no key can go, the page is asked by a script, and answers with the number.
    page.takesKeys = false;
    coordinator->noteOtherInputSent();
    QCoro::Task<bool> scripted = coordinator->catchUpWithPage();
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor.catchUp(4)")});
    marker(page.markers.last());
    EXPECT_FALSE(scripted.isReady());
    answer(QStringLiteral("token"), 4);
    EXPECT_TRUE(scripted.isReady());

    // A page going away has nothing more to send.
    page.takesKeys = true;
    coordinator->noteOtherInputSent();
    QCoro::Task<bool> gone = coordinator->catchUpWithPage();
    coordinator->detachPage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isReady());
}

// The chain to the project: the page's edits change the selected file's text
// where it stands and mark it like typing; edits that don't fit it change
// nothing, and a file that can't be edited gets its text back in the page.
TEST(EditorEdits, ReachTheProjectsTextInPlace)
{
    QTemporaryDir dir;
    for (const auto &[name, bytes] : {std::pair{"index.html", QByteArray("<h1>Home</h1>")},
                                      std::pair{"latin1.html", QByteArray("caf\xe9")}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ProjectWorkspace workspace(nullptr);
    awaitTask(workspace.loadProjectDirectoryAsync(dir.path()));
    const auto select = [&](const QString &path) {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                workspace.handleFileSelected(file);
        return workspace.selectedFile()->id;
    };
    struct Host : CodeEditorHost
    {
        ProjectWorkspace &workspace;
        explicit Host(ProjectWorkspace &w) : workspace(w) {}
        QString editorText() const override { return workspace.editorText(); }
        void setEditorText(const QString &text) override { workspace.setEditorText(text); }
        bool applyEditorEdits(const QList<TextReplacement> &edits) override { return workspace.applyEditorEdits(edits); }
        std::optional<CodeEditorRevealRequest> editorRevealRequest() const override { return std::nullopt; }
        void runEditorCommand(CodeEditorCommand) override {}
    } host(workspace);
    FakePage page;
    const QUuid index = select(QStringLiteral("index.html"));
    CodeEditorCoordinator coordinator(host, CodeEditor{});
    // As the main screen does.
    const auto update = [&] { coordinator.update(CodeEditor{}); };
    QObject::connect(&workspace, &ProjectWorkspace::fileContentsChanged, &coordinator, update);
    QObject::connect(&workspace, &ProjectWorkspace::selectedFileChanged, &coordinator, update);
    coordinator.attachPage(&page);
    coordinator.handleMessage(QVariantMap{{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll();
    const auto edit = [&](int generation, int version, int offset, int length, const QString &text) {
        coordinator.handleMessage(QVariantMap{
            {QStringLiteral("type"), QStringLiteral("edit")}, {QStringLiteral("generation"), generation},
            {QStringLiteral("version"), version},
            {QStringLiteral("changes"), QVariantList{QVariantMap{{QStringLiteral("offset"), offset},
                                                                 {QStringLiteral("length"), length},
                                                                 {QStringLiteral("text"), text}}}}});
        QCoreApplication::processEvents();
    };

    edit(1, 1, 4, 4, QStringLiteral("Start"));
    EXPECT_EQ(workspace.editorText(), QStringLiteral("<h1>Start</h1>"));
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{index});
    const QChar *where = workspace.fileContents().value(index).constData();
    edit(1, 2, 9, 0, QStringLiteral("!"));
    EXPECT_EQ(workspace.editorText(), QStringLiteral("<h1>Start!</h1>"));
    EXPECT_EQ(workspace.fileContents().value(index).constData(), where) << "the text was copied for a key";
    page.scripts.clear();

    select(QStringLiteral("latin1.html"));
    ASSERT_TRUE(workspace.selectedFileReadOnlyReason());
    const QString shown = workspace.editorText();
    ASSERT_EQ(page.scripts.size(), 1);
    edit(2, 1, 0, 0, QStringLiteral("typed"));
    EXPECT_EQ(workspace.editorText(), shown);
    EXPECT_EQ(workspace.dirtyFileIDs(), QSet<QUuid>{index});
    ASSERT_EQ(page.scripts.size(), 2);
    EXPECT_EQ(page.scripts.last(), QStringLiteral("window.TamvelEditor?.setValue(3, ") + jsonStringLiteral(shown) + u')');
}

TEST(TextReplacements, ApplyInOrderOrNotAtAll)
{
    const struct
    {
        const char *name;
        QList<TextReplacement> replacements;
        std::optional<QString> result;
    } rows[] = {
        {"nothing", {}, QStringLiteral("abcdef")},
        {"an insertion at each end", {{6, 0, QStringLiteral("!")}, {0, 0, QStringLiteral(">")}}, QStringLiteral(">abcdef!")},
        {"each on the text the one before left", {{0, 3, QString()}, {0, 1, QStringLiteral("D")}}, QStringLiteral("Def")},
        {"the whole text", {{0, 6, QStringLiteral("new")}}, QStringLiteral("new")},
        {"past the end", {{7, 0, QStringLiteral("x")}}, std::nullopt},
        {"longer than what is left", {{4, 3, QString()}}, std::nullopt},
        {"fitting only the text before the one before", {{0, 6, QString()}, {0, 1, QStringLiteral("x")}}, std::nullopt},
        {"a negative place", {{-1, 0, QStringLiteral("x")}}, std::nullopt},
    };
    for (const auto &row : rows) {
        QString text = QStringLiteral("abcdef");
        const bool applied = applyTextReplacements(text, row.replacements);
        EXPECT_EQ(applied, row.result.has_value()) << row.name;
        EXPECT_EQ(text, row.result.value_or(QStringLiteral("abcdef"))) << row.name;
    }
}

// A page busy with its edits is waited for as long as they come; one that
// sends nothing for the answer wait is let go, and the catch-up says so.
TEST(CatchUp, WaitsForABusyPageAndLetsASilentOneGo)
{
    struct Host : CodeEditorHost
    {
        QString text = QStringLiteral("x");
        QString editorText() const override { return text; }
        void setEditorText(const QString &t) override { text = t; }
        bool applyEditorEdits(const QList<TextReplacement> &edits) override { return applyTextReplacements(text, edits); }
        std::optional<CodeEditorRevealRequest> editorRevealRequest() const override { return std::nullopt; }
        void runEditorCommand(CodeEditorCommand) override {}
    } host;
    FakePage page;
    // Thirty times the pace of the edits below: a busy machine stretches
    // those waits, and a page answering at its pace is still never let go.
    CodeEditorCoordinator coordinator(host, CodeEditor{}, nullptr, std::chrono::milliseconds(3000));
    page.coordinator = &coordinator;
    coordinator.attachPage(&page);
    coordinator.handleMessage(QVariantMap{{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll();

    // An edit every 100 ms for longer than the wait, each of a key typed before the catch-up, then its marker.
    QCoro::Task<bool> busy = coordinator.catchUpWithPage();
    bool endedEarly = false;
    for (int version = 1; version <= 40 && !endedEarly; ++version) {
        QTest::qWait(100);
        coordinator.handleMessage(QVariantMap{
            {QStringLiteral("type"), QStringLiteral("edit")}, {QStringLiteral("generation"), 1},
            {QStringLiteral("version"), version},
            {QStringLiteral("changes"), QVariantList{QVariantMap{{QStringLiteral("offset"), 0}, {QStringLiteral("length"), 0},
                                                                 {QStringLiteral("text"), QStringLiteral("k")}}}}});
        endedEarly = busy.isReady();
    }
    EXPECT_FALSE(endedEarly) << "a page busy with its edits was let go";
    coordinator.handleMessage(QVariantMap{{QStringLiteral("type"), QStringLiteral("caughtUp")},
                                          {QStringLiteral("marker"), page.markers.last()}});
    EXPECT_TRUE(awaitTask(std::move(busy)));
    EXPECT_EQ(host.text, QString(40, u'k') + u'x');

    // Let go for its silence, and said so.
    ChannelLog log(logProjectIO());
    coordinator.noteOtherInputSent();
    EXPECT_FALSE(awaitTask(coordinator.catchUpWithPage()));
    EXPECT_EQ(log.messages(QtWarningMsg),
              QStringList{QStringLiteral("The code editor page sent nothing for 3000 ms; going on without its last keys")});
}

TEST(JsonStringLiteral, EscapesWhatAScriptLineCanNotHoldAndNothingElse)
{
    const QChar high(0xD83D), low(0xDE00);
    const struct
    {
        const char *name;
        QString text;
        QString literal;
    } rows[] = {
        {"plain text and other scripts", QStringLiteral("caf\u00e9 \u65e5\u672c"), QStringLiteral("\"caf\u00e9 \u65e5\u672c\"")},
        {"quotes and backslashes", QStringLiteral("a\"b\\c"), QStringLiteral("\"a\\\"b\\\\c\"")},
        {"line ends and tabs", QStringLiteral("a\r\nb\tc\bd\fe"), QStringLiteral("\"a\\r\\nb\\tc\\bd\\fe\"")},
        {"other control characters", QString(QChar(1)) + QChar(0x1f), QStringLiteral("\"\\u0001\\u001f\"")},
        {"line and paragraph separators", QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\"\\u2028\\u2029\"")},
        {"a whole character of two halves", QString(high) + low, QStringLiteral("\"") + high + low + u'"'},
        {"a lone half", QString(high) + u'x' + low, QStringLiteral("\"\\ud83dx\\ude00\"")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(jsonStringLiteral(row.text), row.literal) << row.name;
}

TEST_F(Coordinator, ALongTextGoesInPiecesOneAnswerAtATimeAndTakesNoEditMeanwhile)
{
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll();
    page.scripts.clear();
    // A character of two halves stands across the first piece's end.
    QString longText(CodeEditorCoordinator::valuePieceSize * 2 + 10, u'a');
    longText[CodeEditorCoordinator::valuePieceSize - 1] = QChar(0xD83D);
    longText[CodeEditorCoordinator::valuePieceSize] = QChar(0xDE00);
    coordinator->update(editor(longText));
    ASSERT_EQ(page.scripts.size(), 2) << "the start, then one piece until it is answered";
    EXPECT_TRUE(page.scripts[0].startsWith(QStringLiteral("window.TamvelEditor?.beginValue(")));
    EXPECT_TRUE(coordinator->isSendingValue());

    // The page's own change events while the text arrives are no edits.
    message(edit(2, 1, {{0, 0, QStringLiteral("typed")}}));
    EXPECT_TRUE(written.isEmpty() && applied.isEmpty());

    QString received;
    for (int answers = 0; coordinator->isSendingValue() && answers < 10; ++answers) {
        const QString script = page.scripts.last();
        const qsizetype quote = script.indexOf(u'"');
        const QJsonArray piece = QJsonDocument::fromJson("[" + script.mid(quote).chopped(1).toUtf8() + "]").array();
        ASSERT_EQ(piece.size(), 1) << script.left(80).toStdString();
        received += piece.at(0).toString();
        page.completeAll();
    }
    EXPECT_FALSE(coordinator->isSendingValue());
    EXPECT_TRUE(page.scripts.last().startsWith(QStringLiteral("window.TamvelEditor?.endValue(")));
    EXPECT_EQ(received, longText);

    // A new text before the last piece leaves the old one unfinished.
    page.scripts.clear();
    coordinator->update(editor(QString(CodeEditorCoordinator::valuePieceSize + 1, u'b')));
    coordinator->update(editor(QStringLiteral("short")));
    page.completeAll();
    EXPECT_FALSE(coordinator->isSendingValue());
    EXPECT_EQ(page.scripts.last(), QStringLiteral("window.TamvelEditor?.setValue(4, \"short\")"));
}

TEST_F(Coordinator, AReadOnlyTextIsHeldReadOnlyBeforeItArrives)
{
    CodeEditor readOnly = editor(QStringLiteral("caf\u00e9"));
    readOnly.readOnlyReason = QStringLiteral("not UTF-8");
    coordinator->update(readOnly);
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    ASSERT_GE(page.scripts.size(), 2);
    EXPECT_EQ(page.scripts.at(page.scripts.size() - 2), QStringLiteral("window.TamvelEditor?.setReadOnly(true)"));
    page.completeAll();
    page.scripts.clear();
    coordinator->update(editor(QStringLiteral("editable")));
    EXPECT_EQ(page.scripts, (QStringList{QStringLiteral("window.TamvelEditor?.setReadOnly(false)"),
                                         QStringLiteral("window.TamvelEditor?.setValue(2, \"editable\")")}));
}

TEST_F(Coordinator, LenientMessagesAndConsoleLines)
{
    ChannelLog log(logProjectIO());
    const auto console = [&] { return log.messages(QtDebugMsg); };
    message({{QStringLiteral("type"), QStringLiteral("Save")}});
    message({{QStringLiteral("value"), QStringLiteral("x")}});
    coordinator->handleMessage(QVariant(QStringLiteral("ready")));
    message({{QStringLiteral("type"), QStringLiteral("edit")}, {QStringLiteral("generation"), QStringLiteral("1")},
             {QStringLiteral("version"), 1}});
    message({{QStringLiteral("type"), QStringLiteral("value")}, {QStringLiteral("generation"), 0.5},
             {QStringLiteral("version"), 1}, {QStringLiteral("value"), QStringLiteral("x")}});
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(written.isEmpty() && applied.isEmpty());
    EXPECT_FALSE(coordinator->isReady());

    message({{QStringLiteral("type"), QStringLiteral("jsError")}});
    message({{QStringLiteral("type"), QStringLiteral("jsError")}, {QStringLiteral("context"), QStringLiteral("load")},
             {QStringLiteral("message"), QStringLiteral("boom")}, {QStringLiteral("stack"), QStringLiteral("at x")}});
    message({{QStringLiteral("type"), QStringLiteral("jsInfo")}});
    EXPECT_EQ(console(), (QStringList{QStringLiteral("Tamvel Monaco JS error [unknown]: unknown error"),
                                    QStringLiteral("Tamvel Monaco JS error [load]: boom"), QStringLiteral("at x"),
                                    QStringLiteral("Tamvel Monaco JS info: ")}));

    log.clear();
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll(PageScriptError{QStringLiteral("TypeError: x")});
    EXPECT_EQ(console().size(), 8);
    EXPECT_EQ(console().at(0), QStringLiteral("Tamvel CodeEditor evaluateJavaScript failed: TypeError: x"));
    EXPECT_TRUE(console().at(1).startsWith(QStringLiteral("Tamvel CodeEditor JS was: window.TamvelEditor?.setTheme(")));
    EXPECT_FALSE(coordinator->isApplyingHostUpdate());
}

TEST(EditorPage, LocatesTheBundleOrExplainsWhatIsMissing)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    EXPECT_EQ(EditorPageLocation::locate(std::nullopt).fallbackDetail, QStringLiteral("Could not resolve app resources folder."));

    QDir().mkpath(r + QStringLiteral("/Monaco.bundle"));
    QFile index(r + QStringLiteral("/Monaco.bundle/index.html"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.close();
    EditorPageLocation::Result result = EditorPageLocation::locate(r);
    EXPECT_FALSE(result.bundleFolder);
    EXPECT_TRUE(result.fallbackDetail.startsWith(QStringLiteral("Monaco.bundle resources were not found. Expected:\n")));

    QFile loose(r + QStringLiteral("/loader.js"));
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.close();
    EXPECT_TRUE(EditorPageLocation::locate(r).fallbackDetail.contains(QStringLiteral("Found flattened files:\n")));

    QDir().mkpath(r + QStringLiteral("/Monaco.bundle/vs"));
    QFile loader(r + QStringLiteral("/Monaco.bundle/vs/loader.js"));
    ASSERT_TRUE(loader.open(QIODevice::WriteOnly));
    loader.close();
    result = EditorPageLocation::locate(r);
    ASSERT_TRUE(result.bundleFolder);

    // The scheme serves files of the bundle only.
    EXPECT_TRUE(EditorPageLocation::bundleFile(*result.bundleFolder, QStringLiteral("/vs/loader.js")));
    EXPECT_FALSE(EditorPageLocation::bundleFile(*result.bundleFolder, QStringLiteral("/../loader.js")));
    EXPECT_FALSE(EditorPageLocation::bundleFile(*result.bundleFolder, QStringLiteral("/vs")));

    const QString page = EditorPageLocation::editorFallbackPage(QStringLiteral("a & <b>\nline two"));
    EXPECT_TRUE(page.contains(QStringLiteral("Editor unavailable")));
    EXPECT_TRUE(page.contains(QStringLiteral("a &amp; &lt;b&gt;<br>line two")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

TEST_F(Coordinator, ThePageLinesAreDebugLinesOfTheLogNeverStandardOutput)
{
    LogCapture log;
    const auto info = [&](const char *text) {
        message({{QStringLiteral("type"), QStringLiteral("jsInfo")}, {QStringLiteral("message"), QString::fromLatin1(text)}});
    };
    info("quiet");
    QLoggingCategory::setFilterRules(QStringLiteral("com.kelvoran.Tamvel.*.debug=true"));
    info("shown");
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[debug] com.kelvoran.Tamvel.ProjectIO: Tamvel Monaco JS info: shown")});
}

} // namespace
