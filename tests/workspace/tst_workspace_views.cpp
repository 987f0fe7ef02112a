// Views over the project state: the Save As progress and the file tints.
#include "WorkspaceFixture.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/ui/ProjectLanguageStyle.h"
#include "workspace/ui/SaveAsProgressView.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

// Runs a real folder copy with a scripted panel answer and samples the view's visibility at each
// progress signal; the tint test mostly compares colours with one another.
TEST(SaveAsProgressView, ShownWhileTheCopyRunsThenHidden)
{
    QTemporaryDir dir;
    const QString site = dir.path() + QStringLiteral("/Site");
    // Makes page0 to page49, 50 × 20,000 = 1,000,000 bytes in all.
    for (int i = 0; i < 50; ++i)
        writeBytes(site, QStringLiteral("pages/page%1.html").arg(i), QByteArray(20000, 'x'));
    ScriptedPanels panels;
    ProjectWorkspace workspace(&panels);
    QCoro::waitFor(workspace.loadProjectDirectoryAsync(site));

    QWidget window;
    window.resize(800, 600);
    // A child widget's isVisible() stays false until its window is shown, so the samples below
    // depend on this.
    window.show();
    SaveAsProgressView view(workspace, &window);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.findChild<QLabel *>()->text(), QStringLiteral("Copying the project folder…"));

    QList<bool> shown;
    // Qt calls slots in connection order, so anything the view connected while being built has run
    // before this sample.
    QObject::connect(&workspace, &ProjectWorkspace::saveAsProgressChanged, &view,
                     [&] { shown.append(view.isVisible()); });
    panels.saveAnswers = {dir.path() + QStringLiteral("/Site Copy")};
    EXPECT_EQ(QCoro::waitFor(workspace.saveProjectAsCopy()), dir.path() + QStringLiteral("/Site Copy"));
    // Two samples keep front() and back() distinct, and stopping here avoids reading an empty
    // list.
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown.front());
    EXPECT_FALSE(shown.back());
    EXPECT_EQ(view.findChild<QProgressBar *>()->value(), 1000);
    EXPECT_EQ(readBytes(dir.path() + QStringLiteral("/Site Copy"), QStringLiteral("pages/page49.html")),
              QByteArray(20000, 'x'));
}

TEST(ProjectLanguageStyle, Tints)
{
    EXPECT_EQ(languageColor(TarnProjectLanguage::react), QColor(175, 187, 242));
    // Only equality is checked, so a shared tint may change freely.
    EXPECT_EQ(languageColor(TarnProjectLanguage::html), languageColor(TarnProjectLanguage::swift));
    EXPECT_EQ(languageColor(TarnProjectLanguage::css), languageColor(TarnProjectLanguage::typescript));
    EXPECT_NE(languageColor(TarnProjectLanguage::javascript), languageColor(TarnProjectLanguage::json));
    EXPECT_TRUE(languageColor(TarnProjectLanguage::other).isValid());
}
