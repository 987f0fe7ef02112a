// A web developer keeps a terminal beside the window: another process
// appends, rewrites, renames and deletes files while the project is open,
// with and without unsaved typing. After Save, autosave, Undo and an AI edit
// no outside change is lost without the person's answer, and the tree follows.
#include "AppDriver.h"


#include <sys/stat.h>

using namespace e2e;

namespace {

QString fileBlock(const QString &path, const QString &text)
{
    return QStringLiteral("```file:") + path + u'\n' + text + QStringLiteral("\n```\n");
}

class OutsideChanges : public AppFixture
{
protected:
    // Types at the end of the editor's text, with real keys, until the project holds it.
    void typeAtEnd(const QString &text)
    {
        QWidget *input = editor()->webView()->focusProxy();
        ASSERT_TRUE(input);
        click(input);
        ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
        const QString expected = workspace().editorText() + text;
        QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(input, text);
        ASSERT_TRUE(waitFor([&] { return workspace().editorText() == expected; })) << workspace().editorText().toStdString();
    }

    // Ctrl+S in the editor.
    void saveFromEditor() { QTest::keyClick(editor()->webView()->focusProxy(), Qt::Key_S, Qt::ControlModifier); }

    // The project holds what the disk holds for the file (the folder watcher has been heard).
    bool followsDisk(const QString &path)
    {
        return waitFor([&] {
            for (const TarnProjectFile &file : workspace().projectFiles())
                if (file.path == path)
                    return workspace().textForFile(file) == fileOnDisk(path);
            return false;
        });
    }
};

} // namespace

TEST_F(OutsideChanges, NoOutsideChangeIsLostWithoutAnAnswerAndTheTreeFollows)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>");
    writeProjectBytes(QStringLiteral("about.html"), "<h1>About</h1>\n");
    writeProjectBytes(QStringLiteral("contact.html"), "<h1>Contact</h1>\n");
    writeProjectBytes(QStringLiteral("css/site.css"), "body { color: red; }\n");
    writeProjectBytes(QStringLiteral("js/app.js"), "run();\n");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("index.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>")));

    // A terminal appends, edits in place with sed, renames and deletes: the tree follows.
    shell(QStringLiteral("printf '<p>appended</p>\\n' >> about.html && sed -i 's/red/green/' css/site.css"
                         " && mv js/app.js js/app2.js && rm contact.html"));
    ASSERT_TRUE(waitFor([&] {
        return treeFileNames() == QStringList{"about.html", "css/site.css", "index.html", "js/app2.js"};
    })) << treeFileNames().join(u' ').toStdString();

    // Typing and Save write the typed page only.
    typeAtEnd(QStringLiteral(" draft"));
    saveFromEditor();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<h1>Home</h1> draft"); }));
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), QStringLiteral("<h1>About</h1>\n<p>appended</p>\n"));
    EXPECT_EQ(fileOnDisk(QStringLiteral("css/site.css")), QStringLiteral("body { color: green; }\n"));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("js/app.js"))));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("contact.html"))));

    // Unsaved typing, and the same page changed outside: Save asks, and the disk's version is kept on request.
    typeAtEnd(QStringLiteral(" more"));
    shell(QStringLiteral("printf '<p>from git</p>' > index.html"));
    QTest::qWait(500); // the watcher has been heard: the unsaved text stays
    EXPECT_TRUE(workspace().editorText().endsWith(QStringLiteral(" more")));
    answerMessageBoxWhenShown(QStringLiteral("diskConflictQuestion"), QStringLiteral("Use the Disk's Version"));
    saveFromEditor();
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<p>from git</p>")));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<p>from git</p>"));
    EXPECT_FALSE(workspace().hasUnsavedChanges());

    // Autosave writes the typing and nothing over what changed elsewhere.
    typeAtEnd(QStringLiteral(" autosaved"));
    shell(QStringLiteral("printf '<p>again</p>\\n' >> about.html"));
    const int seconds = workspace().secondsUntilNextAutosave();
    for (int i = 0; i <= seconds; ++i)
        workspace().autosaveTick(); // what the ticker does each second
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == QStringLiteral("<p>from git</p> autosaved"); }));
    ASSERT_TRUE(waitFor([&] { return !workspace().isSaving(); }));
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), QStringLiteral("<h1>About</h1>\n<p>appended</p>\n<p>again</p>\n"));

    // An AI edit, then sed on its page: Undo asks, and No keeps the disk.
    ASSERT_TRUE(followsDisk(QStringLiteral("about.html")));
    chooseModel(kModel);
    replies << QStringLiteral("Updated.\n") + fileBlock(QStringLiteral("about.html"), QStringLiteral("<h1>About us</h1>"));
    sendPrompt(QStringLiteral("The heading should read About us"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_EQ(fileOnDisk(QStringLiteral("about.html")), QStringLiteral("<h1>About us</h1>")) << chatTexts().join(u'|').toStdString();
    shell(QStringLiteral("sed -i 's/us/and more/' about.html"));
    const QString sedPage = QStringLiteral("<h1>About and more</h1>");
    ASSERT_EQ(fileOnDisk(QStringLiteral("about.html")), sedPage);
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("about.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("about.html"));
    answerMessageBoxWhenShown(QStringLiteral("replaceDiskChangesQuestion"), QStringLiteral("Cancel"));
    menuItem(QStringLiteral("Edit"), QStringLiteral("Undo"))->trigger();
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<QMessageBox>() == nullptr; }));
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), sedPage);
    ASSERT_TRUE(waitForEditorPageText(sedPage)) << "the tree and editor show the disk's text";

    // An AI edit made against the text from before a change outside is refused, and says why.
    replyDelayMs = 120;
    replyPieceSize = 8;
    replies << QStringLiteral("Done.\n") + fileBlock(QStringLiteral("about.html"), QStringLiteral("<h1>About them</h1>"));
    sendPrompt(QStringLiteral("The heading should read About them"));
    shell(QStringLiteral("printf '<p>from the terminal</p>\\n' >> about.html"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), sedPage + QStringLiteral("<p>from the terminal</p>\n"));
    EXPECT_TRUE(chatTexts().last().contains(QStringLiteral("about.html")) && chatTexts().last().contains(u'⚠'))
        << chatTexts().join(u'\n').toStdString();
    EXPECT_EQ(treeFileNames(), (QStringList{"about.html", "css/site.css", "index.html", "js/app2.js"}));
}

