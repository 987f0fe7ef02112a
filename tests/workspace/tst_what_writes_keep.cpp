// What a file keeps when Tamvel writes it anew, through both writers: a save
// (a temporary file renamed into place) and a change set, its undo and its
// redo (staged beside the file). Mode bits (setuid included), owner and
// group, the ACL and extended attributes stay; a new file in a setgid folder
// takes the folder's group; a file made read-only, or with a second name,
// is replaced only once the person agrees, and stays read-only.
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/QStringPrinting.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The ACL rows below give rights to this same number, so they name a user other than the one
// running the tests.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// One snapshot of what must outlive a rewrite. The tests take it before and after and compare the
// two whole, so a field added here is checked in each row at once.
struct Metadata
{
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    QString acl;
    QMap<QByteArray, QByteArray> attributes; // user.* only
    // The defaulted comparison goes through each field, the link count too, which is why a row
    // that parts two names has to adjust its expected value first.
    bool operator==(const Metadata &) const = default;
};

// GoogleTest finds this by its name and prints both sides of a failed comparison with it.
// Attributes are only counted here, so two snapshots that differ just in an attribute's value
// print alike.
void PrintTo(const Metadata &m, std::ostream *os)
{
    *os << "mode " << std::oct << m.mode << std::dec << ", " << m.owner << ':' << m.group << ", " << m.links
        << " link(s), acl [" << m.acl.simplified().toStdString() << "], " << m.attributes.size() << " attribute(s)";
}

// Reads the mode, owner, group and link count with lstat, the ACL as text, and then the extended
// attributes. The calls for status and attributes look at a symbolic link itself, not at its
// target. A path that lstat can't read gives a default Metadata, with mode 0 and no links.
Metadata metadataOf(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return {};
    // The mask drops the file type and keeps the setuid, setgid and sticky bits beside the
    // permissions: 0104755 becomes 04755.
    Metadata m{status.st_mode & 07777, status.st_uid, status.st_gid, status.st_nlink, {}, {}};
    // A file with no ACL of its own still gives the three entries its mode stands for, so the text
    // is filled for plain files too.
    if (const acl_t acl = ::acl_get_file(name.constData(), ACL_TYPE_ACCESS)) {
        char *text = ::acl_to_text(acl, nullptr);
        m.acl = QString::fromLatin1(text);
        ::acl_free(text);
        ::acl_free(acl);
    }
    char names[1024];
    const ssize_t size = ::llistxattr(name.constData(), names, sizeof names);
    // The names come as one run of NUL-terminated strings, so each step goes past a name and its
    // NUL: "user.origin" is 11 bytes, and the next name starts 12 further on. A failed listing
    // gives -1 and the loop doesn't run.
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        const QByteArray attribute(names + at);
        // Other namespaces are left out; an ACL can show up here as a system attribute, and it is
        // already compared as text.
        if (!attribute.startsWith("user."))
            continue;
        char value[256];
        const ssize_t length = ::lgetxattr(name.constData(), attribute.constData(), value, sizeof value);
        // A value that can't be read has length -1 and is kept as empty, so the attribute still
        // counts as present.
        m.attributes.insert(attribute, QByteArray(value, int(std::max<ssize_t>(length, 0))));
    }
    return m;
}

// One kind of file to be rewritten: how to make it, and what the test must know to run it and
// count its questions.
struct Row
{
    const char *name;
    // Without root the row is skipped rather than failed, since only a privileged process can give
    // a file away.
    bool needsRoot;
    // Makes the file (and what goes with it) at root/path; false when the system can't.
    bool (*prepare)(const QString &root, const QString &path);
    bool asked = false; // the person is asked before each replacement of it
};

