#pragma once

#include "models/LocalAIModel.h"

#include <QList>
#include <QSet>
#include <QString>

// Folder walkers that turn model files on disk into `LocalAIModel` records.
// They read directory listings only, never open a model file, never follow
// symbolic links, and return an empty list when a folder is missing.
namespace ModelFolderScanner {

// {"gguf", "bin"}; a file counts when its lower-cased extension is in the set.
const QSet<QString> &localModelFileExtensions();

// Every model file below the folder (hidden entries skipped), id "<label>:<name>".
QList<LocalAIModel> scanModelFolder(const QString &folder, LocalAIModelSource source, const QString &label);

// The LM Studio and GPT4All model folders below the home folder, in that order.
QList<LocalAIModel> scanDefaultModelFolders(const QString &homeFolder);
QList<LocalAIModel> scanDefaultModelFolders();

// One model per family of Ollama's manifest store, id "ollama-fs:<family>".
QList<LocalAIModel> scanOllamaManifestFolder(const QString &homeFolder);
QList<LocalAIModel> scanOllamaManifestFolder();

} // namespace ModelFolderScanner
