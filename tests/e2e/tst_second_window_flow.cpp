// Another Tamvel edits the folder being opened: the window says so, opens it
// read-only on request, and writes nothing there — not a save, not a typed
// key — while telling why.
#include "AppDriver.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

using namespace e2e;

namespace {

class SecondWindow : public AppFixture
{
};

QMessageBox *boxNamed(const QString &objectName)
{
    return visibleTopLevel<QMessageBox>([&](QMessageBox *box) { return box->objectName() == objectName; });
}

} // namespace

TEST_F(SecondWindow, AFolderAnotherTamvelEditsOpensReadOnlyAndIsNeverWritten)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>A1</h1>");
    // The other window, as far as the folder can tell: a live process holding its editing lock.
    QProcess other;
    other.start(QStringLiteral(FOLDER_LOCK_CHILD), {project.path()});
    ASSERT_TRUE(other.waitForReadyRead(10000));
    ASSERT_EQ(other.readLine().trimmed(), "locked");

    expectModelDiscoveryAnswered();
    // Escape, and the window's close button, are Cancel: nothing opens.
    for (const bool escape : {true, false}) {
        bool asked = false;
        whenShown([] { return static_cast<QWidget *>(boxNamed(QStringLiteral("projectInUseQuestion"))); },
                  [escape, &asked](QWidget *box) {
                      asked = true;
                      QTimer::singleShot(50, box, [box, escape] {
                          if (escape)
                              QTest::keyClick(box, Qt::Key_Escape);
                          else
                              box->close();
                      });
                  });
        chooseFolderWhenAsked(project.path());
        click(visibleButton(welcome(), QStringLiteral("openOtherProjectButton")));
        ASSERT_TRUE(waitFor([&] { return asked && !boxNamed(QStringLiteral("projectInUseQuestion")); }));
        QTest::qWait(300);
        EXPECT_TRUE(welcome()) << (escape ? "Escape" : "close");
        EXPECT_NE(QDir(workspace().projectRootPath()), QDir(project.path()));
    }
    answerMessageBoxWhenShown(QStringLiteral("projectInUseQuestion"), QStringLiteral("Open Read-Only"));
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>A1</h1>")));
    ASSERT_TRUE(workspace().isReadOnly());
    QLabel *notice = editor()->readOnlyNotice();
    ASSERT_TRUE(waitFor([&] { return notice->isVisible(); }));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Another Tamvel window is editing this project folder")));
    screenshots(QStringLiteral("second-window-read-only"));

    QWidget *input = editor()->webView()->focusProxy();
    click(input);
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("B2"));
    QTest::qWait(300);
    EXPECT_EQ(editorPageText(), QStringLiteral("<h1>A1</h1>"));

    // Ctrl+S says why nothing was saved.
    answerMessageBoxWhenShown(QStringLiteral("saveFailedAlert"), QStringLiteral("OK"));
    QTest::keyClick(input, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return boxNamed(QStringLiteral("saveFailedAlert")) != nullptr; }, 10000));
    EXPECT_TRUE(boxNamed(QStringLiteral("saveFailedAlert"))->text().contains(QStringLiteral("read-only")));
    ASSERT_TRUE(waitFor([] { return boxNamed(QStringLiteral("saveFailedAlert")) == nullptr; }, 10000));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), QStringLiteral("<h1>A1</h1>"));

    other.kill();
    other.waitForFinished();
}
