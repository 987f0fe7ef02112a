// The editor host's side of the bridge: values wait for "ready", only
// changed values are sent, and the host's own texts never come back as edits.
#include "editor/CodeEditorCoordinator.h"
#include "editor/EditorPageLocation.h"
#include "platform/AppLog.h"
#include "support/LogCapture.h"
#include "support/QStringPrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records scripts; completions run when the test says so.
class FakePage : public CodeEditorPage
{
public:
    void evaluate(const QString &script, std::function<void(std::optional<QString>)> done) override
    {
        scripts.append(script);
        pending.append(std::move(done));
    }
    void completeAll(std::optional<QString> error = std::nullopt)
    {
        const auto callbacks = std::exchange(pending, {});
        for (const auto &done : callbacks)
            done(error);
    }
    bool pressMarkerKey(QChar marker) override
    {
        markers.append(marker.unicode());
        return takesKeys;
    }
    QStringList scripts;
    QList<std::function<void(std::optional<QString>)>> pending;
    bool takesKeys = true;
    QList<int> markers;
};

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
    void setEditorText(const QString &t) override { written.append(t); }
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
    void SetUp() override
    {
        coordinator = std::make_unique<CodeEditorCoordinator>(*this, editor(QStringLiteral("first")));
        coordinator->attachPage(&page);
    }

    FakePage page;
    std::unique_ptr<CodeEditorCoordinator> coordinator;
    QString text;
    std::optional<CodeEditorRevealRequest> reveal;
    QStringList written, actions;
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
                                QStringLiteral("window.TamvelEditor?.setValue(\"he said \\\"hi\\\"\\\\\\n\\ttab é\")"),
                                QStringLiteral("window.TamvelEditor?.revealText(\"<h1>\", 1)"),
                            }));
}

TEST_F(Coordinator, OnlyChangedValuesAreSent)
{
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll();
    page.scripts.clear();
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
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor?.setValue(\"other file\")")});

    // A reveal id is performed once; a new id with the same text again.
    page.scripts.clear();
    reveal = CodeEditorRevealRequest{QUuid::createUuid(), QStringLiteral("x"), 0};
    coordinator->update(other);
    coordinator->update(other);
    reveal->id = QUuid::createUuid();
    coordinator->update(other);
    EXPECT_EQ(page.scripts.size(), 2);
}

TEST_F(Coordinator, HostTextsNeverComeBackAsEdits)
{
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    // While a host evaluation runs, a change is dropped; a save is not.
    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), QStringLiteral("typed")}});
    message({{QStringLiteral("type"), QStringLiteral("save")}});
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(actions, QStringList{QStringLiteral("save")});

    // The host's own text arriving after the evaluation finished is not an edit either.
    page.completeAll();
    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), QStringLiteral("first")}});
    EXPECT_TRUE(written.isEmpty());

    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), QStringLiteral("first!")}});
    EXPECT_EQ(written, QStringList{QStringLiteral("first!")});
    EXPECT_EQ(coordinator->lastSentText(), QStringLiteral("first!"));
    // The rebuild that follows the edit sends nothing back.
    page.scripts.clear();
    coordinator->update(editor(QStringLiteral("first!")));
    EXPECT_TRUE(page.scripts.isEmpty());
}

TEST_F(Coordinator, AnEditOfTextTheHostHasSinceReplacedIsDropped)
{
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll();
    // The page's edit of "first" is on its way when a change set gives the file a new text.
    coordinator->handleMessage(QVariantMap{{QStringLiteral("type"), QStringLiteral("change")},
                                           {QStringLiteral("value"), QStringLiteral("first!")}});
    coordinator->update(editor(QStringLiteral("from a reply")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(written.isEmpty()) << written.join(u'|').toStdString();
    EXPECT_EQ(coordinator->lastSentText(), QStringLiteral("from a reply"));

    // Edits of the new text go through.
    page.completeAll();
    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), QStringLiteral("from a reply!")}});
    EXPECT_EQ(written, QStringList{QStringLiteral("from a reply!")});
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
    QCoro::Task<> first = coordinator->catchUpWithPage();
    QCoro::Task<> second = coordinator->catchUpWithPage();
    QCoro::Task<> third = coordinator->catchUpWithPage();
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
    QCoro::Task<> scripted = coordinator->catchUpWithPage();
    EXPECT_EQ(page.scripts, QStringList{QStringLiteral("window.TamvelEditor.catchUp(4)")});
    marker(page.markers.last());
    EXPECT_FALSE(scripted.isReady());
    answer(QStringLiteral("token"), 4);
    EXPECT_TRUE(scripted.isReady());

    // A page going away has nothing more to send.
    page.takesKeys = true;
    QCoro::Task<> gone = coordinator->catchUpWithPage();
    coordinator->detachPage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isReady());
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
    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), QStringLiteral("typed")}});
    EXPECT_TRUE(written.isEmpty());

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
    EXPECT_EQ(page.scripts.last(), QStringLiteral("window.TamvelEditor?.setValue(\"short\")"));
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
                                         QStringLiteral("window.TamvelEditor?.setValue(\"editable\")")}));
}

TEST_F(Coordinator, LenientMessagesAndConsoleLines)
{
    ChannelLog log(logProjectIO());
    const auto console = [&] { return log.messages(QtDebugMsg); };
    message({{QStringLiteral("type"), QStringLiteral("Save")}});
    message({{QStringLiteral("value"), QStringLiteral("x")}});
    coordinator->handleMessage(QVariant(QStringLiteral("ready")));
    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), 3}});
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(written.isEmpty());
    EXPECT_FALSE(coordinator->isReady());
    // Before ready a change is applied.
    message({{QStringLiteral("type"), QStringLiteral("change")}, {QStringLiteral("value"), QStringLiteral("early")}});
    EXPECT_EQ(written, QStringList{QStringLiteral("early")});

    message({{QStringLiteral("type"), QStringLiteral("jsError")}});
    message({{QStringLiteral("type"), QStringLiteral("jsError")}, {QStringLiteral("context"), QStringLiteral("load")},
             {QStringLiteral("message"), QStringLiteral("boom")}, {QStringLiteral("stack"), QStringLiteral("at x")}});
    message({{QStringLiteral("type"), QStringLiteral("jsInfo")}});
    EXPECT_EQ(console(), (QStringList{QStringLiteral("Tamvel Monaco JS error [unknown]: unknown error"),
                                    QStringLiteral("Tamvel Monaco JS error [load]: boom"), QStringLiteral("at x"),
                                    QStringLiteral("Tamvel Monaco JS info: ")}));

    log.clear();
    message({{QStringLiteral("type"), QStringLiteral("ready")}});
    page.completeAll(QStringLiteral("TypeError: x"));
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
