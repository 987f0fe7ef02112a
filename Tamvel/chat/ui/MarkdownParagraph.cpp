/*
 * Shows a Markdown paragraph as selectable text by converting it to one string plus format runs
 * and wrapping that with QTextLayout. setMarkdown compares the new string and runs with the shown
 * ones, and relayoutFrom replaces the lines from just above the first difference, so one paragraph
 * may be spread over several layouts. m_lines records each line's layout, offset and top, and
 * painting, hit testing and height all read it, so it must change together with m_layouts.
 * Selection and link positions are indices into m_text, wrapping hints included. Nothing is laid
 * out until resizeEvent supplies a width; until then heightForWidth measures with a throwaway
 * layout.
 */
#include "chat/ui/MarkdownParagraph.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Both hints are put in by withLineBreakOpportunities before the Markdown arrives here: the first
// allows a break, the second forbids one. They stay in the laid-out text and are taken out only by
// readable.
constexpr QChar zeroWidthSpace(0x200B);
constexpr QChar wordJoiner(0x2060);

// The starts in formats are indices into text, so the two must be replaced together.
struct Converted
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// The paragraph's Markdown as text and the look of each run of it. Raw HTML
// is text to show, not markup.
Converted convert(const QString &markdown, const QFont &font, const QColor &linkColor)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                   | QTextDocument::MarkdownNoHTML));
    Converted result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The line separator forces a new line inside one QTextLayout and takes one position in
        // the text, so the runs after it start one later.
        if (block != document.begin())
            result.text += QChar::LineSeparator;
        // A line the importer took for a list item keeps its number or bullet.
        if (QTextList *list = block.textList())
            result.text += list->itemText(block) + u' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            // The layout paints the formats it is given, so a link's colour and underline are
            // written into its run here. The colour is therefore fixed until the next conversion,
            // which is why changeEvent converts again on a palette change.
            if (format.isAnchor()) {
                format.setForeground(linkColor);
                format.setFontUnderline(true);
            }
            // The start is read before the fragment is appended. For "see [x](u)" the runs are 4
            // characters from 0 and, as a link, 1 character from 4.
            result.formats.append({int(result.text.size()), fragment.length(), format});
            result.text += fragment.text();
        }
    }
    return result;
}

bool sameRange(const QTextLayout::FormatRange &a, const QTextLayout::FormatRange &b)
{
    return a.start == b.start && a.length == b.length && a.format == b.format;
}

// Where two runs of looks first differ; INT_MAX when they are the same.
int firstDifference(const QList<QTextLayout::FormatRange> &a, const QList<QTextLayout::FormatRange> &b)
{
    const qsizetype both = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < both; ++i) {
        if (sameRange(a[i], b[i]))
            continue;
        // One list has a run where the other has none yet, so the looks part at the earlier start.
        if (a[i].start != b[i].start)
            return std::min(a[i].start, b[i].start);
        if (a[i].format != b[i].format)
            return a[i].start;
        // The same look, one run longer: the text after the shorter one differs.
        return a[i].start + std::min(a[i].length, b[i].length);
    }
    // All shared runs are equal, so the difference begins at the first run that only the longer
    // list has.
    if (a.size() != b.size())
        return a.size() > both ? a[both].start : b[both].start;
    return INT_MAX;
}

// Returns the index of the first differing character, or the shorter length when one text begins
// with the other, as when a reply grows at its end.
int commonPrefix(const QString &a, const QString &b)
{
    const qsizetype both = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < both && a[i] == b[i])
        ++i;
    return int(i);
}

// The runs of looks that fall in [start, end), counted from start.
QList<QTextLayout::FormatRange> formatsIn(const QList<QTextLayout::FormatRange> &formats, int start, int end)
{
    // Clips each run to the window and shifts it. With a window of [40, 100), a run of 20 from 30
    // covers 40 to 50 and becomes a run of 10 from 0.
    QList<QTextLayout::FormatRange> result;
    for (const QTextLayout::FormatRange &range : formats) {
        const int from = std::max(range.start, start), to = std::min(range.start + range.length, end);
        if (from < to)
            result.append({from - start, to - from, range.format});
    }
    return result;
}

