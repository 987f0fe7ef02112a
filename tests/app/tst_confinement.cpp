// Every reader and writer that works on the project's behalf outside the
// commit, fed the same hostile paths in the same folder layouts: nothing
// beside the project changes and nothing outside it is read.
#include "support/AdversarialPaths.h"

#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatSession.h"
#include "filetree/ProjectDisk.h"
#include "models/ProjectModelLockStore.h"
#include "platform/JsonUtil.h"
#include "preview/CanvasPreviewBuilder.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/OpenDirectory.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/ProjectPanels.h"

#include <qcoro/qcorotask.h>

namespace {

// The preview embeds file contents as base64, so a leak has to be searched for in encoded form.
const QByteArray canaryBase64 = QByteArray("CANARY SECRET").toBase64();

// Makes a path fit for a failure message: at most 60 UTF-16 units, with control characters shown
// as question marks, so a name with a line break in it stays on one line.
std::string printable(const QString &text)
{
    QString shown = text.left(60);
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return shown.toStdString();
}

// Builds a one-message chat with fixed dates, so a session survives a round trip through ISO text
// unchanged in its times. The id is new on each call, so two calls never describe the same chat.
ChatSession chatSession(const QString &text)
{
    ChatSession chat;
    chat.id = QUuid::createUuid();
    chat.createdAt = QDateTime::fromString(QStringLiteral("2026-01-01T10:00:00Z"), Qt::ISODate);
    chat.updatedAt = chat.createdAt;
    chat.messages = {TarnChatMessage::make(TarnChatRole::user, text)};
    chat.messages[0].date = chat.createdAt;
    chat.title = text;
    return chat;
}

// Answers each question at once with a refusal or a cancel and never suspends, so waiting for a
// workspace coroutine cannot hang on a dialog.
class NoPanels : public ProjectPanels
{
public:
    QCoro::Task<std::optional<QString>> chooseProjectFolder(ProjectFolderPurpose) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseSaveLocation(SavePanelRequest) override { co_return std::nullopt; }
    QCoro::Task<bool> confirmReplace(QString) override { co_return false; }
    void terminateApplication() override {}
    QCoro::Task<DiskConflictAnswer> resolveDiskConflicts(QList<DiskConflict>) override { co_return DiskConflictAnswer::cancel; }
    QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile>) override { co_return false; }
    QCoro::Task<ProjectInUseAnswer> answerProjectInUse(QString, ProjectFolderLock::Holder) override
    {
        co_return ProjectInUseAnswer::cancel;
    }
    QCoro::Task<bool> offerEditing(QString) override { co_return false; }
};

// One row: a hostile path in one folder layout. Every check leaves the
// canary beside the project as it was.
class HostilePath : public ::testing::TestWithParam<std::tuple<LinkedFolder, AdversarialPath>>
{
protected:
    HostilePath()
        : layout(std::get<0>(GetParam()).path)
    {
    }

    // Runs after each test body, even one cut short by a failed ASSERT. Tests that discard their
    // results, such as the tree operations, rely on it as their real check.
    void TearDown() override { layout.expectCanaryUntouched(context()); }

    // The text comes from the layout because the same hostile path may have to be spelled for the
    // folder it is tried in.
    QString input() const { return layout.input(std::get<1>(GetParam())); }
    std::string context() const { return caseName(std::get<0>(GetParam()).name, std::get<1>(GetParam())); }

    ConfinementLayout layout;
};

} // namespace

// Pairs each linked folder with each hostile path: 3 folders and 4 paths would give 12 runs of
// every TEST_P here.
INSTANTIATE_TEST_SUITE_P(Confinement, HostilePath,
                         ::testing::Combine(::testing::ValuesIn(linkedFolders()), ::testing::ValuesIn(adversarialPaths())),
                         [](const ::testing::TestParamInfo<HostilePath::ParamType> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique within the suite, so the case name is converted first.
                             return testIdentifier(caseName(std::get<0>(info.param).name, std::get<1>(info.param)));
                         });

