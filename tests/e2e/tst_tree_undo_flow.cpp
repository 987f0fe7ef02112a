// A reply's change outlives the file tree's work on the files it touched:
// renamed, moved to another folder and joined by a new file, the page still
// goes back with Ctrl+Z and comes again with Ctrl+Shift+Z, at its new path.
// While the change is undone the reply offers no revert; redone, its revert
// puts the page back where it now is, asking nothing.
#include "PropertiesFlowSupport.h"

#include "app/ui/ProjectSheets.h"
#include "filetree/ui/DirectoryMoveSheet.h"

#include <QLineEdit>

using namespace e2e;

namespace {

const QString kAboutPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>About</title>\n</head>\n"
    "<body>\n<h1>Our story</h1>\n<p>Bread from the corner oven.</p>\n</body>\n</html>\n");

class TreeUndo : public PropertiesFixture
{
protected:
    ChatBubble *reply() const { return chatPanel()->bubbles().value(1); }
    // A click on the row, until the file is the one shown: the tree takes a
    // click once no second one can follow, and the folder read again after a
    // new file selects that file when it lands.
    void selectInTree(const QString &path)
    {
        const auto shown = [&] { return workspace().selectedFile() && workspace().selectedFile()->path == path; };
        for (int attempt = 0; attempt < 3 && !shown(); ++attempt) {
            clickTreeRow(path);
            waitFor(shown, 3000);
        }
        ASSERT_TRUE(waitFor(shown)) << path.toStdString();
    }
    bool revertOffered() const { return reply() && reply()->revertButton() && reply()->revertButton()->isVisible(); }
    QMessageBox *anyQuestion() const { return visibleTopLevel<QMessageBox>(); }

    // A double click on the file's name, the new name typed over it, Return.
    void renameInTree(const QString &path, const QString &name)
    {
        ASSERT_TRUE(waitFor([&] { return !treeRow(path).isEmpty(); })) << path.toStdString();
        const QRect row = treeRow(path);
        activate(window());
        QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(40, row.height() / 2));
        ASSERT_TRUE(waitFor([&] { return tree()->renameField() != nullptr; }));
        QLineEdit *field = tree()->renameField();
        field->selectAll();
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    }

    void moveInTree(const QString &path, const QString &folder)
    {
        ASSERT_TRUE(waitFor([&] { return !treeRow(path).isEmpty(); })) << path.toStdString();
        whenShown([] { return static_cast<QWidget *>(visibleTopLevel<DirectoryMoveSheet>()); },
                  [folder](QWidget *widget) {
                      auto *sheet = static_cast<DirectoryMoveSheet *>(widget);
                      QTimer::singleShot(50, sheet, [sheet, folder] {
                          QTest::keyClicks(sheet->destinationField(), folder);
                          QTest::keyClick(sheet->destinationField(), Qt::Key_Return);
                      });
                  },
                  10000);
        treeContextMenu(treeRow(path), QStringLiteral("Move to…"));
    }

    // Ctrl+Shift+N, the name typed, Return.
    void newFile(const QString &name)
    {
        whenShown([] { return static_cast<QWidget *>(visibleTopLevel<NewFileSheet>()); },
                  [name](QWidget *sheet) {
                      QTimer::singleShot(50, sheet, [sheet, name] {
                          auto *field = sheet->findChild<QLineEdit *>();
                          QTest::keyClicks(field, name);
                          QTest::keyClick(field, Qt::Key_Return);
                      });
                  },
                  10000);
        pressKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    }
};

} // namespace

TEST_F(TreeUndo, ARepliedChangeUndoesAndRedoesWhereverTheTreePutItsFile)
{
    ASSERT_NO_FATAL_FAILURE(openProject(
        {{QStringLiteral("index.html"), kBakeryPage.toUtf8()}, {QStringLiteral("styles.css"), kBakeryStyles.toUtf8()},
         {QStringLiteral("about.html"), kAboutPage.toUtf8()}}));
    chooseModel(kModel);
    replies << QStringLiteral("The about page tells when the bakery opened.\n```file:about.html\n")
                   + QString(kAboutPage).replace(u"Our story"_qs, u"Our story since 1952"_qs) + QStringLiteral("```\n");
    sendPrompt(QStringLiteral("Say on the about page that we opened in 1952"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("about.html")).contains(u"since 1952"_qs); }))
        << chatTexts().join(u" | ").toStdString();
    const QString told = fileOnDisk(QStringLiteral("about.html"));
    ASSERT_TRUE(waitFor([&] { return revertOffered(); }));

    // The tree's own work: a rename, a move into a new folder, a new file.
    ASSERT_NO_FATAL_FAILURE(renameInTree(QStringLiteral("about.html"), QStringLiteral("story.html")));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("story.html"))); }));
    ASSERT_NO_FATAL_FAILURE(moveInTree(QStringLiteral("story.html"), QStringLiteral("pages")));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("pages/story.html"))); }));
    newFile(QStringLiteral("contact.html"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("contact.html"))); }));
    ASSERT_TRUE(waitFor([&] { return treeFileNames().contains(QStringLiteral("contact.html")); }));
    EXPECT_TRUE(revertOffered()) << "the tree's work took the reply's revert away";

    // Ctrl+Z in the tree: the page goes back at its new path, nothing comes back at the old one.
    ASSERT_NO_FATAL_FAILURE(selectInTree(QStringLiteral("index.html")));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("pages/story.html")) == kAboutPage; }))
        << "Ctrl+Z did nothing: " << fileOnDisk(QStringLiteral("pages/story.html")).toStdString();
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("story.html"))));
    EXPECT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("contact.html"))));
    // Undone, the reply has nothing of its own left to revert, and offers nothing.
    EXPECT_TRUE(waitFor([&] { return !revertOffered(); })) << "an undone change still offers its revert";
    screenshots(QStringLiteral("tree-undo-undone"));

    // Ctrl+Shift+Z brings it back, and with it the revert.
    pressKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("pages/story.html")) == told; })) << "redo";
    ASSERT_TRUE(waitFor([&] { return revertOffered(); }));
    screenshots(QStringLiteral("tree-undo-redone"));

    // The reply's revert puts the page back where it is now, with no question: nothing was typed.
    click(reply()->revertButton());
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("pages/story.html")) == kAboutPage; })) << "revert";
    EXPECT_EQ(anyQuestion(), nullptr) << anyQuestion()->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    // And the revert is itself undone by Ctrl+Z.
    ASSERT_NO_FATAL_FAILURE(selectInTree(QStringLiteral("index.html")));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("pages/story.html")) == told; }));
}
