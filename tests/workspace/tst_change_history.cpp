// Undo, redo and revert of change sets, and the apply road that files them,
// against a real project folder and the workspace that holds it.
#include "ChangeSetFixture.h"
#include "support/AwaitTask.h"
#include "support/TestClock.h"
#include "platform/ReferenceDate.h"

#include "workspace/AIFileOperationApply.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QSignalSpy>

namespace {

// Builds a set with one record and fresh ids. For 3 the record names f3.html and holds an empty
// text and then the text "3", so sets made with different numbers can be told apart on the stacks.
AppliedChangeSet setWith(int n)
{
    return {QUuid::createUuid(), {{QUuid::createUuid(), QStringLiteral("f%1.html").arg(n), QString(), QStringLiteral("%1").arg(n)}}};
}

// Answers the questions before an undo, redo or revert overwrites, and records them.
struct RecordingQuestion : ChangeSetOverwriteQuestion
{
    QCoro::Task<bool> confirmOverwrite(QStringList paths, QStringList unsavedPaths) override
    {
        // Each question replaces the lists of the one before, and a step that asks nothing leaves
        // them as they were. A test that wants to prove a question was asked again, or not asked,
        // has to clear the list or look for a change in it.
        typed = paths;
        unsaved = unsavedPaths;
        co_return answer;
    }
    QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList paths) override
    {
        onDisk = paths;
        co_return answer;
    }
    QStringList typed;
    QStringList unsaved;
    QStringList onDisk;
    // Shared by both questions. It starts as a refusal, so a test must agree explicitly before
    // anything is overwritten.
    bool answer = false;
};

// A workspace with a project folder loaded, as after Open.
struct OpenProject
{
    // The files must be on disk before the folder is read, because the workspace knows only what
    // that load found. A test that writes further files straight into the folder has to load it
    // again or sync.
    OpenProject(std::initializer_list<std::pair<const char *, const char *>> files)
    {
        // The middle of the year at noon UTC falls in 2031 in any time zone, so the year the
        // upkeep tests expect can't shift with the computer's settings.
        referenceDate.setReferenceDate(QDateTime(QDate(2031, 6, 1), QTime(12, 0), Qt::UTC));
        for (const auto &[path, text] : files)
            folder.write(QString::fromUtf8(path), QByteArray(text));
        workspace.applyLoadedProject(openProjectDirectory(folder.root()));
    }

    QUuid idOf(const QString &path) const
    {
        for (const TarnProjectFile &file : workspace.projectFiles()) {
            if (file.path == path)
                return file.id;
        }
        // A null id means the workspace holds no file at that path. Tests compare with it to show
        // that a file is gone from the project, beyond being gone from the disk.
        return {};
    }

    // Reads the workspace's text, which may differ from the disk while there is unsaved typing or
    // an outside change. The marker keeps "no such file" apart from an empty text.
    QString text(const QString &path) const { return workspace.textForFileID(idOf(path)).value_or(QStringLiteral("<none>")); }

    // One model reply, filed under its message.
    ChangeSetErrors reply(const QUuid &messageID, const AIFileOperations &operations, const QString &request = QString())
    {
        // Uses the model origin, so the content guards judge the operations. Waits until the edit
        // has ended, and so the disk can be checked on the next line.
        return awaitTask(changeSets.applyEdit(operations, ChangeSetOrigin::model, request, messageID));
    }

    // The order of these members matters: the reference date refers to the clock, and the change
    // sets refer to the workspace and the reference date. Each is built after what it uses and
    // destroyed before it.
    ProjectFolder folder;
    // The backend answered: the site-wide upkeep's year is its date's, not the computer's.
    TestClock clock;
    ReferenceDate referenceDate{clock};
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace, referenceDate};
};

} // namespace

// Walks both stacks through their limits: eleven pushes, ten pops and one too many, then the ways
// in which the redo stack shrinks or is cleared.
TEST(ProjectChangeHistory, StacksKeepTheTenNewestSets)
{
    ProjectChangeHistory history;
    QSignalSpy undoSpy(&history, &ProjectChangeHistory::canUndoChanged);
    QList<AppliedChangeSet> pushed;
    for (int i = 0; i < 11; ++i) {
        pushed << setWith(i);
        history.pushAppliedChangeSet(pushed.last(), std::nullopt);
    }
    // Sets 0 to 10 were pushed and the limit is ten, so set 0 fell off the old end and 1 to 10
    // remain.
    EXPECT_EQ(history.undoStack(), pushed.mid(1));
    EXPECT_TRUE(history.canUndo());
    // The signal tells of a change in the answer, not of each push: the first push turns it to
    // true and the other ten leave it there.
    EXPECT_EQ(undoSpy.count(), 1);

    // The newest set comes off first, from 10 down to 1. Each popped set moves to the redo stack,
    // which therefore holds ten afterwards.
    for (int i = 10; i >= 1; --i)
        EXPECT_EQ(history.popUndoChangeSet(), pushed.at(i));
    EXPECT_EQ(history.popUndoChangeSet(), std::nullopt);
    EXPECT_FALSE(history.canUndo());
    EXPECT_TRUE(history.canRedo());
    EXPECT_EQ(history.redoStack().size(), 10);

    // Set 1 was undone last, so it is the first to be redone. It goes back to the undo stack and
    // leaves nine to redo.
    EXPECT_EQ(history.popRedoChangeSet(), pushed.at(1));
    history.pushAppliedChangeSet({QUuid::createUuid(), {}}, std::nullopt);
    EXPECT_EQ(history.redoStack().size(), 9) << "a set without records changes nothing";
    // A set with a record is a new change, and the undone ones no longer follow from the present
    // state, so the redo stack is emptied.
    history.pushAppliedChangeSet(setWith(99), std::nullopt);
    EXPECT_TRUE(history.redoStack().isEmpty());
    EXPECT_FALSE(history.canRedo());

    const QUuid empty = history.beginFileChangeSet();
    // A set that was begun but got no record yields nothing on commit, and it stops being pending
    // all the same.
    EXPECT_EQ(history.commitPendingChangeSet(empty, QUuid::createUuid()), std::nullopt);
    // The two are set 1, brought back by the redo, and set 99. Neither the set without records nor
    // the empty pending one was added.
    EXPECT_EQ(history.undoStack().size(), 2);
    EXPECT_FALSE(history.hasPendingChangeSet(empty));
}

