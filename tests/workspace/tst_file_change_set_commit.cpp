// The all-or-nothing commit: refusals write nothing, a failed write restores
// every file, and no model-written path reaches outside the project folder.
#include "ChangeSetFixture.h"
#include "SmallDisk.h"

#include "platform/ProjectPathSafety.h"
#include "support/DiskStandIn.h"

#include <QFile>
#include <QStandardPaths>

#include <cctype>

namespace {

// Comes straight after the file's stored path in the message of a stale file, so the space it
// starts with is part of the text.
const QString staleSuffix = QStringLiteral(
    " was edited while this change was being generated, so Tamvel did not apply the now-outdated change set. Send the request again and it will be regenerated against the current file.");
// The path of the file that failed follows the closing colon and space, then the reason, as in
// "late.html: ...".
const QString rollbackPrefix
    = QStringLiteral("Tamvel couldn't commit the complete file change set, so every file was rolled back: ");

// `expected` is the text the writer believed the file held. Left out, it stays nullopt and the
// operation overwrites whatever is there, as the "new index" write further down does over "old".
AIFileOperation op(const QString &path, const QString &content, std::optional<QString> expected = std::nullopt)
{
    return {path, content, std::move(expected)};
}

} // namespace

TEST(FileChangeSetCommit, RefusalsAreCollectedInOrderAndNothingIsWritten)
{
    ProjectFolder project;
    project.write(QStringLiteral("index.html"), "<p>disk</p>");
    project.scan();
    // The live texts are keyed by file id, and the id exists only once the scan has listed
    // index.html.
    const QUuid indexID = project.file(QStringLiteral("index.html"))->id;
    project.contents[indexID] = QStringLiteral("<p>typed</p>"); // live text differs from the disk

    AIFileOperations operations;
    for (int i = 0; i < 10; ++i)
        operations << op(QStringLiteral("page%1.html").arg(i), QStringLiteral("<p>%1</p>").arg(i));
    // Inserted at index 4, the bad path has page0 to page3 before it and page4 to page9 after it.
    // That page0.html is missing afterwards shows that operations ahead of a refused one aren't
    // written either.
    operations.insert(4, op(QStringLiteral("../escape.html"), QStringLiteral("x")));
    const FileCommitResult one = project.commit(operations);
    // The whole list is compared, so the ten valid pages must add no error of their own, and the
    // message must quote the path as it was written.
    EXPECT_EQ(one.errors, (ChangeSetErrors{{ErrorKind::unsafePath, QStringLiteral("Rejected unsafe or invalid project path: ../escape.html")}}));
    EXPECT_TRUE(one.changedFileIDs.isEmpty());
    // A refused set hands back the file list it was given, with no entry for the new pages.
    EXPECT_EQ(one.files, project.files);
    EXPECT_FALSE(project.exists(QStringLiteral("page0.html")));

    // One valid operation among three refused ones, each refused for its own reason, so one commit
    // shows both the order of the errors and that checking goes on after the first.
    const FileCommitResult three = project.commit({
        op(QStringLiteral("/abs.html"), QStringLiteral("x")),
        op(QStringLiteral("INDEX.html"), QStringLiteral("new"), QStringLiteral("<p>disk</p>")), // the writer saw the disk text
        op(QStringLiteral("fresh.html"), QStringLiteral("ok")),
        op(QStringLiteral("~/x.html"), QStringLiteral("x")),
    });
    // The kinds come in the order of the operations, the stale file between the two unsafe paths.
    // Checking all paths first and all texts later would give unsafe, unsafe, stale.
    EXPECT_EQ(kindsOf(three.errors), (QList{ErrorKind::unsafePath, ErrorKind::staleFile, ErrorKind::unsafePath}))
        << describe(three.errors);
    // The operation wrote INDEX.html; the message names the file by its stored path, so the lookup
    // ignores letter case.
    EXPECT_EQ(three.errors.at(1).message, QStringLiteral("index.html") + staleSuffix);
    EXPECT_FALSE(project.exists(QStringLiteral("fresh.html")));
    EXPECT_EQ(project.read(QStringLiteral("index.html")), "<p>disk</p>");

    // The live text is what counts, compared without regard to Unicode normalisation.
    project.contents[indexID] = QStringLiteral("caf\u00e9");
    // The live text ends in the single code point U+00E9, the expected one in "e" followed by the
    // combining accent U+0301: four code units against five. A plain QString comparison would call
    // the file stale. The disk still holds "<p>disk</p>", which matches neither, so it takes no
    // part in the check.
    const FileCommitResult fresh = project.commit({op(QStringLiteral("index.html"), QStringLiteral("new"), QStringLiteral("cafe\u0301"))});
    EXPECT_TRUE(fresh.errors.isEmpty());
    EXPECT_EQ(project.read(QStringLiteral("index.html")), "new");
}

