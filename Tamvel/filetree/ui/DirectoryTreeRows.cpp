/*
 * Draws, measures, hit-tests and edits the rows of the directory tree, and marks the tree's own
 * drags so that they can be told from others. The delegate reads what it needs from the model's
 * roles by index, and geometry() turns a row's kind and rectangle into the places of its parts.
 * Painting, hit testing, tooltips and the rename field all take their rectangles from geometry(),
 * while sizeHint() supplies the row height those rectangles rely on, so the two must change
 * together. A rename bypasses the model: the field sends its draft to the panel as the user types,
 * Return asks the panel to rename, and Escape cancels.
 */
#include "filetree/ui/DirectoryTreeRows.h"

#include "filetree/DistinctNames.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "workspace/ui/ProjectLanguageStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTimer>
#include <QToolTip>

namespace {
// start() puts this format on a drag and isOwnDrag() demands it. Only its presence is tested; the
// bytes stored under it are not read there.
const QString markerFormat = QStringLiteral("application/x-tamvel-directory-panel-drag");

using RowKind = DirectoryTreeModel::RowKind;

// Space above a folder section, and above the hidden section.
constexpr int sectionGap = 8;
// The gaps are part of the row's own height: sizeHint() adds them and geometry() takes them off
// again, so a gap changed in only one of the two would squeeze or stretch the content.
constexpr int hiddenGap = 16;
// File rows: inset from the section's edge, inner padding, space between rows.
constexpr int rowInset = 4;
constexpr int rowSpacing = 1;

QFont nameFont(bool selected)
{
    return Theme::font(11, selected ? QFont::DemiBold : QFont::Normal);
}

// Shared by the painted section titles, the height measured in sizeHint() and the folder rename
// field, which keeps the text from changing size when editing starts.
QFont titleFont()
{
    return Theme::font(10, QFont::DemiBold);
}

// The key holds everything that changes the pixels. The same symbol is drawn in several tints and
// opacities, hence the colour with its alpha, and a screen with another pixel ratio needs its own
// rendering.
QPixmap symbol(const QString &name, const QColor &color, int size, qreal dpr)
{
    const QString key = QStringLiteral("tree|%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = SymbolIcon::pixmap(name, color, QSize(size, size), dpr);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void drawSymbol(QPainter *painter, const QRect &frame, const QString &name, const QColor &color, int size)
{
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbol(name, color, size, dpr);
    // Centring uses the size in logical pixels, since a pixmap 22 device pixels wide at ratio 2
    // covers only 11. In a 12 by 16 frame an 11 pixel symbol lands 0 pixels in and 2 down.
    const QSize logical = pixmap.deviceIndependentSize().toSize();
    painter->drawPixmap(QRect(QPoint(frame.x() + (frame.width() - logical.width()) / 2,
                                     frame.y() + (frame.height() - logical.height()) / 2),
                              logical),
                        pixmap);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// One line, cut in the middle to the width it gets, and with ends (a file's
// name among its folder's, a folder's title among the others) keeping what
// tells it from the others. A bolder
// weight (the selected row) never cuts a name that the regular weight shows whole.
void drawElided(QPainter *painter, const QRect &rect, const QString &text, QFont font, const QColor &color,
                const std::optional<DistinctNames::Ends> &ends = std::nullopt)
{
    // In a 100 pixel rectangle, a name 104 wide in DemiBold and 98 in regular is drawn whole in
    // regular. If regular is too wide as well, the heavier font stays and the text is cut.
    if (QFontMetrics(font).horizontalAdvance(text) > rect.width() && font.weight() > QFont::Normal) {
        QFont regular = font;
        regular.setWeight(QFont::Normal);
        if (QFontMetrics(regular).horizontalAdvance(text) <= rect.width())
            font = regular;
    }
    painter->setFont(font);
    painter->setPen(color);
    // Measured after setFont(), so that the cut is worked out with the font the text is drawn in.
    const QFontMetrics metrics = painter->fontMetrics();
    const QString shown = ends ? DistinctNames::elided(text, *ends, rect.width(),
                                                       [&metrics](const QString &t) { return metrics.horizontalAdvance(t); })
                               : metrics.elidedText(text, Qt::ElideMiddle, rect.width());
    painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void drawDisclosure(QPainter *painter, const QRect &rect, bool expanded, const QStyleOptionViewItem &option)
{
    QStyleOption arrow;
    // The 14 pixel disclosure square leaves an 8 pixel arrow after 3 pixels off each side. The
    // full square stays the click target in partAt().
    arrow.rect = rect.adjusted(3, 3, -3, -3);
    arrow.palette = option.palette;
    arrow.state = QStyle::State_Enabled;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(expanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow, painter,
                         widget);
}

// The model hands over the two ends packed in a point, the first in x and the second in y. A row
// without this data yields 0 and 0.
DistinctNames::Ends distinctEnds(const QModelIndex &index)
{
    const QPoint ends = index.data(DirectoryTreeModel::DistinctEndsRole).toPoint();
    return {ends.x(), ends.y()};
}

RowKind kindOf(const QModelIndex &index)
{
    return RowKind(index.data(DirectoryTreeModel::KindRole).toInt());
}

// The delegate keeps no expansion state of its own; whoever prepares the option has to set
// State_Open for an open section.
bool isExpanded(const QStyleOptionViewItem &option)
{
    return option.state & QStyle::State_Open;
}
} // namespace

namespace DirectoryTreeColors {
QColor accent()
{
    return Theme::accent();
}
QColor secondary()
{
    return Theme::mutedText();
}
QColor language(TarnProjectLanguage language)
{
    return languageColor(language);
}
} // namespace DirectoryTreeColors

namespace DirectoryTreeDrag {
// Accepts a drag only if it carries the marker format and the expected text and also began inside
// this very tree. A drag from another application has no source object and is refused at once.
bool isOwnDrag(const QObject *source, const QWidget *tree, const QMimeData *mime)
{
    if (!source || !tree || !mime || !mime->hasFormat(markerFormat)
        || mime->text() != QLatin1String(DirectoryTree::dragPayload))
        return false;
    // The source may be the tree itself or something inside it, such as its viewport, so the
    // parents are climbed until the tree is met.
    for (const QObject *o = source; o; o = o->parent()) {
        if (o == tree)
            return true;
    }
    return false;
}

// Sets both the text and the marker, because isOwnDrag() requires the two together. The drag
// object takes ownership of the mime data.
void start(QWidget *source, const QPixmap &image)
{
    auto *mime = new QMimeData;
    mime->setText(QString::fromLatin1(DirectoryTree::dragPayload));
    mime->setData(markerFormat, QByteArrayLiteral("1"));
    QDrag drag(source);
    drag.setMimeData(mime);
    drag.setPixmap(image);
    // Returns only when the drag has ended by a drop or a cancel. Events are handled meanwhile, so
    // a caller must not assume that its indexes or press state are unchanged afterwards.
    drag.exec(Qt::MoveAction);
}
} // namespace DirectoryTreeDrag

// --- Geometry ---------------------------------------------------------------------

DirectoryRowGeometry DirectoryTreeDelegate::geometry(RowKind kind, const QRect &rowRect, bool controlsShown)
{
    DirectoryRowGeometry g;
    // Centres vertically only; the caller gives x. A 14 pixel square in a 16 pixel high box sits 1
    // pixel below its top.
    const auto centred = [](int x, int width, const QRect &box, int height) {
        return QRect(x, box.y() + (box.height() - height) / 2, width, height);
    };
    switch (kind) {
    case RowKind::folder:
    case RowKind::hiddenSection: {
        g.content = rowRect.adjusted(0, kind == RowKind::folder ? sectionGap : hiddenGap, 0, 0);
        const QRect box = g.content.adjusted(0, 1, 0, -1);
        g.disclosure = centred(box.x(), 14, box, 14);
        // QRect::right() is the last pixel inside, so adding 1 gives the true edge before the 5
        // pixel space. Counted from the row's left, the disclosure covers 0 to 14, the icon 19 to
        // 31, and the name starts at 36.
        g.icon = centred(g.disclosure.right() + 1 + 5, 12, box, box.height());
        const int nameLeft = g.icon.right() + 1 + 5;
        if (kind == RowKind::folder) {
            // Laid out from the right edge inwards. In a row 200 wide the button starts at 184 and
            // the handle at 165, and the name ends at 160, which leaves it 124 pixels.
            g.button = centred(box.right() + 1 - 16, 16, box, 16);
            g.handle = centred(g.button.x() - 5 - 14, 14, box, 14);
            g.name = QRect(nameLeft, box.y(), std::max(0, g.handle.x() - 5 - nameLeft), box.height());
        } else {
            g.name = QRect(nameLeft, box.y(), std::max(0, box.right() + 1 - nameLeft), box.height());
        }
        break;
    }
    case RowKind::file:
    case RowKind::hiddenFile: {
        g.content = rowRect.adjusted(rowInset, 0, 0, -rowSpacing);
        // In a row 200 wide the content starts at 4 and the box runs from 10 to 195, so the icon
        // covers 10 to 22 and the name starts at 27. A 23 pixel high row leaves a box 16 high.
        const QRect box = g.content.adjusted(6, 3, -5, -3);
        g.icon = centred(box.x(), 12, box, box.height());
        g.button = centred(box.right() + 1 - 16, 16, box, 16);
        const int nameLeft = g.icon.right() + 1 + 5;
        // This limit stands for a hidden file, whose button is painted at all times and which has
        // no handle.
        int nameRight = g.button.x() - 5;
        if (kind == RowKind::file) {
            g.handle = centred(g.button.x() - 5 - 14, 14, box, 14);
            // The handle and hide button show while the pointer is over the
            // row, so the name has the whole width otherwise.
            nameRight = controlsShown ? g.handle.x() - 5 : box.right() + 1;
        }
        // With the 200 pixel row above, a file's name is 168 wide without controls and 128 with
        // them. The floor of 0 keeps a very narrow panel from giving a negative width.
        g.name = QRect(nameLeft, box.y(), std::max(0, nameRight - nameLeft), box.height());
        break;
    }
    }
    return g;
}

// Names the part under a point for the given row. The icon and the drag handle have no part of
// their own, so a point there that is outside the name counts as the row.
DirectoryTreeDelegate::Part DirectoryTreeDelegate::partAt(RowKind kind, const QRect &rowRect, const QPoint &point)
{
    const DirectoryRowGeometry g = geometry(kind, rowRect);
    // The space above a section, the inset left of a file and the pixel below it belong to the
    // row's rectangle but not to its content, so a point there hits nothing.
    if (!g.content.contains(point))
        return Part::none;
    if (!g.disclosure.isNull() && g.disclosure.contains(point))
        return Part::disclosure;
    if (!g.button.isNull() && g.button.contains(point))
        return Part::button;
    if (g.name.contains(point))
        return Part::name;
    return Part::row;
}

// --- Drawing ------------------------------------------------------------------------

DirectoryTreeDelegate::DirectoryTreeDelegate(DirectoryPanel *panel, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_panel(panel)
{
}

QSize DirectoryTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Asked once per row when a large tree fills: the fonts' heights are
    // measured once, not per row.
    static const int titleHeight = std::max(16, QFontMetrics(titleFont()).height());
    // The floor of 16 leaves room for the 16 pixel button even when the font is lower. A file row
    // is then 6 + 16 + 1 = 23 high, and a folder row 8 + 2 + 16 = 26.
    static const int nameHeight = std::max(16, QFontMetrics(nameFont(false)).height());
    const int width = option.rect.width() > 0 ? option.rect.width() : 200;
    switch (kindOf(index)) {
    case RowKind::folder:
        return QSize(width, sectionGap + 2 + titleHeight);
    case RowKind::hiddenSection:
        return QSize(width, hiddenGap + 2 + titleHeight);
    case RowKind::file:
    case RowKind::hiddenFile:
        return QSize(width, 6 + nameHeight + rowSpacing);
    }
    return QSize(width, 20);
}

// Paints the whole row itself without calling the base class, so selection, hover and drop marks
// appear only where they are drawn here.
void DirectoryTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowKind kind = kindOf(index);
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool dropTarget = index.data(DirectoryTreeModel::DropTargetRole).toBool();
    // A drop target shows its controls even without hover, so the name has to make room for them
    // in that case too.
    const DirectoryRowGeometry g = geometry(kind, option.rect, hovered || dropTarget);
    const bool editing = index.data(DirectoryTreeModel::EditingRole).toBool();
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString symbolName = index.data(DirectoryTreeModel::SymbolRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    switch (kind) {
    case RowKind::folder: {
        const QColor accent = DirectoryTreeColors::accent();
        const QColor secondary = DirectoryTreeColors::secondary();
        const bool asset = index.data(DirectoryTreeModel::AssetGroupRole).toBool();
        // The bar lies in the gap above the section, in the 2 pixels just over the content, so
        // nothing in the header has to move for it.
        if (dropTarget)
            painter->fillRect(QRect(g.content.x() + 18, g.content.y() - 2, g.content.width() - 18, 2), accent);
        drawDisclosure(painter, g.disclosure, isExpanded(option), option);
        drawSymbol(painter, g.icon, symbolName, asset ? secondary : accent, 11);
        // While the rename field is open the title is left out, as it would otherwise be painted
        // underneath the field.
        if (!editing)
            drawElided(painter, g.name, text.toUpper(), titleFont(), secondary, distinctEnds(index));
        drawSymbol(painter, g.handle, QStringLiteral("line.3.horizontal"), dropTarget ? accent : withAlpha(secondary, 0.52), 9);
        drawSymbol(painter, g.button, QStringLiteral("eye"), withAlpha(secondary, 0.72), 10);
        break;
    }
    case RowKind::file: {
        const auto language = TarnProjectLanguage(index.data(DirectoryTreeModel::LanguageRole).toInt());
        const QColor tint = DirectoryTreeColors::language(language);
        const bool selected = index.data(DirectoryTreeModel::SelectedRole).toBool();
        QRectF body = g.content;
        if (dropTarget) {
            painter->fillRect(QRectF(body.x() + 18, body.y(), body.width() - 18, 2), tint);
            // Moves the top of the selection background below the bar so that the two do not
            // overlap. The icon and the name keep their places.
            body.setTop(body.top() + 2);
        }
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(body, 5, 5);
            painter->fillPath(path, withAlpha(tint, 0.18));
        }
        drawSymbol(painter, g.icon, symbolName, tint, 11);
        if (!editing)
            drawElided(painter, g.name, text, nameFont(selected), option.palette.color(QPalette::WindowText),
                       distinctEnds(index));
        if (hovered || dropTarget) {
            const QColor secondary = DirectoryTreeColors::secondary();
            drawSymbol(painter, g.handle, QStringLiteral("line.3.horizontal"), dropTarget ? tint : withAlpha(secondary, 0.5), 9);
            drawSymbol(painter, g.button, QStringLiteral("eye"), withAlpha(secondary, 0.72), 10);
        }
        break;
    }
    case RowKind::hiddenSection: {
        drawDisclosure(painter, g.disclosure, isExpanded(option), option);
        drawSymbol(painter, g.icon, symbolName, DirectoryTreeColors::secondary(), 11);
        drawElided(painter, g.name, text, titleFont(), DirectoryTreeColors::secondary());
        break;
    }
    case RowKind::hiddenFile: {
        const auto language = TarnProjectLanguage(index.data(DirectoryTreeModel::LanguageRole).toInt());
        drawSymbol(painter, g.icon, symbolName, withAlpha(DirectoryTreeColors::language(language), 0.72), 11);
        drawElided(painter, g.name, text, nameFont(false), DirectoryTreeColors::secondary(), distinctEnds(index));
        drawSymbol(painter, g.button, QStringLiteral("eye.slash"), withAlpha(DirectoryTreeColors::accent(), 0.9), 10);
        break;
    }
    }
    painter->restore();
}

// Chooses the tip by the part under the pointer instead of giving one tip for the whole row. Other
// help events and invalid indexes go to the base class.
bool DirectoryTreeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowKind kind = kindOf(index);
    // The pointer is over the row, so a file row shows its controls.
    const DirectoryRowGeometry g = geometry(kind, option.rect);
    QString tip;
    if (kind == RowKind::file && g.name.contains(event->pos()))
        tip = index.data(Qt::ToolTipRole).toString();
    else if ((kind == RowKind::folder || kind == RowKind::file) && g.handle.contains(event->pos()))
        tip = QStringLiteral("Drag to reorder");
    else if (g.button.contains(event->pos())) {
        if (kind == RowKind::folder)
            tip = QStringLiteral("Hide Folder");
        else if (kind == RowKind::file)
            tip = QStringLiteral("Hide File");
        else if (kind == RowKind::hiddenFile)
            tip = QStringLiteral("Restore File");
    }
    // Where no tip applies, the one still showing from a neighbouring part is taken down. The
    // event counts as handled, which keeps the base class from showing the row's general tooltip.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// --- Rename fields --------------------------------------------------------------------

QWidget *DirectoryTreeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const RowKind kind = kindOf(index);
    auto *field = new QLineEdit(m_panel->renameDraft(), parent);
    field->setObjectName(QStringLiteral("renameField"));
    field->setFrame(false);
    DirectoryPanel *panel = m_panel;
    // textEdited fires for the user's typing but not for text set by code, so only real edits
    // reach the draft.
    connect(field, &QLineEdit::textEdited, panel, &DirectoryPanel::setRenameDraft);
    if (kind == RowKind::folder) {
        field->setPlaceholderText(QStringLiteral("Folder name"));
        field->setFont(titleFont());
        const QString path = index.data(DirectoryTreeModel::PathRole).toString();
        // The path is copied into the handler because the index may no longer be valid by the time
        // Return is pressed.
        connect(field, &QLineEdit::returnPressed, panel, [panel, path] { panel->renameFolder(path); });
    } else {
        field->setPlaceholderText(QStringLiteral("File name"));
        field->setFont(Theme::font(11, QFont::DemiBold));
        const auto *model = qobject_cast<const DirectoryTreeModel *>(index.model());
        // The file is copied as well, so the handler does not depend on the model's pointer
        // staying valid. Without a matching model or file, an empty record stands in.
        const TarnProjectFile file = model && model->file(index) ? *model->file(index) : TarnProjectFile{};
        connect(field, &QLineEdit::returnPressed, panel, [panel, file] { panel->commitFileRename(file); });
    }
    field->installEventFilter(const_cast<DirectoryTreeDelegate *>(this));
    // Focus waits for the next turn of the event loop, after the view has received the field. With
    // the field as context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, field, [field] {
        field->setFocus();
        field->selectAll();
    });
    return field;
}

void DirectoryTreeDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
    // The field holds the panel's draft from its creation on; a repaint of
    // the row must not put back what the user is replacing.
}

void DirectoryTreeDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // Renames go through the panel on Return, never through the model.
}

void DirectoryTreeDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    const RowKind kind = kindOf(index);
    // The field takes the full name width, 168 pixels in a 200 pixel file row, even while the
    // pointer is over it and the painted name would be shortened.
    QRect rect = geometry(kind, option.rect, false).name;
    if (kind == RowKind::file && index.data(DirectoryTreeModel::DropTargetRole).toBool())
        rect.translate(0, 1);
    editor->setGeometry(rect);
}

bool DirectoryTreeDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Escape leaves the field as it leaves any edit: nothing renamed, the
    // keys back with the tree. (The default filter's Return and focus-out
    // handling stays off: the panel commits and refuses renames itself.)
    auto *field = qobject_cast<QLineEdit *>(watched);
    // Everything but Escape passes on to the field, Return included, which lets returnPressed
    // reach the handlers set in createEditor().
    if (!field || event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return false;
    // The field's parent is the viewport and the view is one level above that. Focus moves before
    // the rename is cancelled, while the field can still be used to find the view.
    if (auto *view = qobject_cast<QAbstractItemView *>(field->parentWidget() ? field->parentWidget()->parentWidget() : nullptr))
        view->setFocus(Qt::OtherFocusReason);
    m_panel->cancelRename();
    return true;
}
