// A reply belongs to the project it was asked in: while a slow model builds
// a site in an empty project, the person opens their own hand-written
// project. The reply stops and says so; nothing of it reaches either folder.
// The empty project is a recent one from the moment it is open.
#include "AppDriver.h"

#include <QSettings>

using namespace e2e;

namespace {

const QString kSite = QStringLiteral(
    "Here is your bakery site.\n```file:index.html\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<title>Hazel's Bakery</title>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
    "<h1>Hazel's Bakery</h1>\n<p>Fresh bread daily.</p>\n<a href=\"about.html\">About us</a>\n</body>\n</html>\n```\n"
    "```file:styles.css\nbody { font-family: Georgia, serif; background: #fff8f0; }\nh1 { color: #7a4a1f; }\n```\n"
    "```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>About</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1>About the bakery</h1>\n</body>\n</html>\n```\n");

const QByteArray kOwnPage = "<!DOCTYPE html>\n<html>\n<head>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n"
                            "<body>\n<h1>Written by hand</h1>\n</body>\n</html>\n";
const QByteArray kOwnStyles = "h1 { color: teal; }\n";

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ReplyProject : public AppFixture
{
};

} // namespace

TEST_F(ReplyProject, OpeningAnotherProjectMidReplyStopsItAndLeavesBothFoldersAsTold)
{
    window()->resize(1280, 800);
    QTemporaryDir own;
    for (const auto &[name, bytes] : {std::pair{"index.html", kOwnPage}, std::pair{"styles.css", kOwnStyles}}) {
        QFile file(QDir(own.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    // Recent from the moment it is open, empty as it is: what a kill leaves on disk lists it.
    const QString settingsFile
        = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"), QStringLiteral("Tamvel")).fileName();
    EXPECT_TRUE(waitFor([&] { return bytesOf(settingsFile).contains(QFileInfo(project.path()).fileName().toUtf8()); }))
        << settingsFile.toStdString();
    chooseModel(kModel);

    // A slow model: the whole reply takes several seconds to arrive.
    replies << kSite;
    replyPieceSize = 8;
    replyDelayMs = 40;
    sendPrompt(QStringLiteral("Build a website for a bakery"));
    ASSERT_TRUE(waitFor([&] { return !chatPanel()->typingIndicator()->streamedText().isEmpty(); }));

    chooseFolderWhenAsked(own.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(own.path()); }));
    EXPECT_TRUE(waitForReplyToEnd()) << "the reply went on in the other project";
    ASSERT_TRUE(waitFor([&] { return !chatPanel()->shownNotice().isEmpty(); }));
    EXPECT_EQ(chatPanel()->shownNotice(),
              QStringLiteral("The reply in “%1” stopped when another project was opened. Nothing from it was written.")
                  .arg(QFileInfo(project.path()).fileName()));
    EXPECT_TRUE(waitFor([&] {
        return treeFileNames() == QStringList{QStringLiteral("index.html"), QStringLiteral("styles.css")};
    })) << treeFileNames().join(u", ").toStdString();
    screenshots(QStringLiteral("reply-stopped-by-another-project"));

    // The app hung up on the reply: nothing of it arrives anywhere.
    EXPECT_TRUE(ollama.waitForAbandonedReplies(1)) << "the reply was still being read";
    EXPECT_EQ(chatRequests, 1);
    EXPECT_EQ(bytesOf(QDir(own.path()).filePath(QStringLiteral("index.html"))), kOwnPage);
    EXPECT_EQ(bytesOf(QDir(own.path()).filePath(QStringLiteral("styles.css"))), kOwnStyles);
    EXPECT_EQ(QDir(own.path()).entryList(QDir::Files), (QStringList{QStringLiteral("index.html"), QStringLiteral("styles.css")}));
    EXPECT_TRUE(QDir(project.path()).entryList(QDir::Files).isEmpty()) << QDir(project.path()).entryList(QDir::Files).join(u", ").toStdString();

    // Back in the first project, its chat says what became of the reply.
    chooseFolderWhenAsked(project.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(project.path()); }));
    ASSERT_TRUE(waitFor([&] { return screen()->chat().chatMessages().size() == 2; }));
    EXPECT_EQ(screen()->chat().chatMessages()[0].text, QStringLiteral("Build a website for a bakery"));
    EXPECT_EQ(screen()->chat().chatMessages()[1].text,
              QStringLiteral("Stopped: another project was opened before this reply finished, so nothing from it was written."));
    EXPECT_TRUE(QDir(project.path()).entryList(QDir::Files).isEmpty());
}
