// Files a project can hold that are not plain UTF-8 pages: a Latin-1 page
// and a binary file named .html open read-only with the reason, and keep
// every byte through an AI change and its undo; Ctrl+S right after typing in
// a 1 MB script saves every key; a 50 MB text opens without keys typed
// meanwhile landing in it.
#include "AppDriver.h"

#include <QLabel>

using namespace e2e;

namespace {

QString fileBlock(const QString &path, const QString &text)
{
    return QStringLiteral("```file:") + path + u'\n' + text + QStringLiteral("\n```\n");
}

const QByteArray kLatin1 = "<!DOCTYPE html>\n<html><body><h1>Caf\xE9 cr\xE8me</h1></body></html>\n";
const QByteArray kBinary("<html>\x00\x01\x02\xFF\xFE\x80 not a page\x00", 24);

class OddFiles : public AppFixture
{
protected:
    QString lastChatText() const
    {
        const auto messages = screen()->chat().chatMessages();
        return messages.isEmpty() ? QString() : messages.last().text;
    }
    QVariant editorPage(const QString &expression) const
    {
        return evaluate(editor()->webView()->page(), QStringLiteral("(function () { const v = window.TamvelEditor ? "
                                                                    "window.TamvelEditor.getValue() : ''; return %1; })()")
                                                          .arg(expression));
    }
};

} // namespace

TEST_F(OddFiles, TextsThatAreNotUtf8KeepTheirBytesAndLargeTextsKeepEveryKey)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>");
    writeProjectBytes(QStringLiteral("page.html"), kLatin1);
    writeProjectBytes(QStringLiteral("blob.html"), kBinary);
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("index.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>")));
    QLabel *notice = editor()->readOnlyNotice();
    EXPECT_FALSE(notice->isVisible());

    // The editor says why it can't edit them, and typing there changes nothing.
    for (const QString &path : {QStringLiteral("page.html"), QStringLiteral("blob.html")}) {
        SCOPED_TRACE(path.toStdString());
        clickTreeRow(path);
        ASSERT_TRUE(waitFor([&] { return notice->isVisible() && notice->text().startsWith(path); }));
        EXPECT_TRUE(notice->text().startsWith(path + QStringLiteral(" isn't UTF-8 text"))) << notice->text().toStdString();
        // The note naming the page the preview shows stands clear of the reason.
        const QLabel *note = editor()->findChild<QLabel *>(QStringLiteral("editorNote"));
        ASSERT_TRUE(note && waitFor([&] { return note->isVisible(); }));
        EXPECT_FALSE(note->geometry().intersects(notice->geometry()));
        screenshots(QStringLiteral("read-only-") + path);
        QWidget *input = editor()->webView()->focusProxy();
        click(input);
        QTest::keyClicks(input, QStringLiteral("typed"));
        QTest::qWait(300);
        EXPECT_EQ(editorPageText(), QString());
        EXPECT_FALSE(workspace().hasUnsavedChanges());
    }
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitFor([&] { return !notice->isVisible(); }));

    // An AI change that would rewrite either is refused whole, with the reason under the reply.
    chooseModel(kModel);
    for (const QString &path : {QStringLiteral("page.html"), QStringLiteral("blob.html")}) {
        SCOPED_TRACE(path.toStdString());
        replies << QStringLiteral("Rewritten.\n") + fileBlock(path, QStringLiteral("<h1>Cafe creme</h1>"))
                       + fileBlock(QStringLiteral("index.html"), QStringLiteral("<h1>Home, rewritten</h1>"));
        sendPrompt(QStringLiteral("The heading should read Cafe creme"));
        ASSERT_TRUE(waitForReplyToEnd());
        EXPECT_TRUE(lastChatText().contains(path + QStringLiteral(" isn't UTF-8 text"))) << lastChatText().toStdString();
        EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Home</h1>"));
    }

    // One beside them, and its undo: their bytes never move.
    replies << QStringLiteral("Done.\n") + fileBlock(QStringLiteral("index.html"), QStringLiteral("<h1>Welcome</h1>"));
    sendPrompt(QStringLiteral("The heading should read Welcome"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>Welcome</h1>"));
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("index.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("index.html"));
    menuItem(QStringLiteral("Edit"), QStringLiteral("Undo"))->trigger();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Home</h1>"); }));
    EXPECT_EQ(projectBytes(QStringLiteral("page.html")), kLatin1);
    EXPECT_EQ(projectBytes(QStringLiteral("blob.html")), kBinary);

    // A 1 MB script: keys typed at the end of a line and Ctrl+S at once write every one of them.
    QByteArray script;
    const QByteArray scriptLine = "export const value = 1234567890; // a line of a large library\n";
    while (script.size() < 1024 * 1024)
        script += scriptLine;
    writeProjectBytes(QStringLiteral("lib.js"), script);
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("lib.js")).isEmpty(); }));
    clickTreeRow(QStringLiteral("lib.js"));
    ASSERT_TRUE(waitFor([&] {
        return !editor()->coordinator()->isSendingValue() && editorPage(QStringLiteral("v.length")).toLongLong() == script.size();
    }));
    QWidget *scriptInput = editor()->webView()->focusProxy();
    click(scriptInput);
    ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
    QTest::keyClick(scriptInput, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(scriptInput, Qt::Key_End);
    QTest::keyClicks(scriptInput, QStringLiteral(" keys12345"));
    QTest::keyClick(scriptInput, Qt::Key_S, Qt::ControlModifier);
    QByteArray typed = script;
    typed.insert(scriptLine.size() - 1, " keys12345");
    EXPECT_TRUE(waitFor([&] { return projectBytes(QStringLiteral("lib.js")) == typed; }))
        << "the saved line: " << projectBytes(QStringLiteral("lib.js")).left(scriptLine.size() + 10).toStdString();
    EXPECT_TRUE(waitFor([&] { return !workspace().hasUnsavedChanges(); }));

    // A 50 MB text: a click into the editor and keys typed while it arrives do not land in it.
    QByteArray large;
    const QByteArray line = "0123456789 a line of a large log, 50 characters.\n";
    large.reserve(50 * 1024 * 1024);
    while (large.size() < 50 * 1024 * 1024)
        large += line;
    writeProjectBytes(QStringLiteral("large.txt"), large);
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("large.txt")).isEmpty(); }));
    clickTreeRow(QStringLiteral("large.txt"));
    // The tree shows it selected: what is typed now is meant for it.
    ASSERT_TRUE(waitFor([&] { return workspace().selectedFile()->path == QStringLiteral("large.txt"); }));
    QWidget *input = editor()->webView()->focusProxy();
    click(input);
    QTest::keyClicks(input, QStringLiteral("zzz"));
    ASSERT_TRUE(waitFor([&] {
        return !editor()->coordinator()->isSendingValue() && editorPage(QStringLiteral("v.length")).toLongLong() == large.size();
    }));
    EXPECT_EQ(editorPage(QStringLiteral("v.indexOf('zzz')")).toInt(), -1);
    EXPECT_EQ(editorPage(QStringLiteral("v.slice(0, %1)").arg(line.size())).toString(), QString::fromLatin1(line));
    EXPECT_FALSE(workspace().hasUnsavedChanges());
    EXPECT_EQ(projectBytes(QStringLiteral("large.txt")).size(), large.size());
}
