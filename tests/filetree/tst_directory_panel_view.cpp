// The tree view over a real panel: sections in order, clicks, rename field,
// hidden section, the move sheet and drops from outside the tree,
// all through input events on the view.
#include "filetree/TreeFixtures.h"
#include "support/WaitUntil.h"
#include "filetree/ui/DirectoryMoveSheet.h"
#include "filetree/ui/DirectoryPanelView.h"
#include "filetree/ui/DirectoryTreeRows.h"
#include "filetree/DirectoryTreeModel.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends mouse, key and drop events to a DirectoryPanelView and checks the outcome on the view, on
// the panel behind it and in a temporary folder on disk. The fixture writes real files, shows them
// as the project of a workspace, and builds the view over a panel on that workspace, so one action
// can be followed through all of them. Some tests call the panel directly to reach a state and
// then look at what the view made of it. Pending events are run between an action and most checks,
// so that rows, fields and sheets are read after the view has caught up.
class TreeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFiles(dir.path(), paths);
        showProject(workspace, dir.path(), projectFiles(paths));
        // Each emission adds one path, so the size of the list counts the selections made. That is
        // how a later check can tell that a double click added none.
        QObject::connect(&panel, &DirectoryPanel::fileSelected,
                         [this](const TarnProjectFile &f) { selections.append(f.path); });
        view = std::make_unique<DirectoryPanelView>(&panel);
        view->resize(260, 520);
        view->show();
        QCoreApplication::processEvents();
    }

    QStringList sectionOrder() const { return view->sectionOrder(); }
    QRect row(const QString &path) const { return view->fileRowRect(path); }
    // The path must have a visible row, since the point is worked out from its rectangle: 40
    // pixels in from the left and half the height down. A row at y 100 that is 24 high gives y
    // 112.
    QPoint onName(const QString &path) const { return row(path).topLeft() + QPoint(40, row(path).height() / 2); }
    // The second pass lets events that were queued while the first one ran be handled before the
    // checks.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The order matters: tests take files by position, 1 being about.html and 2 css/site.css.
    // page10 stands before page2 so that natural sorting has something to put right.
    const QStringList paths{QStringLiteral("index.html"), QStringLiteral("about.html"), QStringLiteral("css/site.css"),
                            QStringLiteral("js/app.js"), QStringLiteral("assets/img/logo.png"), QStringLiteral("blog/page10.html"),
                            QStringLiteral("blog/page2.html"), QStringLiteral("data/site.json"),
                            QStringLiteral("blog/a-rather-long-article-name-that-needs-truncating.html")};
    QTemporaryDir dir;
    ProjectWorkspace workspace{nullptr};
    DirectoryPanel panel{&workspace};
    // Declared after the panel it points to, so it is destroyed first.
    std::unique_ptr<DirectoryPanelView> view;
    QStringList selections;
};

TEST_F(TreeView, SectionsAndRowsInOrder)
{
    // The empty string is the root section. assets/img comes last although its name sorts before
    // blog, because asset folders follow the ordinary ones.
    EXPECT_EQ(sectionOrder(), (QStringList{QString(), QStringLiteral("blog"), QStringLiteral("css"), QStringLiteral("data"),
                                           QStringLiteral("js"), QStringLiteral("assets/img")}));
    ASSERT_FALSE(row(QStringLiteral("blog/page2.html")).isEmpty());
    EXPECT_LT(row(QStringLiteral("blog/page2.html")).y(), row(QStringLiteral("blog/page10.html")).y());
    EXPECT_LT(row(QStringLiteral("index.html")).y(), row(QStringLiteral("about.html")).y());

    workspace.setSelectedFile(panel.projectFiles().at(2));
    panel.hideFile(panel.projectFiles().at(1));
    panel.setHiddenSectionExpanded(true);
    settle();
    const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
    // A picture is written only when the variable names a folder; the checks do not depend on it.
    if (!folder.isEmpty())
        view->grab().save(folder + QStringLiteral("/tree.png"));
    EXPECT_TRUE(row(QStringLiteral("about.html")).isEmpty());
    // A plain QModelIndex is good only until the model's rows change, so this one serves up to the
    // restore click and the section is asked for afresh afterwards.
    const QModelIndex hidden = view->treeModel()->hiddenSectionIndex();
    ASSERT_TRUE(hidden.isValid());
    EXPECT_TRUE(view->isExpanded(hidden));
    EXPECT_EQ(view->treeModel()->rowCount(hidden), 1);

    // Collapsing a section hides its rows; the others stay where they were.
    view->setSectionExpanded(QStringLiteral("blog"), false);
    EXPECT_FALSE(view->visibleFilePaths().contains(QStringLiteral("blog/page2.html")));
    EXPECT_TRUE(view->visibleFilePaths().contains(QStringLiteral("css/site.css")));
    // The restore button of the hidden row brings the file back.
    const QModelIndex hiddenRow = view->treeModel()->index(0, 0, hidden);
    // The button is not looked up as a widget: its place is computed from the row kind and the
    // row's rectangle, and the click goes to the viewport.
    const QRect button = DirectoryTreeDelegate::geometry(DirectoryTreeModel::RowKind::hiddenFile, view->visualRect(hiddenRow)).button;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    settle();
    EXPECT_FALSE(row(QStringLiteral("about.html")).isEmpty());
    EXPECT_FALSE(view->treeModel()->hiddenSectionIndex().isValid());
}