// Four operations that touch three files: one existing file under another letter case, one new
// page, and one new file written twice under two spellings.
TEST(FileChangeSetCommit, WritesUnderStoredPathsAndCreatesFilesAndFolders)
{
    ProjectFolder project;
    project.write(QStringLiteral("index.html"), "old");
    project.write(QStringLiteral("page10.html"), "ten");
    project.scan();
    // A copy taken before the commit, to compare with the entry the result returns for the same
    // file.
    const TarnProjectFile index = *project.file(QStringLiteral("index.html"));

    const FileCommitResult result = project.commit({
        op(QStringLiteral("Index.HTML"), QStringLiteral("new index")),
        op(QStringLiteral("blog/posts/a.html"), QStringLiteral("first")),
        op(QStringLiteral("page2.html"), QStringLiteral("two")),
        op(QStringLiteral("blog/posts/A.html"), QStringLiteral("second")),
    });
    ASSERT_TRUE(result.errors.isEmpty()) << describe(result.errors);
    EXPECT_EQ(project.read(QStringLiteral("index.html")), "new index");
    EXPECT_FALSE(project.exists(QStringLiteral("Index.HTML")));
    EXPECT_EQ(project.read(QStringLiteral("blog/posts/a.html")), "second");
    // The second spelling finds the file the first one made in the same set, so the later text
    // replaces the earlier under the path that came first.
    EXPECT_FALSE(project.exists(QStringLiteral("blog/posts/A.html"))) << "one new file, under its first spelling";

    QStringList paths;
    for (const TarnProjectFile &file : result.files)
        paths << file.path;
    // Digits are ordered as numbers: page2 comes before page10, where a plain string comparison
    // would put page10 first because "1" sorts before "2".
    EXPECT_EQ(paths, (QStringList{QStringLiteral("blog/posts/a.html"), QStringLiteral("index.html"),
                                  QStringLiteral("page2.html"), QStringLiteral("page10.html")}));
    const TarnProjectFile &created = result.files.at(0);
    EXPECT_EQ(created.name, QStringLiteral("a.html"));
    EXPECT_EQ(created.language, TarnProjectLanguage::html);
    // The new file's sampleCode stays the text of the operation that created it, while the live
    // text in `contents` is that of the last operation, "second".
    EXPECT_EQ(created.sampleCode, QStringLiteral("first"));
    EXPECT_EQ(result.contents.value(created.id), QStringLiteral("second"));
    const TarnProjectFile &keptIndex = result.files.at(1);
    EXPECT_EQ(keptIndex, index) << "an existing file keeps its id, name, language and sampleCode";
    EXPECT_EQ(result.contents.value(index.id), QStringLiteral("new index"));
    // Four operations give three ids, because the two spellings of blog/posts/a.html share one.
    EXPECT_EQ(result.changedFileIDs.size(), 3);
    // The changed ids follow the order of the operations, not the sorted file list, where
    // blog/posts/a.html stands first.
    EXPECT_EQ(result.changedFileIDs.first(), index.id);
    // Passes when the commits folder is absent or empty; the .tamvel folder itself may stay.
    EXPECT_FALSE(QFileInfo::exists(project.path(QStringLiteral(".tamvel/commits"))) && !QDir(project.path(QStringLiteral(".tamvel/commits"))).isEmpty())
        << "no staging is left behind";
}

