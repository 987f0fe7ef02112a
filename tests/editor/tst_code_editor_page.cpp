// The real editor page in Qt WebEngine: loaded through its scheme, texts
// round-trip through the bridge, workers start, and a missing bundle shows
// the unavailable page.
#include "platform/AppLog.h"
#include "support/LogCapture.h"
#include "support/AwaitTask.h"
#include "support/QStringPrinting.h"
#include "support/WaitUntil.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/ui/PageBridge.h"
#include "platform/ui/Theme.h"
#include "support/PageScript.h"
#include "support/Screenshots.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The scheme is registered before any web engine object exists.
const bool schemeRegistered = [] {
    CodeEditorView::registerEditorScheme();
    return true;
}();

QVariant evaluate(CodeEditorView &view, const QString &script)
{
    return runPageScript(view.webView()->page(), script, 0, 30000);
}

// Polls a page expression until it gives the expected value.
bool waitForPage(CodeEditorView &view, const QString &expression, const QVariant &expected)
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (evaluate(view, expression) == expected)
            return true;
        QTest::qWait(50);
    }
    return false;
}

class EditorPage : public ::testing::Test, public CodeEditorHost
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(schemeRegistered);
        ASSERT_EQ(QWebEngineUrlScheme::schemeByName(CodeEditorView::schemeName().toLatin1()).name(),
                  CodeEditorView::schemeName().toLatin1());
    }

    CodeEditor editorFor(TarnProjectLanguage language)
    {
        CodeEditor editor;
        editor.language = language;
        return editor;
    }
    QString editorText() const override { return text; }
    void setEditorText(const QString &t) override
    {
        text = t;
        writes.append(t);
    }
    bool applyEditorEdits(const QList<TextReplacement> &edits) override
    {
        if (!applyTextReplacements(text, edits))
            return false;
        writes.append(text);
        return true;
    }
    std::optional<CodeEditorRevealRequest> editorRevealRequest() const override { return reveal; }
    void runEditorCommand(CodeEditorCommand command) override
    {
        if (command == CodeEditorCommand::save)
            ++saves;
    }

    QString text;
    std::optional<CodeEditorRevealRequest> reveal;
    QStringList writes;
    int saves = 0;
};

TEST_F(EditorPage, TextRoundTripsThroughTheBridge)
{
    text = QStringLiteral("<!DOCTYPE html>\n<html>\n  <body>\n    <h1 class=\"title\">Tamvel – “quotes” \\ é</h1>\n  </body>\n</html>\n");
    CodeEditorView view(*this, editorFor(TarnProjectLanguage::html));
    view.resize(900, 560);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.coordinator()->isReady(); }));
    EXPECT_FALSE(view.isShowingFallback());

    const QString opened = text;
    // Host → page: the text arrives unchanged and opening it is not an edit.
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    EXPECT_EQ(evaluate(view, QStringLiteral("monaco.editor.getModels()[0].getLanguageId()")), QStringLiteral("html"));
    EXPECT_EQ(evaluate(view, QStringLiteral("!!document.getElementById('tamvel-monaco-periwinkle-style')")), true);
    // The page's accent is the application's: in the style element and in the editor's theme.
    EXPECT_EQ(evaluate(view, QStringLiteral("getComputedStyle(document.documentElement)"
                                            ".getPropertyValue('--tamvel-periwinkle').trim()")),
              Theme::accentName());
    EXPECT_EQ(evaluate(view, QStringLiteral("getComputedStyle(document.querySelector('.monaco-editor'))"
                                            ".getPropertyValue('--vscode-editorCursor-foreground').trim()")),
              Theme::accentName());
    QTest::qWait(300);
    EXPECT_TRUE(writes.isEmpty());
    saveScreenshot(&view, QStringLiteral("editor-html"));

    // Page → host: a typed character comes back as the full text.
    evaluate(view, QStringLiteral("(function(){ const e = monaco.editor.getEditors()[0]; e.setPosition({lineNumber: 1, column: 1});"
                                  " e.trigger('keyboard', 'type', {text: '!'}); })()"));
    ASSERT_TRUE(waitUntil([&] { return writes.size() == 1; }));
    EXPECT_EQ(writes.first(), QStringLiteral("!") + opened);

    // A rebuild with the edited text sends nothing; a new file's text goes in.
    view.update(editorFor(TarnProjectLanguage::html));
    text = QStringLiteral("body {\n  color: red;\n}\n");
    view.update(editorFor(TarnProjectLanguage::css));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    EXPECT_EQ(evaluate(view, QStringLiteral("monaco.editor.getModels()[0].getLanguageId()")), QStringLiteral("css"));
    QTest::qWait(300);
    EXPECT_EQ(writes.size(), 1);

    // A reveal request scrolls to and selects the occurrence asked for.
    reveal = CodeEditorRevealRequest{QUuid::createUuid(), QStringLiteral("red"), 0};
    view.update(editorFor(TarnProjectLanguage::css));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("(function(){ const e = monaco.editor.getEditors()[0];"
                                                 " return e.getModel().getValueInRange(e.getSelection()); })()"),
                            QStringLiteral("red")));

    // Keys still on their way when the host asks to catch up: every one is in
    // once that ends, and the marker keys leave nothing in the text.
    evaluate(view, QStringLiteral("(function(){ const e = monaco.editor.getEditors()[0]; e.focus();"
                                  " e.setPosition({lineNumber: 3, column: 2}); })()"));
    QTest::keyClicks(view.webView()->focusProxy(), QStringLiteral("abcdef"));
    awaitTask(view.coordinator()->catchUpWithPage());
    EXPECT_EQ(text, QStringLiteral("body {\n  color: red;\n}abcdef\n"));
    QTest::keyClicks(view.webView()->focusProxy(), QStringLiteral("gh"));
    awaitTask(view.coordinator()->catchUpWithPage());
    EXPECT_EQ(text, QStringLiteral("body {\n  color: red;\n}abcdefgh\n"));
    EXPECT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    // The person's own F13 to F24 are keys of the editor, and end no catch-up.
    evaluate(view, QStringLiteral("window.__fKeys = []; monaco.editor.getEditors()[0].onKeyDown(function (e) {"
                                  " window.__fKeys.push(e.browserEvent.key); })"));
    QTest::keyClick(view.webView()->focusProxy(), Qt::Key_F13);
    QTest::keyClick(view.webView()->focusProxy(), Qt::Key_F24);
    QTest::keyClicks(view.webView()->focusProxy(), QStringLiteral("ij"));
    awaitTask(view.coordinator()->catchUpWithPage());
    EXPECT_EQ(text, QStringLiteral("body {\n  color: red;\n}abcdefghij\n"));
    EXPECT_EQ(evaluate(view, QStringLiteral("window.__fKeys.join(',')")), QStringLiteral("F13,F24,i,j"));

    // Ctrl+S in the page reaches the host's save.
    evaluate(view, QStringLiteral("monaco.editor.getEditors()[0].focus()"));
    QTest::keyClick(view.webView()->focusProxy(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return saves == 1; }));
    saveScreenshot(&view, QStringLiteral("editor-css"));
}

