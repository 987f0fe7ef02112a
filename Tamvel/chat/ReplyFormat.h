#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The fenced reply format shared by the streaming and the complete reply readers.
namespace ReplyFormat {

// The tag of a fence line ("```html" → "html"), or none when the line is no fence.
std::optional<QString> fenceTag(QStringView line);

// "```plan", "``` plan", "```PLAN".
bool isPlanFence(QStringView line);

// The cleaned path of "```file:<path>" for prefix "file:" (case-sensitive), or none.
std::optional<QString> fenceTagPath(QStringView line, const QString &prefix);

// Strips angle-bracket placeholders and quoting from a fence path; empty → none.
std::optional<QString> cleanFencePath(const QString &text);

// The lowercased tag of a fence that is neither a file nor an edit fence, or none.
std::optional<QString> untaggedFenceLanguage(QStringView line);

// Block text cut before an inner "```" (and then trimmed); otherwise unchanged.
QString cutAtInnerFence(const QString &blockText);

// Task titles of a plan block: bullets and numbering removed, empty lines dropped.
QStringList parsePlanTitles(const QString &text);

} // namespace ReplyFormat
