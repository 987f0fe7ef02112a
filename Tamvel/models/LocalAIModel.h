#pragma once

#include <QList>
#include <QString>

#include <optional>

// Where a local model was found.
enum class LocalAIModelSource {
    ollama,     // listed by the running Ollama server
    filesystem, // found on disk
};

// Coarse strength class of a local model, decided when the record is made.
enum class LocalAIModelTier {
    compact,
    capable,
};

// One local model, wherever the application deals with local models.
struct LocalAIModel
{
    using Source = LocalAIModelSource;
    using Tier = LocalAIModelTier;

    // "ollama:<name>", "ollama-fs:<family>", or "<label>:<file name>".
    QString id;
    // For Ollama-served models the server's name, also used to delete and match it.
    QString displayName;
    LocalAIModelSource source = LocalAIModelSource::ollama;
    // The server's parameter-size text (for example "14.8B"); none on disk.
    std::optional<QString> parameterSizeLabel;
    LocalAIModelTier tier = LocalAIModelTier::compact;

    friend bool operator==(const LocalAIModel &, const LocalAIModel &) = default;
};

using LocalAIModelList = QList<LocalAIModel>;
