#pragma once

#include "models/LocalAIModel.h"

#include <QString>
#include <QStringList>

#include <optional>

// What kind of work a prompt asks for. The case name is the log text.
enum class PromptTaskKind {
    question,
    websiteGeneration,
    design,
    code,
    balanced,
};

// A prompt's kind with its heavy flag: they always travel together.
struct PromptTask
{
    PromptTaskKind kind = PromptTaskKind::balanced;
    // Touches many files or a whole site, or the prompt is long.
    bool isHeavy = false;

    friend bool operator==(const PromptTask &, const PromptTask &) = default;
};

// What a model is best at; catalogue rows carry one.
enum class ModelStrength {
    code,
    design,
    balanced,
};

QString promptTaskKindName(PromptTaskKind kind);
// "Code", "Design", "Balanced".
QString modelStrengthRawValue(ModelStrength strength);

// The fixed phrase tables, lower-case, in order.
namespace PromptPhrases {
const QStringList &website();
const QStringList &design();
const QStringList &code();
const QStringList &heavy();
const QStringList &question();
} // namespace PromptPhrases

PromptTask classifyPromptTask(const QString &prompt);
// How many phrases of the table occur in the already lower-cased prompt; each counts once.
int keywordHitCount(const QString &lowercasedPrompt, const QStringList &phrases);

ModelStrength classifyModelStrength(const QString &modelName);
// Billions of parameters from the first "<number>b" (lower-case b only).
std::optional<double> parseParameterSizeBillions(const QString &text);
// 25 … 95, for a model without a catalogue row.
int localModelQualityScore(const LocalAIModel &model);
LocalAIModelTier inferLocalModelTier(const QString &modelName, const std::optional<QString> &sizeLabel = std::nullopt);
