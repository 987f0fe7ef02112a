// The tree's widgets over a real panel: sections in order, clicks, rename
// field, hidden section, the move sheet, and drops from outside the tree.
#include "editor/TreeFixtures.h"
#include "editor/WaitFor.h"
#include "editor/ui/DirectoryMoveSheet.h"
#include "editor/ui/DirectoryPanelView.h"
#include "editor/ui/DirectoryTreeRows.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TreeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFiles(dir.path(), paths);
        panel.setProjectRootURL(QUrl::fromLocalFile(dir.path()));
        panel.setProjectFiles(projectFiles(paths));
        panel.onProjectFilesChange = [this](const QList<TarnProjectFile> &f) { panel.setProjectFiles(f); };
        panel.onSelect = [this](const TarnProjectFile &f) { selections.append(f.path); };
        view = std::make_unique<DirectoryPanelView>(&panel);
        view->resize(260, 520);
        view->show();
        QCoreApplication::processEvents();
    }

    QStringList sectionOrder() const
    {
        QStringList order;
        for (QWidget *section : view->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (section->objectName().startsWith(QStringLiteral("section:")))
                order.append(section->objectName().mid(8));
        return order;
    }
    DirectoryFileRow *row(const QString &path) const
    {
        for (DirectoryFileRow *r : view->widget()->findChildren<DirectoryFileRow *>())
            if (r->file().path == path)
                return r;
        return nullptr;
    }
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    const QStringList paths{QStringLiteral("index.html"), QStringLiteral("about.html"), QStringLiteral("css/site.css"),
                            QStringLiteral("js/app.js"), QStringLiteral("assets/img/logo.png"), QStringLiteral("blog/page10.html"),
                            QStringLiteral("blog/page2.html"), QStringLiteral("data/site.json"),
                            QStringLiteral("blog/a-rather-long-article-name-that-needs-truncating.html")};
    QTemporaryDir dir;
    DirectoryPanel panel;
    std::unique_ptr<DirectoryPanelView> view;
    QStringList selections;
};

TEST_F(TreeView, SectionsAndRowsInOrder)
{
    EXPECT_EQ(sectionOrder(), (QStringList{QString(), QStringLiteral("blog"), QStringLiteral("css"), QStringLiteral("data"),
                                           QStringLiteral("js"), QStringLiteral("assets/img")}));
    ASSERT_TRUE(row(QStringLiteral("blog/page2.html")));
    EXPECT_LT(row(QStringLiteral("blog/page2.html"))->y(), row(QStringLiteral("blog/page10.html"))->y());
    EXPECT_LT(row(QStringLiteral("index.html"))->y(), row(QStringLiteral("about.html"))->y());

    panel.setSelectedFile(panel.projectFiles().at(2));
    panel.hideFile(panel.projectFiles().at(1));
    panel.setHiddenSectionExpanded(true);
    settle();
    const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        view->grab().save(folder + QStringLiteral("/tree.png"));
    EXPECT_FALSE(row(QStringLiteral("about.html")));
    EXPECT_EQ(view->widget()->findChildren<HiddenFileRow *>().size(), 1);
}

TEST_F(TreeView, ClickSelectsDoubleClickRenames)
{
    QTest::mouseClick(row(QStringLiteral("about.html")), Qt::LeftButton, {}, QPoint(40, 8));
    ASSERT_TRUE(waitFor([&] { return !selections.isEmpty(); }));
    EXPECT_EQ(selections, QStringList{QStringLiteral("about.html")});
    settle();

    QTest::mouseDClick(row(QStringLiteral("css/site.css")), Qt::LeftButton, {}, QPoint(40, 8));
    settle();
    DirectoryFileRow *editing = row(QStringLiteral("css/site.css"));
    ASSERT_TRUE(editing && editing->renameField());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_EQ(selections.size(), 1); // the double click did not select

    editing->renameField()->selectAll();
    QTest::keyClicks(editing->renameField(), QStringLiteral("main.css"));
    QTest::keyClick(editing->renameField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("css/main.css"))));
    EXPECT_TRUE(row(QStringLiteral("css/main.css")));
}

TEST_F(TreeView, ExtensionChangeAlertAndMoveSheet)
{
    panel.startRenamingFile(panel.projectFiles().at(1));
    panel.setRenameDraft(QStringLiteral("about.txt"));
    panel.commitFileRename(panel.projectFiles().at(1));
    settle();
    QMessageBox *alert = view->findChild<QMessageBox *>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Changing a file extension may make the file unusable or preview incorrectly. Continue?"));
    alert->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_FALSE(panel.pendingExtensionChange());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("about.html"))));

    panel.requestMoveFolder(QStringLiteral("js"));
    settle();
    DirectoryMoveSheet *sheet = view->moveSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->moveButton()->isEnabled());
    QTest::keyClicks(sheet->destinationField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->moveButton()->isEnabled());
    QTest::keyClick(sheet->destinationField(), Qt::Key_Return);
    EXPECT_TRUE(panel.pendingMoveTarget());
    sheet->destinationField()->clear();
    QTest::keyClicks(sheet->destinationField(), QStringLiteral("src/"));
    EXPECT_TRUE(sheet->moveButton()->isEnabled());
    QTest::keyClick(sheet->destinationField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(panel.pendingMoveTarget());
    EXPECT_FALSE(view->moveSheet());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("src/js/app.js"))));
}

TEST_F(TreeView, TextDroppedFromOutsideReordersNothing)
{
    // Even with a stale item recorded and the marker text, a drop that does
    // not come from the tree's own drag is refused.
    panel.beginDrag(DirectoryPanelActiveDrag::file(QStringLiteral("about.html")));
    const DirectoryPanelSavedOrder before = panel.savedOrder();
    DirectoryFileRow *target = row(QStringLiteral("index.html"));
    ASSERT_TRUE(target);
    QMimeData mime;
    mime.setText(QStringLiteral("tamvel-directory-panel-drag"));
    mime.setData(QStringLiteral("application/x-tamvel-directory-panel-drag"), "1");
    QDragEnterEvent enter(QPoint(10, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(panel.savedOrder(), before);
    EXPECT_FALSE(panel.fileDropTarget());
    EXPECT_FALSE(DirectoryTreeDrag::isOwnDrag(nullptr, view.get(), &mime));
    EXPECT_TRUE(DirectoryTreeDrag::isOwnDrag(target, view.get(), &mime));
    QMimeData plain;
    plain.setText(QStringLiteral("tamvel-directory-panel-drag"));
    EXPECT_FALSE(DirectoryTreeDrag::isOwnDrag(target, view.get(), &plain));
}

} // namespace
