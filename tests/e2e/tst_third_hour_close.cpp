// A user's third hour ends: with unsaved typing, the close button's Cancel
// keeps the window, and Ctrl+Q's "Close Without Saving" ends the application
// without touching the project's files.
#include "AppDriver.h"

#include "app/ui/ProjectSheets.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace e2e;

namespace {

// Equal bytes alone would not show that a file was left alone: saving the same text again moves
// the modification time, and replacing the file by a rename changes the inode.
struct FileStamp
{
    QByteArray bytes;
    qint64 modifiedNs = 0;
    quint64 inode = 0;

    bool operator==(const FileStamp &) const = default;
};

// A file that cannot be opened or examined raises no error here; its fields keep their defaults,
// empty bytes and zeros.
FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        stamp.bytes = file.readAll();
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        // Widened to 64 bits before multiplying, so 2 s and 5 ns become 2000000005.
        stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        stamp.inode = info.st_ino;
    }
    return stamp;
}

} // namespace

TEST_F(AppFixture, CloseWithoutSavingEndsTheApplicationAndLeavesTheFilesAsTheyWere)
{
    const QString page = QStringLiteral("<h1>Bakery</h1>");
    {
        // The block's end closes the file, so the buffered text is written out before the folder
        // is opened.
        QFile file(projectPath(QStringLiteral("index.html")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page.toUtf8());
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForEditorPageText(page)) << editorPageText().toStdString();
    // Taken before any typing, so a write at any later step shows up as a difference.
    const FileStamp before = stampOf(projectPath(QStringLiteral("index.html")));

    QWidget *input = editor()->webView()->focusProxy();
    ASSERT_TRUE(input);
    click(input);
    ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral(" draft"));
    ASSERT_TRUE(waitFor([&] { return workspace().editorText() == page + QStringLiteral(" draft"); }))
        << workspace().editorText().toStdString();
    ASSERT_TRUE(workspace().hasUnsavedChanges());

    // The window's close button asks; Cancel keeps the window and the typing.
    answerWhenShown<CloseProjectWarningSheet>(QStringLiteral("Cancel"));
    window()->close();
    // The order matters: waiting only for no sheet would pass at once if none had ever appeared.
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<CloseProjectWarningSheet>() != nullptr; }));
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<CloseProjectWarningSheet>() == nullptr; }));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(workspace().hasUnsavedChanges());

    // Ctrl+Q, "Close Without Saving": the event loop ends, and only once.
    int questions = 0;
    QTimer counter;
    // Counts changes from hidden to shown, not samples: hidden, shown, shown, hidden, shown adds
    // 2.
    QObject::connect(&counter, &QTimer::timeout, [&questions, shown = false]() mutable {
        const bool now = visibleTopLevel<CloseProjectWarningSheet>() != nullptr;
        questions += now && !shown;
        shown = now;
    });
    counter.start(20);
    answerWhenShown<CloseProjectWarningSheet>(QStringLiteral("Close Without Saving"));
    // Runs only once exec() below is processing events, so the quit reaches a running loop.
    QTimer::singleShot(0, window(), [this] { pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Q)); });
    // If the loop has not ended after 30 seconds, exit code 99 fails the check for 0 instead of
    // hanging the test.
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0) << "the application did not end after Close Without Saving";
    EXPECT_EQ(questions, 1);

    const FileStamp after = stampOf(projectPath(QStringLiteral("index.html")));
    EXPECT_EQ(after.bytes, page.toUtf8());
    EXPECT_EQ(after.modifiedNs, before.modifiedNs) << "the file was written";
    EXPECT_EQ(after.inode, before.inode) << "the file was replaced";
}