TEST(ProjectChangeHistory, AFullStackStillLetsAnOldReplyBeReverted)
{
    ProjectChangeHistory history;
    const QUuid message = QUuid::createUuid();
    // Goes through begin, record and commit rather than a plain push, because the commit is what
    // ties the set to the message.
    const QUuid first = history.beginFileChangeSet();
    history.fileRecord(first, {QUuid::createUuid(), QStringLiteral("a.html"), QStringLiteral("0"), QStringLiteral("1")});
    history.commitPendingChangeSet(first, message);
    for (int i = 0; i < 10; ++i)
        history.pushAppliedChangeSet(setWith(i), std::nullopt);
    // With this set and ten more, eleven were added, so the message's own set has left the undo
    // stack. The revert that is still offered next can't come from that stack.
    EXPECT_NE(history.undoStack().first().id, first);
    EXPECT_TRUE(history.canRevertChatMessage(message));
    // A reset forgets the sets kept for messages together with the undo stack.
    history.resetChangeHistory();
    EXPECT_FALSE(history.canRevertChatMessage(message));
    EXPECT_FALSE(history.canUndo());
}

TEST(ApplyAIFileOperations, OneRefusalRefusesTheWholeListWithEveryReason)
{
    // Two files named about.html, in different folders, leave a bare about.html without a single
    // file it could mean. With only one such file the name resolves to it, as a later test shows.
    OpenProject project{{"index.html", "<p>home</p>"}, {"pages/about.html", "<p>about</p>"}, {"old/about.html", "<p>old</p>"}};
    const QByteArray indexBefore = project.folder.read(QStringLiteral("index.html"));

    // The third field is the text the writer had read. It says "older" while the file says "home",
    // so the first operation is stale. The second would be fine alone and must still not be
    // written.
    const ChangeSetErrors stale = project.reply(QUuid::createUuid(), {
        {QStringLiteral("index.html"), QStringLiteral("<p>new</p>"), QStringLiteral("<p>older</p>")},
        {QStringLiteral("fresh.html"), QStringLiteral("<p>fresh</p>"), std::nullopt},
    });
    EXPECT_EQ(kindsOf(stale), QList{ErrorKind::staleFile}) << describe(stale);
    EXPECT_EQ(stale.value(0).message, QStringLiteral("index.html changed after the agent read it, so Tamvel did not overwrite "
                                                     "the newer version. Run the request again against the current file."));
    EXPECT_FALSE(project.folder.exists(QStringLiteral("fresh.html")));

    // Three of the four operations are refused, each for a reason of its own: an ambiguous name,
    // an unclosed brace, and a read text for a file that isn't there. Only ok.html has nothing
    // against it.
    const ChangeSetErrors several = project.reply(QUuid::createUuid(), {
        {QStringLiteral("about.html"), QStringLiteral("<p>dup</p>"), std::nullopt},
        {QStringLiteral("new.css"), QStringLiteral("a { color: red;"), std::nullopt},
        {QStringLiteral("ok.html"), QStringLiteral("<p>ok</p>"), std::nullopt},
        {QStringLiteral("gone.html"), QStringLiteral("<p>x</p>"), QStringLiteral("a file that never existed")},
    });
    // Every reason is reported, not just the first, and here they stand in the order of the
    // operations.
    ASSERT_EQ(kindsOf(several), (QList{ErrorKind::guardRefused, ErrorKind::guardRefused, ErrorKind::staleFile}))
        << describe(several);
    EXPECT_TRUE(several.at(0).message.startsWith(QStringLiteral("Tamvel's model tried to write about.html, a new file with the same name as old/about.html")))
        << describe(several);
    EXPECT_TRUE(several.at(1).message.startsWith(QStringLiteral("new.css came back with unbalanced braces")));
    EXPECT_TRUE(several.at(2).message.startsWith(QStringLiteral("gone.html"))) << "a file the writer read that is gone is stale";
    EXPECT_FALSE(project.folder.exists(QStringLiteral("ok.html")));
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), indexBefore);
    // A refused list files no undo step either.
    EXPECT_FALSE(project.changeSets.changeHistory()->canUndo());
}