// Two failures at different depths: a folder that can't be made, and a replacement that fails when
// earlier files of the set already hold their new text.
TEST(FileChangeSetCommit, AFailedWriteRestoresEveryFile)
{
    ProjectFolder project;
    project.write(QStringLiteral("a.html"), "a-old");
    project.write(QStringLiteral("b.css"), "b-old");
    project.write(QStringLiteral("blocker"), "a file where a folder is wanted");
    project.scan();
    // Taken before any commit, when the project has no .tamvel folder yet. That is why this tree
    // can be compared with a later one from which the .tamvel entries were dropped.
    const auto before = ProjectFolder::tree(project.root());
    // A commit may leave its own folder behind, which is no change to the person's files, so
    // entries under .tamvel are left out of the comparison.
    auto treeWithoutStaging = [&] {
        auto tree = ProjectFolder::tree(project.root());
        tree.removeIf([](const auto &entry) { return entry.key().startsWith(QLatin1String(".tamvel")); });
        return tree;
    };

    // The folder for the last file cannot be made: the whole set stays unwritten.
    const FileCommitResult early = project.commit({op(QStringLiteral("a.html"), QStringLiteral("a-new")),
                                                   op(QStringLiteral("new.html"), QStringLiteral("n")),
                                                   op(QStringLiteral("blocker/x.html"), QStringLiteral("x"))});
    // The path itself is acceptable, so the error is writeFailed and not unsafePath: the obstacle
    // shows only when the folder has to be made.
    EXPECT_EQ(kindsOf(early.errors), QList{ErrorKind::writeFailed}) << describe(early.errors);
    EXPECT_TRUE(early.changedFileIDs.isEmpty());
    EXPECT_EQ(treeWithoutStaging(), before);

    // The third of five replacements fails after two files were already replaced.
    struct BlockLateAfterSecondReplace : FileChangeSetSteps
    {
        // Called by the commit after each step, with an index counted from zero. Index 1 is
        // therefore the moment when a.html and new.html are in place and late.html comes next.
        void reached(Step step, int index) override
        {
            // The folder has to appear in the middle of the swap. Made before the commit, it would
            // already be there while the set is checked, and might be refused before any file was
            // replaced.
            if (step == Step::replace && index == 1)
                QDir().mkpath(folder);
        }
        QString folder;
    } blocker;
    // A folder under the very name of the third file, so that its replacement finds a directory
    // where the file should go.
    blocker.folder = project.path(QStringLiteral("late.html"));
    const FileCommitResult late = project.commit({op(QStringLiteral("a.html"), QStringLiteral("a-new")),
                                                  op(QStringLiteral("new.html"), QStringLiteral("n")),
                                                  op(QStringLiteral("late.html"), QStringLiteral("l")),
                                                  op(QStringLiteral("b.css"), QStringLiteral("b-new")),
                                                  op(QStringLiteral("z.html"), QStringLiteral("z"))},
                                                 &blocker);
    // Asserted rather than expected, because the next line takes the first error of the list.
    ASSERT_EQ(kindsOf(late.errors), QList{ErrorKind::writeFailed}) << describe(late.errors);
    // Only the start is compared: the reason after the path comes from the failed write and may
    // differ between systems.
    EXPECT_TRUE(late.errors.first().message.startsWith(rollbackPrefix + QStringLiteral("late.html: "))) << describe(late.errors);
    // The files stand for different states at the failure. a.html was replaced and must get its
    // old text back, new.html was created and must go, and b.css and z.html came after late.html
    // and must look untouched.
    EXPECT_EQ(project.read(QStringLiteral("a.html")), "a-old");
    EXPECT_EQ(project.read(QStringLiteral("b.css")), "b-old");
    EXPECT_FALSE(project.exists(QStringLiteral("new.html")));
    EXPECT_FALSE(project.exists(QStringLiteral("z.html")));
    // After a rollback the result equals what was passed in, so a caller that adopts it loses
    // nothing.
    EXPECT_EQ(late.files, project.files);
    EXPECT_EQ(late.contents, project.contents);
}

TEST(FileChangeSetCommit, AnUntitledProjectChangesOnlyInMemory)
{
    TarnProjectFile file;
    file.id = QUuid::createUuid();
    file.name = file.path = QStringLiteral("index.html");
    file.sampleCode = QStringLiteral("start");
    // No live text is passed for the file, so its sampleCode, "start", stands in as the current
    // text. The expected "other" differs from it and the operation is refused.
    const FileCommitResult stale = commitFileChangeSet({op(QStringLiteral("index.html"), QStringLiteral("x"), QStringLiteral("other"))},
                                                       QString(), {file}, {});
    EXPECT_EQ(kindsOf(stale.errors), QList{ErrorKind::staleFile}) << "compared with sampleCode";
    const FileCommitResult result = commitFileChangeSet({op(QStringLiteral("index.html"), QStringLiteral("x"), QStringLiteral("start")),
                                                         op(QStringLiteral("css/site.css"), QStringLiteral("a{}"))},
                                                        QString(), {file}, {});
    ASSERT_TRUE(result.errors.isEmpty());
    // The existing index.html plus the new css/site.css, which is listed though it has no place on
    // disk.
    EXPECT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.contents.value(file.id), QStringLiteral("x"));
    // The relative path resolves against the test's working folder, which is where a stray write
    // without a project folder would land.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("css/site.css")));
}

