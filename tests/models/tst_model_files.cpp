#include "models/ModelFolderScanner.h"
#include "models/ProjectModelLockStore.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

void touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList sortedIDs(const QList<LocalAIModel> &models)
{
    QStringList out;
    for (const LocalAIModel &m : models)
        out << m.id;
    out.sort();
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ModelFolderScanner, DefaultFoldersFindModelFilesButNotHiddenOnes)
{
    QTemporaryDir home;
    const QString lm = home.filePath(QStringLiteral(".cache/lm-studio/models"));
    touch(lm + QStringLiteral("/org/repo/Qwen2.5-Coder-7B-Instruct-Q4_K_M.gguf"));
    touch(lm + QStringLiteral("/org/UPPER.GGUF"));
    touch(lm + QStringLiteral("/org/weights.bin"));
    touch(lm + QStringLiteral("/org/readme.txt"));
    touch(lm + QStringLiteral("/.hidden/secret.gguf"));
    touch(lm + QStringLiteral("/org/.dot.gguf"));
    QDir().mkpath(lm + QStringLiteral("/folder-model.gguf"));
    touch(home.filePath(QStringLiteral(".local/share/nomic.ai/GPT4All/orca-mini-3b.gguf")));

    const QList<LocalAIModel> models = ModelFolderScanner::scanDefaultModelFolders(home.path());
    EXPECT_EQ(sortedIDs(models),
              (QStringList{"gpt4all:orca-mini-3b", "lmstudio:Qwen2.5-Coder-7B-Instruct-Q4_K_M", "lmstudio:UPPER",
                           "lmstudio:folder-model", "lmstudio:weights"}));
    EXPECT_EQ(models.last().id, QStringLiteral("gpt4all:orca-mini-3b")); // LM Studio first, then GPT4All
    for (const LocalAIModel &m : models) {
        EXPECT_EQ(m.source, LocalAIModelSource::filesystem);
        EXPECT_FALSE(m.parameterSizeLabel);
        if (m.displayName.startsWith(QStringLiteral("Qwen2.5"))) {
            EXPECT_EQ(m.tier, LocalAIModelTier::compact);
        }
    }

    QTemporaryDir empty;
    EXPECT_TRUE(ModelFolderScanner::scanDefaultModelFolders(empty.path()).isEmpty());
}

TEST(ModelFolderScanner, CustomFolderIsWalkedWithoutFollowingLinks)
{
    QTemporaryDir root;
    const QString custom = root.filePath(QStringLiteral("custom"));
    touch(custom + QStringLiteral("/a/model.gguf"));
    touch(custom + QStringLiteral("/b/c/model.gguf"));
    // A link back to the root would loop forever if it were followed, and one
    // outside the folder would leak models from elsewhere.
    touch(root.filePath(QStringLiteral("elsewhere/outside.gguf")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")), custom + QStringLiteral("/link-out")));
    ASSERT_TRUE(QFile::link(custom, custom + QStringLiteral("/a/loop")));

    const QList<LocalAIModel> models =
        ModelFolderScanner::scanModelFolder(custom, LocalAIModelSource::filesystem, QStringLiteral("custom"));
    EXPECT_EQ(sortedIDs(models), (QStringList{"custom:model", "custom:model"}));
    EXPECT_TRUE(ModelFolderScanner::scanModelFolder(root.filePath(QStringLiteral("missing")),
                                                    LocalAIModelSource::filesystem, QStringLiteral("custom"))
                    .isEmpty());
}

TEST(ModelFolderScanner, OllamaManifestStoreGivesOneModelPerFamily)
{
    QTemporaryDir home;
    const QString library = home.filePath(QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library"));
    touch(library + QStringLiteral("/qwen2.5-coder/7b"));
    touch(library + QStringLiteral("/qwen2.5-coder/14b"));
    touch(library + QStringLiteral("/.hidden-family/.tag"));
    QDir().mkpath(library + QStringLiteral("/empty-family/sub"));
    touch(home.filePath(QStringLiteral("target")));
    QDir().mkpath(library + QStringLiteral("/linked"));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("target")), library + QStringLiteral("/linked/latest")));

    const QList<LocalAIModel> models = ModelFolderScanner::scanOllamaManifestFolder(home.path());
    EXPECT_EQ(sortedIDs(models), (QStringList{"ollama-fs:.hidden-family", "ollama-fs:qwen2.5-coder"}));
    EXPECT_TRUE(ModelFolderScanner::scanOllamaManifestFolder(home.filePath(QStringLiteral("nowhere"))).isEmpty());
}

