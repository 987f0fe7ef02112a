// A web developer's seventh hour at the welcome screen, from empty settings
// with twelve recent projects listed:
// - the focus starts on the newest project and Tab goes down the list row
//   by row (a project, then its ×), each row scrolled into view;
// - every focusable control of the welcome screen has a name of its own;
// - New Project shows the application's own page in the preview;
// - back at the welcome screen, Return opens the newest project;
// - the file tree's header opens another folder through its folder importer.
#include "AccessibleNames.h"
#include "AppDriver.h"

#include "app/RecentProjects.h"

#include <QScrollArea>

using namespace e2e;

namespace {

constexpr int kRecent = 12;

class SeventhHourWelcome : public AppFixture
{
protected:
    void SetUp() override
    {
        // Listed before the start, as a returning person finds them; the
        // last recorded is the newest, the first in the list.
        for (int i = kRecent; i >= 1; --i) {
            const QString folder = folders.filePath(QStringLiteral("site-%1").arg(i, 2, 10, QLatin1Char('0')));
            QDir().mkpath(folder);
            QFile page(folder + QStringLiteral("/index.html"));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write(QStringLiteral("<!doctype html><html><body><h1>Site %1</h1></body></html>").arg(i).toUtf8());
            page.close();
            RecentProjects::recordRecentProject(folder);
            newestFirst.prepend(folder);
        }
        AppFixture::SetUp();
    }

    QWidget *focused() const { return QApplication::focusWidget(); }

    // Whether the control is wholly inside the list's visible part.
    bool inView(QWidget *control) const
    {
        auto *list = welcome()->findChild<QScrollArea *>();
        if (!list)
            return false;
        const QRect shown(control->mapTo(list->viewport(), QPoint(0, 0)), control->size());
        return list->viewport()->rect().contains(shown);
    }

    QTemporaryDir folders;
    QStringList newestFirst;
};

} // namespace

TEST_F(SeventhHourWelcome, TheListReadsInOrderAndNewProjectShowsTheAppsPage)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    ASSERT_TRUE(welcome());
    ASSERT_TRUE(waitFor([&] { return focused() && welcome()->isAncestorOf(focused()); }));

    // The focus starts on the newest project; Tab goes row by row.
    for (int row = 0; row < kRecent; ++row) {
        ASSERT_EQ(focused()->objectName(), QStringLiteral("openRecentButton")) << "row " << row + 1;
        EXPECT_EQ(focused()->accessibleName(), newestFirst[row]) << "row " << row + 1;
        EXPECT_TRUE(inView(focused())) << "row " << row + 1 << " is out of view";
        QTest::keyClick(focused(), Qt::Key_Tab);
        ASSERT_EQ(focused()->objectName(), QStringLiteral("removeRecentButton")) << "row " << row + 1;
        EXPECT_EQ(focused()->accessibleName(), QStringLiteral("Remove %1 from Recent Projects").arg(newestFirst[row]));
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    EXPECT_EQ(focused()->objectName(), QStringLiteral("openOtherProjectButton"));
    screenshots(QStringLiteral("seventh-hour-welcome-list-end"));

    // Every control a person can reach here has a name of its own.
    EXPECT_EQ(unnamedOrAlike(window()), QStringList());

    // New Project: the preview shows the application's own page.
    click(visibleButton(welcome(), QStringLiteral("newProjectButton")));
    ASSERT_TRUE(waitFor([&] { return !welcome(); }));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Preview is waiting for renderable code")))
        << previewDocument().toStdString();
    EXPECT_FALSE(previewDocument().contains(QStringLiteral("ERR_FILE_NOT_FOUND")));
    screenshots(QStringLiteral("seventh-hour-new-project"));

    // Back at the welcome screen, Return opens the newest project.
    QAction *newProject = menuItem(QStringLiteral("File"), QStringLiteral("New Project"));
    ASSERT_TRUE(newProject);
    newProject->trigger();
    ASSERT_TRUE(waitFor([&] { return welcome() && focused() && welcome()->isAncestorOf(focused()); }));
    ASSERT_EQ(focused()->accessibleName(), newestFirst.first());
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(newestFirst.first()); }))
        << "Return opened " << workspace().projectRootPath().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Site 1")));

    // The file tree's header: the folder shown in the file manager, and another chosen to open.
    auto *reveal = visibleButton(window(), QStringLiteral("openProjectInFinderButton"));
    ASSERT_TRUE(reveal);
    EXPECT_TRUE(reveal->toolTip().startsWith(QStringLiteral("Open Project in File Manager")));
    chooseFolderWhenAsked(newestFirst[1]);
    click(visibleButton(window(), QStringLiteral("selectProjectFolderButton")));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(newestFirst[1]); }))
        << "the importer opened " << workspace().projectRootPath().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Site 2")));
    screenshots(QStringLiteral("seventh-hour-imported-folder"));
}
