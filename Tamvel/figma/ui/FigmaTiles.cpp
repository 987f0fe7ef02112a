/*
 * Draws the sheet's tiles and holds the measurements they share. Recent file buttons and the page
 * list's delegate both fill a FigmaTileLook and hand it to paintTile, which knows neither model
 * nor network. tileHeight, thumbnailSize and tileWidth serve the layout and the size pictures are
 * made at, so a change to the spacing inside paintTile has to be made in them too. The delegate
 * only looks pictures up; fetching them is the sheet's work.
 */
#include "figma/ui/FigmaTiles.h"

#include "figma/FigmaFrameListModel.h"
#include "figma/ui/FigmaThumbnailPictures.h"
#include "platform/ui/Theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor tileAccent(double opacity)
{
    return Theme::withOpacity(Theme::accent(), opacity);
}

} // namespace

// The parts are fractions of the rectangle: three bands of 0.3 of the height with gaps of 0.05,
// ending exactly at the bottom. In a 16 by 22 rectangle the dot is 7.2 by 6.6. Smooth edges are up
// to the caller, whose painter comes back as it was.
void paintFigmaMark(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // Two stacked rounded blocks over a dot: a plain mark for "a design file".
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal w = rect.width();
    const qreal h = rect.height();
    painter.drawRoundedRect(QRectF(rect.left(), rect.top(), w, h * 0.3), w * 0.15, w * 0.15);
    painter.drawRoundedRect(QRectF(rect.left(), rect.top() + h * 0.35, w * 0.6, h * 0.3), w * 0.15, w * 0.15);
    painter.drawEllipse(QRectF(rect.left(), rect.top() + h * 0.7, w * 0.45, h * 0.3));
    painter.restore();
}

namespace FigmaTiles {

// Adds up what paintTile lays out: the inset at top and bottom, the thumbnail, a gap of 6, then 32
// for a page's two lines of text or 14 for a recent file's one.
int tileHeight(bool pageTile)
{
    return 2 * inset + (pageTile ? pageThumbnailHeight : recentThumbnailHeight) + 6 + (pageTile ? 32 : 14);
}

// In logical pixels; the sheet multiplies by the screen's ratio. The width is at least 1, so a
// very narrow tile still gives a size a picture can be made at.
QSize thumbnailSize(int tileWidth, bool pageTile)
{
    return QSize(std::max(1, tileWidth - 2 * inset), pageTile ? pageThumbnailHeight : recentThumbnailHeight);
}

void paintTile(QPainter &painter, const QRectF &rect, const FigmaTileLook &look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = look.pageTile && look.selected;
    // Half the selected outline's 1.5 width, so the stroke stays inside the tile. The unselected
    // outline uses the same inset, and the frame doesn't jump when a page is chosen.
    const QRectF bounds = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(selected ? tileAccent(0.6) : Theme::white(0.08), selected ? 1.5 : 1));
    painter.setBrush(selected ? tileAccent(0.12) : Theme::white(0.04));
    painter.drawRoundedRect(bounds, 10, 10);