// The result can be shorter than its input, so positions in it don't match those of m_text. Cut by
// position first and clean afterwards, as selectedText does.
QString readable(QString text)
{
    text.remove(zeroWidthSpace);
    text.remove(wordJoiner);
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// What a screen reader reads of a paragraph: its text, as a person reads it.
class ParagraphAccessible : public QAccessibleWidget
{
public:
    explicit ParagraphAccessible(MarkdownParagraph *paragraph)
        : QAccessibleWidget(paragraph, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name || kind == QAccessible::Value)
            return static_cast<const MarkdownParagraph *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Returning null for other objects lets Qt go on to its other accessibility factories.
QAccessibleInterface *paragraphAccessible(const QString &, QObject *object)
{
    auto *paragraph = qobject_cast<MarkdownParagraph *>(object);
    return paragraph ? new ParagraphAccessible(paragraph) : nullptr;
}

} // namespace

MarkdownParagraph::MarkdownParagraph(QWidget *parent)
    : QWidget(parent)
{
    // The static makes the first paragraph install the factory once for the whole process.
    static const bool accessible = (QAccessible::installFactory(paragraphAccessible), true);
    Q_UNUSED(accessible);
    // Its hint is the width it has, so a layout asking what it would like
    // asks for the height at that width, which is laid out already (an
    // ignored width would ask for the height at none, every line one
    // letter long). Its smallest width is none: a long word wraps anywhere.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Focus is needed for the copy and select-all keys, and losing it is what clears the
    // selection.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setMouseTracking(true); // the pointer shows a hand over a link
    // Taller by a line, it draws only the lines it laid out again.
    setAttribute(Qt::WA_StaticContents);
}

MarkdownParagraph::~MarkdownParagraph() = default;

void MarkdownParagraph::setMarkdown(const QString &markdown)
{
    // Kept so that changeEvent can convert again with a new font or palette.
    m_source = markdown;
    Converted next = convert(markdown, font(), palette().color(QPalette::Link));
    const int lookChanged = firstDifference(m_formats, next.formats);
    if (next.text == m_text && lookChanged == INT_MAX)
        return;
    // The look counts as well as the text: a closing mark that arrives late can turn text already
    // shown bold without changing a character of it. The earlier of the two differences decides
    // where layout starts.
    const int changed = std::min(commonPrefix(m_text, next.text), lookChanged);
    m_text = std::move(next.text);
    m_formats = std::move(next.formats);
    // Forgets the height measured for the old text; heightForWidth would otherwise return it for
    // the same width.
    m_measuredWidth = -1;
    // Positions still inside the new text are kept, so a selection survives while a reply grows.
    if (m_anchor > m_text.size() || m_cursor > m_text.size())
        m_anchor = m_cursor = -1;
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    // There is no width to wrap to yet; the first resizeEvent lays out whatever text is held then.
    if (m_width <= 0) {
        updateGeometry();
        return;
    }
    // Must be read before relayoutFrom replaces the lines. The larger of the two heights is
    // repainted, so a shrinking paragraph also clears the area it leaves.
    const int oldHeight = int(std::ceil(laidOutHeight()));
    const qreal top = relayoutFrom(std::min(changed, int(m_text.size())));
    const int newHeight = int(std::ceil(laidOutHeight()));
    // Only the lines laid out again are drawn again.
    update(QRect(0, int(std::floor(top)), width(), std::max(oldHeight, newHeight) - int(std::floor(top)) + 1));
    // The parent is asked for a new layout pass only when the height in whole pixels changed.
    if (newHeight != oldHeight)
        updateGeometry();
}

QString MarkdownParagraph::text() const
{
    return readable(m_text);
}

QString MarkdownParagraph::selectedText() const
{
    if (m_anchor < 0 || m_anchor == m_cursor)
        return {};
    const int from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    return readable(m_text.mid(from, to - from));
}

void MarkdownParagraph::selectAll()
{
    setSelection(0, int(m_text.size()));
}

qreal MarkdownParagraph::relayoutFrom(int position)
{
    // From the line before the one holding the change: a change at a line's
    // start can move the break before it. Lines above stay as they are.
    size_t line = 0;
    while (line + 1 < m_lines.size() && m_lines[line + 1].start <= position)
        ++line;
    if (line > 0)
        --line;
    // Top and start are read before dropLinesFrom removes the line they come from. With lines
    // starting at 0, 40 and 80 and a change at 85, the search finds the third line, steps back to
    // the second, and layout restarts at 40. An empty list restarts at 0.
    const qreal top = line < m_lines.size() ? m_lines[line].top : 0;
    const int start = line < m_lines.size() ? m_lines[line].start : 0;
    dropLinesFrom(line);
    layOutTail(start, top);
    return top;
}

// Shared by layOutTail and heightForWidth, which must wrap alike or the measured height would
// differ from the drawn one.
QTextOption MarkdownParagraph::textOption() const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    return option;
}

