/*
 * Builds the editor for an element's icon: chips for kind and side, plus one panel each for
 * glyphs, icon classes and SVG markup. Clicks and typing go to PropertiesIconEditorLogic, whose
 * callback hands the resulting icon to the controller. The way back is one route: the logic emits
 * stateChanged and syncFromLogic() copies its state into the widgets, so a click handler never
 * marks a chip itself. The panels must exist before the first sync, which reads their fields
 * without checking them. The chips and cells paint themselves, while the adaptive grid and the
 * flow row place children by hand and report a height that depends on their width.
 */
#include "properties/ui/PropertiesIconEditor.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "properties/IconMarkup.h"
#include "properties/PropertiesController.h"
#include "properties/ui/PropertiesChrome.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The items arrive without a parent; adding them to a layout that already belongs to content makes
// content their owner. The closing stretch takes up spare width, so the items stay together on the
// left.
QWidget *row(std::initializer_list<QWidget *> items, int spacing)
{
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return content;
}

QFont monospaced(double size)
{
    // The theme font supplies size and weight, and only the family is replaced afterwards.
    QFont font = Theme::font(size, QFont::Medium);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

// The growing SVG field's own rounded background, without an outline.
class RoundedFieldBox : public QWidget
{
public:
    // The field inside has a transparent background, so what paintEvent() draws here shows through
    // behind the text. The margins keep the text 6 pixels from the sides and 4 from the top and
    // bottom.
    explicit RoundedFieldBox(QWidget *content)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::paintCard(painter, QRectF(rect()), Theme::withOpacity(PropertiesStyle::textBackground(), 0.38), QColor(), 6);
    }
};

} // namespace

