#include "chat/ui/MarkdownText.h"

#include "chat/ui/MarkdownParagraph.h"

#include "platform/ui/Theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include <array>

namespace MarkdownParsing {

std::optional<std::pair<int, QString>> parseNumberedItem(const QString &line)
{
    const qsizetype dot = line.indexOf(u'.');
    if (dot <= 0 || dot + 1 >= line.size() || line[dot + 1] != u' ')
        return std::nullopt;
    const QString digits = line.left(dot);
    for (const QChar c : digits)
        if (!c.isDigit())
            return std::nullopt;
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::pair{number, line.mid(dot + 2)};
}

QString withLineBreakOpportunities(const QString &text)
{
    constexpr qsizetype longRun = 24;
    constexpr QChar zeroWidthSpace(0x200B);
    constexpr QChar wordJoiner(0x2060);
    QString result;
    result.reserve(text.size() + text.size() / 8);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        const QStringView run = QStringView(text).mid(runStart, i - runStart);
        // Link targets stay whole, or the link would break.
        if (run.contains(u"](")) {
            result += run;
        } else if (run.size() < longRun) {
            // A short path fits a line whole: no break after its slashes ("js/ banner.mjs").
            for (qsizetype at = 0; at < run.size(); ++at) {
                result += run.at(at);
                if (run.at(at) == u'/' && at + 1 < run.size())
                    result += wordJoiner;
            }
        } else {
            // After separators, and inside long names that have none.
            qsizetype sinceBreak = 0;
            for (const QChar c : run) {
                result += c;
                ++sinceBreak;
                if (c == u'/' || c == u'.' || c == u'-' || c == u',' || c == u'=' || c == u'&' || c == u'?'
                    || c == u':' || c == u';' || sinceBreak >= 16) {
                    result += zeroWidthSpace;
                    sinceBreak = 0;
                }
            }
        }
        if (i < text.size())
            result += text.at(i);
        runStart = i + 1;
    }
    return result;
}

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text)
{
    QList<MarkdownBlock> blocks;
    QStringList paragraph, code;
    bool inCode = false;
    const auto flush = [&] {
        if (!paragraph.isEmpty())
            blocks.append({MarkdownBlock::Kind::paragraph, paragraph.join(u' ')});
        paragraph.clear();
    };
    static const QRegularExpression edges(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    for (const QString &line : text.split(u'\n')) {
        QString trimmed = line;
        trimmed.remove(edges);
        if (trimmed.startsWith(QStringLiteral("```"))) {
            if (!inCode) {
                flush();
                inCode = true;
            } else {
                blocks.append({MarkdownBlock::Kind::codeBlock, code.join(u'\n')});
                code.clear();
                inCode = false;
            }
        } else if (inCode) {
            code.append(line);
        } else if (trimmed.isEmpty()) {
            flush();
        } else if (trimmed.startsWith(QStringLiteral("### "))) {
            flush();
            blocks.append({MarkdownBlock::Kind::heading, trimmed.mid(4), 3});
        } else if (trimmed.startsWith(QStringLiteral("## "))) {
            flush();
            blocks.append({MarkdownBlock::Kind::heading, trimmed.mid(3), 2});
        } else if (trimmed.startsWith(QStringLiteral("# "))) {
            flush();
            blocks.append({MarkdownBlock::Kind::heading, trimmed.mid(2), 1});
        } else if (trimmed.startsWith(QStringLiteral("- ")) || trimmed.startsWith(QStringLiteral("* "))
                   || trimmed.startsWith(QStringLiteral("• "))) {
            // "• " too: the app's own summaries ("Updated:\n• js/banner.mjs") list files so.
            flush();
            blocks.append({MarkdownBlock::Kind::bulletItem, trimmed.mid(2)});
        } else if (trimmed.startsWith(QStringLiteral("> "))) {
            flush();
            blocks.append({MarkdownBlock::Kind::blockquote, trimmed.mid(2)});
        } else if (const auto item = parseNumberedItem(trimmed)) {
            flush();
            blocks.append({MarkdownBlock::Kind::numberedItem, item->second, 0, item->first});
        } else {
            paragraph.append(trimmed);
        }
    }
    if (!code.isEmpty())
        blocks.append({MarkdownBlock::Kind::codeBlock, code.join(u'\n')});
    flush();
    return blocks;
}

} // namespace MarkdownParsing

namespace {

// A wrapped label that lays its text out once per text and width. A plain
// QLabel lays out its whole text again for every size it is asked for (its
// hints alone take three layouts), and a streamed piece asks several times.
// Its width follows the column, so the hints only need its height.
class FlowLabel : public QLabel
{
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        const QString &shown = text();
        for (const Measured &m : m_measured)
            if (m.width == width && m.text.size() == shown.size() && m.font == font() && m.text == shown)
                return m.height;
        const int height = QLabel::heightForWidth(width);
        m_measured[m_next] = {width, shown, font(), height};
        m_next = (m_next + 1) % int(m_measured.size());
        return height;
    }
    QSize sizeHint() const override
    {
        const int width = this->width() > 1 ? this->width() : 300;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // One line high, as a wrapped QLabel's is.
        return QSize(0, fontMetrics().lineSpacing() + height() - contentsRect().height() + 2 * margin());
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            m_measured = {};
            break;
        default:
            break;
        }
        return QLabel::event(event);
    }

private:
    struct Measured
    {
        int width = -1;
        QString text;
        QFont font;
        int height = 0;
    };
    mutable std::array<Measured, 2> m_measured;
    mutable int m_next = 0;
};

QLabel *flowLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new FlowLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::paneText());
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Lets a wrapped label take any width it is given: a long path or address
// would otherwise make the transcript wider than the panel.
void letWidthFollowTheColumn(QLabel *label)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
}