TEST(ApplyAIFileOperations, GuardsRunOnceAndTheCommitDecidesPaths)
{
    OpenProject project{{"index.html", "<p>home</p>"}};
    const AIFileOperations unbalanced{{QStringLiteral("site.css"), QStringLiteral("a { color: red;"), std::nullopt}};
    // One set takes several applications in a row, as a reply that writes in stages would need. A
    // refusal does not end the set: the next call uses the same id and succeeds.
    const QUuid set = project.changeSets.beginFileChangeSet();
    EXPECT_EQ(kindsOf(awaitTask(project.changeSets.applyToChangeSet(set, unbalanced, ChangeSetOrigin::model, QString()))),
              QList{ErrorKind::guardRefused});
    // The reply's writers already ran the guards on its files: they are not asked again.
    EXPECT_TRUE(awaitTask(project.changeSets.applyToChangeSet(set, unbalanced, ChangeSetOrigin::chatReply, QString())).isEmpty());
    // The brace is still open in the file on disk, which shows that the guards did not judge this
    // origin.
    EXPECT_EQ(project.folder.read(QStringLiteral("site.css")), "a { color: red;");

    // Staleness is every origin's: a file written against an older text is refused before the commit.
    const ChangeSetErrors refused = awaitTask(project.changeSets.applyToChangeSet(
        set,
        {{QStringLiteral("../escape.html"), QStringLiteral("<p>x</p>"), std::nullopt},
         {QStringLiteral("other.html"), QStringLiteral("<p>x</p>"), std::nullopt}},
        ChangeSetOrigin::chatReply, QString()));
    // The path check belongs to the commit and holds for the chat reply too, although its content
    // guards are skipped.
    EXPECT_EQ(kindsOf(refused), QList{ErrorKind::unsafePath}) << describe(refused);
    const ChangeSetErrors stale = awaitTask(project.changeSets.applyToChangeSet(
        set, {{QStringLiteral("index.html"), QStringLiteral("<p>new</p>"), QStringLiteral("<p>older</p>")}},
        ChangeSetOrigin::chatReply, QString()));
    // The set has already written site.css by now; a stale operation is refused all the same, and
    // index.html keeps its text.
    EXPECT_EQ(kindsOf(stale), QList{ErrorKind::staleFile}) << describe(stale);
    EXPECT_TRUE(stale.value(0).message.startsWith(QStringLiteral("index.html changed after the agent read it")));
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");
    // Ends the set that the calls above shared, so that it isn't left pending.
    project.changeSets.finishFileChangeSet(set, QUuid::createUuid());
}

TEST(ApplyAIFileOperations, LaterOperationsSeeEarlierOnesAndPathsResolveToStoredFiles)
{
    // Only one file is called about.html here, and notes.md is in no operation. The first lets a
    // bare name resolve, the second shows what happens to unsaved typing beside the list.
    OpenProject project{{"index.html", "<p>v0</p>"}, {"pages/about.html", "<p>about</p>"}, {"notes.md", "typed"}};
    const QUuid notes = project.idOf(QStringLiteral("notes.md"));
    project.workspace.handleFileSelected(*project.workspace.fileWithID(notes));
    project.workspace.setEditorText(QStringLiteral("typed more"));
    ASSERT_TRUE(project.workspace.dirtyFileIDs().contains(notes));

    // The second operation was written against the text from before the list: stale.
    const ChangeSetErrors refused = project.reply(QUuid::createUuid(), {
        {QStringLiteral("index.html"), QStringLiteral("<p>v1</p>"), QStringLiteral("<p>v0</p>")},
        {QStringLiteral("index.html"), QStringLiteral("<p>v2</p>"), QStringLiteral("<p>v0</p>")},
    });
    // One refusal and not two: the first operation was valid, and the next list can still start
    // from v0 because nothing of this one was written.
    EXPECT_EQ(kindsOf(refused), QList{ErrorKind::staleFile});

    const QUuid message = QUuid::createUuid();
    // Each operation is checked against what the ones before it leave: the first turns v0 into v1,
    // and the second was written against v1. INDEX.HTML finds index.html in spite of its case, and
    // about.html finds pages/about.html.
    const ChangeSetErrors applied = project.reply(message, {
        {QStringLiteral("INDEX.HTML"), QStringLiteral("<p>v1</p>"), QStringLiteral("<p>v0</p>")},
        {QStringLiteral("index.html"), QStringLiteral("<p>v2</p>"), QStringLiteral("<p>v1</p>")},
        {QStringLiteral("about.html"), QStringLiteral("<p>about 2</p>"), std::nullopt},
    });
    EXPECT_TRUE(applied.isEmpty()) << describe(applied);
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>v2</p>");
    EXPECT_EQ(project.folder.read(QStringLiteral("pages/about.html")), "<p>about 2</p>");
    // The bare name wrote to the stored file, so no second about.html may appear at the root.
    EXPECT_FALSE(project.folder.exists(QStringLiteral("about.html")));
    EXPECT_TRUE(project.workspace.dirtyFileIDs().contains(notes)) << "a dirty file outside the list stays dirty";
    EXPECT_TRUE(project.workspace.hasUnsavedChanges());

    const auto set = project.changeSets.changeHistory()->changeSetForMessage(message);
    ASSERT_TRUE(set);
    // Three operations make two records, because both writes to index.html are folded into one. An
    // undo then goes back in one step instead of stopping at v1.
    ASSERT_EQ(set->records.size(), 2);
    const FileChangeRecord index = set->records.at(0);
    EXPECT_EQ(index.path, QStringLiteral("index.html"));
    // The folded record takes its old text from before the first write and its new text from the
    // last: v0 to v2.
    EXPECT_EQ(index.previousContent, QStringLiteral("<p>v0</p>"));
    EXPECT_EQ(index.newContent, QStringLiteral("<p>v2</p>"));
}

