/*
 * Keeps a text field's height fitted to its wrapped text. Each text change and each resize runs
 * refit(), which lays out the blocks, counts their lines, holds the count between the two limits
 * and fixes the height. setText() raises m_settingText around its change so textEdited tells only
 * of edits made in the field. The box is painted on the widget and shows through the transparent
 * viewport.
 */
#include "properties/ui/PropertiesGrowingTextField.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The text's inset from the box's edges.
constexpr int insetX = 6;
// Used for the viewport margin and again in heightForLines(); the two must agree or the last line
// is cut.
constexpr int insetY = 4;

} // namespace

PropertiesGrowingTextField::PropertiesGrowingTextField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(Theme::font(11, QFont::Medium));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar ever takes up width, so passing the fifth line does not change the wrapping.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // heightForLines() allows for the insets alone, so the document may add no margin of its own.
    document()->setDocumentMargin(0);
    setViewportMargins(insetX, insetY, insetX, insetY);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, PropertiesStyle::primary());
    palette.setColor(QPalette::PlaceholderText, PropertiesStyle::tertiary());
    setPalette(palette);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        refit();
        if (!m_settingText)
            emit textEdited(toPlainText());
    });
    refit();
}

void PropertiesGrowingTextField::setText(const QString &text)
{
    // Leaves the cursor and undo history alone when nothing changes; setPlainText() resets both.
    if (text == toPlainText())
        return;
    m_settingText = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_settingText = false;
    refit();
}

int PropertiesGrowingTextField::wrappedLineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        // A block not laid out yet counts as one line. Two paragraphs wrapped to 1 and 3 lines
        // give 4, and an empty document, which still has one block, gives 1.
        lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    return lines;
}

int PropertiesGrowingTextField::shownLineCount() const
{
    return std::clamp(wrappedLineCount(), minimumLines, maximumLines);
}

int PropertiesGrowingTextField::heightForLines(int lines) const
{
    // With a line spacing of 14, three lines need 3 * 14 + 2 * 4 = 50.
    return lines * fontMetrics().lineSpacing() + 2 * insetY;
}

QSize PropertiesGrowingTextField::sizeHint() const
{
    return {160, heightForLines(shownLineCount())};
}

QSize PropertiesGrowingTextField::minimumSizeHint() const
{
    return {40, heightForLines(minimumLines)};
}

bool PropertiesGrowingTextField::event(QEvent *event)
{
    // The box itself; the text draws on the viewport inside it.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::paintCard(painter, QRectF(rect()),
                         Theme::withOpacity(PropertiesStyle::textBackground(), 0.38), Theme::white(0.08), 6);
        return true;
    }
    return QPlainTextEdit::event(event);
}

void PropertiesGrowingTextField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        emit submitted();
        return;
    }
    if (isReturn) {
        // Inserted by hand to start a real block; left to itself, QPlainTextEdit puts a line
        // separator inside the same block for Shift+Return.
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PropertiesGrowingTextField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text anew.
    refit();
}

void PropertiesGrowingTextField::refit()
{
    // Lays the blocks out at the current width so wrapped lines are counted.
    document()->documentLayout()->documentSize();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        document()->documentLayout()->blockBoundingRect(block);
    const int height = heightForLines(shownLineCount());
    if (height == m_fittedHeight)
        return;
    // Stored before setFixedHeight(), whose resize event calls refit() again; the nested call then
    // finds the same height and stops.
    m_fittedHeight = height;
    setFixedHeight(height);
    updateGeometry();
    ensureCursorVisible();
}
