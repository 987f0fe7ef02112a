#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The small structured answers the quick edit asks of local models, their
// JSON schemas and the reading of the replies.
namespace InspectQuickEdit {

struct QuickEditResult
{
    struct Edit
    {
        QString path;
        QString find;
        QString replace;
        bool operator==(const Edit &) const = default;
    };
    QList<Edit> edits;
};

struct SnippetEditResult
{
    QString action; // "replace" or "skip"
    QString content;
    bool operator==(const SnippetEditResult &) const = default;
};

struct MicroResult
{
    QString action; // "remove_class", "replace_class", "add_rule" or "none"
    QString className;
    QString replacementClass;
    QString cssProperty;
    QString cssValue;
    bool operator==(const MicroResult &) const = default;
};

const QJsonObject &quickEditResultSchema();
const QJsonObject &snippetEditResultSchema();
const QJsonObject &microResultSchema();

// Trimmed, unwrapped from a leading code fence, decoded; none when unreadable.
std::optional<QList<QuickEditResult::Edit>> decodeQuickEditReply(const QString &reply);
// Trimmed and decoded as they are (no fence is removed).
std::optional<SnippetEditResult> decodeSnippetEditResult(const QString &reply);
std::optional<MicroResult> decodeMicroResult(const QString &reply);

} // namespace InspectQuickEdit
