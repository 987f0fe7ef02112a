#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>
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

// Where the lines of a text start, kept in step with edits made in place so
// that no hunk has to split the file into lines again.
class LineIndex
{
public:
    explicit LineIndex(QStringView text);
    qsizetype lineCount() const { return qsizetype(m_starts.size()); }
    qsizetype lineStart(qsizetype line) const { return m_starts[size_t(line)]; }
    // Without the line's '\n'.
    qsizetype lineEnd(qsizetype line) const
    {
        return line + 1 < lineCount() ? m_starts[size_t(line) + 1] - 1 : m_textSize;
    }
    // The text's [start, start + removed) became `inserted`.
    void replaced(qsizetype start, qsizetype removed, QStringView inserted);

private:
    std::vector<qsizetype> m_starts;
    qsizetype m_textSize = 0;
};

// The relaxed matchers; exposed for tests.
struct LineMatch
{
    int count = 0;            // 0 not found, 1 unique, >1 ambiguous
    qsizetype firstLine = 0;  // unique: the matched lines [firstLine, endLine)
    qsizetype endLine = 0;
};
LineMatch matchIgnoringIndentation(QStringView find, QStringView text, const LineIndex &lines);
LineMatch matchIgnoringIndentation(const QString &find, const QStringList &textLines);

struct RangeMatch
{
    int count = 0;
    qsizetype start = 0;  // unique: UTF-16 range [start, end) of the working text
    qsizetype end = 0;
};
RangeMatch matchIgnoringWhitespace(const QString &find, const QString &text);

} // namespace EditHunks
