// The sheets' binder over the real questions and New File state, with a
// stand-in for the editor whose last keys a Save waits for.
#include "app/NewFilePanel.h"
#include "app/ProjectLeaving.h"
#include "app/ui/ProjectSheets.h"
#include "workspace/OpenProjectFixture.h"
#include "support/LastResort.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {

// Keys still on their way until release(): a Save waits for them.
class HeldTyping : public QObject, public TypingCatchUp
{
    Q_OBJECT
public:
    // Counts the request before anything else, so a test can see that a Save has asked even while
    // it hangs. While held, the caller is suspended until released() fires; afterwards it gets
    // through at once.
    QCoro::Task<> catchUp() override
    {
        ++asked;
        if (!held)
            co_return;
        co_await qCoro(this, &HeldTyping::released);
    }
    void release()
    {
        // Cleared before the signal, so that a catchUp() begun while the waiters are being resumed
        // doesn't wait for a signal that has already gone out.
        held = false;
        emit released();
    }
    bool held = true;
    int asked = 0;

signals:
    void released();
};

// The binder is declared last: it refers to the questions, the New File state, the typing and the
// window, so it has to be built after them and destroyed before them.
class ProjectSheetsTest : public OpenProjectTest
{
protected:
    QWidget window;
    ProjectLeaving leaving{workspace, &panels};
    NewFilePanel newFile{workspace};
    HeldTyping typing;
    ProjectSheetsBinder sheets{leaving, newFile, typing, &window};

    // Finds a button by its exact label anywhere below the sheet, or gives nullptr, which lets a
    // test check that a label is there.
    QPushButton *button(QWidget *sheet, const QString &text)
    {
        for (QPushButton *candidate : sheet->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
};

} // namespace

TEST_F(ProjectSheetsTest, TheQuestionUpIsTheSheetShownAndItsButtonsAnswerIt)
{
    EXPECT_FALSE(sheets.warningSheet());
    writeSite();
    open(root);
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Unsaved</h1>"));

    leaving.requestNewProject();
    ASSERT_TRUE(sheets.warningSheet());
    EXPECT_EQ(sheets.warningSheet()->windowTitle(), ProjectLeaving::newProjectWarningTitle());
    EXPECT_TRUE(qobject_cast<UnsavedChangesWarningSheet *>(sheets.warningSheet()));
    EXPECT_EQ(sheets.warningSheet()->parentWidget(), &window);
    // A QPointer turns null by itself if the sheet is deleted while the click is handled.
    QPointer<QWidget> first = sheets.warningSheet();
    QTest::mouseClick(button(first, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_FALSE(leaving.showNewProjectWarning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheets.warningSheet(); }, kLastResortWaitMs));

    // Another question, another sheet; its Save waits for the editor's last keys.
    leaving.requestOpenProject();
    ASSERT_TRUE(sheets.warningSheet());
    EXPECT_EQ(sheets.warningSheet()->windowTitle(), ProjectLeaving::openProjectWarningTitle());
    QTest::mouseClick(button(sheets.warningSheet(), QStringLiteral("Save")), Qt::LeftButton);
    EXPECT_EQ(typing.asked, 1);
    EXPECT_TRUE(leaving.showOpenProjectWarning()) << "nothing is saved before the keys are in";
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Home</h1>");
    // Only now may the Save go on: up to here the file still holds the old heading. The folder
    // panel that follows is cancelled, so the project stays open for the next step.
    typing.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !leaving.showOpenProjectWarning(); }, kLastResortWaitMs));
    EXPECT_EQ(readBytes(root, QStringLiteral("index.html")), "<h1>Unsaved</h1>");
    EXPECT_FALSE(sheets.warningSheet());

    // The close question after a failed save offers Save As.
    type(QStringLiteral("index.html"), QStringLiteral("<h1>Again</h1>"));
    QFile::remove(root + QStringLiteral("/index.html"));
    QDir(root).mkdir(QStringLiteral("index.html"));
    leaving.handleCloseRequest();
    EXPECT_TRUE(qobject_cast<CloseProjectWarningSheet *>(sheets.warningSheet()));
    // The keys were released earlier, so this Save doesn't hang; it fails on the folder that now
    // has the file's name.
    QTest::mouseClick(button(sheets.warningSheet(), QStringLiteral("Save")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaving.closeWarningOffersSaveAs(); }, kLastResortWaitMs));
    ASSERT_TRUE(sheets.warningSheet());
    EXPECT_TRUE(qobject_cast<CloseProjectWarningSheet *>(sheets.warningSheet()));
    EXPECT_TRUE(button(sheets.warningSheet(), QStringLiteral("Save Project As…")));
    QTest::mouseClick(button(sheets.warningSheet(), QStringLiteral("Close Without Saving")), Qt::LeftButton);
    EXPECT_EQ(panels.terminations, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheets.warningSheet(); }, kLastResortWaitMs));
}

// Return in the name field makes the file. A taken name keeps the sheet up with the message in a
// label; a free one closes it.
TEST_F(ProjectSheetsTest, TheNewFileSheetShowsTheStateAndReportsWhatIsTyped)
{
    writeSite();
    open(root);
    EXPECT_FALSE(sheets.newFileSheet());
    newFile.presentNewFileSheet();
    ASSERT_TRUE(sheets.newFileSheet());
    auto *field = sheets.newFileSheet()->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("index.html"));
    EXPECT_EQ(newFile.newFileName(), QStringLiteral("index.html"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(newFile.showNewFilePanel());
    ASSERT_TRUE(sheets.newFileSheet());
    const auto labels = sheets.newFileSheet()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
        // Without the second condition an empty label would match an empty message and the check
        // would prove nothing.
        return label->text() == newFile.newFileCollisionMessage() && !label->text().isEmpty();
    }));

    // Keys are added to what the field holds, so without this the name would become
    // index.htmlcontact.html.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("contact.html"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(newFile.showNewFilePanel());
    // The state changes at once, but the sheet may take a few turns of the event loop to go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets.newFileSheet(); }, kLastResortWaitMs));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/contact.html")));
}

#include "tst_project_sheets.moc"