TEST_F(TreeView, ClickSelectsDoubleClickRenames)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onName(QStringLiteral("about.html")));
    // Waits instead of checking at once, because a single click may be reported only when it can
    // no longer become a double click.
    ASSERT_TRUE(waitUntil([&] { return !selections.isEmpty(); }));
    EXPECT_EQ(selections, QStringList{QStringLiteral("about.html")});
    settle();
    const QModelIndex about = view->treeModel()->fileIndex(panel.selectedFile()->id);
    EXPECT_TRUE(about.data(DirectoryTreeModel::SelectedRole).toBool());
    EXPECT_EQ(view->currentIndex(), about);

    // The hide button shows under the pointer and hides the file.
    const QRect jsRow = row(QStringLiteral("js/app.js"));
    const QRect hide = DirectoryTreeDelegate::geometry(DirectoryTreeModel::RowKind::file, jsRow).button;
    QTest::mouseMove(view->viewport(), hide.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, hide.center());
    settle();
    EXPECT_EQ(panel.hiddenFiles().size(), 1);
    EXPECT_TRUE(row(QStringLiteral("js/app.js")).isEmpty());

    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onName(QStringLiteral("css/site.css")));
    settle();
    QLineEdit *field = view->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("site.css"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("File name"));
    // Outlasts the double click interval, so a selection that was merely delayed would have
    // arrived by now. The one counted is the click on about.html.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_EQ(selections.size(), 1); // the double click did not select

    // Selects the whole name so the typed text replaces it, whatever part the field had selected
    // itself.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("main.css"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("css/main.css"))));
    EXPECT_FALSE(row(QStringLiteral("css/main.css")).isEmpty());
    EXPECT_FALSE(view->renameField());

    // Escape leaves the field, renames nothing and gives the keys back to the tree.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onName(QStringLiteral("css/main.css")));
    settle();
    field = view->renameField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("other.css"));
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view->renameField());
    // The panel's own editing state has to end along with the field, not just the widget.
    EXPECT_FALSE(panel.editingFileID());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("css/main.css"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("css/other.css"))));
    EXPECT_EQ(QApplication::focusWidget(), view.get());
}

TEST_F(TreeView, ExtensionChangeAlertAndMoveSheet)
{
    // Going from .html to .txt makes the commit stop and wait for an answer, so the file keeps its
    // name until the alert is settled.
    panel.startRenamingFile(panel.projectFiles().at(1));
    panel.setRenameDraft(QStringLiteral("about.txt"));
    panel.commitFileRename(panel.projectFiles().at(1));
    settle();
    QMessageBox *alert = view->findChild<QMessageBox *>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Changing a file extension may make the file unusable or preview incorrectly. Continue?"));
    // Escape is its Cancel.
    QTest::keyClick(alert, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel.pendingExtensionChange());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("about.html"))));

    panel.requestMoveFolder(QStringLiteral("js"));
    settle();
    DirectoryMoveSheet *sheet = view->moveSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->moveButton()->isEnabled());
    // Spaces alone count as no destination: the button stays disabled, and Return leaves the move
    // pending instead of carrying it out.
    QTest::keyClicks(sheet->destinationField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->moveButton()->isEnabled());
    QTest::keyClick(sheet->destinationField(), Qt::Key_Return);
    EXPECT_TRUE(panel.pendingMoveTarget());
    sheet->destinationField()->clear();
    // The destination is the folder to move into, and a trailing slash is accepted: js moved to
    // "src/" turns js/app.js into src/js/app.js.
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
    const QPoint target = onName(QStringLiteral("index.html"));
    QMimeData mime;
    mime.setText(QStringLiteral("tamvel-directory-panel-drag"));
    // The data carries the tree's own format as well as its text, so the refusal has to come from
    // the drag's source, which an event sent by hand does not have.
    mime.setData(QStringLiteral("application/x-tamvel-directory-panel-drag"), "1");
    QDragEnterEvent enter(target, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(target), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(panel.savedOrder(), before);
    EXPECT_FALSE(panel.fileDropTarget());
    // Both conditions are needed: the marker format without the viewport as source fails, the two
    // together pass, and the viewport with only the text fails.
    EXPECT_FALSE(DirectoryTreeDrag::isOwnDrag(nullptr, view.get(), &mime));
    EXPECT_TRUE(DirectoryTreeDrag::isOwnDrag(view->viewport(), view.get(), &mime));
    QMimeData plain;
    plain.setText(QStringLiteral("tamvel-directory-panel-drag"));
    EXPECT_FALSE(DirectoryTreeDrag::isOwnDrag(view->viewport(), view.get(), &plain));
}

} // namespace