TEST(ChangeHistory, UndoRedoAndRevertWriteTheFilesBack)
{
    OpenProject project{{"index.html", "<p>home</p>"}};
    const QUuid message = QUuid::createUuid();
    // No read text is given for either file, so there is nothing to compare, and the existing
    // index.html is replaced without a stale refusal. The second operation creates both a file and
    // its folder.
    ASSERT_TRUE(project.reply(message, {{QStringLiteral("index.html"), QStringLiteral("<p>home 2</p>"), std::nullopt},
                                        {QStringLiteral("blog/new.html"), QStringLiteral("<p>new</p>"), std::nullopt}})
                    .isEmpty());
    const ProjectChangeHistory &history = *project.changeSets.changeHistory();
    ASSERT_TRUE(history.canUndo());

    awaitTask(project.changeSets.undo());
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");
    EXPECT_FALSE(project.folder.exists(QStringLiteral("blog/new.html"))) << "undo removes a file the set created";
    // The workspace has to forget the created file as well; a leftover entry would name a file
    // that isn't on the disk.
    EXPECT_EQ(project.idOf(QStringLiteral("blog/new.html")), QUuid());
    EXPECT_TRUE(history.canRedo());

    awaitTask(project.changeSets.redo());
    EXPECT_EQ(project.folder.read(QStringLiteral("blog/new.html")), "<p>new</p>");
    EXPECT_EQ(project.text(QStringLiteral("index.html")), QStringLiteral("<p>home 2</p>"));

    ASSERT_TRUE(project.changeSets.canRevertChatMessage(message));
    // The revert goes by message and not by stack position. It is filed as a step of its own,
    // which is why the undo below takes back the revert and not the reply.
    awaitTask(project.changeSets.revertChatMessageChanges(message));
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");
    EXPECT_FALSE(project.folder.exists(QStringLiteral("blog/new.html")));
    // Once reverted, the reply has nothing left to take back, so the offer goes.
    EXPECT_FALSE(project.changeSets.canRevertChatMessage(message));

    // Undoing the revert brings back the texts from before it, and the reply
    // can be reverted again; redoing it takes that back.
    QSignalSpy answers(&history, &ProjectChangeHistory::revertedMessagesChanged);
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(project.folder.read(QStringLiteral("blog/new.html")), "<p>new</p>");
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home 2</p>");
    EXPECT_TRUE(project.changeSets.canRevertChatMessage(message));
    // The spy was made after the first revert, so it counts only from here: one for this undo and
    // a second for the redo that follows.
    EXPECT_EQ(answers.count(), 1);
    // Redoing the revert removes the created file again rather than leaving it empty.
    awaitTask(project.changeSets.redo());
    EXPECT_FALSE(project.folder.exists(QStringLiteral("blog/new.html")));
    EXPECT_FALSE(project.changeSets.canRevertChatMessage(message));
    EXPECT_EQ(answers.count(), 2);
    // Undone once more, the revert can be made again.
    awaitTask(project.changeSets.undo());
    // Checked with an assertion because the revert below would write nothing if the offer weren't
    // back, and the later checks would then mislead.
    ASSERT_TRUE(project.changeSets.canRevertChatMessage(message));
    awaitTask(project.changeSets.revertChatMessageChanges(message));
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");
    EXPECT_FALSE(project.folder.exists(QStringLiteral("blog/new.html")));
    EXPECT_FALSE(project.changeSets.canRevertChatMessage(message));

    // Opening the folder again forgets the history.
    project.workspace.applyLoadedProject(openProjectDirectory(project.folder.root()));
    // Both stacks are emptied even though the same folder was loaded. Their records belong to the
    // load before.
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

// A reply whose change is undone has nothing of its own in the project to
// revert: it offers no revert until its change is redone, and a revert asked
// for anyway writes nothing and leaves the redo where it was.
TEST(ChangeHistory, AnUndoneReplyOffersNoRevertAndKeepsItsRedo)
{
    OpenProject project{{"index.html", "<p>home</p>"}};
    const QUuid message = QUuid::createUuid();
    ASSERT_TRUE(project.reply(message, {{QStringLiteral("index.html"), QStringLiteral("<p>home 2</p>"), std::nullopt}}).isEmpty());
    const ProjectChangeHistory &history = *project.changeSets.changeHistory();
    RecordingQuestion question;
    project.changeSets.setOverwriteQuestion(&question);
    // Made after the reply was filed, so the undo gives the first count and the redo the second.
    QSignalSpy answers(&history, &ProjectChangeHistory::revertedMessagesChanged);

    awaitTask(project.changeSets.undo());
    EXPECT_FALSE(project.changeSets.canRevertChatMessage(message));
    EXPECT_EQ(answers.count(), 1);
    // Asked for although the line above says it isn't offered: the call itself has to hold,
    // whatever a caller checked before.
    awaitTask(project.changeSets.revertChatMessageChanges(message));
    EXPECT_EQ(question.typed, QStringList()) << "nothing was typed, and nothing is asked";
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");
    // Had the revert been filed as a new set, it would have emptied the redo stack, as any new set
    // with records does.
    EXPECT_TRUE(history.canRedo());
    EXPECT_FALSE(history.canUndo());

    awaitTask(project.changeSets.redo());
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home 2</p>");
    EXPECT_TRUE(project.changeSets.canRevertChatMessage(message));
    EXPECT_EQ(answers.count(), 2);

    // Undone and then left behind by a newer edit, it is gone for good.
    awaitTask(project.changeSets.undo());
    // A panel edit carries no message. Filing it clears the redo stack, and with that the undone
    // reply loses its only way back into the project.
    ASSERT_TRUE(awaitTask(project.changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<p>mine</p>"), std::nullopt}},
                                             ChangeSetOrigin::panel, QStringLiteral("edit")))
                    .isEmpty());
    EXPECT_FALSE(history.canRedo());
    EXPECT_FALSE(project.changeSets.canRevertChatMessage(message));
}

