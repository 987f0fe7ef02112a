// Tamvel is killed while a reply's change is being written; the person then
// fixes a page in another editor, or moves the folder to another disk, and
// opens the project again. A page keeps the person's fix, the rest of the
// change is put back, and the window says what it did. The killed Tamvel is this test's own program, started again
// with the flow's folders, stopped on its way through the change by the disk
// it writes to.
#include "AppDriver.h"
#include "support/DesktopStandIn.h"
#include "workspace/SmallDisk.h"

#include <QProcess>

#include <cstdio>
#include <unistd.h>

using namespace e2e;

namespace {

const char *const childProject = "TAMVEL_E2E_CRASH_PROJECT";

const QByteArray kIndex = "<!DOCTYPE html>\n<html>\n<body>\n<h1>Home</h1>\n</body>\n</html>\n";
const QByteArray kAbout = "<!DOCTYPE html>\n<html>\n<body>\n<h1>About</h1>\n</body>\n</html>\n";

const QString kReply = QStringLiteral(
    "Both pages now greet visitors, and there is a contact page.\n"
    "```file:about.html\n<!DOCTYPE html>\n<html>\n<body>\n<h1>About us, hello</h1>\n</body>\n</html>\n```\n"
    "```file:index.html\n<!DOCTYPE html>\n<html>\n<body>\n<h1>Home, hello</h1>\n</body>\n</html>\n```\n"
    "```file:contact.html\n<!DOCTYPE html>\n<html>\n<body>\n<h1>Contact</h1>\n</body>\n</html>\n```\n");

QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

class CrashRecovery : public AppFixture
{
protected:
    static bool isChild() { return qEnvironmentVariableIsSet(childProject); }
    // The flow's own window starts only once the killed one is gone.
    void SetUp() override
    {
        if (isChild())
            AppFixture::SetUp();
    }

    // The Tamvel that is killed: it opens the folder, asks, and stops on the
    // disk right before contact.html takes its place, the two pages before
    // it already replaced.
    void beTheKilledTamvel()
    {
        disk.fault = [](ProjectPathSafety::WriteStep step, const QString &target) {
            if (step == ProjectPathSafety::WriteStep::rename && target.endsWith(QLatin1String("/contact.html"))) {
                std::fputs("PAUSED\n", stdout);
                std::fflush(stdout);
                for (;;)
                    ::pause();
            }
            return 0;
        };
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(qEnvironmentVariable(childProject));
        chooseModel(kModel);
        replies << kReply;
        sendPrompt(QStringLiteral("Both pages should greet visitors, and a contact page would be nice"));
        waitFor([] { return false; }, 120000);
        FAIL() << "the change was never written";
    }

    // Writes the two pages, runs this flow again as the killed Tamvel, with
    // this flow's settings, data and temporary folders, and kills it.
    void killTamvelDuringTheReply()
    {
        for (const auto &[name, bytes] : {std::pair{"index.html", kIndex}, std::pair{"about.html", kAbout}}) {
            QFile file(projectPath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QTemporaryDir childTemp;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childProject), project.path());
        environment.insert(QStringLiteral("TAMVEL_E2E_SHARED_HOME"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TMPDIR"), childTemp.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
        ASSERT_TRUE(child.waitForStarted(kLastResortWaitMs));
        QByteArray output;
        const QDeadlineTimer deadline(180000);
        while (!output.contains("PAUSED") && child.state() == QProcess::Running && !deadline.hasExpired()) {
            child.waitForReadyRead(1000);
            output += child.readAllStandardOutput();
        }
        child.kill();
        child.waitForFinished(30000);
        ASSERT_TRUE(output.contains("PAUSED")) << output.toStdString();
        EXPECT_EQ(textOf(projectPath(QStringLiteral("index.html"))), QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<h1>Home, hello</h1>\n</body>\n</html>"));
        EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("contact.html"))));
    }

