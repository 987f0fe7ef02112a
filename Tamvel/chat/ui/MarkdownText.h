#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class MarkdownParagraph;
class QLabel;

// One block of a small Markdown subset.
struct MarkdownBlock
{
    enum class Kind { paragraph, heading, bulletItem, numberedItem, codeBlock, blockquote };
    Kind kind = Kind::paragraph;
    QString text;
    int level = 0;  // headings
    int number = 0; // numbered items

    bool operator==(const MarkdownBlock &) const = default;
};

namespace MarkdownParsing {
QList<MarkdownBlock> parseMarkdownBlocks(const QString &text);
// Zero-width spaces after the separators of long unbroken runs (paths,
// addresses), so that a narrow bubble can wrap them; word joiners after the
// slashes of short ones, which fit a line whole.
QString withLineBreakOpportunities(const QString &text);
// "10. Ten" gives {10, "Ten"}; anything else none.
std::optional<std::pair<int, QString>> parseNumberedItem(const QString &trimmedLine);
} // namespace MarkdownParsing

// Paragraphs, headings, list items, code blocks and quotes stacked
// vertically, with inline emphasis, code and links; selectable.
class MarkdownText : public QWidget
{
    Q_OBJECT
public:
    explicit MarkdownText(const QString &text = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }

signals:
    // A link clicked in any of its blocks.
    void linkActivated(const QString &link);

private:
    // A block's widget and the paragraph or label holding its text, updated
    // in place when only that text changed.
    struct BlockView
    {
        MarkdownBlock block;
        QWidget *widget = nullptr;
        MarkdownParagraph *paragraph = nullptr;
        QLabel *textLabel = nullptr; // code and quotes
    };
    BlockView blockView(const MarkdownBlock &block);
    static bool sameShape(const MarkdownBlock &a, const MarkdownBlock &b);
    QString m_text;
    QList<BlockView> m_views;
};
