// A web developer's seventh hour in a project, from empty settings:
// - a Latin-1 page without a charset previews with its characters, and a
//   request about it says why Tamvel can't change it, asking no model;
// - every focusable control of the main window, the live preview and the
//   code editor, the prompt and each message's buttons among them, has a
//   name of its own for a screen reader;
// - Escape leaves the tree's rename field, renaming nothing;
// - the eye on ROOT hides this project's top-level files only: the next
//   project opened shows its own.
#include "AccessibleNames.h"
#include "AppDriver.h"

#include "filetree/ui/DirectoryTreeRows.h"

using namespace e2e;

namespace {

const QByteArray kLatin1Page = "<!doctype html>\n<html>\n<head>\n<title>Caf\xe9</title>\n</head>\n<body>\n"
                               "<h1>Caf\xe9 cr\xe8me \x80 4</h1>\n</body>\n</html>\n";
const QByteArray kAboutPage = "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>About</title>\n"
                              "</head>\n<body>\n<h1>About the caf\xc3\xa9</h1>\n</body>\n</html>\n";

class SeventhHourProject : public AppFixture
{
protected:
    QString shownHeading() const
    {
        return evaluate(preview()->webView().page(),
                        QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''"))
            .toString();
    }

    QStringList faultsNow() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return unnamedOrAlike(window());
    }

    QTemporaryDir otherProject;
};

} // namespace

TEST_F(SeventhHourProject, APagesCharactersNamesForEveryControlAndTheTreesKeys)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), kLatin1Page);
    writeProjectBytes(QStringLiteral("about.html"), kAboutPage);
    writeProjectBytes(QStringLiteral("css/site.css"), "h1 { color: #333; }\n");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());

    // The Latin-1 page shows as a browser shows it.
    ASSERT_TRUE(waitFor([&] { return shownHeading() == QStringLiteral("Café crème € 4"); }))
        << shownHeading().toStdString();
    screenshots(QStringLiteral("seventh-hour-latin1-page"));

    // A request about it says why it can't be changed, and no model is asked.
    chooseModel(kModel);
    const int requestsBefore = chatRequests;
    ASSERT_NO_FATAL_FAILURE(click(chatPanel()->promptField()));
    QTest::keyClicks(chatPanel()->promptField(), QStringLiteral("Change the heading please"));
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatTexts().size() == 2; })) << chatTexts().join(u'\n').toStdString();
    EXPECT_TRUE(chatTexts().last().startsWith(
        QStringLiteral("index.html isn't UTF-8 text (it may use another encoding or be a binary file)")))
        << chatTexts().last().toStdString();
    EXPECT_EQ(chatRequests, requestsBefore);
    EXPECT_EQ(projectBytes(QStringLiteral("index.html")), kLatin1Page);

    // A chat exchange about another page: every control is named, each once.
    replies << QStringLiteral("The about page names the owner now.\n```file:about.html\n")
                   + QString::fromUtf8(kAboutPage).replace(u"About the café"_qs, u"About Hazel's café"_qs)
                   + QStringLiteral("```\n");
    sendPrompt(QStringLiteral("Name the owner, Hazel, on about.html"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 4; })) << chatTexts().join(u'\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return editor()->coordinator()->isReady(); }));
    EXPECT_EQ(faultsNow(), QStringList());
    // Each pane says what it shows as Tab reaches it.
    QStringList names;
    for (const ReachedControl &control : reachableControls(window()))
        names << control.name;
    EXPECT_TRUE(names.contains(QStringLiteral("Live preview: index.html"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Code editor: about.html"))) << names.join(u'|').toStdString();
    // The reply names the file it wrote after its own words.
    EXPECT_TRUE(names.contains(QStringLiteral("Copy the reply “The about page names the owner now. Updated: •…”")))
        << names.join(u'|').toStdString();
    // What a screen reader hears as the prompt takes the keys: the object
    // the window's accessible focus leads to.
    click(chatPanel()->promptField());
    QAccessibleInterface *focus = QAccessible::queryAccessibleInterface(window());
    for (int depth = 0; focus && focus->focusChild() && focus->focusChild() != focus && depth < 20; ++depth)
        focus = focus->focusChild();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->object(), chatPanel()->promptField());
    EXPECT_EQ(focus->text(QAccessible::Name), QStringLiteral("Prompt"));

    // Escape leaves the tree's rename field and renames nothing.
    const QRect about = treeRow(QStringLiteral("about.html"));
    ASSERT_FALSE(about.isEmpty());
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, about.center());
    ASSERT_TRUE(waitFor([&] { return tree()->renameField() && tree()->renameField()->hasFocus(); }));
    QTest::keyClicks(tree()->renameField(), QStringLiteral("story.html"));
    QTest::keyClick(tree()->renameField(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !tree()->renameField(); })) << "the rename field stayed open";
    EXPECT_EQ(QApplication::focusWidget(), tree());
    EXPECT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("story.html"))));

    // The eye on ROOT hides this project's top-level files, and only this project's.
    const QRect root = tree()->folderHeaderRect(QString());
    ASSERT_FALSE(root.isEmpty());
    const QRect eye = DirectoryTreeDelegate::geometry(DirectoryTreeModel::RowKind::folder, root).button;
    QTest::mouseMove(tree()->viewport(), eye.center());
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, eye.center());
    ASSERT_TRUE(waitFor([&] { return !treeFileNames().contains(QStringLiteral("index.html")); }))
        << treeFileNames().join(u' ').toStdString();
    EXPECT_EQ(treeFileNames(), QStringList{QStringLiteral("css/site.css")});

    QFile other(otherProject.filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<!doctype html><html><body><h1>Other</h1></body></html>");
    other.close();
    activate(window());
    QAction *open = menuItem(QStringLiteral("File"), QStringLiteral("Open…"));
    ASSERT_TRUE(open);
    chooseFolderWhenAsked(otherProject.path());
    open->trigger();
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(otherProject.path()); }));
    EXPECT_TRUE(waitFor([&] { return treeFileNames() == QStringList{QStringLiteral("index.html")}; }))
        << "the other project's top-level files: " << treeFileNames().join(u' ').toStdString();
    screenshots(QStringLiteral("seventh-hour-other-project-root-shown"));
}