TEST(ChangeHistory, ASetBegunInOneProjectNeverWritesIntoTheNextOne)
{
    OpenProject first{{"index.html", "<p>empty site</p>"}};
    const QUuid set = first.changeSets.beginFileChangeSet();
    ProjectFolder second;
    // Both folders have an index.html, so the path alone can't tell the set's project from the one
    // now open.
    second.write(QStringLiteral("index.html"), "<p>my own page</p>");
    first.workspace.applyLoadedProject(openProjectDirectory(second.root()));

    // Neither operation gives a read text, so staleness can't catch the mix-up. The refusal has to
    // come from the set itself, which belongs to the project it was begun in.
    const ChangeSetErrors refused = awaitTask(first.changeSets.applyToChangeSet(
        set, {{QStringLiteral("index.html"), QStringLiteral("<p>bakery</p>"), std::nullopt},
              {QStringLiteral("about.html"), QStringLiteral("<p>about</p>"), std::nullopt}},
        ChangeSetOrigin::chatReply, QStringLiteral("Build a website for a bakery")));
    first.changeSets.finishFileChangeSet(set, QUuid::createUuid());
    // The whole list gets one error, not one for each file, because the reason lies with the set.
    EXPECT_EQ(kindsOf(refused), QList{ErrorKind::projectClosed}) << describe(refused);
    EXPECT_EQ(second.read(QStringLiteral("index.html")), "<p>my own page</p>");
    EXPECT_FALSE(second.exists(QStringLiteral("about.html")));
    // The folder the set came from isn't written behind the workspace's back either.
    EXPECT_EQ(first.folder.read(QStringLiteral("index.html")), "<p>empty site</p>");
    EXPECT_FALSE(first.changeSets.changeHistory()->canUndo());

    // A set begun in the project now open writes as usual.
    EXPECT_TRUE(awaitTask(first.changeSets.applyEdit({{QStringLiteral("index.html"), QStringLiteral("<p>mine, edited</p>"), std::nullopt}},
                                          ChangeSetOrigin::panel, QStringLiteral("edit")))
                    .isEmpty());
    EXPECT_EQ(second.read(QStringLiteral("index.html")), "<p>mine, edited</p>");
}

