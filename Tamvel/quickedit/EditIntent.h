#pragma once

#include "chat/ChatRecords.h"
#include "chat/ChatSendTypes.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "platform/OnDeviceModel.h"
#include "preview/InspectionContext.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

// The on-device model's reading of a request about the inspected element:
// scope, kind of change, a literal swap and a cleaned restatement. Without an
// available on-device model there is no intent and callers go on without it.
namespace EditIntent {

enum class OnDeviceEditScope { selectedElementOnly, broaderThanSelectedElement };
enum class OnDeviceEditChangeKind { text, color, spacingOrSize, layoutOrStructure, behaviorOrScript, other };

// The structure the model is asked to generate.
struct OnDeviceEditIntentPayload
{
    OnDeviceEditScope scope = OnDeviceEditScope::selectedElementOnly;
    OnDeviceEditChangeKind changeKind = OnDeviceEditChangeKind::other;
    bool isLiteralTextSwap = false;
    QString literalOldText;
    QString literalNewText;
    QString cleanedInstruction;

    bool operator==(const OnDeviceEditIntentPayload &) const = default;
};

// The payload's schema, its six properties required and listed in order.
const QJsonObject &intentPayloadSchema();

// A decoding failure, worded like the framework's debug description.
struct DecodingFailure
{
    QString debugDescription;
    bool operator==(const DecodingFailure &) const = default;
};

// Strict: every property present with its type, enum values exactly a case name.
std::variant<OnDeviceEditIntentPayload, DecodingFailure> decodeIntentPayload(const QJsonObject &content);
QJsonObject encodeIntentPayload(const OnDeviceEditIntentPayload &payload);

ResolvedEditIntent resolvedIntent(const OnDeviceEditIntentPayload &payload);

// "<tag id="…" class="…">", values inserted as they are.
QString describeSelectedElement(const PickedElement &inspection);

QString intentInstructions();
QString intentPrompt(const QString &request, const QString &description, const QString &visibleText);

// Asks the model; none when it is unavailable, fails or answers outside the
// schema. Never throws.
QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString description,
                                                                 QString visibleText, OnDeviceModel &model);

std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                  const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                                  const ProjectFileContents &contents, const QString &request);

} // namespace EditIntent
