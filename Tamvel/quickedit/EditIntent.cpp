/*
 * Puts a request about the inspected element to the on-device model, checks the JSON answer
 * strictly and can turn a literal swap into a file operation. resolveEditIntent combines
 * instructions, prompt and schema, then passes the answer through decodeIntentPayload and
 * resolvedIntent. applyIntentTextSwap is a separate step that takes the two texts directly. One
 * property table feeds both the schema and the decoder's presence check, and the name lists tie
 * JSON strings to enum cases by position, so the tables and enums have to change together.
 */
#include "quickedit/EditIntent.h"
#include "quickedit/QuickEdit.h"

#include "quickedit/DirectTextReplacement.h"
#include "quickedit/QuickEditSupport.h"
#include "platform/TextUtil.h"
#include "workspace/ModelOutputGuards.h"

#include <QJsonArray>

namespace EditIntent {

namespace {

// A name's position is the number of its OnDeviceEditScope case: decoding casts the index found
// here, encoding looks the name up by the cast enum. Reordering one side alone would silently swap
// the meanings.
const QStringList &scopeNames()
{
    static const QStringList names{QStringLiteral("selectedElementOnly"), QStringLiteral("broaderThanSelectedElement")};
    return names;
}

// Follows the same position rule for OnDeviceEditChangeKind: "spacingOrSize" sits at index 2, as
// its case does. resolvedIntent carries that number on into ResolvedEditIntent::ChangeKind, so
// that enum must keep this order as well.
const QStringList &changeKindNames()
{
    static const QStringList names{QStringLiteral("text"),           QStringLiteral("color"),
                                   QStringLiteral("spacingOrSize"),  QStringLiteral("layoutOrStructure"),
                                   QStringLiteral("behaviorOrScript"), QStringLiteral("other")};
    return names;
}

// Both strings are read as Latin-1, so a description with UTF-8 characters beyond ASCII would
// reach the model garbled.
struct Property
{
    const char *name;
    const char *description;
};

// Table order becomes the order of the schema's required array and decides which missing property
// is reported first. A new entry is typed as a string unless the schema builder gets a branch for
// it, and the decoder needs its own code to read it.
const Property kProperties[] = {
    {"scope", "Whether the request is about only the selected element, or something broader like the whole page or "
              "site."},
    {"changeKind", "The single category the requested change mostly falls into."},
    {"isLiteralTextSwap", "True only if the request unambiguously names both an exact old piece of text and an exact "
                          "new piece of text to replace it with."},
    {"literalOldText", "The exact old text to replace, only if isLiteralTextSwap is true. Empty string otherwise."},
    {"literalNewText", "The exact new text to use, only if isLiteralTextSwap is true. Empty string otherwise."},
    {"cleanedInstruction", "A short, clean restatement of the request with filler words removed, keeping every "
                           "concrete detail intact. Never use an em dash."},
};

// Both values go through a single arg call, so a model value that itself contains "%2" is left as
// it is.
QString unexpected(const QString &value, const char *typeName)
{
    return QStringLiteral("Unexpected value \"%1\" for %2").arg(value, QLatin1String(typeName));
}

} // namespace

const QJsonObject &intentPayloadSchema()
{
    // Built on the first call and kept for the life of the program, which is why a reference can
    // be returned.
    static const QJsonObject schema = [] {
        QJsonObject properties;
        QJsonArray required;
        for (const Property &property : kProperties) {
            const QString name = QLatin1String(property.name);
            QJsonObject entry{{QStringLiteral("description"), QLatin1String(property.description)}};
            if (name == QLatin1String("scope")) {
                entry[QStringLiteral("type")] = QStringLiteral("string");
                entry[QStringLiteral("enum")] = QJsonArray::fromStringList(scopeNames());
            } else if (name == QLatin1String("changeKind")) {
                entry[QStringLiteral("type")] = QStringLiteral("string");
                entry[QStringLiteral("enum")] = QJsonArray::fromStringList(changeKindNames());
            } else if (name == QLatin1String("isLiteralTextSwap")) {
                entry[QStringLiteral("type")] = QStringLiteral("boolean");
            } else {
                entry[QStringLiteral("type")] = QStringLiteral("string");
            }
            properties[name] = entry;
            required.append(name);
        }
        // Extra properties are ruled out only here: decodeIntentPayload ignores keys it does not
        // know.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                           {QStringLiteral("properties"), properties},
                           {QStringLiteral("required"), required},
                           {QStringLiteral("additionalProperties"), false}};
    }();
    return schema;
}