    const QRectF thumb(rect.left() + inset, rect.top() + inset, rect.width() - 2 * inset,
                       look.pageTile ? pageThumbnailHeight : recentThumbnailHeight);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 8, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileAccent(look.pageTile ? 0.08 : 0.10));
    painter.drawPath(clip);
    if (look.picture) {
        // Made to the area's size off the window's thread: only drawn here.
        painter.save();
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture has device pixels and the area logical ones, so it is fitted by rectangle:
        // at a ratio of 2, two picture pixels go to each unit. A slightly different tile width
        // only stretches it a little.
        painter.drawPixmap(thumb, *look.picture, QRectF(look.picture->rect()));
        painter.restore();
    } else if (look.loading) {
        painter.setPen(QPen(Theme::secondaryText(), 2));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // starts at the top and runs 270 degrees, leaving the upper right quarter open.
        painter.drawArc(QRectF(thumb.center().x() - 7, thumb.center().y() - 7, 14, 14), 90 * 16, 270 * 16);
    } else {
        paintFigmaMark(painter, QRectF(thumb.center().x() - 8, thumb.center().y() - 11, 16, 22), Theme::accent());
    }
    if (look.pageTile) {
        const QRectF badge(thumb.right() - 6 - 21, thumb.top() + 6, 21, 21);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 102));
        painter.drawEllipse(badge);
        // Leaves a 13 by 13 mark within the 21 wide badge. Measured from its corner, the tick runs
        // through (3.2, 6.5), (6, 9.6) and (10, 3.4), so its numbers depend on that size.
        const QRectF mark = badge.adjusted(4, 4, -4, -4);
        if (look.selected) {
            painter.setBrush(Theme::accent());
            painter.drawEllipse(mark);
            painter.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF{{mark.left() + 3.2, mark.center().y()},
                                           {mark.center().x() - 0.5, mark.bottom() - 3.4},
                                           {mark.right() - 3, mark.top() + 3.4}});
        } else {
            painter.setPen(QPen(Theme::white(0.85), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(mark);
        }
    }
    const qreal textLeft = rect.left() + inset;
    const qreal textWidth = rect.width() - 2 * inset;
    qreal y = thumb.bottom() + 6;
    const QFont titleFont = Theme::font(look.pageTile ? 12 : 10, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(Theme::primaryText());
    const QFontMetricsF titleMetrics(titleFont);
    painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(look.title, Qt::ElideRight, textWidth));
    if (look.pageTile) {
        y += titleMetrics.height();
        const QFont subFont = Theme::font(10, QFont::Medium);
        painter.setFont(subFont);
        painter.setPen(Theme::secondaryText());
        const QFontMetricsF subMetrics(subFont);
        painter.drawText(QRectF(textLeft, y, textWidth, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         subMetrics.elidedText(look.subtitle, Qt::ElideRight, textWidth));
    }
    painter.restore();
}

} // namespace FigmaTiles

FigmaFrameTileDelegate::FigmaFrameTileDelegate(FigmaThumbnailPictures &pictures, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_pictures(pictures)
{
}

// A 432 wide viewport gives 431 / 2 = 215 for a tile with its spacing, so two take 430. Taking 1
// off first leaves at least one pixel over for odd and even widths alike; an exact fit could push
// the second tile to the next line.
int FigmaFrameTileDelegate::tileWidth(int viewportWidth)
{
    // Two to a line, each with its spacing on both sides, whatever the rounding.
    return std::max(10, (viewportWidth - 1) / 2 - 2 * spacing);
}

// The width follows the viewport, so the view must lay its items out again when that is resized.
// Without a view it falls back to 200. The index plays no part, which the list's uniform sizes
// rely on.
QSize FigmaFrameTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? tileWidth(view->viewport()->width()) : 200;
    return QSize(width, FigmaTiles::tileHeight(true));
}

void FigmaFrameTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    FigmaTileLook look;
    look.title = index.data(Qt::DisplayRole).toString();
    look.subtitle = index.data(FigmaFrameListModel::PageNameRole).toString();
    look.selected = index.data(FigmaFrameListModel::SelectedRole).toBool();
    const QString address = index.data(FigmaFrameListModel::ThumbnailRole).toString();
    // With an address, the tile counts as loading until its picture is held or its fetch has
    // failed. Without one, it is loading until the model reports that no address will come. After
    // either failure the plain mark is drawn.
    if (!address.isEmpty()) {
        look.picture = m_pictures.picture(address);
        look.loading = !look.picture && !m_pictures.hasFailed(address);
    } else {
        look.loading = !index.data(FigmaFrameListModel::ThumbnailFailedRole).toBool();
    }
    FigmaTiles::paintTile(*painter, QRectF(option.rect), look);
}