TEST(ChangeHistory, StepsMoveOnlyAfterTheirWriteAndAskBeforeOverwritingTypedText)
{
    // The page lies in a subfolder so that its path can later be taken by a folder of the same
    // name.
    OpenProject project{{"sub/page.html", "<p>one</p>"}};
    ASSERT_TRUE(project.reply(QUuid::createUuid(), {{QStringLiteral("sub/page.html"), QStringLiteral("<p>two</p>"), std::nullopt}})
                    .isEmpty());
    const ProjectChangeHistory &history = *project.changeSets.changeHistory();
    QStringList errors;
    QObject::connect(&project.changeSets, &WorkspaceChangeSets::changeSetFailed, [&](const QString &m) { errors << m; });

    // Typed since the set was written: asked, and a refusal changes nothing.
    const QUuid page = project.idOf(QStringLiteral("sub/page.html"));
    project.workspace.handleFileSelected(*project.workspace.fileWithID(page));
    project.workspace.setEditorText(QStringLiteral("<p>typed</p>"));
    RecordingQuestion question;
    project.changeSets.setOverwriteQuestion(&question);
    // A reference, so it shows the newest question each time without being fetched again.
    const QStringList &asked = question.typed;
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(asked, QStringList{QStringLiteral("sub/page.html")});
    EXPECT_EQ(question.unsaved, QStringList{QStringLiteral("sub/page.html")});
    // The refusal kept the typed text in the workspace, and the set stays on the undo stack for
    // another try.
    EXPECT_EQ(project.text(QStringLiteral("sub/page.html")), QStringLiteral("<p>typed</p>"));
    EXPECT_TRUE(history.canUndo());

    // Saved since: still asked, now as saved typing.
    ASSERT_EQ(awaitTask(project.workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(asked, QStringList{QStringLiteral("sub/page.html")});
    // The path list is the same as after the first question and would prove nothing alone. The
    // unsaved list went from one path to none, which shows that a second question was asked.
    EXPECT_EQ(question.unsaved, QStringList());
    EXPECT_EQ(project.folder.read(QStringLiteral("sub/page.html")), "<p>typed</p>");

    // A write that fails leaves the set where it was and says why.
    question.answer = true;
    // A folder in place of the file makes the undo fail while it prepares its rollback, before it
    // has written anything. The answer is yes by now, so a refusal can't be what stops it.
    QFile::remove(project.folder.path(QStringLiteral("sub/page.html")));
    QDir().mkpath(project.folder.path(QStringLiteral("sub/page.html")));
    awaitTask(project.changeSets.undo());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Tamvel couldn't prepare a safe rollback for sub/page.html"))) << errors.first().toStdString();
    // The set moves to the redo stack only after its write succeeded. If it moved earlier, the
    // failed undo would be lost and the retry below would have nothing to undo.
    EXPECT_EQ(history.undoStack().size(), 1);
    EXPECT_FALSE(history.canRedo());

    // The path is now empty, neither folder nor file. The same undo succeeds and creates the page
    // again with its first text.
    QDir(project.folder.path(QStringLiteral("sub/page.html"))).removeRecursively();
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(project.folder.read(QStringLiteral("sub/page.html")), "<p>one</p>");
    EXPECT_TRUE(history.canRedo());
    // The undo's text is what the disk holds, so the page that was typed into must not count as
    // unsaved.
    EXPECT_FALSE(project.workspace.dirtyFileIDs().contains(page));
}

TEST(ApplyAIFileOperations, ARepliedHomePageCarriesItsChromeAndYearAcrossTheSiteInOneUndoStep)
{
    // The two pages share this header except for the link marked active. That mark differs from
    // page to page and must not keep them from counting as the same header.
    const QByteArray oldHeader = "<header><nav><a href=\"index.html\" class=\"active\">Home</a><a href=\"about.html\">About</a></nav></header>";
    auto page = [](const QByteArray &header, const QByteArray &body, const QByteArray &footer) {
        return "<!doctype html><html><body>" + header + body + footer + "</body></html>";
    };
    const QByteArray aboutHeader = "<header><nav><a href=\"index.html\">Home</a><a href=\"about.html\" class=\"active\">About</a></nav></header>";
    const QByteArray about = page(aboutHeader, "<main>about</main>", "<footer>old</footer>");
    // The temporary page lives until the constructor returns, and the constructor has copied its
    // text into the folder by then, so the raw pointer is good for long enough.
    OpenProject project{{"index.html", page(oldHeader, "<main>home</main>", "<footer>old</footer>").constData()},
                        {"about.html", about.constData()}};
    // The oldest year the upkeep moves goes up to the reference year: the backend's.
    const QString year = QStringLiteral("2031");

    // Two labels change, Home to Start and About to Team, while the links and the active mark stay
    // as they were.
    const QString newHeader = QStringLiteral("<header><nav><a href=\"index.html\" class=\"active\">Start</a><a href=\"about.html\">Team</a></nav></header>");
    const QString home = QString::fromUtf8(page(newHeader.toUtf8(), "<main>home</main>", "<footer>© 2020 Ada</footer>"));
    // The reply names index.html alone. Whatever changes in about.html comes from the upkeep.
    const ChangeSetErrors notes = project.reply(QUuid::createUuid(), {{QStringLiteral("index.html"), home, std::nullopt}});
    EXPECT_TRUE(notes.isEmpty()) << describe(notes);

    // The written home page is the reply's text with one difference, 2020 turned into 2031.
    EXPECT_EQ(QString::fromUtf8(project.folder.read(QStringLiteral("index.html"))).toStdString(), QString(home).replace(QStringLiteral("2020"), year).toStdString());
    EXPECT_EQ(QString::fromUtf8(project.folder.read(QStringLiteral("about.html"))),
              QString::fromUtf8(page("<header><nav><a href=\"index.html\">Start</a><a href=\"about.html\" class=\"active\">Team</a></nav></header>",
                   "<main>about</main>", QStringLiteral("<footer>© %1 Ada</footer>").arg(year).toUtf8())))
        << "the header's and footer's edits reach the page that shared them, the year updated, its own link still marked";
    // The upkeep's write to the other page has to reach the workspace too; otherwise its text
    // would lag behind the disk.
    EXPECT_EQ(project.text(QStringLiteral("about.html")).toUtf8(), project.folder.read(QStringLiteral("about.html")));

    awaitTask(project.changeSets.undo());
    // Compared with the first bytes of a page the reply never named: the upkeep's writes are filed
    // in the reply's own set.
    EXPECT_EQ(project.folder.read(QStringLiteral("about.html")), about) << "the whole site change is one undo step";
}

// The same text, a page cut to a fraction of itself, from each origin: only a
// model's unchecked output is judged by the guards; every written edit is one
// undo step that puts the page back.
TEST(ChangeSetOrigins, GuardsJudgeOnlyUncheckedModelOutput)
{
    // The long page is 408 bytes and the short one 9, so the edit keeps about two percent of it.
    const QByteArray longPage = "<p>" + QByteArray(400, 'x') + "</p>\n";
    const QString shortPage = QStringLiteral("<p>x</p>\n");
    struct Case
    {
        const char *name;
        ChangeSetOrigin origin;
        bool written;
    };
    const Case cases[] = {
        {"model output", ChangeSetOrigin::model, false},
        {"a chat reply, its writers having run the guards", ChangeSetOrigin::chatReply, true},
        {"the panel's own edit", ChangeSetOrigin::panel, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenProject project{{"index.html", longPage.constData()}};
        QList<ChangeSetOrigin> applied;
        QObject::connect(&project.changeSets, &WorkspaceChangeSets::editApplied,
                         [&applied](ChangeSetOrigin origin) { applied << origin; });
        // The read text is the page as it stands, so the edit isn't stale and only the guards can
        // refuse it.
        const ChangeSetErrors notes = awaitTask(project.changeSets.applyEdit(
            {{QStringLiteral("index.html"), shortPage, QString::fromUtf8(longPage)}}, c.origin, QStringLiteral("Changed text on p")));
        const ProjectChangeHistory &history = *project.changeSets.changeHistory();
        if (!c.written) {
            EXPECT_EQ(kindsOf(notes), QList{ErrorKind::guardRefused}) << describe(notes);
            EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), longPage);
            // The signal means that an edit was written, so a refused one must not send it.
            EXPECT_TRUE(applied.isEmpty());
            EXPECT_FALSE(history.canUndo());
            continue;
        }
        EXPECT_TRUE(notes.isEmpty()) << describe(notes);
        EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), shortPage.toUtf8());
        // Sent exactly once, with the origin the caller gave.
        EXPECT_EQ(applied, QList{c.origin});
        ASSERT_EQ(history.undoStack().size(), 1);
        awaitTask(project.changeSets.undo());
        EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), longPage);
        EXPECT_EQ(project.text(QStringLiteral("index.html")), QString::fromUtf8(longPage));
        // One undo empties the stack: the edit was filed as a single step.
        EXPECT_FALSE(history.canUndo());
    }
}

