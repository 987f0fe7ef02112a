#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// One FIND/REPLACE hunk of an edit block.
struct AIEditHunk
{
    QString find;
    QString replace;

    bool operator==(const AIEditHunk &) const = default;
};

// Applied: the complete new text; refused: a reason that reads after a file path.
struct EditHunkOutcome
{
    std::optional<QString> text;
    QString reason;

    bool applied() const { return text.has_value(); }
    static EditHunkOutcome success(QString newText) { return {std::move(newText), {}}; }
    static EditHunkOutcome refusal(QString why) { return {std::nullopt, std::move(why)}; }
};

namespace EditHunks {

QList<AIEditHunk> parseEditBlockHunks(const QString &text);

// currentText none: the file does not exist yet and the hunks create it.
EditHunkOutcome applyEditHunks(const QList<AIEditHunk> &hunks, const std::optional<QString> &currentText);

// The relaxed matchers; exposed for tests.
struct LineMatch
{
    int count = 0;            // 0 not found, 1 unique, >1 ambiguous
    qsizetype firstLine = 0;  // unique: the matched lines [firstLine, endLine)
    qsizetype endLine = 0;
};
LineMatch matchIgnoringIndentation(const QString &find, const QStringList &textLines);

struct RangeMatch
{
    int count = 0;
    qsizetype start = 0;  // unique: UTF-16 range [start, end) of the working text
    qsizetype end = 0;
};
RangeMatch matchIgnoringWhitespace(const QString &find, const QString &text);

} // namespace EditHunks
