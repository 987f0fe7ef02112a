/*
 * Paints, measures and edits the rows of the properties list without keeping a widget per row.
 * Painting and measuring a property row both go through a temporary row widget laid out at the set
 * width. Its picture or height is then cached until what the row shows, the width or, for
 * pictures, the screen ratio changes. The row under the editor skips these caches and is measured
 * from the live widget. The width has to be set before measurements mean anything, and item size,
 * painted area and editor placement share the same margins, so they must change together.
 */
#include "properties/ui/PropertiesRowDelegate.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesSectionModel.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyDefinitionRow.h"

#include <QPainter>

#include <algorithm>

namespace {

// The model has two levels: a top-level index is a section heading, a child is a property row. An
// invalid index has no parent either, so it counts as a heading and never reaches the property
// code.
bool isHeading(const QModelIndex &index)
{
    return !index.parent().isValid();
}

// Only the very first heading carries the top margin. Both rowArea and sizeHint ask here, which
// keeps the space reserved equal to the space skipped.
bool isFirst(const QModelIndex &index)
{
    return isHeading(index) && index.row() == 0;
}

// Used for measuring and for painting; a font set in only one place would clip the heading or
// leave a gap.
QFont headingFont()
{
    QFont font = Theme::font(9, QFont::Black, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return font;
}

// The heading label's own margins: 2 above the text, 1 below.
int headingHeight()
{
    return QFontMetrics(headingFont()).height() + 3;
}

// Falls back to one shared empty definition when the index belongs to another kind of model or the
// model has none for it, so callers can use the reference without a null check.
const PropertyDefinition &definitionAt(const QModelIndex &index)
{
    static const PropertyDefinition none;
    const auto *model = qobject_cast<const PropertiesSectionModel *>(index.model());
    const PropertyDefinition *definition = model ? model->definition(index) : nullptr;
    return definition ? *definition : none;
}

// What the row shows of the element, as the model tells it.
PropertiesPanelModel::RowLook lookAt(const QModelIndex &index)
{
    return index.data(PropertiesSectionModel::RowLookRole).value<PropertiesPanelModel::RowLook>();
}

} // namespace

PropertiesRowDelegate::PropertiesRowDelegate(PropertiesController *controller, QObject *parent)
    : QAbstractItemDelegate(parent)
    , m_controller(controller)
{
}

void PropertiesRowDelegate::setRowWidth(int width)
{
    // Setting the same width again keeps the caches. A new one invalidates all three, since
    // pictures and heights were taken at the old width.
    if (width == m_rowWidth)
        return;
    m_rowWidth = width;
    m_pictures.clear();
    m_kindHeights.clear();
    m_valueHeights.clear();
}

// The inverse of the padding in sizeHint. With a row width of 300 and a height of 24, a row that
// is not first has an item of 320 by 30, and this gives back 300 by 24 starting 10 from the left.
QRect PropertiesRowDelegate::rowArea(const QRect &itemRect, const QModelIndex &index)
{
    return itemRect.adjusted(sideMargin, isFirst(index) ? topMargin : 0, -sideMargin, -spacing);
}

int PropertiesRowDelegate::heightOf(QWidget *row, int width)
{
    // A size hint does not include a minimum height set on the widget itself, hence the larger of
    // the two.
    return row->hasHeightForWidth() ? row->heightForWidth(width)
                                    : std::max(row->sizeHint().height(), row->minimumHeight());
}

// Matches by css property and not by index, so the answer holds when rows move. The guarded
// pointer turns null when the editor is destroyed, and the row is then drawn again.
bool PropertiesRowDelegate::isEditing(const QModelIndex &index) const
{
    return m_editor && !isHeading(index) && definitionAt(index).cssProperty == m_editor->definition().cssProperty;
}

// Callers check m_controller first. The row is never shown, only measured or rendered, and goes
// away with the returned pointer.
std::unique_ptr<PropertyDefinitionRow> PropertiesRowDelegate::stampRow(const PropertyDefinition &definition) const
{
    auto row = std::make_unique<PropertyDefinitionRow>(m_controller, definition);
    row->setAttribute(Qt::WA_DontShowOnScreen);
    row->resize(m_rowWidth, heightOf(row.get(), m_rowWidth));
    return row;
}

int PropertiesRowDelegate::rowHeight(const QModelIndex &index) const
{
    const PropertyDefinition &definition = definitionAt(index);
    const int kind = int(definition.control.kind);
    if (!PropertyDefinitionRow::isStacked(definition.control.kind)) {
        // One-line rows of a kind are all as tall, whatever their value.
        if (const auto known = m_kindHeights.constFind(kind); known != m_kindHeights.cend())
            return *known;
        const int height = stampRow(definition)->height();
        m_kindHeights.insert(kind, height);
        return height;
    }
    const PropertiesPanelModel::RowLook look = lookAt(index);
    const auto known = m_valueHeights.constFind(definition.cssProperty);
    if (known != m_valueHeights.cend() && known->look == look)
        return known->height;
    // A stacked row is measured again whenever its look differs; the insert replaces the older
    // entry, so each property holds one measurement.
    const int height = stampRow(definition)->height();
    m_valueHeights.insert(definition.cssProperty, {definition, look, height});
    return height;
}

// Heights by control kind stay, because they hold for whichever rows of that kind are listed next.
void PropertiesRowDelegate::keepOnly(const QStringList &listedProperties)
{
    const QSet<QString> listed(listedProperties.cbegin(), listedProperties.cend());
    m_pictures.removeIf([&listed](const auto &it) { return !listed.contains(it.key()); });
    m_valueHeights.removeIf([&listed](const auto &it) { return !listed.contains(it.key()); });
}

QPixmap PropertiesRowDelegate::rowPicture(const QModelIndex &index, qreal devicePixelRatio)
{
    if (!m_controller || isHeading(index))
        return {};
    const PropertyDefinition &definition = definitionAt(index);
    const PropertiesPanelModel::RowLook look = lookAt(index);
    const auto known = m_pictures.constFind(definition.cssProperty);
    // The ratio is part of the match: a picture made at 1 would be blurred on a screen at 2.
    if (known != m_pictures.cend() && known->look == look && known->pixmap.devicePixelRatio() == devicePixelRatio)
        return known->pixmap;
    const std::unique_ptr<PropertyDefinitionRow> row = stampRow(definition);
    // The pixmap is sized in device pixels: a 300 by 24 row at ratio 2 gets 600 by 48 pixels and
    // still draws as 300 by 24.
    QPixmap pixmap(row->size() * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, and the render below leaves the row's background
    // unpainted.
    pixmap.fill(Qt::transparent);
    // Only the row's own drawing: the card behind the list shows through.
    row->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    m_pictures.insert(definition.cssProperty, {look, pixmap});
    return pixmap;
}

void PropertiesRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QRect area = rowArea(option.rect, index);
    if (isHeading(index)) {
        painter->save();
        painter->setFont(headingFont());
        painter->setPen(PropertiesStyle::secondary());
        painter->drawText(area.adjusted(0, 2, 0, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data().toString().toUpper());
        painter->restore();
        return;
    }
    if (isEditing(index))
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Painting is const, but rowPicture touches only the mutable picture cache. If the controller
    // is gone it returns a null pixmap, which draws nothing.
    const QPixmap picture = const_cast<PropertiesRowDelegate *>(this)->rowPicture(index, ratio);
    painter->drawPixmap(area.topLeft(), picture);
}

QSize PropertiesRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    int height = 0;
    if (isHeading(index))
        height = headingHeight();
    else if (isEditing(index))
        height = heightOf(m_editor, m_rowWidth);
    else if (m_controller)
        height = rowHeight(index);
    return {m_rowWidth + 2 * sideMargin, height + spacing + (isFirst(index) ? topMargin : 0)};
}

// Headings have no editor, and neither does any row once the controller is gone.
QWidget *PropertiesRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &index) const
{
    if (isHeading(index) || !m_controller)
        return nullptr;
    return new PropertyDefinitionRow(m_controller, definitionAt(index), parent);
}

void PropertiesRowDelegate::setEditorData(QWidget *editor, const QModelIndex &) const
{
    if (auto *row = qobject_cast<PropertyDefinitionRow *>(editor))
        row->refresh();
}

void PropertiesRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    const QRect area = rowArea(option.rect, index);
    // The height comes from the editor and not from the item, which may still have the size of an
    // earlier layout.
    editor->setGeometry(area.x(), area.y(), area.width(), heightOf(editor, area.width()));
}