// Stops at the first problem, and the payload stays local until every check has passed, so callers
// never receive a half-filled one.
std::variant<OnDeviceEditIntentPayload, DecodingFailure> decodeIntentPayload(const QJsonObject &content)
{
    // Presence is checked before any type, because a missing key would otherwise read as an
    // undefined value and be reported as a wrong type.
    for (const Property &property : kProperties) {
        if (!content.contains(QLatin1String(property.name)))
            return DecodingFailure{QStringLiteral("Missing property \"%1\"").arg(QLatin1String(property.name))};
    }
    OnDeviceEditIntentPayload payload;
    const QJsonValue scope = content.value(QStringLiteral("scope"));
    // A value that is not a string gets -1, the same as an unknown name. The match is exact and
    // case-sensitive: for the change kind below, "color" gives 1 and "Color" gives -1.
    const qsizetype scopeIndex = scope.isString() ? scopeNames().indexOf(scope.toString()) : -1;
    if (scopeIndex < 0)
        return DecodingFailure{unexpected(scope.isString() ? scope.toString() : scope.toVariant().toString(),
                                          "OnDeviceEditScope")};
    payload.scope = OnDeviceEditScope(scopeIndex);
    const QJsonValue kind = content.value(QStringLiteral("changeKind"));
    const qsizetype kindIndex = kind.isString() ? changeKindNames().indexOf(kind.toString()) : -1;
    if (kindIndex < 0)
        return DecodingFailure{unexpected(kind.isString() ? kind.toString() : kind.toVariant().toString(),
                                          "OnDeviceEditChangeKind")};
    payload.changeKind = OnDeviceEditChangeKind(kindIndex);
    const QJsonValue swap = content.value(QStringLiteral("isLiteralTextSwap"));
    // toBool would quietly read a non-Boolean as false, so an answer of "true" in quotes is
    // rejected instead of passing for no swap.
    if (!swap.isBool())
        return DecodingFailure{QStringLiteral("Expected a Boolean for \"isLiteralTextSwap\"")};
    payload.isLiteralTextSwap = swap.toBool();
    // Each pair holds a pointer into payload, so writing through field fills the matching member.
    for (const auto &[key, field] : {std::pair{"literalOldText", &payload.literalOldText},
                                     std::pair{"literalNewText", &payload.literalNewText},
                                     std::pair{"cleanedInstruction", &payload.cleanedInstruction}}) {
        const QJsonValue value = content.value(QLatin1String(key));
        // An empty string is accepted, since the schema asks for one when there is no literal
        // swap.
        if (!value.isString())
            return DecodingFailure{QStringLiteral("Expected a string for \"%1\"").arg(QLatin1String(key))};
        *field = value.toString();
    }
    return payload;
}

// The inverse of decodeIntentPayload: all six keys are written, even with empty texts, so the
// result passes the presence check and decodes to an equal payload. The enum values must be
// declared cases, as at() does not allow an index outside the list.
QJsonObject encodeIntentPayload(const OnDeviceEditIntentPayload &payload)
{
    return QJsonObject{{QStringLiteral("scope"), scopeNames().at(int(payload.scope))},
                       {QStringLiteral("changeKind"), changeKindNames().at(int(payload.changeKind))},
                       {QStringLiteral("isLiteralTextSwap"), payload.isLiteralTextSwap},
                       {QStringLiteral("literalOldText"), payload.literalOldText},
                       {QStringLiteral("literalNewText"), payload.literalNewText},
                       {QStringLiteral("cleanedInstruction"), payload.cleanedInstruction}};
}

ResolvedEditIntent resolvedIntent(const OnDeviceEditIntentPayload &payload)
{
    ResolvedEditIntent intent;
    intent.scope = payload.scope == OnDeviceEditScope::broaderThanSelectedElement
                       ? ResolvedEditIntent::Scope::broaderThanSelectedElement
                       : ResolvedEditIntent::Scope::selectedElementOnly;
    // The scope is mapped case by case above, but the kind is carried over by number, so it relies
    // on both enums listing their cases in the same order.
    intent.changeKind = ResolvedEditIntent::ChangeKind(int(payload.changeKind));
    intent.isLiteralTextSwap = payload.isLiteralTextSwap;
    // Empty texts leave the intent's fields as constructed, so the model's "no text" answer does
    // not become a text to search for. Text made only of spaces still passes here and is dropped
    // by the trimming in applyIntentTextSwap.
    if (!payload.literalOldText.isEmpty())
        intent.literalOldText = payload.literalOldText;
    if (!payload.literalNewText.isEmpty())
        intent.literalNewText = payload.literalNewText;
    intent.cleanedInstruction = payload.cleanedInstruction;
    return intent;
}