TEST(WorkspaceChangeSets, FilesThatAreNotUtf8TextKeepTheirBytesThroughAnAIChangeAndItsUndo)
{
    // The literal is split before the last e because a hex escape takes every hex digit that
    // follows it; joined, the e would become part of the escape. Single bytes such as E9 before a
    // space are not valid UTF-8.
    const QByteArray latin1 = "<p>caf\xE9 cr\xE8me br\xFBl\xE9" "e</p>\n";
    // The length is given because the first byte is a NUL, which would end a plain C string at
    // once: four bytes, six for the tag and two more make 12.
    const QByteArray binary("\x00\x01\xFF\xFE<html>\x80\x00", 12);
    // UTF-16 without a byte-order mark: valid UTF-8, every other byte a NUL.
    const QByteArray utf16("<\0h\0>\0x\0<\0/\0h\0>\0", 16);
    // Starts with the one text file. The constructor copies its texts as C strings, which end at
    // the first NUL, so the other files are written as byte arrays and the folder is loaded again.
    OpenProject project{{"index.html", "<p>home</p>"}};
    project.folder.write(QStringLiteral("page.html"), latin1);
    project.folder.write(QStringLiteral("blob.html"), binary);
    project.folder.write(QStringLiteral("wide.html"), utf16);
    const QStringList notText{QStringLiteral("page.html"), QStringLiteral("blob.html"), QStringLiteral("wide.html")};
    project.workspace.applyLoadedProject(openProjectDirectory(project.folder.root()));

    // Shown read-only, with the reason; typing changes nothing.
    for (const QString &path : notText) {
        project.workspace.handleFileSelected(*project.workspace.fileWithID(project.idOf(path)));
        ASSERT_TRUE(project.workspace.selectedFileReadOnlyReason());
        EXPECT_TRUE(project.workspace.selectedFileReadOnlyReason()->contains(QStringLiteral("isn't UTF-8 text")));
        project.workspace.setEditorText(QStringLiteral("typed"));
        // The editor call was made and had no effect. If it had marked the file unsaved, a later
        // save could replace the bytes with text.
        EXPECT_FALSE(project.workspace.hasUnsavedChanges());
    }

    // A model's whole-file write to any of them is refused, with the rest of its set.
    for (const QString &path : notText) {
        // The edit to index.html is valid and matches its text. It travels along to show that one
        // file that isn't text holds back the whole list.
        const ChangeSetErrors refused = project.reply(QUuid::createUuid(), {
            {path, QStringLiteral("<p>rewritten</p>"), QString()},
            {QStringLiteral("index.html"), QStringLiteral("<p>v1</p>"), QStringLiteral("<p>home</p>")},
        });
        EXPECT_EQ(kindsOf(refused), QList{ErrorKind::notText}) << describe(refused);
    }
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");

    // A set that writes beside them, undone and redone: their bytes never move.
    ASSERT_TRUE(project.reply(QUuid::createUuid(), {{QStringLiteral("index.html"), QStringLiteral("<p>v1</p>"),
                                                     QStringLiteral("<p>home</p>")}})
                    .isEmpty());
    // Undo, redo and undo again rewrite index.html three times. Each is a chance to touch the
    // files beside it, so their bytes are compared only at the end.
    awaitTask(project.changeSets.undo());
    awaitTask(project.changeSets.redo());
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>home</p>");
    EXPECT_EQ(project.folder.read(QStringLiteral("page.html")), latin1);
    EXPECT_EQ(project.folder.read(QStringLiteral("blob.html")), binary);
    EXPECT_EQ(project.folder.read(QStringLiteral("wide.html")), utf16);
}

