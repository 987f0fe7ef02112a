#pragma once

#include "models/LocalAIModel.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class OnDeviceModel;
class TamvelAccountStore;

// One answer of the guide and the label of the engine that wrote it.
struct GuideAnswer
{
    QString text; // may hold Markdown
    QString engineLabel;

    bool operator==(const GuideAnswer &) const = default;
};

// The signed-in product account as the guide needs it.
class GuideAccountAccess
{
public:
    virtual ~GuideAccountAccess() = default;
    // The session token for the product backend; none when nobody is signed in.
    virtual QCoro::Task<std::optional<QString>> sessionToken() = 0;

    // An account store's session, safe to keep past the store.
    static std::shared_ptr<GuideAccountAccess> forStore(TamvelAccountStore &store);
};

// Answers a question about the application from its feature catalogue with
// the first engine that gives a non-empty answer: the on-device model, the
// smallest fitting Ollama model, the product's cloud service; a fixed text
// when none does. Never fails; an engine's failure only passes the question on.
namespace GuideAnswerEngines {

inline const QString onDeviceLabel = QStringLiteral("On-device");
inline const QString cloudLabel = QStringLiteral("Tamvel AI");
inline const QString guideLabel = QStringLiteral("Tamvel Guide");
inline const QString emptyQuestionText = QStringLiteral("Type a question about Tamvel and I'll walk you through it.");
inline const QString fallbackText = QStringLiteral(
    "Tamvel couldn't reach an AI engine to answer that. Install a small local model under the Models window's "
    "Local Models tab, or sign in to Tamvel AI from File > Account… for cloud answers.");

// How long each outside exchange may take, in seconds.
struct Limits
{
    double ollamaVersion = 1.5;
    double ollamaTags = 3.0;
    double ollamaChat = 600;
    double cloudChat = 600;
};

// What one question is answered with; copied into the answer, so the window
// that asked may go away while it runs.
struct Engines
{
    std::shared_ptr<OnDeviceModel> onDevice;     // none: the on-device engine is skipped
    std::shared_ptr<GuideAccountAccess> account; // none: the cloud engine is skipped
    Limits limits;
    std::optional<double> physicalMemoryGiB; // none: this computer's
};

// "Local · " and the model's name.
QString localLabel(const QString &modelName);

// The fixed instructions followed by the reference text for the trimmed question.
QString guideSystemPrompt(const QString &trimmedQuestion);

QCoro::Task<GuideAnswer> answerGuideQuestion(QString question, Engines engines);

QCoro::Task<std::optional<QString>> answerWithOnDeviceModel(QString question, QString instructions,
                                                            std::shared_ptr<OnDeviceModel> model);

struct LocalAnswer
{
    QString text;
    QString modelName;
};
QCoro::Task<std::optional<LocalAnswer>> answerWithSmallLocalModel(QString question, QString systemPrompt,
                                                                  Engines engines);

// The model to ask among those listed, in the server's order: the smallest
// of those that fit in memory (of all when none fits); the first of equals.
std::optional<LocalAIModel> pickSmallLocalModel(const QList<LocalAIModel> &models, double physicalMemoryGiB);

QCoro::Task<std::optional<QString>> answerWithTamvelCloud(QString question, QString systemPrompt, Engines engines);

} // namespace GuideAnswerEngines

namespace GuideAnswerLinks {
// Links in answers come from a model: only web and mail addresses open.
bool isOpenable(const QUrl &url);
} // namespace GuideAnswerLinks