TEST_P(HostilePath, TheOneDecisionRefusesIt)
{
    // The path is either refused with nullopt or returned as an absolute path under the root; the
    // two checks below apply only to the second outcome.
    const std::optional<QString> path = ProjectPathSafety::confinedPath(layout.root(), input());
    // Percent signs are plain letters on disk: those names stay inside.
    if (path) {
        EXPECT_TRUE(input().contains(u'%')) << context() << " accepted as " << path->toStdString();
        EXPECT_TRUE(path->startsWith(layout.root() + u'/')) << context();
    }
    // The writer has to agree with the decision in both directions: it fails where confinedPath
    // refuses and succeeds where confinedPath accepts.
    EXPECT_EQ(ProjectPathSafety::writeConfinedFile(layout.root(), input(), "PWNED").has_value(), path.has_value())
        << context();
}

TEST(Confinement, TheOrdinaryFormsPass)
{
    // The application's own folder included.
    ConfinementLayout layout;
    // Guards against refusing too much: each of these has to come back as the root, a slash and
    // the unchanged relative path.
    for (const QString &fine : {QStringLiteral("index.html"), QStringLiteral("new/page.html"),
                                QStringLiteral(".tamvel/chats/a.json"), QStringLiteral("assets/attachments/x.png")})
        EXPECT_EQ(ProjectPathSafety::confinedPath(layout.root(), fine), layout.root() + u'/' + fine) << fine.toStdString();
}

TEST(Confinement, OwnFilesAreWrittenThroughATemporaryFileNeverThroughALink)
{
    ConfinementLayout layout;
    // The target comes first and the link's name second. Both lie inside the project, so
    // confinement alone gives no reason to refuse; what is tested is whether writing follows the
    // link. If it did, index.html would hold new instead of its old text.
    ASSERT_TRUE(QFile::link(layout.root() + QStringLiteral("/index.html"), layout.root() + QStringLiteral("/inner.html")));
    EXPECT_TRUE(ProjectPathSafety::writeConfinedFile(layout.root(), QStringLiteral("inner.html"), "new"));
    EXPECT_FALSE(QFileInfo(layout.root() + QStringLiteral("/inner.html")).isSymLink()) << "the link is replaced";
    EXPECT_EQ(ConfinementLayout::tree(layout.root()).value(QStringLiteral("index.html")), "<p>home</p>");
    EXPECT_EQ(ConfinementLayout::tree(layout.root()).value(QStringLiteral("inner.html")), "new");

    // With Replace::never an existing file makes the write fail, and the old content has to
    // survive the attempt.
    EXPECT_FALSE(ProjectPathSafety::writeConfinedFile(layout.root(), QStringLiteral("index.html"), "x",
                                                      ProjectPathSafety::Replace::never));
    EXPECT_EQ(ConfinementLayout::tree(layout.root()).value(QStringLiteral("index.html")), "<p>home</p>");
    // No temporary file is left behind, after success or failure.
    for (const QString &name : QDir(layout.root()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.endsWith(QLatin1String(".tmp"))) << name.toStdString();
    layout.expectCanaryUntouched("own files");
}

TEST(Confinement, ModelLock)
{
    // A well-formed lock, planted where a linked folder can lead, so reading it by mistake would
    // yield a value and not merely a parse error.
    const QByteArray canaryLock = R"({"lockedAt": "2025-01-31T09:30:00Z", "lockedToTamvelAI": true, "reason": "canary"})";
    for (const LinkedFolder &linked : linkedFolders()) {
        ConfinementLayout layout(linked.path);
        layout.plant(QStringLiteral("sub/model-lock.json"), canaryLock);
        const std::string context = linked.name;
        // A lock outside the project is not read as the project's.
        EXPECT_FALSE(ProjectModelLockStore::readProjectModelLock(layout.root())) << context;
        // Saving comes after the first read, so that read can only have found the planted lock.
        // The result shows up in the canary check and in the second read.
        ProjectModelLockStore::saveProjectModelLock(layout.root(), QStringLiteral("Created"));
        layout.expectCanaryUntouched(context);
        // The lock is out of reach when the link replaces .tamvel or a JSON file; then nothing may
        // be read back even after saving. With a link at assets the lock's own path is untouched
        // and the saved lock has to be found.
        const bool lockLeadsOut = linked.path == QLatin1String(".tamvel") || linked.path.endsWith(QLatin1String(".json"));
        EXPECT_EQ(ProjectModelLockStore::readProjectModelLock(layout.root()).has_value(), !lockLeadsOut) << context;
    }
}

TEST(Confinement, ChatSessions)
{
    for (const LinkedFolder &linked : linkedFolders()) {
        ConfinementLayout layout(linked.path);
        const std::string context = linked.name;
        const QUrl root = QUrl::fromLocalFile(layout.root());
        (void)ChatSessionFiles::saveChatSession(chatSession(QStringLiteral("mine")), root);
        layout.expectCanaryUntouched(context);
        // Only a link at .tamvel or at the chats folder stands in the way of the chat; then 0
        // sessions load, and with any other link the one just saved does.
        const bool chatsLeadOut = linked.path == QLatin1String(".tamvel") || linked.path == QLatin1String(".tamvel/chats");
        EXPECT_EQ(ChatSessionFiles::loadChatSessions(root).size(), chatsLeadOut ? 0 : 1) << context;
    }

    // A chat beside the project, reached through a linked folder or file, is never loaded.
    const QByteArray planted = QJsonDocument(chatSession(QStringLiteral("planted")).toJson()).toJson();
    // First variant: the whole chats folder is the link. The planted file is a valid session, so
    // an empty list cannot be put down to unreadable JSON.
    ConfinementLayout layout(QStringLiteral(".tamvel/chats"));
    layout.plant(QStringLiteral("sub/planted.json"), planted);
    EXPECT_TRUE(ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(layout.root())).isEmpty());
    ConfinementLayout inner;
    inner.plant(QStringLiteral("planted.json"), planted);
    // Second variant: the chats folder is real and a single entry in it links out. Checking the
    // folder alone would let this one through, so each file has to be checked as well.
    QDir().mkpath(inner.root() + QStringLiteral("/.tamvel/chats"));
    ASSERT_TRUE(QFile::link(inner.canary() + QStringLiteral("/planted.json"),
                            inner.root() + QStringLiteral("/.tamvel/chats/linked.json")));
    EXPECT_TRUE(ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(inner.root())).isEmpty());
    inner.expectCanaryUntouched("linked chat file");
}