QString describeSelectedElement(const PickedElement &inspection)
{
    return InspectQuickEdit::elementSummary(inspection.reported);
}

// The rule for requests that quote only the new wording relies on intentPrompt giving the visible
// text, so the two wordings belong together.
QString intentInstructions()
{
    return QStringLiteral(
        "You are the intent-understanding step of a code editor. The person has one specific element selected in a "
        "live preview and typed a request about it. Decide: whether the request is scoped to only that selected "
        "element or to something broader, like the whole page or site (only broader if they clearly say so, e.g. "
        "\"every button\" or \"the whole page\"); which single category the change mostly falls into; whether it is "
        "a literal \"change this exact text to this exact other text\" request, true only when both the old and new "
        "wording are unambiguous from the request itself. Requests like \"replace this with X\", \"change this text "
        "for X\", or \"make it say X\" are still literal text swaps even though only the new wording is quoted, in "
        "that case the old text is exactly the selected element's current visible text given below, copied "
        "character-for-character, not a paraphrase or guess. Also produce a short, clean restatement of the "
        "instruction with filler words removed, keeping every concrete detail such as colors, sizes, and exact "
        "wording intact. Never use an em dash in the cleaned restatement; use a comma, period, or parentheses "
        "instead.");
}

// The visible text is put in quotes, while an empty one becomes a bare (none), which keeps it
// distinct from an element that really shows those characters. Joining with + leaves percent signs
// in the inserted texts alone.
QString intentPrompt(const QString &request, const QString &description, const QString &visibleText)
{
    return QStringLiteral("Selected element: ") + description
           + QStringLiteral("\nCurrent visible text on the selected element (copy this exactly as literalOldText when "
                            "the request implicitly refers to \"this\" or \"it\"): ")
           + (visibleText.isEmpty() ? QStringLiteral("(none)") : u'"' + visibleText + u'"')
           + QStringLiteral("\nRequest: ") + request;
}

// The strings are taken by value so that they survive suspension of the coroutine; onDevice is a
// reference and must outlive the task.
QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString description,
                                                                 QString visibleText, OnDeviceModel &onDevice)
{
    if (!onDevice.availability().available)
        co_return std::nullopt;
    std::optional<QJsonObject> content;
    // Covers both starting the request and awaiting it, so a failure at either point ends as no
    // intent.
    try {
        auto responding = onDevice.respond(
            {intentInstructions(), intentPrompt(request, description, visibleText), intentPayloadSchema()});
        content = co_await std::move(responding);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!content)
        co_return std::nullopt;
    const auto decoded = decodeIntentPayload(*content);
    // The decoder's failure text is dropped here; to the caller a malformed answer looks the same
    // as an unavailable model.
    if (const auto *payload = std::get_if<OnDeviceEditIntentPayload>(&decoded))
        co_return resolvedIntent(*payload);
    co_return std::nullopt;
}

// Returns the swap as a file operation holding the path, the new text and the previous text, or
// none as soon as one condition fails.
std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                  const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                                  const ProjectFileContents &contents, const QString &request)
{
    const QString before = TextUtil::trimmedWhitespaceAndNewlines(oldText);
    const QString after = TextUtil::trimmedWhitespaceAndNewlines(newText);
    // Compared after trimming, so " Buy now " to "Buy now" counts as no change and is declined. An
    // empty old text would give nothing to search for, and an empty new one would delete text.
    if (before.isEmpty() || after.isEmpty() || before == after)
        return std::nullopt;
    const TarnProjectFile *file = QuickEditSupport::fileWithID(files, inspection.fileID);
    if (!file)
        return std::nullopt;
    // This one snapshot serves the search, the comparison, the guard and the operation's previous
    // text, so all four agree on the same starting content.
    const QString current = currentTextOf(*file, contents);
    // One occurrence is replaced as it is; several go to the one nearest the element.
    const std::optional<QString> next =
        DirectTextReplacement::replaceNearestOccurrence(before, after, current, inspection);
    if (!next || *next == current)
        return std::nullopt;
    // The guard sees the whole new file beside the old one and the request, and has to accept the
    // write before a result exists.
    if (!guardAIFileWrite(file->path, *next, current, request))
        return std::nullopt;
    const QString text = QStringLiteral("Replaced ") + QuickEditSupport::quoted(before) + QStringLiteral(" with ")
                         + QuickEditSupport::quoted(after) + QStringLiteral(" at the selected element in ") + file->path
                         + QStringLiteral(" using Tamvel's on-device intent model.");
    return ChatSendResult{text, {{file->path, *next, current}}, std::nullopt, {}, std::nullopt, true};
}

} // namespace EditIntent
