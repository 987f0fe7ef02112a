#include "models/ModelFolderScanner.h"

#include "models/PromptClassification.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace ModelFolderScanner {

namespace {

// Where other local-model applications keep their files, relative to the home folder.
const QString lmStudioModelsFolder = QStringLiteral(".cache/lm-studio/models");
const QString gpt4AllModelsFolder = QStringLiteral(".local/share/nomic.ai/GPT4All");
const QString ollamaManifestLibrary = QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library");

LocalAIModel diskModel(const QString &id, const QString &name, LocalAIModelSource source)
{
    return LocalAIModel{id, name, source, std::nullopt, inferLocalModelTier(name)};
}

// True when the tree below folder holds a regular file (symbolic links are neither walked nor counted).
bool holdsRegularFile(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink() && info.isFile())
            return true;
    }
    return false;
}

} // namespace

const QSet<QString> &localModelFileExtensions()
{
    static const QSet<QString> extensions = {QStringLiteral("gguf"), QStringLiteral("bin")};
    return extensions;
}

QList<LocalAIModel> scanModelFolder(const QString &folder, LocalAIModelSource source, const QString &label)
{
    QList<LocalAIModel> models;
    if (!QFileInfo(folder).isDir())
        return models;
    // Without Hidden the walk neither lists hidden entries nor descends into hidden folders;
    // without FollowSymlinks it never descends through a link.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString fileName = it.fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        if (dot <= 0)
            continue;
        if (!localModelFileExtensions().contains(fileName.mid(dot + 1).toLower()))
            continue;
        const QString name = fileName.left(dot);
        models << diskModel(label + u':' + name, name, source);
    }
    return models;
}

QList<LocalAIModel> scanDefaultModelFolders(const QString &homeFolder)
{
    const QDir home(homeFolder);
    QList<LocalAIModel> models = scanModelFolder(home.filePath(lmStudioModelsFolder), LocalAIModelSource::filesystem,
                                                 QStringLiteral("lmstudio"));
    models += scanModelFolder(home.filePath(gpt4AllModelsFolder), LocalAIModelSource::filesystem,
                              QStringLiteral("gpt4all"));
    return models;
}

QList<LocalAIModel> scanDefaultModelFolders()
{
    return scanDefaultModelFolders(QDir::homePath());
}

QList<LocalAIModel> scanOllamaManifestFolder(const QString &homeFolder)
{
    QList<LocalAIModel> models;
    const QDir library(QDir(homeFolder).filePath(ollamaManifestLibrary));
    if (!library.exists())
        return models;
    const QFileInfoList families =
        library.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &family : families) {
        if (family.isSymLink() || !family.isDir())
            continue;
        if (holdsRegularFile(family.filePath())) {
            const QString name = family.fileName();
            models << diskModel(QStringLiteral("ollama-fs:") + name, name, LocalAIModelSource::filesystem);
        }
    }
    return models;
}

QList<LocalAIModel> scanOllamaManifestFolder()
{
    return scanOllamaManifestFolder(QDir::homePath());
}

} // namespace ModelFolderScanner
