#pragma once

#include "models/LocalAIModel.h"
#include "models/PromptClassification.h"

#include <QList>
#include <QString>

#include <optional>

// One curated open-weight model the application can recommend and install.
struct LocalModelCatalogEntry
{
    QString id;   // the Ollama model name to pull, with its tag where it has one
    QString name; // display name
    QString summary;
    ModelStrength strength = ModelStrength::balanced;
    QString downloadSizeLabel;
    double minimumSystemRAMGB = 0;     // least physical memory, GiB
    double recommendedSystemRAMGB = 0; // GiB
    double estimatedWorkingSetGB = 0;  // memory the loaded model takes, GiB
    int qualityRank = 0;               // higher is better

    // The fifteen rows, in table order (the lookup takes the first match).
    static const QList<LocalModelCatalogEntry> &catalog();

    friend bool operator==(const LocalModelCatalogEntry &, const LocalModelCatalogEntry &) = default;
};

// The row for a model, matched case-insensitively on its display name: equal,
// or one is the other followed by ":" and a tag.
std::optional<LocalModelCatalogEntry> catalogEntryForModel(const LocalAIModel &model);

// The rows a machine with this much physical memory can run, by minimum
// memory then quality, ascending.
QList<LocalModelCatalogEntry> catalogEntriesForMemory(double physicalMemoryGiB);
// The same for this machine.
QList<LocalModelCatalogEntry> catalogEntriesForThisMac();