// A page made read-only in a terminal and a page with a second name: Save
// asks before replacing either, Cancel leaves both as they were and still
// unsaved, and Replace Anyway writes them, the read-only one staying so and
// the other name keeping the old text.
TEST_F(OutsideChanges, ReadOnlyAndHardLinkedPagesAreReplacedOnlyOnceThePersonAgrees)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>");
    writeProjectBytes(QStringLiteral("about.html"), "<h1>About</h1>");
    shell(QStringLiteral("chmod 0444 index.html && ln about.html about-copy.html"));
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("about-copy.html")).isEmpty(); }));
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>")));
    typeAtEnd(QStringLiteral(" typed"));
    clickTreeRow(QStringLiteral("about.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>About</h1>")));
    typeAtEnd(QStringLiteral(" typed"));

    for (const QString &answer : {QStringLiteral("Cancel"), QStringLiteral("Replace Anyway")}) {
        SCOPED_TRACE(answer.toStdString());
        QString asked;
        whenShown(
            [] {
                return static_cast<QWidget *>(visibleTopLevel<QMessageBox>(
                    [](QMessageBox *box) { return box->objectName() == QStringLiteral("replaceProtectedFilesQuestion"); }));
            },
            [&asked, answer](QWidget *box) {
                QTimer::singleShot(50, box, [box, answer, &asked] {
                    asked = static_cast<QMessageBox *>(box)->text();
                    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
                        box->grab().save(QDir(folder).filePath(box->objectName() + QStringLiteral(".png")));
                    if (QAbstractButton *target = visibleButton(box, answer))
                        clickLaidOut(target);
                });
            },
            20000);
        saveFromEditor();
        ASSERT_TRUE(waitFor([&] { return !asked.isEmpty() && !workspace().isSaving(); }));
        EXPECT_TRUE(asked.contains(QStringLiteral("index.html")) && asked.contains(QStringLiteral("about.html")))
            << asked.toStdString();
        const bool replaced = answer != QStringLiteral("Cancel");
        EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), replaced ? QStringLiteral("<h1>Home</h1> typed") : QStringLiteral("<h1>Home</h1>"));
        EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), replaced ? QStringLiteral("<h1>About</h1> typed") : QStringLiteral("<h1>About</h1>"));
        EXPECT_EQ(fileOnDisk(QStringLiteral("about-copy.html")), QStringLiteral("<h1>About</h1>"));
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(projectPath(QStringLiteral("index.html"))).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0444u);
        EXPECT_EQ(workspace().hasUnsavedChanges(), !replaced);
    }
}