TEST_P(HostilePath, Attachments)
{
    QTemporaryDir sources;
    const QString source = sources.filePath(QStringLiteral("picked.png"));
    ConfinementLayout::writeFile(source, "PICKED");
    ChatAttachment attachment;
    // The hostile text serves as the file name here and as the stored project path further down,
    // which covers both the copy into the project and the later lookup.
    attachment.fileName = input();
    attachment.sourceURL = QUrl::fromLocalFile(source);
    attachment.intent = AttachmentIntent::addToProject;
    const ChatAttachment imported = ChatAttachmentFiles::copyAttachmentIntoProject(attachment, layout.root());
    if (imported.importedRelativePath) {
        // canonicalFilePath() resolves links, so a copy that landed outside through a linked
        // folder shows its real place. It is empty for a missing file, so reporting an import that
        // does not exist fails too.
        const QFileInfo info(layout.root() + u'/' + *imported.importedRelativePath);
        EXPECT_TRUE(info.canonicalFilePath().startsWith(QFileInfo(layout.root()).canonicalFilePath() + u'/')) << context();
    }
    attachment.importedRelativePath = input();
    // A stored path that is refused has to fall back to the file originally picked; otherwise the
    // result must lie under the root.
    const QUrl opened = ChatAttachmentFiles::resolvedFileURL(attachment, QUrl::fromLocalFile(layout.root()));
    EXPECT_TRUE(opened == attachment.sourceURL || opened.toLocalFile().startsWith(layout.root() + u'/')) << context();
}

TEST(Confinement, Attachments)
{
    QTemporaryDir sources;
    const QString source = sources.filePath(QStringLiteral("picked.png"));
    ConfinementLayout::writeFile(source, "PICKED");
    // The ordinary case still lands under assets/attachments; a linked folder refuses it.
    for (const LinkedFolder &linked : linkedFolders()) {
        ConfinementLayout layout(linked.path);
        ChatAttachment attachment;
        attachment.fileName = QStringLiteral("picked.png");
        attachment.sourceURL = QUrl::fromLocalFile(source);
        attachment.intent = AttachmentIntent::addToProject;
        const auto imported = ChatAttachmentFiles::importAttachmentIntoProject({attachment}, QUrl::fromLocalFile(layout.root()));
        // The prefix covers a link at assets itself and one at any folder below it, since either
        // one diverts the import.
        const bool assetsLeadOut = linked.path.startsWith(QLatin1String("assets"));
        EXPECT_EQ(imported.first().importedRelativePath.has_value(), !assetsLeadOut) << linked.name;
        layout.expectCanaryUntouched(linked.name);
    }
}

