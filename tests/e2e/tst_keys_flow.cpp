// Keys a person presses outside the questions: with projects listed, the
// welcome card's first focus is the first project, not Clear All, and
// Return opens it; Return presses the toolbar button Tab reached, which
// keeps the focus as the row changes; Escape closes Export & Publish; and
// renaming a file in the tree to a taken name or a name with "/" says why
// under the field, which stays open until the name changes or is given again.
#include "AppDriver.h"

#include "app/RecentProjects.h"

#include <QLabel>

using namespace e2e;

namespace {

class Keys : public AppFixture
{
protected:
    void SetUp() override
    {
        // Listed before the start, as a returning person finds them.
        writeProjectBytes(QStringLiteral("index.html"), "<h1>Bakery</h1>");
        writeProjectBytes(QStringLiteral("about.html"), "<h1>About</h1>");
        QFile other(otherProject.filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("<h1>Other</h1>");
        other.close();
        RecentProjects::recordRecentProject(otherProject.path());
        RecentProjects::recordRecentProject(project.path());
        AppFixture::SetUp();
    }

    QWidget *focused() const { return QApplication::focusWidget(); }

    // Shift+Tab until the focus is on the widget the condition picks; false after a bound.
    bool tabBackTo(const std::function<bool(QWidget *)> &reached)
    {
        for (int press = 0; press < 60; ++press) {
            if (focused() && reached(focused()))
                return true;
            QTest::keyClick(focused() ? focused() : window(), Qt::Key_Backtab);
        }
        return focused() && reached(focused());
    }

    // Double-clicks the file's row, types the name and presses Return.
    void renameInTree(const QString &path, const QString &name)
    {
        activate(window());
        const QRect row = treeRow(path);
        ASSERT_FALSE(row.isEmpty()) << path.toStdString();
        QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_TRUE(waitFor([&] { return tree()->renameField() && tree()->renameField()->hasFocus(); }));
        QTest::keyClick(tree()->renameField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(tree()->renameField(), name);
        QTest::keyClick(tree()->renameField(), Qt::Key_Return);
    }

    QString refusalShown() const
    {
        QLabel *note = tree()->renameRefusalNote();
        return note && note->isVisible() ? note->text() : QString();
    }

    QTemporaryDir otherProject;
};

} // namespace

TEST_F(Keys, ReturnEscapeAndRenameRefusalsDoWhatThePersonMeant)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    ASSERT_TRUE(welcome());

    // The first focus: the most recent project's tile, never Clear All.
    ASSERT_TRUE(waitFor([&] { return focused() && welcome()->isAncestorOf(focused()); }));
    EXPECT_EQ(focused()->objectName(), QStringLiteral("openRecentButton"));
    EXPECT_EQ(focused()->accessibleName(), project.path());
    screenshots(QStringLiteral("keys-welcome-first-focus"));
    // Return there opens the project (Space would too); it empties no list.
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(project.path()); }))
        << "Return on the focused tile opened nothing";
    ASSERT_TRUE(waitFor([&] { return !welcome(); }));
    EXPECT_EQ(RecentProjects::loadRecentProjects().size(), 2);
    ASSERT_TRUE(waitFor([&] { return treeFileNames().size() == 2; }));

    // Return on the toolbar button Shift+Tab reached from the files presses
    // it; the focus stays on it as the row changes.
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(QStringLiteral("index.html")));
    ASSERT_TRUE(waitFor([&] { return focused() == tree(); }));
    ASSERT_TRUE(tabBackTo([](QWidget *widget) { return widget->accessibleName() == u"Directory"; }))
        << "Shift+Tab never reached the toolbar's Directory button";
    const QPointer<QWidget> directory = focused();
    QTest::keyClick(directory, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !screen()->showProjectTree(); })) << "Return didn't press the button";
    QTest::qWait(100);
    ASSERT_TRUE(directory);
    EXPECT_EQ(focused(), directory.data()) << "the row's change took the focus";
    QTest::keyClick(directory, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return screen()->showProjectTree(); }));

    // Escape closes Export & Publish.
    ASSERT_TRUE(openExportWindow());
    activate(exportWindow());
    QTest::keyClick(exportWindow()->focusWidget() ? exportWindow()->focusWidget() : exportWindow(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !exportWindow(); })) << "Escape left Export & Publish open";
    activate(window());

    // A taken name: said under the field, which stays open with the name.
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("about.html")).isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(renameInTree(QStringLiteral("about.html"), QStringLiteral("index.html")));
    ASSERT_TRUE(waitFor([&] { return !refusalShown().isEmpty(); })) << "the refusal wasn't said";
    EXPECT_EQ(refusalShown(), QStringLiteral("A file already exists at \"index.html\". Choose a different name."));
    ASSERT_TRUE(tree()->renameField());
    EXPECT_EQ(tree()->renameField()->text(), QStringLiteral("index.html"));
    screenshots(QStringLiteral("keys-rename-taken"));
    // Changing the name takes the sentence away; one with "/" brings its own.
    QTest::keyClick(tree()->renameField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tree()->renameField(), QStringLiteral("pages/about.html"));
    EXPECT_TRUE(refusalShown().isEmpty());
    QTest::keyClick(tree()->renameField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !refusalShown().isEmpty(); }));
    EXPECT_EQ(refusalShown(), QStringLiteral("A name cannot contain \"/\" or be \".\" or \"..\"."));
    screenshots(QStringLiteral("keys-rename-slash"));
    // Given again, the edit ends and nothing was renamed.
    QTest::keyClick(tree()->renameField(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !tree()->renameField(); }));
    EXPECT_TRUE(refusalShown().isEmpty());
    EXPECT_EQ(treeFileNames(), (QStringList{QStringLiteral("about.html"), QStringLiteral("index.html")}));
    EXPECT_EQ(fileOnDisk(QStringLiteral("about.html")), QStringLiteral("<h1>About</h1>"));
}