// The page sends its edits, not its text: with several cursors, after undo,
// and in a text whose line ends the editor changes, the host's text follows
// the page's key by key.
TEST_F(EditorPage, TheHostsTextFollowsThePagesEdits)
{
    text = QStringLiteral("one\r\ntwo\nthree\n");
    CodeEditorView view(*this, editorFor(TarnProjectLanguage::html));
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.coordinator()->isReady(); }));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue().length"), 14));
    QTest::qWait(300);
    EXPECT_TRUE(writes.isEmpty()) << "line ends the editor keeps its own way are no edit";
    QWidget *input = view.webView()->focusProxy();
    // Once the host has caught up with the keys, it holds the page's text.
    const auto inStep = [&] {
        awaitTask(view.coordinator()->catchUpWithPage());
        const QString page = evaluate(view, QStringLiteral("window.TamvelEditor.getValue()")).toString();
        const auto shown = [](QString t) { return t.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")).toStdString(); };
        EXPECT_EQ(shown(text), shown(page));
        return text == page;
    };
    evaluate(view, QStringLiteral("(function(){ const e = monaco.editor.getEditors()[0]; e.focus();"
                                  " e.setSelections([new monaco.Selection(1,4,1,4), new monaco.Selection(2,1,2,4),"
                                  " new monaco.Selection(3,6,3,6)]); })()"));
    QTest::keyClicks(input, QStringLiteral("xy"));
    EXPECT_TRUE(inStep());
    EXPECT_TRUE(text.contains(QStringLiteral("onexy"))) << text.toStdString();
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(inStep());
    QTest::keyClick(input, Qt::Key_Return);
    for (const QChar c : QStringLiteral("é–“")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::sendEvent(input, &release);
    }
    EXPECT_TRUE(inStep());
    EXPECT_TRUE(text.contains(QStringLiteral("é–“"))) << text.toStdString();
}

TEST_F(EditorPage, WorkersStartFromTheScheme)
{
    const ChannelLog pageLog(logProjectIO());
    text = QStringLiteral("const a = 1;\nfunction f( {\n");
    CodeEditorView view(*this, editorFor(TarnProjectLanguage::javascript));
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.coordinator()->isReady(); }));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    // The script worker answers with the syntax error of the text.
    evaluate(view, QStringLiteral(
        "monaco.languages.typescript.getJavaScriptWorker()"
        ".then(get => get(monaco.editor.getModels()[0].uri))"
        ".then(w => w.getSyntacticDiagnostics(monaco.editor.getModels()[0].uri.toString()))"
        ".then(d => { window.__diagnostics = d.length; }, e => { window.__diagnostics = -1; })"));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.__diagnostics > 0"), true));
    const QStringList console = pageLog.messages(QtDebugMsg);
    EXPECT_TRUE(console.filter(QStringLiteral("workers unavailable")).isEmpty()) << console.join(u'\n').toStdString();
    saveScreenshot(&view, QStringLiteral("editor-js"));
}