// Sets the mode after the file exists, because chmod, unlike creating a file, isn't narrowed by
// the umask; 0755 is then exactly 0755.
bool chmodded(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

const Row rows[] = {
    {"a script, 0755", false, [](const QString &, const QString &path) { return chmodded(path, 0755); }},
    {"a private file, 0600", false, [](const QString &, const QString &path) { return chmodded(path, 0600); }},
    {"setuid, 4755", false, [](const QString &, const QString &path) { return chmodded(path, 04755); }},
    {"an ACL and an attribute", false,
     [](const QString &, const QString &path) {
         const QByteArray name = QFile::encodeName(path);
         // A named user's entry needs a mask entry, and the mask then shows as the group bits of
         // the mode. This file reads as 0660 although its group has only r--, so copying the mode
         // bits alone wouldn't bring the same rights back.
         const acl_t acl = ::acl_from_text("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---");
         const bool set = acl && ::acl_set_file(name.constData(), ACL_TYPE_ACCESS, acl) == 0;
         if (acl)
             ::acl_free(acl);
         // The value is the 6 bytes of "camera" without a NUL; flags 0 creates the attribute or
         // replaces it.
         return set && ::lsetxattr(name.constData(), "user.origin", "camera", 6, 0) == 0;
     }},
    {"an ACL alone", false,
     [](const QString &, const QString &path) {
         // Here the mask is r--, so the mode reads 0640. With no attribute set, this row shows
         // that the ACL is kept on its own account.
         const acl_t acl = ::acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::---");
         const bool set = acl && ::acl_set_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS, acl) == 0;
         if (acl)
             ::acl_free(acl);
         return set;
     }},
    {"another user's file", true,
     [](const QString &, const QString &path) { return ::chown(QFile::encodeName(path).constData(), nobody, nogroup) == 0; }},
    {"read-only, 0444", false, [](const QString &, const QString &path) { return chmodded(path, 0444); }, true},
    {"a second name", false,
     [](const QString &root, const QString &path) { return ::link(QFile::encodeName(path).constData(), QFile::encodeName(root + QStringLiteral("/other-name.html")).constData()) == 0; },
     true},
};

// Gives each row a fresh folder, a workspace and change sets over it, with scripted answers for
// both writers. A test writes and prepares page.html first, then calls open(), and only then
// type().
class WhatWritesKeep : public ::testing::TestWithParam<Row>
{
protected:
    // Members are built in this order and destroyed in reverse: root and path are made from dir,
    // changeSets needs workspace, workspace needs panels, and the folder is removed last.
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.path());
    QString path = root + QStringLiteral("/page.html");
    ScriptedPanels panels;
    ProjectWorkspace workspace{&panels};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};

    // Answers for the change sets. The two overwrite questions get a yes, so only the one about
    // protected files can stop a step.
    struct Asking : ChangeSetOverwriteQuestion
    {
        QCoro::Task<bool> confirmOverwrite(QStringList, QStringList) override { co_return true; }
        QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList) override { co_return true; }
        QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile> files) override
        {
            // One entry is added for each question, however many files it names, so the size of
            // asked counts questions and not files.
            asked.append(files);
            co_return answer;
        }
        QList<QList<ProtectedFile>> asked;
        // Starts as no, so that the refusal is tried first; the test turns it to yes afterwards.
        bool answer = false;
    } question;

    void SetUp() override { changeSets.setOverwriteQuestion(&question); }
    void open() { awaitTask(workspace.loadProjectDirectoryAsync(root)); }
    void type(const QString &text)
    {
        // The file is selected first so that the text goes to it. The result is dereferenced
        // unchecked, so open() must already have listed page.html.
        workspace.handleFileSelected(*findProjectFile(QStringLiteral("page.html"), workspace.projectFiles()));
        workspace.setEditorText(text);
    }
    // A save asks through the panels and a change set through question; the sum lets one check
    // serve both writers.
    int askedSoFar() const { return int(panels.protectedQuestions.size() + question.asked.size()); }
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

} // namespace