TEST(ProjectModelLockStore, SaveWritesOnceAndKeepsAnExistingLock)
{
    QTemporaryDir project;
    touch(project.filePath(QStringLiteral(".tamvel/chats/one.json")), "{}");
    const QString path = ProjectModelLockStore::modelLockPath(project.path());
    {
        LogCapture log;
        ProjectModelLockStore::saveProjectModelLock(project.path(), QStringLiteral("Created with Dovovi Zevovido"));
        EXPECT_EQ(log.linesContaining(QStringLiteral("Project locked to Tamvel AI: Created with Dovovi Zevovido")).size(), 1);
    }
    const QByteArray written = readAll(path);
    EXPECT_TRUE(written.startsWith("{\n    \"lockedAt\": \"")) << written.constData();
    EXPECT_LT(written.indexOf("lockedAt"), written.indexOf("lockedToTamvelAI"));
    EXPECT_LT(written.indexOf("lockedToTamvelAI"), written.indexOf("reason"));
    const auto lock = ProjectModelLockStore::readProjectModelLock(project.path());
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->lockedToTamvelAI);
    EXPECT_EQ(lock->reason, QStringLiteral("Created with Dovovi Zevovido"));
    EXPECT_EQ(ProjectModelLockStore::decodeModelLock(ProjectModelLockStore::encodeModelLock(*lock)), lock);
    EXPECT_TRUE(QFile::exists(project.filePath(QStringLiteral(".tamvel/chats/one.json"))));

    // An existing true lock is left byte for byte, with its extra keys.
    const QByteArray existing = R"({"extra": 1, "lockedAt": "2025-01-31T09:30:00+02:00", "lockedToTamvelAI": true, "reason": "first"})";
    touch(path, existing);
    LogCapture log;
    ProjectModelLockStore::saveProjectModelLock(project.path(), QStringLiteral("second"));
    EXPECT_EQ(readAll(path), existing);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(ProjectModelLockStore::readProjectModelLock(project.path())->lockedAt,
              QDateTime(QDate(2025, 1, 31), QTime(7, 30), QTimeZone::utc()));
}

TEST(ProjectModelLockStore, UndecodableFilesAreNoLockAndGetReplaced)
{
    const char *bad[] = {
        R"({"lockedAt": "2025-01-31T09:30:00Z", "lockedToTamvelAI": false, "reason": "r"})", // not pinned
        R"({"lockedAt": "2025-01-31T09:30:00Z", "reason": "r"})",
        R"({"lockedAt": "2025-01-31T09:30:00Z", "lockedToTamvelAI": "true", "reason": "r"})",
        R"({"lockedAt": "2025-01-31T09:30:00.5Z", "lockedToTamvelAI": true, "reason": "r"})",
        R"({"lockedAt": "2025-01-31", "lockedToTamvelAI": true, "reason": "r"})",
        R"({"lockedAt": "2025-01-31T09:30:00Z", "lockedToTamvelAI": 1, "reason": "r"})",
        "not json",
    };
    for (const char *content : bad) {
        QTemporaryDir project;
        const QString path = ProjectModelLockStore::modelLockPath(project.path());
        touch(path, content);
        const auto lock = ProjectModelLockStore::readProjectModelLock(project.path());
        EXPECT_FALSE(lock && lock->lockedToTamvelAI) << content;
        ProjectModelLockStore::saveProjectModelLock(project.path(), QStringLiteral("new"));
        const auto replaced = ProjectModelLockStore::readProjectModelLock(project.path());
        ASSERT_TRUE(replaced) << content;
        EXPECT_EQ(replaced->reason, QStringLiteral("new")) << content;
    }
}

TEST(ProjectModelLockStore, UnwritableFolderLogsOneErrorLine)
{
    QTemporaryDir project;
    touch(project.filePath(QStringLiteral(".tamvel")), "a file where the folder should be");
    LogCapture log;
    ProjectModelLockStore::saveProjectModelLock(project.path(), QStringLiteral("r"));
    EXPECT_EQ(log.linesContaining(QStringLiteral("Tamvel couldn't save the Tamvel AI model lock: ")).size(), 1);
    EXPECT_FALSE(ProjectModelLockStore::readProjectModelLock(project.path()));
}