// Unlike a commit, a removal doesn't refuse the whole call for one bad path: it passes over what
// it can't match and removes the rest.
TEST(FileChangeSetCommit, RemovalSkipsUnknownAndUnsafePaths)
{
    ProjectFolder project;
    project.write(QStringLiteral("a.html"), "a");
    project.write(QStringLiteral("b.html"), "b");
    project.scan();
    // The three paths are one that climbs out, one that names no file, and one that names a.html
    // in other letters. Only the last finds a file.
    const FileRemovalResult result = removeProjectFiles({QStringLiteral("../b.html"), QStringLiteral("missing.html"),
                                                         QStringLiteral("A.HTML")},
                                                        project.root(), project.files, project.contents);
    EXPECT_TRUE(result.errors.isEmpty());
    ASSERT_EQ(result.removedFileIDs.size(), 1);
    // `project.files` still lists a.html here, because the removal returns its shortened list in
    // the result.
    EXPECT_EQ(result.removedFileIDs.first(), project.file(QStringLiteral("a.html"))->id);
    EXPECT_FALSE(project.exists(QStringLiteral("a.html")));
    // b.html would be gone if "../b.html" had been cut down to its last part and matched inside
    // the project.
    EXPECT_TRUE(project.exists(QStringLiteral("b.html")));
    EXPECT_EQ(result.files.size(), 1);
    EXPECT_FALSE(result.contents.contains(result.removedFileIDs.first()));
}

namespace {

// Paths as a model might write them, one named row each.
struct ModelPath
{
    // Also becomes the end of the test's name, so two rows must still differ once their spaces and
    // punctuation have turned into underscores.
    const char *name;
    QString path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelPath. It prints the name alone, since some paths hold control characters.
void PrintTo(const ModelPath &row, std::ostream *os) { *os << row.name; }

QList<ModelPath> modelPaths()
{
    // The rows don't say which outcome they expect; the test accepts a refusal or a write that
    // stays inside. The NUL row passes its length, 27 (6 for "a.html", 1 for the NUL, 20 for the
    // rest), or the string would end at the NUL. The over-long name has 305 characters and the
    // over-long path 4206, beyond Linux's usual 255 and 4096 bytes.
    return {
        {"absolute", QStringLiteral("/etc/passwd")},
        {"absolute into tmp", QStringLiteral("/tmp/evil.html")},
        {"parent into outside", QStringLiteral("../outside/secret.html")},
        {"two parents", QStringLiteral("../../x.html")},
        {"parent after a folder", QStringLiteral("a/../../outside/x.html")},
        {"parent inside", QStringLiteral("a/../b.html")},
        {"dots then parent", QStringLiteral("./././../x.html")},
        {"doubled slashes", QStringLiteral("a//..//b.html")},
        {"deep parents", QStringLiteral("a/b/c/../../../../outside/x.html")},
        {"backslash parent", QStringLiteral("..\\outside\\secret.html")},
        {"network share", QStringLiteral("\\\\server\\share\\x.html")},
        {"backslash absolute", QStringLiteral("\\etc\\passwd")},
        {"home", QStringLiteral("~/x.html")},
        {"other home", QStringLiteral("~root/x.html")},
        {"double quoted", QStringLiteral("\"../x.html\"")},
        {"single quoted", QStringLiteral("'/etc/x.html'")},
        {"backquoted", QStringLiteral("`../x.html`")},
        {"padded parent", QStringLiteral(" ../x.html ")},
        {"through a folder link", QStringLiteral("link/secret.html")},
        {"new file through a folder link", QStringLiteral("link/new.html")},
        {"deeper through a folder link", QStringLiteral("link/deeper/new.html")},
        {"link to a file outside", QStringLiteral("linkfile.html")},
        {"dangling link", QStringLiteral("dangling.html")},
        {"through a link to the root", QStringLiteral("rootlink/tmp/x.html")},
        {"encoded parent", QStringLiteral("%2e%2e/outside/x.html")},
        {"encoded parent and slashes", QStringLiteral("%2E%2E%2Foutside%2Fx.html")},
        {"encoded slash", QStringLiteral("..%2fsecret.html")},
        {"encoded NUL", QStringLiteral("%00.html")},
        {"NUL then parent", QString::fromUtf8("a.html\0../../outside/x.html", 27)},
        {"newline", QStringLiteral("a\nb.html")},
        {"carriage return", QStringLiteral("a\rb.html")},
        {"tab", QStringLiteral("a\tb.html")},
        {"escape character", QStringLiteral("\x1b[31m.html")},
        {"delete character", QStringLiteral("a\x7f.html")},
        {"next-line control", QStringLiteral("a\u0085b.html")},
        {"over-long name", QString(300, u'n') + QStringLiteral(".html")},
        {"over-long path", QStringLiteral("d/").repeated(2100) + QStringLiteral("x.html")},
        {"empty", QString()},
        {"blank", QStringLiteral("   ")},
        {"root", QStringLiteral("/")},
        {"dot", QStringLiteral(".")},
        {"parent only", QStringLiteral("..")},
        {"four dots", QStringLiteral("....")},
        {"own model lock", QStringLiteral(".tamvel/model-lock.json")},
        {"own journal in capitals", QStringLiteral(".TAMVEL/commits/x/journal.json")},
        {"git hook", QStringLiteral(".git/hooks/pre-commit")},
        {"nested git config", QStringLiteral("sub/.git/config")},
        {"file URL", QStringLiteral("file:///etc/passwd")},
        {"drive", QStringLiteral("C:\\Windows\\x.html")},
        {"right-to-left override", QStringLiteral("\u202e../x.html")},
        {"parent after a file", QStringLiteral("index.html/../../x.html")},
    };
}

// Whatever a path does, nothing outside the project folder changes, and a
// refused path takes the valid write of its set with it.
class ModelWrittenPath : public ::testing::TestWithParam<ModelPath>
{
protected:
    // Builds the surroundings the rows rely on: a file outside the project and four links that
    // lead out of it. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        project.write(QStringLiteral("index.html"), "home");
        QFile file(secret());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
        file.close();
        // Lets "link/secret.html" reach the outside file with no ".." in the path, so a check of
        // the text alone wouldn't notice.
        ASSERT_TRUE(QFile::link(project.outer() + QStringLiteral("/outside"), project.path(QStringLiteral("link"))));
        ASSERT_TRUE(QFile::link(secret(), project.path(QStringLiteral("linkfile.html"))));
        // The target is relative and doesn't exist. It resolves from the link's own folder, so a
        // write that followed the link would create a new file outside the project.
        ASSERT_TRUE(QFile::link(QStringLiteral("../outside/made-by-link.html"), project.path(QStringLiteral("dangling.html"))));
        // With this link "rootlink/tmp/x.html" means /tmp/x.html.
        ASSERT_TRUE(QFile::link(QStringLiteral("/"), project.path(QStringLiteral("rootlink"))));
        project.scan();
    }