// Raw HTML in a reply is text to show, not markup: a literal "<body>" would
// otherwise swallow the rest of the paragraph. The document carries the
// label's font so that the rich text keeps the block's size and weight.
void showInlineMarkdown(QLabel *label, const QString &text)
{
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setMarkdown(MarkdownParsing::withLineBreakOpportunities(text),
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    label->setText(document.toHtml());
}

// Inline Markdown in a paragraph that a streamed piece grows line by line.
MarkdownParagraph *paragraph(const QString &text, int pointSize, int weight, QWidget *parent)
{
    auto *view = new MarkdownParagraph(parent);
    view->setFont(Theme::font(pointSize, weight));
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, Theme::paneText());
    view->setPalette(palette);
    view->setMarkdown(MarkdownParsing::withLineBreakOpportunities(text));
    return view;
}

QLabel *inlineLabel(const QString &text, int pointSize, int weight, QWidget *parent)
{
    QLabel *label = flowLabel(QString(), Theme::font(pointSize, weight), parent);
    label->setTextFormat(Qt::RichText);
    showInlineMarkdown(label, text);
    label->setWordWrap(true);
    letWidthFollowTheColumn(label);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(false);
    return label;
}

} // namespace

MarkdownText::MarkdownText(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    // Growing at its end uncovers only the new part; its blocks draw their own changes.
    setAttribute(Qt::WA_StaticContents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    setText(text);
}

void MarkdownText::setText(const QString &text)
{
    if (text == m_text && !m_views.isEmpty())
        return;
    m_text = text;
    const QList<MarkdownBlock> blocks = MarkdownParsing::parseMarkdownBlocks(text);
    // Unchanged blocks keep their widgets; a block whose text alone changed
    // (the one a streamed piece grows) only gets new text.
    qsizetype same = 0;
    while (same < blocks.size() && same < m_views.size() && m_views[same].block == blocks[same])
        ++same;
    qsizetype at = same;
    for (; at < blocks.size() && at < m_views.size() && sameShape(m_views[at].block, blocks[at]); ++at) {
        BlockView &view = m_views[at];
        view.block = blocks[at];
        if (view.paragraph) {
            view.paragraph->setMarkdown(MarkdownParsing::withLineBreakOpportunities(blocks[at].text));
            // A list item's row holds the paragraph: its measured height is stale too.
            if (view.widget != view.paragraph)
                view.widget->updateGeometry();
        }
        else if (view.block.kind == MarkdownBlock::Kind::codeBlock)
            view.textLabel->setText(MarkdownParsing::withLineBreakOpportunities(blocks[at].text));
        else
            showInlineMarkdown(view.textLabel, blocks[at].text);
    }
    while (m_views.size() > at)
        delete m_views.takeLast().widget;
    auto *column = static_cast<QVBoxLayout *>(layout());
    for (; at < blocks.size(); ++at) {
        const BlockView view = blockView(blocks[at]);
        if (view.paragraph)
            connect(view.paragraph, &MarkdownParagraph::linkActivated, this, &MarkdownText::linkActivated);
        else if (view.textLabel)
            connect(view.textLabel, &QLabel::linkActivated, this, &MarkdownText::linkActivated);
        // A block added to shown text is shown on the layout's next pass;
        // counted from the start, it is measured and placed with the piece
        // that added it, before anything around it is drawn (showing it
        // would first squeeze it into the old height).
        QSizePolicy policy = view.widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        view.widget->setSizePolicy(policy);
        m_views.append(view);
        column->addWidget(view.widget);
    }
}

bool MarkdownText::sameShape(const MarkdownBlock &a, const MarkdownBlock &b)
{
    return a.kind == b.kind && a.level == b.level && a.number == b.number;
}

MarkdownText::BlockView MarkdownText::blockView(const MarkdownBlock &block)
{
    using Kind = MarkdownBlock::Kind;
    switch (block.kind) {
    case Kind::paragraph: {
        MarkdownParagraph *text = paragraph(block.text, 13, QFont::Normal, this);
        return {block, text, text};
    }
    case Kind::heading: {
        MarkdownParagraph *text = paragraph(block.text, block.level == 1 ? 17 : block.level == 2 ? 15 : 13, QFont::Bold, this);
        return {block, text, text};
    }
    case Kind::bulletItem:
    case Kind::numberedItem: {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const QString marker = block.kind == Kind::bulletItem ? QStringLiteral("•") : QString::number(block.number) + u'.';
        QLabel *mark = Theme::label(marker, 13, QFont::Normal, Theme::secondaryPaneText(), row);
        mark->setAlignment(Qt::AlignTop);
        h->addWidget(mark, 0, Qt::AlignTop);
        MarkdownParagraph *text = paragraph(block.text, 13, QFont::Normal, row);
        h->addWidget(text, 1);
        return {block, row, text};
    }
    case Kind::codeBlock: {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(11);
        QLabel *label = flowLabel(MarkdownParsing::withLineBreakOpportunities(block.text), font, this);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        letWidthFollowTheColumn(label);
        label->setStyleSheet(QStringLiteral("background: rgba(0,0,0,90); border-radius: 6px; padding: 8px;"));
        return {block, label, nullptr, label};
    }
    case Kind::blockquote: {
        QLabel *label = inlineLabel(block.text, 13, QFont::Normal, this);
        label->setStyleSheet(Theme::sheet(QStringLiteral("border-left: 3px solid $accent(0.59); padding-left: 8px;")));
        return {block, label, nullptr, label};
    }
    }
    auto *empty = new QLabel(this);
    return {block, empty, nullptr, empty};
}