    // Opens the folder from the welcome screen and reads what the window
    // says of the interrupted change; a button of the alert may be pressed
    // before OK.
    QString reopenAndReadTheAlert(const QString &folder, const QString &pressFirst = {})
    {
        AppFixture::SetUp();
        if (HasFatalFailure())
            return {};
        QString told;
        whenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("interruptedChangeAlert"))); },
                  [this, &told, pressFirst](QWidget *box) {
                      told = static_cast<QMessageBox *>(box)->text();
                      const QString picture = QStringLiteral("crash-recovery-")
                          + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
                      screenshots(picture);
                      if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
                          box->grab().save(QDir(folder).filePath(picture + QStringLiteral("-alert.png")));
                      const QString press = pressFirst.isEmpty() ? QStringLiteral("OK") : pressFirst;
                      if (QAbstractButton *button = visibleButton(box, press))
                          clickLaidOut(button);
                  });
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(folder);
        EXPECT_TRUE(waitFor([&] { return !told.isEmpty(); })) << "the window said nothing";
        EXPECT_TRUE(waitFor([&] { return !messageBoxNamed(QStringLiteral("interruptedChangeAlert")); }));
        return told;
    }

    // The file tree and the editor show the folder as it is on disk.
    void expectTheWindowShows(const QString &folder)
    {
        EXPECT_EQ(treeFileNames(), (QStringList{QStringLiteral("about.html"), QStringLiteral("index.html")}));
        clickTreeRow(QStringLiteral("index.html"));
        EXPECT_TRUE(waitForEditorPageText(textOf(folder + QStringLiteral("/index.html"))));
    }

    DesktopStandIn desktop;
};

} // namespace

TEST_F(CrashRecovery, AnEditMadeElsewhereAfterACrashIsKeptAndTheWindowSaysWhatItPutBack)
{
    if (isChild())
        return beTheKilledTamvel();
    killTamvelDuringTheReply();
    if (HasFatalFailure())
        return;

    // The person fixes the home page in another editor.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sed"), {QStringLiteral("-i"), QStringLiteral("s/Home, hello/Welcome home/"),
                                                        projectPath(QStringLiteral("index.html"))}),
              0);

    // The person opens the folder where the old page waits from the alert.
    const QString told = reopenAndReadTheAlert(project.path(), QStringLiteral("Show Kept Files"));
    const QString commits = QDir(project.path()).absolutePath() + QStringLiteral("/.tamvel/commits");
    const QString kept = QDir(commits).entryList({QStringLiteral("*.kept")}, QDir::Dirs | QDir::Hidden).value(0);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(told, QStringLiteral("Tamvel was stopped while it was writing a change into this project folder. It put back "
                                   "about.html as it was before that change. It left index.html as it is, because it was "
                                   "changed after Tamvel stopped; what it held before the change is kept in %1/%2.")
                        .arg(commits, kept));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(commits + u'/' + kept)});

    EXPECT_EQ(textOf(projectPath(QStringLiteral("index.html"))), QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<h1>Welcome home</h1>\n</body>\n</html>"));
    EXPECT_EQ(textOf(projectPath(QStringLiteral("about.html"))), QString::fromUtf8(kAbout));
    EXPECT_EQ(textOf(commits + u'/' + kept + QStringLiteral("/index.html")), QString::fromUtf8(kIndex));
    expectTheWindowShows(project.path());
}

// The person moves the folder to another disk before opening it again: the
// change's record went with it, so the project is put back whole there.
TEST_F(CrashRecovery, AFolderMovedToAnotherDiskAfterACrashIsPutBackWholeWhereItWent)
{
    if (isChild())
        return beTheKilledTamvel();
    killTamvelDuringTheReply();
    if (HasFatalFailure())
        return;

    QTemporaryDir elsewhere;
    SmallDisk otherDisk(elsewhere.path(), 16 * 1024);
    if (!otherDisk.isMounted())
        GTEST_SKIP() << otherDisk.whyNotMounted().toStdString();
    const QString moved = QDir(elsewhere.path()).absolutePath() + QStringLiteral("/site");
    ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), {project.path(), moved}), 0);

    const QString told = reopenAndReadTheAlert(moved);
    EXPECT_EQ(told, QStringLiteral("Tamvel was stopped while it was writing a change into this project folder. It put back "
                                   "about.html and index.html as they were before that change."));
    EXPECT_EQ(textOf(moved + QStringLiteral("/index.html")), QString::fromUtf8(kIndex));
    EXPECT_EQ(textOf(moved + QStringLiteral("/about.html")), QString::fromUtf8(kAbout));
    EXPECT_FALSE(QFileInfo::exists(moved + QStringLiteral("/contact.html")));
    EXPECT_EQ(QDir(moved).entryList({QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden), QStringList());
    expectTheWindowShows(moved);
}