// A React component opens with JSX understood: the script worker finds
// nothing wrong with valid JSX in a .jsx or .tsx file, and still finds what is.
TEST_F(EditorPage, ReactFilesAreReadWithTheirJsx)
{
    const QString component = QStringLiteral(
        "import React, { useState } from 'react';\n\nexport default function Menu({ items }) {\n"
        "  const [open, setOpen] = useState(false);\n  return (\n    <>\n"
        "      <button className=\"toggle\" onClick={() => setOpen(!open)}>Menu</button>\n"
        "      {open && <ul>{items.map((item) => <li key={item}>{item}</li>)}</ul>}\n    </>\n  );\n}\n");
    // Every diagnostic the worker has for the shown file, syntax and meaning.
    const auto diagnostics = [&](CodeEditorView &view, const char *worker) {
        evaluate(view, QStringLiteral("window.__diagnostics = undefined;"
                                      "(function () { const uri = monaco.editor.getModels()[0].uri;"
                                      " return monaco.languages.typescript.%1().then(get => get(uri)).then(w => Promise.all("
                                      "[w.getSyntacticDiagnostics(uri.toString()), w.getSemanticDiagnostics(uri.toString())]))"
                                      ".then(d => { window.__diagnostics = d[0].concat(d[1]).map(x => x.messageText.messageText"
                                      " || x.messageText).join(' | '); }, e => { window.__diagnostics = 'failed: ' + e; }); })()")
                           .arg(QLatin1String(worker)));
        waitForPage(view, QStringLiteral("window.__diagnostics !== undefined"), true);
        return evaluate(view, QStringLiteral("window.__diagnostics")).toString();
    };
    text = component;
    CodeEditor jsx = editorFor(TarnProjectLanguage::react);
    jsx.extension = QStringLiteral("jsx");
    CodeEditorView view(*this, jsx);
    view.resize(800, 420);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.coordinator()->isReady(); }));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    EXPECT_EQ(evaluate(view, QStringLiteral("monaco.editor.getModels()[0].getLanguageId()")), QStringLiteral("javascript"));
    EXPECT_EQ(diagnostics(view, "getJavaScriptWorker"), QString());
    saveScreenshot(&view, QStringLiteral("editor-jsx"));

    // The same file as TypeScript's: the markup is read as such there too.
    text = QString(component).replace(QStringLiteral("({ items })"), QStringLiteral("({ items }: { items: string[] })"))
               .remove(QStringLiteral("import React, { useState } from 'react';\n"))
               .replace(QStringLiteral("useState(false)"), QStringLiteral("[false, (value: boolean) => {}] as const"));
    CodeEditor tsx = jsx;
    tsx.extension = QStringLiteral("tsx");
    view.update(tsx);
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    EXPECT_EQ(evaluate(view, QStringLiteral("monaco.editor.getModels().length")), 1);
    EXPECT_EQ(evaluate(view, QStringLiteral("monaco.editor.getModels()[0].getLanguageId()")), QStringLiteral("typescript"));
    EXPECT_EQ(diagnostics(view, "getTypeScriptWorker"), QString());

    // Markup that doesn't close is still wrong there; a plain script goes back to a model of its own.
    text = QStringLiteral("export const x = <div></span>;\n");
    view.update(jsx);
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    EXPECT_EQ(diagnostics(view, "getJavaScriptWorker"), QStringLiteral("Expected corresponding JSX closing tag for 'div'."));
    text = QStringLiteral("const x = 1;\n");
    view.update(editorFor(TarnProjectLanguage::javascript));
    ASSERT_TRUE(waitForPage(view, QStringLiteral("window.TamvelEditor.getValue()"), text));
    EXPECT_EQ(evaluate(view, QStringLiteral("monaco.editor.getModels().map(m => m.uri.scheme + ' ' + m.getLanguageId()).join()")),
              QStringLiteral("inmemory javascript"));
    EXPECT_TRUE(writes.isEmpty()) << "opening files is no edit";
}

TEST_F(EditorPage, MissingBundleShowsTheUnavailablePage)
{
    QTemporaryDir empty;
    CodeEditorView view(*this, editorFor(TarnProjectLanguage::html), nullptr, std::optional<QString>(empty.path()));
    view.resize(700, 400);
    view.show();
    EXPECT_TRUE(view.isShowingFallback());
    ASSERT_TRUE(waitForPage(view, QStringLiteral("document.querySelector('.title') && document.querySelector('.title').textContent"),
                            QStringLiteral("Editor unavailable")));
    const QString detail = evaluate(view, QStringLiteral("document.querySelector('.detail').innerText")).toString();
    EXPECT_TRUE(detail.startsWith(QStringLiteral("Monaco.bundle resources were not found. Expected:\n"))) << detail.toStdString();
    EXPECT_FALSE(view.coordinator()->isReady());
    saveScreenshot(&view, QStringLiteral("editor-unavailable"));
}

} // namespace