PropertiesChip::PropertiesChip(const QString &text, const QString &symbol, int padding, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_padding(padding)
{
    setText(text);
    setToolTip(text);
    setFont(Theme::font(9, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Has to come last: sizeHint() measures the text in the current font and reads symbol and
    // padding. The size is then fixed, so a later change of text or font would need this call
    // again.
    setFixedSize(sizeHint());
}

void PropertiesChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize PropertiesChip::sizeHint() const
{
    // Text width plus padding on both sides, and 12 more for a 9 pixel symbol with its 3 pixel
    // gap. A 30 pixel text with padding 7 and a symbol gives 30 + 14 + 12 = 56.
    int width = QFontMetrics(font()).horizontalAdvance(text()) + 2 * m_padding;
    if (!m_symbol.isEmpty())
        width += 9 + 3;
    return {width, 20};
}

void PropertiesChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, m_selected ? Theme::accent() : Theme::white(0.09));
    const QColor ink = m_selected ? QColor(Qt::black) : QColor(Qt::white);
    // x is the left edge of whatever is drawn next. It must advance by the same 9 + 3 that
    // sizeHint() adds, otherwise the text box no longer matches the measured text: at width 56 and
    // padding 7 the text starts at 19 and gets 56 - 19 - 7 = 30 pixels.
    int x = m_padding;
    if (!m_symbol.isEmpty()) {
        painter.drawPixmap(QPointF(x, (height() - 9) / 2.0),
                           SymbolIcon::pixmap(m_symbol, ink, QSize(9, 9), devicePixelRatioF()));
        x += 9 + 3;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x - m_padding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

PropertiesGlyphCell::PropertiesGlyphCell(const QString &glyph, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(glyph);
    setFont(Theme::font(13, QFont::Normal));
    // Must agree with the size returned by sizeHint() in the class, since the grid places cells by
    // their hint and not by their fixed size.
    setFixedSize(26, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PropertiesGlyphCell::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void PropertiesGlyphCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection changes two things at once, the tint and the outline; an unselected cell passes an
    // invalid colour in place of the outline.
    Theme::paintCard(painter, QRectF(rect()), m_selected ? Theme::accent(71) : Theme::white(0.07),
                     m_selected ? Theme::accent() : QColor(), 5);
    painter.setPen(PropertiesStyle::primary());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PropertiesAdaptiveGrid::PropertiesAdaptiveGrid(int minimumColumn, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_minimumColumn(minimumColumn)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Marks the height as depending on the width, so a surrounding layout asks heightForWidth()
    // instead of relying on the size hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the cell's owner, while m_cells keeps plain pointers, so a cell has to live as
// long as the grid. Reparenting hides a widget: cells added before the grid is first shown appear
// together with it, but one added to a visible grid needs its own show().
void PropertiesAdaptiveGrid::addCell(QWidget *cell)
{
    cell->setParent(this);
    m_cells.append(cell);
    updateGeometry();
    place();
}

int PropertiesAdaptiveGrid::columnsFor(int width) const
{
    // n columns need n minimum widths and n - 1 gaps; adding one gap to the width turns that into
    // a plain division. With minimum 28 and spacing 4, a width of 188 gives 192 / 32 = 6 columns
    // and 187 gives 5. The lower bound of 1 keeps the callers from dividing by zero on a very
    // narrow grid.
    return qMax(1, (width + m_spacing) / (m_minimumColumn + m_spacing));
}

int PropertiesAdaptiveGrid::heightForWidth(int width) const
{
    if (m_cells.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up so that a partly filled last row counts: 20 cells in 6 columns give 25 / 6 = 4
    // rows. At cell height 24 and spacing 4 the result is 4 * 24 + 3 * 4 = 108.
    const int rows = int((m_cells.size() + columns - 1) / columns);
    // The first cell stands for the rest, so all cells of one grid must share the same height.
    // place() relies on this too, as it derives each row's top from the cell's own height.
    const int cellHeight = m_cells.first()->sizeHint().height();
    return rows * cellHeight + (rows - 1) * m_spacing;
}

QSize PropertiesAdaptiveGrid::sizeHint() const
{
    // Prefers six columns of minimum width, for example 6 * 28 + 5 * 4 = 188.
    const int width = 6 * m_minimumColumn + 5 * m_spacing;
    return {width, heightForWidth(width)};
}

QSize PropertiesAdaptiveGrid::minimumSizeHint() const
{
    return {m_minimumColumn, heightForWidth(m_minimumColumn)};
}

void PropertiesAdaptiveGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PropertiesAdaptiveGrid::place()
{
    const int columns = columnsFor(width());
    // The columns share the whole width, so they are usually wider than the minimum. At width 200
    // with minimum 28 and spacing 4 there are 6 columns of (200 - 20) / 6 = 30; a 26 pixel cell in
    // the second one starts at 34 + 2 = 36. Working in double and truncating only at the end keeps
    // rounding errors from adding up across a row.
    const double columnWidth = (width() - (columns - 1) * m_spacing) / double(columns);
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        QWidget *cell = m_cells[i];
        const QSize size = cell->sizeHint();
        const int column = int(i % columns);
        const int rowIndex = int(i / columns);
        const double left = column * (columnWidth + m_spacing) + (columnWidth - size.width()) / 2.0;
        cell->setGeometry(int(left), rowIndex * (size.height() + m_spacing), size.width(), size.height());
    }
}

PropertiesFlowRow::PropertiesFlowRow(int spacing, QWidget *parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes ownership but sets no position: items are placed in resizeEvent(), and updateGeometry()
// only tells the parent layout that the hints have changed.
void PropertiesFlowRow::addItem(QWidget *item)
{
    item->setParent(this);
    m_items.append(item);
    updateGeometry();
}

QSize PropertiesFlowRow::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QWidget *item : m_items) {
        // The preferred size is a single line; the gap is left out before the first item, while
        // width is still 0.
        width += (width ? m_spacing : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    return {width, height};
}

QSize PropertiesFlowRow::minimumSizeHint() const
{
    int width = 0;
    for (const QWidget *item : m_items)
        width = qMax(width, item->sizeHint().width());
    return {width, heightForWidth(width)};
}

void PropertiesFlowRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

// Measuring and placing share this one loop, so the height promised by heightForWidth() matches
// what resizeEvent() lays out. With spacing 4 and width 100, items 40, 40 and 30 wide and 20 high
// land at x 0, at x 44, and, since 88 + 30 exceeds 100, at the start of a second line at y 24; the
// result is 44. Without items it is 0.
int PropertiesFlowRow::place(int width, bool apply) const
{
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget *item : m_items) {
        const QSize size = item->sizeHint();
        // The x > 0 test keeps an item wider than the whole row on its current line; wrapping it
        // would only put an empty line above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(x, y, size.width(), size.height());
        x += size.width() + m_spacing;
        lineHeight = qMax(lineHeight, size.height());
    }
    return y + lineHeight;
}

PropertiesIconEditor::PropertiesIconEditor(PropertiesController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("propertiesIconEditor"));
    // The callback lives in the logic object, which belongs to this editor and may outlast the
    // controller. The guarded pointer turns a late edit into a no-op.
    QPointer<PropertiesController> weak(controller);
    m_logic = new PropertiesIconEditorLogic(
        [weak](PropertiesIconKind kind, const QString &value, PropertiesIconPosition position) {
            if (weak)
                weak->contentEdits().setIcon(kind, value, position);
        },
        this);

    auto *kinds = new PropertiesFlowRow(4);
    for (const PropertiesIconKind kind : PropertiesIconEditorLogic::chipKinds()) {
        auto *chip = new PropertiesChip(PropertiesIconEditorLogic::iconKindLabel(kind), QString(), 6);
        connect(chip, &QAbstractButton::clicked, m_logic, [this, kind] { m_logic->selectIconKind(kind); });
        // Keyed by the enum's integer value, which syncFromLogic() compares with the current kind
        // to find the selected chip.
        m_kindChips.insert(int(kind), chip);
        kinds->addItem(chip);
    }
    m_iconRow = new PropertyRow(QStringLiteral("Icon"), kinds);
    m_iconRow->setClearable(true);
    connect(m_iconRow, &PropertyRow::clearClicked, m_logic, &PropertiesIconEditorLogic::clearIcon);

    auto *sides = new PropertiesFlowRow(3);
    for (const PropertiesIconPosition position : {PropertiesIconPosition::leading, PropertiesIconPosition::trailing}) {
        const QString symbol = position == PropertiesIconPosition::leading ? QStringLiteral("arrow.left.to.line")
                                                                            : QStringLiteral("arrow.right.to.line");
        auto *chip = new PropertiesChip(PropertiesIconEditorLogic::sideTitle(position), symbol, 7);
        // Replaces the tooltip that the chip's constructor set to its own label.
        chip->setToolTip(PropertiesIconEditorLogic::sideTooltip(position));
        connect(chip, &QAbstractButton::clicked, m_logic, [this, position] { m_logic->selectIconPosition(position); });
        m_sideChips.insert(int(position), chip);
        sides->addItem(chip);
    }
    m_sideRow = new PropertyRow(QStringLiteral("Side"), sides);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_iconRow);
    layout->addWidget(m_sideRow);
    layout->addWidget(m_glyphPanel = makeGlyphPanel());
    layout->addWidget(m_classPanel = makeClassPanel());
    layout->addWidget(m_svgPanel = makeSVGPanel());

    // Connected only after the three panels are built, because syncFromLogic() uses their fields
    // directly.
    connect(m_logic, &PropertiesIconEditorLogic::stateChanged, this, &PropertiesIconEditor::syncFromLogic);
    if (controller && controller->selection())
        m_logic->setSelection(*controller->selection());
    // Called explicitly so that the widgets also get a defined state when there is no controller
    // or no selection yet.
    syncFromLogic();
}

QWidget *PropertiesIconEditor::makeGlyphPanel()
{
    auto *grid = new PropertiesAdaptiveGrid(28, 4);
    for (const QString &glyph : IconMarkup::iconGlyphChoices()) {
        auto *cell = new PropertiesGlyphCell(glyph);
        // A glyph has no draft stage: the click applies it at once. The lambda holds its own copy
        // of the glyph, and the same string is the key by which syncFromLogic() asks whether the
        // cell is selected.
        connect(cell, &QAbstractButton::clicked, m_logic,
                [this, glyph] { m_logic->applyIcon(PropertiesIconKind::glyph, glyph); });
        m_glyphCells.insert(glyph, cell);
        grid->addCell(cell);
    }
    return grid;
}

QWidget *PropertiesIconEditor::makeClassPanel()
{
    m_classField = new QLineEdit;
    m_classField->setFrame(false);
    m_classField->setFont(monospaced(10));
    m_classField->setPlaceholderText(QStringLiteral("fa-solid fa-arrow-right"));
    m_classField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    auto *box = new PropertyFieldBackground(m_classField);
    box->setMaximumWidth(180);
    box->setMinimumWidth(120);
    m_classApply = PropertiesStyle::applyButton(QStringLiteral("Apply this icon class"));
    // textEdited fires for user input only, so the setText() in syncFromLogic() does not come back
    // here as a new draft.
    connect(m_classField, &QLineEdit::textEdited, m_logic, &PropertiesIconEditorLogic::setClassDraft);
    connect(m_classField, &QLineEdit::returnPressed, m_logic, &PropertiesIconEditorLogic::applyClassDraft);
    connect(m_classApply, &QAbstractButton::clicked, m_logic, &PropertiesIconEditorLogic::applyClassDraft);

    m_commonClasses = new QToolButton;
    m_commonClasses->setText(QStringLiteral("Common classes"));
    m_commonClasses->setAutoRaise(true);
    m_commonClasses->setPopupMode(QToolButton::InstantPopup);
    m_commonClasses->setFixedWidth(120);
    m_commonClasses->setFont(Theme::font(9, QFont::DemiBold));
    m_commonClasses->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1;"
                                                  " text-align: left; padding: 0; }"
                                                  "QToolButton::menu-indicator { image: none; width: 0; }")
                                       .arg(Theme::css(PropertiesStyle::secondary())));
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted along with the button.
    auto *menu = new QMenu(m_commonClasses);
    for (const QString &iconClass : PropertiesIconEditorLogic::commonIconClasses()) {
        QAction *action = menu->addAction(iconClass);
        connect(action, &QAction::triggered, m_logic, [this, iconClass] { m_logic->chooseCommonClass(iconClass); });
    }
    m_commonClasses->setMenu(menu);

    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *fieldRow = row({box, m_classApply}, 5);
    // The cast holds because row() always installs a QHBoxLayout. The stretch lets the field take
    // spare width, within its limits of 120 to 180 pixels.
    static_cast<QHBoxLayout *>(fieldRow->layout())->setStretchFactor(box, 1);
    layout->addWidget(fieldRow);
    layout->addWidget(m_commonClasses, 0, Qt::AlignLeft);
    return panel;
}

QWidget *PropertiesIconEditor::makeSVGPanel()
{
    auto *grid = new PropertiesAdaptiveGrid(34, 4);
    for (const PropertiesSVGPreset &preset : IconMarkup::svgIconPresets()) {
        auto *cell = new PropertiesSymbolButton(IconMarkup::presetSymbolName(preset.id), 11, QSize(32, 26));
        cell->setSymbolColor(Qt::white);
        cell->setFill(Theme::white(0.07), 5, Theme::white(0.14));
        cell->setCursor(Qt::PointingHandCursor);
        cell->setToolTip(preset.title);
        // preset is a reference into the loop's list; the click handler needs an id that is still
        // there after the loop.
        const QString id = preset.id;
        connect(cell, &QAbstractButton::clicked, m_logic, [this, id] { m_logic->choosePreset(id); });
        m_presetCells.insert(id, cell);
        grid->addCell(cell);
    }

    m_svgField = new QPlainTextEdit;
    m_svgField->setFrameShape(QFrame::NoFrame);
    m_svgField->setFont(monospaced(9));
    m_svgField->setPlaceholderText(QStringLiteral("paste svg markup"));
    m_svgField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_svgField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next widget instead of inserting a tab character into the markup.
    m_svgField->setTabChangesFocus(true);
    m_svgField->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // fitSVGField() computes the height from text lines alone, so the document must not add a
    // margin of its own.
    m_svgField->document()->setDocumentMargin(0);
    auto *box = new RoundedFieldBox(m_svgField);
    box->setMaximumWidth(180);
    box->setMinimumWidth(120);
    m_svgApply = PropertiesStyle::applyButton(QStringLiteral("Apply this SVG"));
    // textChanged also fires when code sets the text, which is why syncFromLogic() blocks the
    // field's signals while writing to it.
    connect(m_svgField, &QPlainTextEdit::textChanged, this, [this] {
        m_logic->setSVGDraft(m_svgField->toPlainText());
        fitSVGField();
    });
    connect(m_svgApply, &QAbstractButton::clicked, m_logic, &PropertiesIconEditorLogic::applySVGDraft);

    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(grid);
    auto *fieldRow = row({box, m_svgApply}, 5);
    static_cast<QHBoxLayout *>(fieldRow->layout())->setStretchFactor(box, 1);
    layout->addWidget(fieldRow);
    fitSVGField();
    return panel;
}

void PropertiesIconEditor::fitSVGField()
{
    // One to three lines, as the wrapped text needs.
    int lines = 0;
    // A block is one paragraph, and its layout knows how many lines it wraps into. A block not
    // laid out yet reports 0 lines and is counted as one.
    for (QTextBlock block = m_svgField->document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? qMax(1, block.layout()->lineCount()) : 1;
    // Text beyond three lines scrolls inside the field. With a line spacing of 12, five lines are
    // cut to 3 and give 3 * 12 + 2 = 38 pixels; an empty field keeps one line, 14 pixels.
    lines = qBound(1, lines, 3);
    const int height = lines * QFontMetrics(m_svgField->font()).lineSpacing() + 2;
    if (m_svgField->height() != height)
        m_svgField->setFixedHeight(height);
}

void PropertiesIconEditor::setSelection(const PropertiesElementSelection &selection)
{
    // The widgets are not touched here; they follow through the logic's stateChanged signal.
    m_logic->setSelection(selection);
}

void PropertiesIconEditor::syncFromLogic()
{
    const PropertiesIconKind kind = m_logic->kind();
    for (auto it = m_kindChips.cbegin(); it != m_kindChips.cend(); ++it)
        it.value()->setSelected(it.key() == int(kind));
    for (auto it = m_sideChips.cbegin(); it != m_sideChips.cend(); ++it)
        it.value()->setSelected(it.key() == int(m_logic->position()));
    m_iconRow->setOverridden(m_logic->isRowOverridden());
    m_sideRow->setVisible(m_logic->showsSideRow());
    m_glyphPanel->setVisible(kind == PropertiesIconKind::glyph);
    m_classPanel->setVisible(kind == PropertiesIconKind::iconClass);
    m_svgPanel->setVisible(kind == PropertiesIconKind::svg);
    for (auto it = m_glyphCells.cbegin(); it != m_glyphCells.cend(); ++it)
        it.value()->setSelected(m_logic->isGlyphSelected(it.key()));
    // Writes only on a difference: while the user types, draft and field agree, and setting the
    // text again would move the cursor to the end.
    if (m_classField->text() != m_logic->classDraft())
        m_classField->setText(m_logic->classDraft());
    if (m_svgField->toPlainText() != m_logic->svgDraft()) {
        // Keeps the new text from returning to the logic as an edit. The blocked signal also skips
        // the resize done in the textChanged handler, hence the direct call to fitSVGField()
        // below.
        const QSignalBlocker quiet(m_svgField);
        m_svgField->setPlainText(m_logic->svgDraft());
        fitSVGField();
    }
}
