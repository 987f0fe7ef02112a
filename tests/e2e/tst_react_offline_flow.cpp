// A React component opened on a computer that can't reach the internet: the
// preview, which takes React and its transpiler from a CDN, says why it is
// empty instead of staying blank; the code editor reads the component's JSX
// as JSX, with nothing underlined.
#include "AppDriver.h"

#include "preview/PreviewScheme.h"

#include <QLabel>

using namespace e2e;

namespace {

const QByteArray kMenu =
    "export default function App() {\n"
    "  const items = ['Sourdough', 'Rye', 'Spelt'];\n"
    "  return (\n"
    "    <main className=\"menu\">\n"
    "      <h1>Today</h1>\n"
    "      <ul>{items.map((item) => <li key={item}>{item}</li>)}</ul>\n"
    "    </main>\n"
    "  );\n"
    "}\n";

class ReactOffline : public AppFixture
{
protected:
    void SetUp() override
    {
        // No name resolves: the CDN is as out of reach as on a computer
        // without a connection. The loopback stand-ins go by address.
        m_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", m_flags + " --host-resolver-rules=\"MAP * ~NOTFOUND\"");
        AppFixture::SetUp();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", m_flags);
    }

    // The banner's words as the pane shows them, or "".
    QString shownWarning() const
    {
        for (QLabel *label : preview()->findChildren<QLabel *>())
            if (label->isVisible() && label->text().startsWith(u"The preview couldn't load"))
                return label->text();
        return {};
    }

    // Everything the script worker finds wrong with the file the editor shows.
    QString editorDiagnostics() const
    {
        QWebEnginePage *page = editor()->webView()->page();
        evaluate(page, QStringLiteral(
            "window.__problems = undefined; (function () { const uri = monaco.editor.getModels()[0].uri;"
            " monaco.languages.typescript.getJavaScriptWorker().then(get => get(uri)).then(w => Promise.all("
            "[w.getSyntacticDiagnostics(uri.toString()), w.getSemanticDiagnostics(uri.toString())]))"
            ".then(d => { window.__problems = d[0].concat(d[1]).map(x => x.messageText.messageText || x.messageText)"
            ".join(' | '); }, e => { window.__problems = 'no answer: ' + e; }); })()"));
        waitFor([&] { return !evaluate(page, QStringLiteral("window.__problems === undefined")).toBool(); });
        return evaluate(page, QStringLiteral("String(window.__problems)")).toString();
    }

private:
    QByteArray m_flags;
};

} // namespace

TEST_F(ReactOffline, TheEmptyPreviewSaysWhyAndTheEditorReadsJsx)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("App.jsx"), kMenu);
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("App.jsx")).isEmpty(); }));
    clickTreeRow(QStringLiteral("App.jsx"));
    ASSERT_TRUE(waitForEditorPageText(QString::fromUtf8(kMenu)));

    // The page stays empty: React never arrived. The pane says so, and which script.
    ASSERT_TRUE(waitFor([&] { return !shownWarning().isEmpty(); })) << previewDocument().toStdString();
    const QString said = shownWarning();
    EXPECT_TRUE(said.startsWith(QStringLiteral("The preview couldn't load 3 scripts from the internet (https://unpkg.com/")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("Check the internet connection."))) << said.toStdString();
    EXPECT_EQ(evaluate(preview()->webView().page(), QStringLiteral("document.getElementById('root').childElementCount")).toInt(), 0);
    // It stays while the page does.
    QTest::qWait(LivePreviewController::referenceWarningMilliseconds + 500);
    EXPECT_EQ(shownWarning(), said);

    // The component's JSX is JSX to the editor: nothing to underline.
    EXPECT_EQ(editorDiagnostics(), QString());
    EXPECT_EQ(evaluate(editor()->webView()->page(), QStringLiteral("monaco.editor.getModelMarkers({}).length")).toInt(), 0);
    screenshots(QStringLiteral("react-offline"));
}