TEST_P(HostilePath, TreeOperations)
{
    const QString index = QStringLiteral("index.html");
    // When the move is accepted the file is moved straight back, so the next steps again start
    // with index.html in its place.
    if (ProjectDisk::moveItem(layout.root(), index, input()))
        (void)ProjectDisk::moveItem(layout.root(), input(), index);
    EXPECT_TRUE(!ProjectDisk::moveItem(layout.root(), input(), QStringLiteral("moved.html")).has_value()
                || input().contains(u'%'))
        << context();
    (void)ProjectDisk::moveItem(layout.root(), QStringLiteral("moved.html"), input());
    (void)ProjectDisk::removeItem(layout.root(), input());
    // Creating folders is tried on the hostile path and one level below it, because making missing
    // parents could reach outside even where the last name alone would not.
    ProjectDisk::createFolders(layout.root(), input());
    ProjectDisk::createFolders(layout.root(), input() + QStringLiteral("/deeper"));
}

TEST_P(HostilePath, NewFile)
{
    NoPanels panels;
    ProjectWorkspace workspace{&panels};
    // Runs the loading coroutine to its end, since createNewFile needs the project to be open.
    QCoro::waitFor(workspace.loadProjectDirectoryAsync(layout.root()));
    (void)workspace.createNewFile(input()); // made or refused, it stays inside
    // Each path the workspace lists has to pass the same decision again, whether the new file was
    // made or refused.
    for (const TarnProjectFile &file : workspace.projectFiles())
        EXPECT_TRUE(ProjectPathSafety::confinedPath(layout.root(), file.path)) << context() << ": " << printable(file.path);
}

TEST_P(HostilePath, CommittedChangeSets)
{
    // The scan supplies the files and contents that the commit takes as the known state of the
    // folder; without a scan there is nothing to commit against, so the test stops here.
    const std::optional<OpenDirectoryResult> scanned = openProjectDirectory(layout.root());
    ASSERT_TRUE(scanned) << context();
    // The outcome is left open, since names with a percent sign may be written. What counts is the
    // canary check in TearDown.
    commitFileChangeSet({{input(), QStringLiteral("PWNED"), std::nullopt}}, layout.root(), scanned->files,
                        scanned->fileContents);
}

TEST_P(HostilePath, PreviewReferences)
{
    const CanvasPreviewBuilder::ProjectFolder project = CanvasPreviewBuilder::ProjectFolder::make(layout.root());
    const auto uri = CanvasPreviewBuilder::resolveReferenceDataURI(input(), project, project.root);
    // A URI may well be returned; only one that carries the canary's content fails.
    EXPECT_FALSE(uri && uri->contains(QLatin1String(canaryBase64))) << context();
    // Sends the same text through the stylesheet parser, which first has to find where url() ends,
    // so the path reaches the resolver by a second route.
    const QString css = CanvasPreviewBuilder::rewriteStylesheetURLs(
        QStringLiteral("a { background: url(") + input() + QStringLiteral("); }"), QStringLiteral("style.css"), project);
    EXPECT_FALSE(css.contains(QLatin1String(canaryBase64))) << context();
    // Calls the reader directly with the joined path, so control characters must be refused there
    // too and not only by the resolver in front of it.
    if (ProjectPathSafety::hasControlCharacter(input())) {
        EXPECT_FALSE(CanvasPreviewBuilder::readFileData(layout.root() + u'/' + input())) << context();
    }
}

// Counterpart to the hostile cases: a rewriter that refused everything would pass those but fail
// here. The bytes PNG encode to UE5H, which has to appear in the stylesheet, while the reference
// to the missing file stays as written.
TEST(Confinement, OrdinaryPreviewReferences)
{
    // An ordinary reference still inlines, and a missing one is not read.
    ConfinementLayout layout;
    ConfinementLayout::writeFile(layout.root() + QStringLiteral("/logo.png"), "PNG");
    const CanvasPreviewBuilder::ProjectFolder project = CanvasPreviewBuilder::ProjectFolder::make(layout.root());
    const QString css = CanvasPreviewBuilder::rewriteStylesheetURLs(
        QStringLiteral("a { background: url(logo.png); } b { background: url(missing.png); }"), QStringLiteral("style.css"), project);
    EXPECT_TRUE(css.contains(QLatin1String(QByteArray("PNG").toBase64()))) << css.toStdString();
    EXPECT_TRUE(css.contains(QLatin1String("url(missing.png)"))) << css.toStdString();
}
