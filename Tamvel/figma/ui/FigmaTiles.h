#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

#include <optional>

class FigmaThumbnailPictures;
class QPainter;

// The import sheet's tiles: a page's (a thumbnail 128 high over its name,
// its Figma page and a selection badge) and a recent file's (64 high over
// its name), drawn the same way by the page list's delegate and the recent
// files' buttons.
struct FigmaTileLook
{
    QString title;
    QString subtitle; // a page tile's Figma page
    std::optional<QPixmap> picture; // already the thumbnail area's size
    bool loading = false;
    bool selected = false;
    bool pageTile = true;
};

namespace FigmaTiles {
inline constexpr int pageThumbnailHeight = 128;
inline constexpr int recentThumbnailHeight = 64;
inline constexpr int inset = 6;
int tileHeight(bool pageTile);
// The thumbnail area of a tile this wide.
QSize thumbnailSize(int tileWidth, bool pageTile);
void paintTile(QPainter &painter, const QRectF &rect, const FigmaTileLook &look);
} // namespace FigmaTiles

// The single-colour mark that stands in for a thumbnail.
void paintFigmaMark(QPainter &painter, const QRectF &rect, const QColor &color);

// Draws one row of FigmaFrameListModel as a page tile, two to a line of the
// view; the pictures come from the sheet's FigmaThumbnailPictures.
class FigmaFrameTileDelegate : public QStyledItemDelegate
{
public:
    FigmaFrameTileDelegate(FigmaThumbnailPictures &pictures, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The tiles' width in a view whose viewport is this wide.
    static int tileWidth(int viewportWidth);
    static constexpr int spacing = 4; // around each tile: 8 between two

private:
    FigmaThumbnailPictures &m_pictures;
};