void MarkdownParagraph::layOutTail(int start, qreal top)
{
    // Nothing is left to lay out below the kept lines. With no lines at all it goes on, so an
    // empty paragraph still gets one empty line and its height.
    if (start >= m_text.size() && !m_lines.empty())
        return;
    auto layout = std::make_unique<QTextLayout>(m_text.mid(start), font());
    layout->setTextOption(textOption());
    layout->setFormats(formatsIn(m_formats, start, int(m_text.size())));
    // Keeps the shaped text after endLayout, as this layout is drawn many times.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = top;
    // The index counts lines within this layout, as lineAt expects, not within the paragraph.
    for (int index = 0;; ++index) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        // Lines are placed at their top in the widget, not in the layout, so paintEvent draws
        // every layout at the origin.
        line.setPosition(QPointF(0, y));
        m_lines.push_back({layout.get(), index, start, start + line.textStart(), y, line.height()});
        y += line.height();
    }
    layout->endLayout();
    m_layouts.push_back(std::move(layout));
}

void MarkdownParagraph::dropLinesFrom(size_t first)
{
    // A dropped line's layout may still hold lines above it: its own lines,
    // the last of that layout, move below any drawing (a layout draws its
    // lines in order and stops at the first below the area drawn), and a
    // layout left with none goes.
    for (size_t i = first; i < m_lines.size(); ++i)
        m_lines[i].layout->lineAt(m_lines[i].index).setPosition(QPointF(0, 1e7));
    // The kept lines must be settled first, because the erase below frees each layout that none of
    // them points to. m_layouts owns the layouts; a Line only borrows its pointer.
    m_lines.resize(std::min(first, m_lines.size()));
    std::erase_if(m_layouts, [this](const std::unique_ptr<QTextLayout> &layout) {
        return std::none_of(m_lines.begin(), m_lines.end(), [&](const Line &line) { return line.layout == layout.get(); });
    });
}

qreal MarkdownParagraph::laidOutHeight() const
{
    return m_lines.empty() ? 0 : m_lines.back().top + m_lines.back().height;
}

// Answers from the laid-out lines for the current width. For another width it measures the whole
// text and remembers the last result only, so alternating between two other widths measures each
// time.
int MarkdownParagraph::heightForWidth(int width) const
{
    if (width == m_width && width > 0)
        return int(std::ceil(laidOutHeight()));
    if (width != m_measuredWidth) {
        QTextLayout layout(m_text, font());
        layout.setTextOption(textOption());
        layout.setFormats(m_formats);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Leading must be counted here exactly as in layOutTail, or the two heights would
            // disagree.
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(width, 1));
            height += line.height();
        }
        layout.endLayout();
        m_measuredWidth = width;
        m_measuredHeight = int(std::ceil(height));
    }
    return m_measuredHeight;
}

QSize MarkdownParagraph::sizeHint() const
{
    // 300 stands in until a layout has given the widget a real width.
    const int width = this->width() > 1 ? this->width() : 300;
    return QSize(width, heightForWidth(width));
}

QSize MarkdownParagraph::minimumSizeHint() const
{
    return QSize(0, fontMetrics().lineSpacing());
}

void MarkdownParagraph::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF clip(event->rect());
    QList<QTextLayout::FormatRange> selection;
    const int from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    QTextLayout *drawn = nullptr;
    for (const Line &line : m_lines) {
        // One draw call paints all of a layout's lines within the clip, so its other lines are
        // skipped. Comparing with the last layout is enough, since lines of one layout are
        // neighbours in m_lines.
        if (line.top + line.height < clip.top() || line.top > clip.bottom() || line.layout == drawn)
            continue;
        drawn = line.layout;
        selection.clear();
        if (m_anchor >= 0 && from < to) {
            QTextCharFormat selected;
            selected.setBackground(palette().color(QPalette::Highlight));
            selected.setForeground(palette().color(QPalette::HighlightedText));
            // Moves the selection into the layout's own positions. A selection from 30 to 50 in a
            // layout with offset 40 gives 0 to 10 here; the layout before it paints the rest.
            const int start = std::max(from - line.offset, 0);
            const int end = std::min(to - line.offset, int(line.layout->text().size()));
            if (start < end)
                selection.append({start, end - start, selected});
        }
        // Lines of this layout that were laid out again elsewhere stand out of reach.
        line.layout->draw(&painter, QPointF(0, 0), selection, clip);
    }
}

void MarkdownParagraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Wrapping depends on the width alone, so a change of height keeps the lines.
    if (width() == m_width)
        return;
    m_width = width();
    dropLinesFrom(0);
    layOutTail(0, 0);
    update();
}

void MarkdownParagraph::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The font and link colour are stored in the runs, and the direction goes into the layouts
    // through textOption; a repaint alone would show the old ones.
    if (event->type() != QEvent::FontChange && event->type() != QEvent::PaletteChange
        && event->type() != QEvent::LayoutDirectionChange)
        return;
    // Every look follows from these: all of it again.
    const Converted converted = convert(m_source, font(), palette().color(QPalette::Link));
    m_text = converted.text;
    m_formats = converted.formats;
    m_measuredWidth = -1;
    if (m_width > 0) {
        dropLinesFrom(0);
        layOutTail(0, 0);
    }
    updateGeometry();
    update();
}

int MarkdownParagraph::positionAt(QPointF point) const
{
    if (m_lines.empty())
        return 0;
    // Only the bottom edges are compared, so a point above the text falls on the first line and
    // one below it gives the end of the text. A drag can thus leave the widget and still select.
    auto line = std::find_if(m_lines.begin(), m_lines.end(), [&](const Line &l) { return point.y() < l.top + l.height; });
    if (line == m_lines.end())
        return int(m_text.size());
    return line->offset + line->layout->lineAt(line->index).xToCursor(point.x());
}

// An anchor of -1 means no selection; equal ends mean a click that selects nothing yet.
void MarkdownParagraph::setSelection(int anchor, int cursor)
{
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    update();
}

void MarkdownParagraph::copySelection() const
{
    const QString selected = selectedText();
    // With nothing selected the clipboard keeps what it holds.
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected);
}

QString MarkdownParagraph::linkAt(QPointF point) const
{
    auto line = std::find_if(m_lines.begin(), m_lines.end(),
                             [&](const Line &l) { return point.y() >= l.top && point.y() < l.top + l.height; });
    if (line == m_lines.end())
        return {};
    const QTextLine textLine = line->layout->lineAt(line->index);
    // The empty rest of a line is no link, though xToCursor would give its nearest position.
    if (point.x() < textLine.x() || point.x() >= textLine.x() + textLine.naturalTextWidth())
        return {};
    // Asks for the character under the point, not the nearest gap: on the right half of a link's
    // last letter the gap would already lie after the link.
    const int at = line->offset + textLine.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    for (const QTextLayout::FormatRange &range : m_formats)
        if (range.format.isAnchor() && at >= range.start && at < range.start + range.length)
            return range.format.anchorHref();
    return {};
}

void MarkdownParagraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int at = positionAt(event->position());
    m_pressedLink = linkAt(event->position());
    setSelection(at, at);
}

void MarkdownParagraph::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking also sends moves with no button down; those only choose the pointer's shape.
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) {
        setCursor(linkAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return QWidget::mouseMoveEvent(event);
    }
    setSelection(m_anchor, positionAt(event->position()));
}

void MarkdownParagraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Taken and emptied at once, so a press counts for one release. The second release of a double
    // click finds it empty and doesn't activate the link again.
    const QString pressed = std::exchange(m_pressedLink, QString());
    // A drag that started on a link selects text; it doesn't follow the link.
    if (!pressed.isEmpty() && m_anchor == m_cursor && linkAt(event->position()) == pressed)
        emit linkActivated(pressed);
}

void MarkdownParagraph::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    const int at = positionAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
    words.setPosition(at);
    // At the start of a word, stepping back would reach the item before it, so the position itself
    // is used. In "one two" position 5 gives 4 to 7, and position 4 gives the same.
    const int start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        ? at
        : std::max<qsizetype>(0, words.toPreviousBoundary());
    // toPreviousBoundary may have moved the finder, so the search for the end starts again from
    // the click.
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    setSelection(start, end < 0 ? int(m_text.size()) : int(end));
}

void MarkdownParagraph::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy))
        copySelection();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else
        QWidget::keyPressEvent(event);
}

void MarkdownParagraph::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"), this, &MarkdownParagraph::copySelection);
    // Judged when the menu opens, by the readable text, so a selection of hints alone leaves Copy
    // disabled.
    copy->setEnabled(!selectedText().isEmpty());
    menu.addAction(QStringLiteral("Select All"), this, &MarkdownParagraph::selectAll);
    menu.exec(event->globalPos());
}

void MarkdownParagraph::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The menu that copies the selection takes the focus for a moment.
    if (event->reason() != Qt::PopupFocusReason)
        setSelection(-1, -1);
}