// GoogleTest allows only letters, digits and underscores in a test's name, so other characters
// become underscores: "setuid, 4755" gives "setuid__4755". Names of rows must stay distinct after
// this change.
INSTANTIATE_TEST_SUITE_P(Files, WhatWritesKeep, ::testing::ValuesIn(rows), [](const auto &info) {
    std::string name;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Runs one row through four replacements in a chain, each starting from the file the one before
// left. Rows that ask are first refused by both writers, which must leave text and metadata
// untouched.
TEST_P(WhatWritesKeep, ASaveAChangeSetItsUndoAndRedo)
{
    const Row &row = GetParam();
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root";
    writeBytes(root, QStringLiteral("page.html"), "<h1>Before</h1>");
    ASSERT_TRUE(row.prepare(root, path)) << "the system refused: " << qt_error_string(errno).toStdString();
    // Taken after prepare, so it holds the row's special state, and before the workspace has
    // touched the file.
    const Metadata before = metadataOf(path);
    open();

    // Asked about, and left as it is when the person says no.
    if (row.asked) {
        type(QStringLiteral("<h1>Refused</h1>"));
        EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::cancelled);
        const ChangeSetErrors refused = awaitTask(changeSets.applyEdit(
            {{QStringLiteral("page.html"), QStringLiteral("<h1>Refused</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(refused[0].kind, ChangeSetError::Kind::protectedFile);
        // One question from the save and one from the change set.
        EXPECT_EQ(askedSoFar(), 2);
        EXPECT_EQ(readBytes(root, QStringLiteral("page.html")), "<h1>Before</h1>");
        EXPECT_EQ(metadataOf(path), before);
        // From here both writers are told yes: the panels answer for the save, question for the
        // change set, undo and redo.
        panels.replaceProtected = question.answer = true;
    }

    Metadata expected = before;
    // A rename puts a new file with a single link under page.html, while the old one lives on as
    // other-name.html; before this the count was 2.
    if (QByteArray(row.name) == "a second name")
        expected.links = 1; // the person agreed to part the names
    const struct
    {
        const char *step;
        // The undo goes back to the saved text, not to "Before", because it takes back the change
        // set and not the save that came ahead of it.
        QByteArray text;
    } steps[] = {{"save", "<h1>Saved</h1>"}, {"change set", "<h1>Changed</h1>"}, {"undo", "<h1>Saved</h1>"}, {"redo", "<h1>Changed</h1>"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        const int asked = askedSoFar();
        // A read-only file stays 0444 after each step, so all four ask. A second name is gone once
        // the save has replaced the file, so only the save asks.
        const bool protectedNow = row.asked && (QByteArray(row.name) != "a second name" || QByteArray(step.step) == "save");
        if (QByteArray(step.step) == "save") {
            type(QString::fromUtf8(step.text));
            EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
        } else if (QByteArray(step.step) == "change set") {
            EXPECT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("page.html"), QString::fromUtf8(step.text), std::nullopt}},
                                             ChangeSetOrigin::panel, QString()))
                            .isEmpty());
        } else if (QByteArray(step.step) == "undo") {
            awaitTask(changeSets.undo());
        } else {
            awaitTask(changeSets.redo());
        }
        EXPECT_EQ(readBytes(root, QStringLiteral("page.html")), step.text);
        EXPECT_EQ(metadataOf(path), expected);
        // The difference from the count before the step shows that the question came exactly once,
        // or not at all.
        EXPECT_EQ(askedSoFar() - asked, protectedNow ? 1 : 0) << "asked before the file was replaced";
    }
    if (QByteArray(row.name) == "a second name") {
        EXPECT_EQ(readBytes(root, QStringLiteral("other-name.html")), "<h1>Before</h1>") << "the other name keeps the old text";
    }
    // No temporary or staged file may be left behind. Their names begin with a dot, so the listing
    // needs the Hidden filter to see them.
    EXPECT_EQ(QDir(root).entryList({QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A folder shared with a group (setgid): a file a save or a change set makes
// there takes the folder's group, and one already there keeps it.
TEST(WhatWritesKeepInASharedFolder, TheFolderGivesItsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another group needs root";
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    const QString shared = root + QStringLiteral("/shared");
    writeBytes(root, QStringLiteral("shared/page.html"), "<h1>Shared</h1>");
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, nogroup), 0);
    // The leading 2 is the setgid bit, which makes files created in the folder take its group.
    // page.html was there earlier, so its group is set by hand below.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02775), 0);
    ASSERT_EQ(::chown(QFile::encodeName(shared + QStringLiteral("/page.html")).constData(), 0, nogroup), 0);
    ScriptedPanels panels;
    ProjectWorkspace workspace(&panels);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    // One set covers both cases: it replaces page.html and makes made.html, which has no earlier
    // group to copy.
    ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("shared/page.html"), QStringLiteral("<h1>Changed</h1>"), std::nullopt},
                                      {QStringLiteral("shared/made.html"), QStringLiteral("<h1>Made</h1>"), std::nullopt}},
                                     ChangeSetOrigin::panel, QString()))
                    .isEmpty());
    // The save then replaces the page that the change set has just written, so the group has to
    // pass through both writers.
    workspace.handleFileSelected(*findProjectFile(QStringLiteral("shared/page.html"), workspace.projectFiles()));
    workspace.setEditorText(QStringLiteral("<h1>Saved</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(metadataOf(shared + QStringLiteral("/page.html")).group, nogroup);
    EXPECT_EQ(metadataOf(shared + QStringLiteral("/made.html")).group, nogroup);
    EXPECT_EQ(readBytes(root, QStringLiteral("shared/page.html")), "<h1>Saved</h1>");
}

// The new text is never readable by others while it is written: the
// temporary file beside a private file is private from the start.
TEST(WhatWritesKeepInASharedFolder, TheNewTextOfAPrivateFileIsNeverReadableByOthers)
{
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    writeBytes(root, QStringLiteral("secret.html"), "<h1>Secret</h1>");
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/secret.html")).constData(), 0600), 0);
    // Every temporary file beside it, looked at while each writer fills it.
    QList<mode_t> seen;
    // Uses the hook for write faults only to look: it returns 0 each time, so no step fails. The
    // method is const, so it records through the pointer.
    struct Watch : ProjectPathSafety::WriteFaults
    {
        QString folder;
        QList<mode_t> *seen;
        int faultAt(ProjectPathSafety::WriteStep step, const QString &) const override
        {
            if (step == ProjectPathSafety::WriteStep::write || step == ProjectPathSafety::WriteStep::sync) {
                for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral(".tamvel-*")}, QDir::Files | QDir::Hidden)) {
                    struct stat status {};
                    // A file that goes away between the listing and this look is passed over.
                    if (::lstat(QFile::encodeName(file.filePath()).constData(), &status) == 0)
                        seen->append(status.st_mode & 0777);
                }
            }
            return 0;
        }
    } watch;
    // Filled in before the workspace gets its address; watch and seen are declared ahead of the
    // workspace and so outlive it.
    watch.folder = root;
    watch.seen = &seen;
    ScriptedPanels panels;
    ProjectWorkspace workspace(&panels, nullptr, &watch);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    workspace.handleFileSelected(*findProjectFile(QStringLiteral("secret.html"), workspace.projectFiles()));
    workspace.setEditorText(QStringLiteral("<h1>Saved</h1>"));
    EXPECT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    ASSERT_TRUE(awaitTask(changeSets.applyEdit({{QStringLiteral("secret.html"), QStringLiteral("<h1>Changed</h1>"), std::nullopt}},
                                     ChangeSetOrigin::panel, QString()))
                    .isEmpty());
    // Without this the loop below would pass on an empty list, had the hook seen nothing.
    ASSERT_GE(seen.size(), 3) << "the save's temporary file and the change set's two names were seen";
    // The mask keeps the bits of group and others: 0600 leaves 0, while 0644 would leave 044 and
    // fail.
    for (const mode_t mode : std::as_const(seen))
        EXPECT_EQ(mode & 0077, 0u) << std::oct << mode;
}