TEST(WorkspaceChangeSets, AnOutsideChangeIsNeverWrittenOverByAnAIEditOrAnUndoWithoutAnAnswer)
{
    OpenProject project{{"index.html", "<p>v0</p>"}};
    RecordingQuestion question;
    project.changeSets.setOverwriteQuestion(&question);
    ASSERT_TRUE(project.reply(QUuid::createUuid(), {{QStringLiteral("index.html"), QStringLiteral("<p>v1</p>"),
                                                     QStringLiteral("<p>v0</p>")}})
                    .isEmpty());

    // sed adds a line before the folder watcher is heard.
    const QByteArray edited = "<p>v1</p>\n<p>from sed</p>\n";
    // Written to the folder alone: the workspace still holds v1 and has not been told.
    project.folder.write(QStringLiteral("index.html"), edited);

    // An edit the model built on the text before it is refused as stale.
    const ChangeSetErrors stale = project.reply(QUuid::createUuid(), {{QStringLiteral("index.html"),
                                                                        QStringLiteral("<p>v2</p>"), QStringLiteral("<p>v1</p>")}});
    // The read text v1 equals what the workspace holds, so a comparison with the workspace would
    // let the edit through. Only a look at the disk finds it stale.
    EXPECT_EQ(kindsOf(stale), QList{ErrorKind::staleFile});
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), edited);

    // Undo asks first; No keeps the disk, Yes puts the old text back.
    awaitTask(project.changeSets.undo());
    // The change came from outside, so it is the disk question that is asked, and the one about
    // typed text stays empty.
    EXPECT_EQ(question.onDisk, QStringList{QStringLiteral("index.html")});
    EXPECT_TRUE(question.typed.isEmpty());
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), edited);
    EXPECT_TRUE(project.changeSets.changeHistory()->canUndo());
    // Once the folder watcher has brought sed's text in, it is still sed's
    // change, not an edit made and saved here; typing there makes it one.
    awaitTask(project.workspace.syncWithDisk());
    ASSERT_EQ(project.text(QStringLiteral("index.html")), QString::fromUtf8(edited));
    // Cleared so that the same path appearing again proves a new question; without this the
    // earlier list would satisfy the check.
    question.onDisk.clear();
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(question.onDisk, QStringList{QStringLiteral("index.html")});
    EXPECT_TRUE(question.typed.isEmpty());
    project.workspace.handleFileSelected(*project.workspace.fileWithID(project.idOf(QStringLiteral("index.html"))));
    // From here the text holds typing as well, and the undo moves to the other question. The disk
    // list is cleared next and must then stay empty.
    project.workspace.setEditorText(QString::fromUtf8(edited) + QStringLiteral("<p>typed</p>"));
    question.onDisk.clear();
    awaitTask(project.changeSets.undo());
    EXPECT_EQ(question.typed, QStringList{QStringLiteral("index.html")});
    EXPECT_EQ(question.unsaved, QStringList{QStringLiteral("index.html")});
    EXPECT_TRUE(question.onDisk.isEmpty());

    question.answer = true;
    awaitTask(project.changeSets.undo());
    // With a yes, the undo goes past both the typed line and the outside one, straight to the text
    // from before the set.
    EXPECT_EQ(project.folder.read(QStringLiteral("index.html")), "<p>v0</p>");
}

// One element's id added on the home page: a reply's writer brings the site's
// upkeep along (the year, and the footer the other page shared), the panel's edit
// writes that one tag and nothing else.
TEST(ChangeSetOrigins, SiteUpkeepAnswersRepliesNeverThePanel)
{
    // Both pages have the same footer with the year 2020, so the upkeep has something to do on
    // each of them.
    const QByteArray home = "<!doctype html><html><body><header><a href=\"index.html\">Home</a></header>"
                            "<h1>Hi</h1><footer><span>Copyright &copy; 2020 Ada</span></footer></body></html>";
    const QByteArray about = "<!doctype html><html><body><header><a href=\"index.html\">Home</a></header>"
                             "<main>about</main><footer><span>Copyright &copy; 2020 Ada</span></footer></body></html>";
    // The edit adds one attribute and leaves the year alone, so any change of year must come from
    // the upkeep.
    const QString edited = QString::fromUtf8(home).replace(QStringLiteral("<h1>"), QStringLiteral("<h1 id=\"tamvel-h1-1\">"));
    const QString year = QStringLiteral("2031");
    struct Case
    {
        const char *name;
        ChangeSetOrigin origin;
        bool upkeep;
    };
    const Case cases[] = {
        {"a chat reply", ChangeSetOrigin::chatReply, true},
        {"the panel's own edit", ChangeSetOrigin::panel, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenProject project{{"index.html", home.constData()}, {"about.html", about.constData()}};
        const ChangeSetErrors notes = awaitTask(project.changeSets.applyEdit(
            {{QStringLiteral("index.html"), edited, QString::fromUtf8(home)}}, c.origin, QStringLiteral("Set color on h1")));
        EXPECT_TRUE(notes.isEmpty()) << describe(notes);
        const QString writtenHome = QString::fromUtf8(project.folder.read(QStringLiteral("index.html")));
        const QByteArray writtenAbout = project.folder.read(QStringLiteral("about.html"));
        if (c.upkeep) {
            // Both changes are in the file: the new id from the edit, and 2031 in place of 2020.
            EXPECT_EQ(writtenHome, QString(edited).replace(QStringLiteral("2020"), year));
            EXPECT_TRUE(writtenAbout.contains(QStringLiteral("<span>Copyright &copy; %1 Ada</span>").arg(year).toUtf8())) << writtenAbout.constData();
        } else {
            // The panel's text is written exactly as given, old year included, and the other page
            // keeps every byte.
            EXPECT_EQ(writtenHome, edited);
            EXPECT_EQ(writtenAbout, about);
        }
    }
}