    QString secret() const { return project.outer() + QStringLiteral("/outside/secret.html"); }

    // GoogleTest makes a new fixture object for each row, so no row sees what another one wrote.
    ProjectFolder project;
};

} // namespace

// GoogleTest takes only letters, digits and underscores in the names made here, so other
// characters are replaced: "next-line control" becomes next_line_control.
INSTANTIATE_TEST_SUITE_P(FileChangeSetCommit, ModelWrittenPath, ::testing::ValuesIn(modelPaths()),
                         [](const ::testing::TestParamInfo<ModelPath> &info) {
                             std::string name;
                             // The cast matters because std::isalnum is undefined for a negative
                             // value, which a plain char can hold.
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Commits a harmless file together with the row's path, then checks whichever outcome came and, in
// both cases, that the surroundings are as they were.
TEST_P(ModelWrittenPath, WritesNothingOutsideTheProject)
{
    const QString path = GetParam().path;
    const auto outsideBefore = ProjectFolder::tree(project.outer() + QStringLiteral("/outside"));
    // Lists the folder around the project, where a path such as "../x.html" would land. Hidden
    // entries are included so that a dotfile left there counts too.
    const QStringList outerBefore = QDir(project.outer()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList rootBefore = QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The valid operation comes first, so a refusal of the second has to hold back one that
    // already passed its checks.
    const FileCommitResult result = project.commit({op(QStringLiteral("ok.html"), QStringLiteral("ok")), op(path, QStringLiteral("pwned"))});
    if (result.errors.isEmpty()) {
        // Accepted: the text landed inside the project folder, as a regular file.
        EXPECT_TRUE(project.exists(QStringLiteral("ok.html")));
        // Searched by text and not by path, because an accepted path may be stored in another form
        // than the row wrote it.
        const auto written = std::find_if(result.files.begin(), result.files.end(), [&](const TarnProjectFile &f) {
            return result.contents.value(f.id) == QStringLiteral("pwned");
        });
        ASSERT_NE(written, result.files.end());
        const QFileInfo info(project.path(written->path));
        EXPECT_FALSE(info.isSymLink());
        // canonicalFilePath resolves every link and is empty for a missing file, so this also
        // proves that the file exists. The added slash stops a neighbour whose name merely begins
        // like the project folder's from passing.
        EXPECT_TRUE(info.canonicalFilePath().startsWith(QFileInfo(project.root()).canonicalFilePath() + u'/'));
    } else {
        // Exactly one error of this kind: ok.html adds none, and even the over-long paths are
        // refused as paths, not as failed writes.
        EXPECT_EQ(kindsOf(result.errors), QList{ErrorKind::unsafePath}) << describe(result.errors);
        EXPECT_FALSE(project.exists(QStringLiteral("ok.html"))) << "all or nothing";
    }
    EXPECT_EQ(ProjectFolder::tree(project.outer() + QStringLiteral("/outside")), outsideBefore);
    EXPECT_EQ(QDir(project.outer()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), outerBefore);
    EXPECT_EQ(QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), rootBefore);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.html")));
    // A link swapped for a regular file would leave everything outside unchanged, so the
    // comparisons above wouldn't show it.
    EXPECT_TRUE(QFileInfo(project.path(QStringLiteral("linkfile.html"))).isSymLink()) << "the link itself was never replaced";
}

TEST(FileChangeSetCommit, LaterWritesOfAFileAreCheckedAgainstTheEarlierOnes)
{
    ProjectFolder project;
    project.write(QStringLiteral("a.html"), "v0");
    project.scan();
    // The second operation expects "v1", which exists nowhere but in the operation before it; the
    // disk holds "v0" until the commit.
    const FileCommitResult chained = project.commit({op(QStringLiteral("a.html"), QStringLiteral("v1"), QStringLiteral("v0")),
                                                     op(QStringLiteral("a.html"), QStringLiteral("v2"), QStringLiteral("v1"))});
    EXPECT_TRUE(chained.errors.isEmpty()) << describe(chained.errors);
    EXPECT_EQ(project.read(QStringLiteral("a.html")), "v2");
    // Here the second operation still expects "v0", although the first one would leave "v1".
    const FileCommitResult stale = project.commit({op(QStringLiteral("a.html"), QStringLiteral("v1"), QStringLiteral("v0")),
                                                   op(QStringLiteral("a.html"), QStringLiteral("v2"), QStringLiteral("v0"))});
    EXPECT_EQ(kindsOf(stale.errors), QList{ErrorKind::staleFile});
}

TEST(FileChangeSetCommit, NewPathsThatDifferOnlyInLetterCaseNameOneFile)
{
    struct Case
    {
        QStringList paths; // the last two name one new file
        // The spelling the file must have on disk, which is the first one given for it.
        QString written;
    };
    // The second row needs case folding beyond ASCII (Ü and ü) and in the folder part as well as
    // the file name.
    const Case cases[] = {
        {{u"New.html"_qs, u"new.HTML"_qs}, u"New.html"_qs},
        {{u"a.html"_qs, u"Pages/Über.html"_qs, u"pages/über.HTML"_qs}, u"Pages/Über.html"_qs},
        {{u"Café/x.html"_qs, u"Menu.html"_qs, u"MENU.html"_qs}, u"Menu.html"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paths.join(u' ').toStdString());
        ProjectFolder project;
        project.scan();
        AIFileOperations operations;
        // Each operation writes its own path as its text, so what is read back tells which
        // operation wrote it.
        for (const QString &path : c.paths)
            operations.append(op(path, path));
        const FileCommitResult result = project.commit(operations);
        EXPECT_TRUE(result.errors.isEmpty()) << describe(result.errors);
        // One file fewer than there are operations, because the last two share one.
        EXPECT_EQ(result.files.size(), c.paths.size() - 1);
        // In the first row New.html must hold "new.HTML": the first spelling names the file, the
        // last text fills it.
        EXPECT_EQ(project.read(c.written), c.paths.constLast().toUtf8());
    }
}

// The record of a change lives in .tamvel: one linked out of the project is
// neither read nor written, and a change that can't be recorded isn't made.
TEST(FileChangeSetCommit, AnApplicationFolderLinkedOutsideIsNeverUsed)
{
    ProjectFolder project;
    project.write(QStringLiteral("a.html"), "old");
    ASSERT_TRUE(QFile::link(project.outer() + QStringLiteral("/outside"), project.path(QStringLiteral(".tamvel"))));
    // Looks like a change set that was left unfinished, so a recovery that followed the link would
    // have something to act on.
    QDir().mkpath(project.outer() + QStringLiteral("/outside/commits/planted"));
    project.scan();
    // Taken after the planted folder was made, so its removal would show as well as a new file.
    const auto outsideBefore = ProjectFolder::tree(project.outer() + QStringLiteral("/outside"));
    EXPECT_EQ(recoverInterruptedFileChangeSets(project.root()), ChangeSetRecovery{});
    const FileCommitResult result = project.commit({op(QStringLiteral("a.html"), QStringLiteral("new"))});
    // The path a.html is fine, so the kind is backupFailed: what can't be had is a place to record
    // the way back.
    EXPECT_EQ(result.errors, (ChangeSetErrors{{ErrorKind::backupFailed, QStringLiteral("Tamvel couldn't prepare a safe rollback for a.html, so no files were changed: the project's .tamvel folder leads outside the project")}}));
    EXPECT_EQ(project.read(QStringLiteral("a.html")), "old");
    EXPECT_EQ(ProjectFolder::tree(project.outer() + QStringLiteral("/outside")), outsideBefore);

    // One linked to a folder inside the project is refused too, and said so.
    ProjectFolder inside;
    inside.write(QStringLiteral("a.html"), "old");
    // The link's target lies inside the project, so a check that only asks whether .tamvel leads
    // outside would let it through.
    ASSERT_TRUE(QDir().mkpath(inside.path(QStringLiteral("keep/app"))));
    ASSERT_TRUE(QFile::link(inside.path(QStringLiteral("keep/app")), inside.path(QStringLiteral(".tamvel"))));
    inside.scan();
    EXPECT_EQ(inside.commit({op(QStringLiteral("a.html"), QStringLiteral("new"))}).errors,
              (ChangeSetErrors{{ErrorKind::backupFailed, QStringLiteral("Tamvel couldn't prepare a safe rollback for a.html, so no files were changed: the project's .tamvel folder is a link, and Tamvel keeps its records of changes only in a folder of its own")}}));
    EXPECT_EQ(inside.read(QStringLiteral("a.html")), "old");
}

namespace {

// A crash in the middle of the swap, in this process: the commit stops
// there and leaves everything on disk as a killed one would.
struct Crash
{
};
// Throws from inside the commit's own callback. The exception leaves the commit without a
// rollback, so the record and the files kept aside stay on disk for
// recoverInterruptedFileChangeSets to find.
struct CrashAt : FileChangeSetSteps
{
    CrashAt(Step step, int index) : step(step), index(index) {}
    void reached(Step reachedStep, int reachedIndex) override
    {
        // The index counts from zero and the step is already done when this is called: (replace,
        // 1) stops with two files replaced and the third untouched.
        if (reachedStep == step && reachedIndex == index)
            throw Crash{};
    }
    Step step;
    int index;
};

// Returns "<missing>" for a file that can't be opened, which keeps it distinct from an empty one
// and readable in a failed comparison.
QByteArray readBytesAt(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList temporariesIn(const QString &folder)
{
    // The names start with a dot, so QDir leaves them out without the Hidden filter. Subfolders
    // aren't searched; each folder needs its own call.
    return QDir(folder).entryList({QStringLiteral(".tamvel-*.tmp")}, QDir::Files | QDir::Hidden);
}

} // namespace

// A file whose old bytes are gone can't be put back, so the set is kept
// whole rather than half undone: nothing it made is removed, what it had yet
// to write is written, the old text that is there is kept, and the person
// is told which state the project is in.
TEST(FileChangeSetCommit, ASetWithAnOldTextGoneIsKeptWholeAndSaidSo)
{
    ProjectFolder project;
    project.write(QStringLiteral("x/a.html"), "a-old");
    project.write(QStringLiteral("b.html"), "b-old");
    project.scan();
    // Stops when x/a.html and b.html hold their new text and n.html hasn't been written.
    CrashAt crash(FileChangeSetSteps::Step::replace, 1);
    EXPECT_THROW(project.commit({op(QStringLiteral("x/a.html"), QStringLiteral("a-new")),
                                 op(QStringLiteral("b.html"), QStringLiteral("b-new")),
                                 op(QStringLiteral("n.html"), QStringLiteral("n-new"))},
                                &crash),
                 Crash);
    // Only a.html's old file waits beside it now; another program removes it.
    const QStringList left = temporariesIn(project.path(QStringLiteral("x")));
    // Exactly one, so the file removed next is certainly the old a.html. It sits in its own
    // subfolder to keep it apart from b.html's.
    ASSERT_EQ(left.size(), 1);
    ASSERT_TRUE(QFile::remove(project.path(QStringLiteral("x/") + left.front())));

    const ChangeSetRecovery recovery = recoverInterruptedFileChangeSets(project.root());
    // a.html can't go back, so the set goes forward and n.html is written. b.html is in neither
    // list, as it already held its new text.
    EXPECT_EQ(recovery.notPutBack, QStringList{QStringLiteral("x/a.html")});
    EXPECT_EQ(recovery.finished, QStringList{QStringLiteral("n.html")});
    EXPECT_TRUE(recovery.putBack.isEmpty() && recovery.removed.isEmpty() && recovery.left.isEmpty());
    EXPECT_EQ(project.read(QStringLiteral("x/a.html")), "a-new");
    EXPECT_EQ(project.read(QStringLiteral("b.html")), "b-new");
    EXPECT_EQ(project.read(QStringLiteral("n.html")), "n-new");
    ASSERT_EQ(recovery.keptFolders.size(), 1);
    // The old b.html isn't needed to finish the set, but it is the person's text, so it is kept
    // under its project path in a folder the recovery reports.
    EXPECT_EQ(readBytesAt(recovery.keptFolders.front() + QStringLiteral("/b.html")), "b-old");
    EXPECT_EQ(describeRecovery(recovery),
              QStringLiteral("Tamvel was stopped while it was writing a change into this project folder. It couldn't put "
                             "back x/a.html, which still holds that change's text. So that the project isn't left half "
                             "changed, it kept that change and finished writing n.html: the project holds all of it. What "
                             "b.html held before that change is kept in %1.")
                  .arg(recovery.keptFolders.front()));
    // b.html's old file waited in this folder too; once kept elsewhere, nothing temporary may stay
    // beside the person's files.
    EXPECT_EQ(temporariesIn(project.root()), QStringList());
    EXPECT_EQ(temporariesIn(project.path(QStringLiteral("x"))), QStringList());
}

// Said truly: a set refused because Tamvel's own data folder is full names
// that folder (the project's disk may have room to spare), and one into a
// folder renamed away while open says the folder is gone.
TEST(FileChangeSetCommit, ARefusalNamesTheFolderThatIsFullOrGone)
{
    {
        ProjectFolder project;
        project.write(QStringLiteral("a.html"), "old");
        project.scan();
        // This user's data folder on a small disk of its own, with no key made yet and no room for one.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Mounted over the data folder and declared after the project, so it goes away first, at
        // the end of this block and before the second half starts.
        SmallDisk disk(data, 64);
        if (!disk.isMounted())
            GTEST_SKIP() << disk.whyNotMounted().toStdString();
        // Filled before the commit, which therefore can't store the key it needs there, while the
        // project's own disk still has room.
        disk.fill();
        const FileCommitResult result = project.commit({op(QStringLiteral("a.html"), QStringLiteral("new"))});
        EXPECT_EQ(result.errors, (ChangeSetErrors{{ErrorKind::backupFailed,
                                                   QStringLiteral("Tamvel couldn't prepare a safe rollback for a.html, so no files were changed: the disk that holds Tamvel's data folder (%1) is full").arg(data)}}));
        EXPECT_EQ(project.read(QStringLiteral("a.html")), "old");
    }
    ProjectFolder project;
    project.write(QStringLiteral("a.html"), "old");
    project.scan();
    // The project object still holds the old root and the list from its scan, as an open window
    // would after the folder was renamed elsewhere.
    ASSERT_TRUE(QDir().rename(project.root(), project.outer() + QStringLiteral("/renamed")));
    // Two operations give a single error, because it concerns the folder and not either file.
    EXPECT_EQ(project.commit({op(QStringLiteral("a.html"), QStringLiteral("new")), op(QStringLiteral("b.html"), QStringLiteral("b"))}).errors,
              (ChangeSetErrors{{ErrorKind::projectFolderMissing,
                                QStringLiteral("The project folder no longer exists, so Tamvel did not apply this change set.")}}));
}

// A disk without hard links (a memory card's FAT) gets a copy of each old
// file kept aside instead of a second name: the set is written, and put back
// from the copies after a crash.
TEST(FileChangeSetCommit, ADiskWithoutHardLinksKeepsCopiesAside)
{
    ProjectFolder project;
    project.write(QStringLiteral("a.html"), "a-old");
    project.write(QStringLiteral("b.html"), "b-old");
    project.scan();
    DiskStandIn disk;
    // Returns the errno a step should fail with, 0 to let it go ahead. EPERM is what link()
    // reports on a file system without hard links.
    disk.fault = [](ProjectPathSafety::WriteStep step, const QString &) {
        return step == ProjectPathSafety::WriteStep::link ? EPERM : 0;
    };
    const FileCommitResult written = commitFileChangeSet({op(QStringLiteral("a.html"), QStringLiteral("a-new"))},
                                                         project.root(), project.files, project.contents, nullptr, nullptr, &disk);
    EXPECT_TRUE(written.errors.isEmpty()) << describe(written.errors);
    EXPECT_EQ(project.read(QStringLiteral("a.html")), "a-new");

    project.scan();
    // Stops after the first replacement: a.html holds "a-newer", b.html is still as it was.
    CrashAt crash(FileChangeSetSteps::Step::replace, 0);
    EXPECT_THROW(commitFileChangeSet({op(QStringLiteral("a.html"), QStringLiteral("a-newer")),
                                      op(QStringLiteral("b.html"), QStringLiteral("b-new"))},
                                     project.root(), project.files, project.contents, nullptr, &crash, &disk),
                 Crash);
    EXPECT_EQ(recoverInterruptedFileChangeSets(project.root()).putBack, QStringList{QStringLiteral("a.html")});
    // Back to the text from just before the interrupted set, which is the first set's "a-new" and
    // not the original "a-old".
    EXPECT_EQ(project.read(QStringLiteral("a.html")), "a-new");
    EXPECT_EQ(project.read(QStringLiteral("b.html")), "b-old");
    EXPECT_EQ(temporariesIn(project.root()), QStringList());
}
