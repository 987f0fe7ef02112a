/*
 * Shows an element's image with its caption, a button for uploading and a button that opens a grid
 * of the project's images. PropertiesImagePickerLogic holds the state; each stateChanged runs
 * syncFromLogic(), which copies caption, preview address and thumbnails into the widgets. Pictures
 * are requested from a PropertiesImageLoader while painting: a paint draws whatever state the
 * loader reports, and the loader's finished signal triggers the repaint that shows the result. The
 * preview and the grid use the same loader. While a painted cell is still loading, the grid runs a
 * timer that keeps its spinner turning.
 */
#include "properties/ui/PropertiesImagePicker.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesImageLoader.h"
#include "properties/ui/PropertiesChrome.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kCellMinimum = 62;
constexpr int kSpacing = 6;
constexpr int kImageBoxHeight = 40;
// Picture box, a gap of 2 and a name line of 10, 52 in total. ThumbnailDelegate::paint() divides
// the cell the same way, so the parts have to change together.
constexpr int kCellHeight = kImageBoxHeight + 2 + 10;

// The picture scaled to fit inside box with its aspect kept, centred.
QRectF fitted(const QImage &image, const QRectF &box)
{
    // Only the proportions matter here, since scale() then enlarges or shrinks the size to fit the
    // box. A 400 by 200 picture in a 58 by 36 box becomes 58 by 29 and sits 3.5 below the box's
    // top edge.
    QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
    size.scale(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void drawSymbol(QPainter &painter, const QRectF &box, const QString &symbol, int size, const QColor &color,
                qreal ratio)
{
    // size is in logical pixels; ratio is passed along so that the pixmap can be made for the
    // screen's pixel density.
    const QPixmap glyph = SymbolIcon::pixmap(symbol, color, QSize(size, size), ratio);
    painter.drawPixmap(QPointF(box.center().x() - size / 2.0, box.center().y() - size / 2.0), glyph);
}

// A small turning arc: the picture is on its way.
void drawSpinner(QPainter &painter, const QPointF &centre)
{
    // The angle comes from the clock, so no state is kept per cell and all spinners turn in step.
    // One degree lasts 3 ms, a full turn 1080 ms.
    const int start = int((QDateTime::currentMSecsSinceEpoch() / 3) % 360);
    painter.save();
    painter.setPen(QPen(PropertiesStyle::tertiary(), 1.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree and counter-clockwise; the minus sign makes the
    // arc turn clockwise. It spans 270 degrees, leaving a quarter open.
    painter.drawArc(QRectF(centre - QPointF(5, 5), QSizeF(10, 10)), -start * 16, 270 * 16);
    painter.restore();
}

class ThumbnailDelegate : public QStyledItemDelegate
{
public:
    explicit ThumbnailDelegate(PropertiesImageLibraryView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const QSize grid = m_view->gridSize();
        // The grid step includes the gap, so the cell itself is 6 narrower: a step of 88 gives a
        // cell of 82. The lower bound also covers the time before a grid size is set, when the
        // width is negative.
        return {qMax(kCellMinimum, grid.width() - kSpacing), kCellHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect);
        const QRectF box(cell.left(), cell.top(), cell.width(), kImageBoxHeight);
        const bool current = index.data(PropertiesImageThumbnailModel::IsCurrentRole).toBool();
        Theme::paintCard(*painter, box, QColor(0, 0, 0, 89), QColor(), 5);
        const QVariant url = index.data(PropertiesImageThumbnailModel::URLRole);
        // A thumbnail without an address gets only the dark box, the frame and its name, with
        // neither spinner nor symbol.
        if (url.isValid()) {
            const QRectF inner = box.adjusted(2, 2, -2, -2);
            const qreal ratio = m_view->devicePixelRatioF();
            // The picture is requested in device pixels: a 62 wide cell has an inner area of 58 by
            // 36, which is 116 by 72 at a ratio of 2.
            const QSize pixels = (inner.size() * ratio).toSize();
            const PropertiesImageLoader::Result result = m_view->loader()->image(url.toUrl(), pixels);
            if (result.state == PropertiesImageLoader::State::loaded) {
                QPainterPath clip;
                clip.addRoundedRect(inner, 3, 3);
                painter->setClipPath(clip);
                painter->drawImage(fitted(result.image, inner), result.image);
                // The clip must be off again before the frame is drawn, because the frame lies
                // outside the inner area and would be cut away.
                painter->setClipping(false);
            } else if (result.state == PropertiesImageLoader::State::loading) {
                drawSpinner(*painter, inner.center());
                // Tells the view that this paint pass met an unfinished picture; its paintEvent()
                // uses that to decide whether the spin timer has to run.
                m_view->noteLoading();
            } else {
                drawSymbol(*painter, inner, QStringLiteral("photo"), 14, PropertiesStyle::tertiary(), ratio);
            }
        }
        if (current) {
            // A pen 2 wide on a rectangle inset by 1 covers exactly the outer 2 pixels of the box,
            // the margin that the picture leaves free.
            painter->setPen(QPen(Theme::accent(), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
        } else {
            Theme::paintCard(*painter, box, QColor(), Theme::white(0.1), 5);
        }
        QFont font = Theme::font(7, QFont::Medium);
        painter->setFont(font);
        painter->setPen(PropertiesStyle::tertiary());
        // What remains under the picture box after the gap of 2: 52 - 40 - 2 = 10 pixels. Long
        // names are shortened in the middle, so that their beginning and ending stay readable.
        const QRectF nameBox(cell.left(), box.bottom() + 2, cell.width(), cell.bottom() - box.bottom() - 2);
        const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                           int(nameBox.width()));
        painter->drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop, name);
        painter->restore();
    }

private:
    PropertiesImageLibraryView *m_view;
};

} // namespace

PropertiesImagePreviewBox::PropertiesImagePreviewBox(PropertiesImageLoader *loader, QWidget *parent)
    : QWidget(parent)
    , m_loader(loader)
{
    setFixedSize(58, 44);
    // The loader announces every finished address, including those of the grid, so the box
    // repaints only for its own.
    connect(loader, &PropertiesImageLoader::finished, this, [this](const QUrl &url) {
        if (m_url && *m_url == url)
            update();
    });
}

void PropertiesImagePreviewBox::setURL(const std::optional<QUrl> &url)
{
    if (url == m_url)
        return;
    // An empty optional is a valid value and makes the box show the placeholder symbol.
    m_url = url;
    update();
}

QSize PropertiesImagePreviewBox::pixelSize() const
{
    // The 6 is the margin of 3 on each side that paintEvent() leaves around the picture, so 58 by
    // 44 gives 52 by 38 logical pixels. Both places have to change together.
    return (QSizeF(width() - 6, height() - 6) * devicePixelRatioF()).toSize();
}

bool PropertiesImagePreviewBox::isShowingImage() const
{
    // Makes the same request as paintEvent(), with the same address and size, so the answer refers
    // to the picture that would be drawn.
    return m_url && m_loader->image(*m_url, pixelSize()).state == PropertiesImageLoader::State::loaded;
}

void PropertiesImagePreviewBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    Theme::paintCard(painter, box, QColor(0, 0, 0, 89), QColor(), 7);
    const QRectF inner = box.adjusted(3, 3, -3, -3);
    PropertiesImageLoader::Result result;
    // Starting from failed lets a missing address take the same path as a failed load. A picture
    // still loading also ends at the symbol; this box has no spinner.
    result.state = PropertiesImageLoader::State::failed;
    if (m_url)
        result = m_loader->image(*m_url, pixelSize());
    if (result.state == PropertiesImageLoader::State::loaded)
        painter.drawImage(fitted(result.image, inner), result.image);
    else
        drawSymbol(painter, inner, QStringLiteral("photo"), 14, PropertiesStyle::tertiary(), devicePixelRatioF());
    Theme::paintCard(painter, box, QColor(), Theme::white(0.1), 7);
}

PropertiesImagePickerButton::PropertiesImagePickerButton(const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setFont(Theme::font(10, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Text and font must be set before this, as sizeHint() measures them. The size does not follow
    // later changes.
    setFixedSize(sizeHint());
}

void PropertiesImagePickerButton::setColors(const QColor &ink, const QColor &fill)
{
    if (ink == m_ink && fill == m_fill)
        return;
    m_ink = ink;
    m_fill = fill;
    update();
}

QSize PropertiesImagePickerButton::sizeHint() const
{
    // Left margin 8, symbol 10, gap 4, the text, right margin 8. paintEvent() repeats the first
    // three as the text's left edge, 22, so a 40 pixel title gives a button 70 wide.
    return {8 + 10 + 4 + QFontMetrics(font()).horizontalAdvance(text()) + 8, 21};
}

void PropertiesImagePickerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, m_fill);
    // The pressed look is a translucent black layer over the fill; it is drawn before symbol and
    // text, so these keep their colour.
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 40));
    painter.drawPixmap(QPointF(8, (height() - 10) / 2.0),
                       SymbolIcon::pixmap(m_symbol, m_ink, QSize(10, 10), devicePixelRatioF()));
    painter.setPen(m_ink);
    painter.setFont(font());
    painter.drawText(QRect(8 + 10 + 4, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void PropertiesImageThumbnailModel::setThumbnails(const QList<PropertiesImageThumbnail> &thumbnails)
{
    if (thumbnails == m_thumbnails)
        return;
    // The cells count as the same when the assets match in number and order. Choosing another
    // picture from an unchanged library, for instance, only moves the current mark and does not
    // need a reset, which would throw away the view's position.
    bool sameCells = thumbnails.size() == m_thumbnails.size();
    for (qsizetype i = 0; sameCells && i < thumbnails.size(); ++i)
        sameCells = thumbnails[i].asset == m_thumbnails[i].asset;
    if (sameCells) {
        // Only the marks or addresses moved: repaint, keep the scroll position.
        m_thumbnails = thumbnails;
        // The list cannot be empty here, since two empty lists are equal and have returned above;
        // the last index is therefore valid.
        emit dataChanged(index(0), index(int(m_thumbnails.size()) - 1));
        return;
    }
    beginResetModel();
    m_thumbnails = thumbnails;
    endResetModel();
}

int PropertiesImageThumbnailModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is one of the thumbnails, and those have no children.
    return parent.isValid() ? 0 : int(m_thumbnails.size());
}

QVariant PropertiesImageThumbnailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_thumbnails.size())
        return {};
    const PropertiesImageThumbnail &cell = m_thumbnails[index.row()];
    switch (role) {
    // An image without a title is shown under its asset name.
    case Qt::DisplayRole: return cell.title.isEmpty() ? cell.asset.name : cell.title;
    case Qt::ToolTipRole:
    case PathRole: return cell.asset.path;
    // The invalid variant means no address; the delegate tests for exactly that before asking the
    // loader.
    case URLRole: return cell.url ? QVariant(*cell.url) : QVariant();
    case IsCurrentRole: return cell.isCurrent;
    default: return {};
    }
}

PropertiesImageLibraryView::PropertiesImageLibraryView(PropertiesImageLoader *loader, QWidget *parent)
    : QListView(parent)
    , m_loader(loader)
    , m_model(new PropertiesImageThumbnailModel(this))
    , m_spin(new QTimer(this))
{
    setModel(m_model);
    setItemDelegate(new ThumbnailDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Lets the view measure one item and use its size for the rest, which holds because the
    // delegate's sizeHint() ignores the index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setViewportMargins(0, 2, 0, 2);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    m_spin->setInterval(80);
    // Timer and loader both repaint the viewport, as that is the widget on which a list view draws
    // its items. The 80 ms interval advances the spinner by about 27 degrees a step.
    connect(m_spin, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(loader, &PropertiesImageLoader::finished, viewport(), qOverload<>(&QWidget::update));
    fitGrid();
}

int PropertiesImageLibraryView::columnCount() const
{
    const int width = viewport()->width();
    // n cells need n - 1 gaps, so one gap is added to the width before dividing. A viewport of 260
    // gives 266 / 68 = 3; four cells would need 4 * 62 + 3 * 6 = 266.
    return qMax(1, (width + kSpacing) / (kCellMinimum + kSpacing));
}

void PropertiesImageLibraryView::fitGrid()
{
    const int columns = columnCount();
    // Spreads the width over the columns: 260 with 3 columns gives a step of 266 / 3 = 88, gap
    // included. A viewport too narrow for one cell still gets the minimum step of 68.
    const QSize grid(qMax(kCellMinimum + kSpacing, (viewport()->width() + kSpacing) / columns), kCellHeight + kSpacing);
    // Setting the grid size lays out the items again, so it is skipped when a resize leaves the
    // step as it was.
    if (grid != gridSize())
        setGridSize(grid);
}

void PropertiesImageLibraryView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fitGrid();
}

void PropertiesImageLibraryView::paintEvent(QPaintEvent *event)
{
    // The flag has to be cleared before the base class paints, because the delegate runs inside
    // that call and reports loading cells through noteLoading(). Read afterwards, it starts the
    // timer when a spinner was drawn and stops it once a pass draws none, so an idle grid causes
    // no repaints.
    m_sawLoading = false;
    QListView::paintEvent(event);
    if (m_sawLoading && !m_spin->isActive())
        m_spin->start();
    else if (!m_sawLoading && m_spin->isActive())
        m_spin->stop();
}

PropertiesImagePicker::PropertiesImagePicker(PropertiesController *controller, QWidget *parent,
                                             PropertiesImageLoader *loader)
    : QWidget(parent)
    , m_controller(controller)
    , m_logic(new PropertiesImagePickerLogic(controller, this))
{
    setObjectName(QStringLiteral("propertiesImagePicker"));
    // A caller may pass its own loader; without one the shared loader serves both preview and
    // grid.
    if (!loader)
        loader = &PropertiesImageLoader::shared();
    m_preview = new PropertiesImagePreviewBox(loader);

    m_caption = new QLabel;
    QFont font = Theme::font(10, QFont::DemiBold);
    font.setFamily(QStringLiteral("monospace"));
    m_caption->setFont(font);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, PropertiesStyle::secondary());
    m_caption->setPalette(palette);
    m_caption->setObjectName(QStringLiteral("imageCaption"));

    m_upload = new PropertiesImagePickerButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Upload"));
    m_upload->setColors(Qt::black, Theme::accent());
    m_upload->setToolTip(QStringLiteral("Choose an image from your computer and copy it into this project."));
    m_project = new PropertiesImagePickerButton(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Project"));
    m_project->setToolTip(QStringLiteral("Pick an image already in this project."));
    connect(m_upload, &QAbstractButton::clicked, m_logic, &PropertiesImagePickerLogic::upload);
    connect(m_project, &QAbstractButton::clicked, m_logic, &PropertiesImagePickerLogic::toggleLibrary);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(m_upload);
    buttons->addWidget(m_project);
    buttons->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    column->addWidget(m_caption);
    column->addLayout(buttons);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(m_preview, 0, Qt::AlignTop);
    header->addLayout(column, 1);

    m_grid = new PropertiesImageLibraryView(loader);
    auto *gridBox = new RoundedPanel;
    gridBox->setShape(QColor(0, 0, 0, 46), QColor(), 7);
    auto *gridLayout = new QVBoxLayout(gridBox);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the grid here makes gridBox its parent, and syncFromLogic() reaches the box through
    // m_grid->parentWidget(). Another widget placed in between would break that.
    gridLayout->addWidget(m_grid);
    m_grid->setObjectName(QStringLiteral("imageLibraryGrid"));
    m_noImages = Theme::wrappingLabel(PropertiesImagePickerLogic::noImagesText(), 9, QFont::Medium,
                                      PropertiesStyle::tertiary());
    m_library = new QWidget;
    auto *libraryLayout = new QVBoxLayout(m_library);
    libraryLayout->setContentsMargins(0, 0, 0, 0);
    libraryLayout->setSpacing(0);
    libraryLayout->addWidget(gridBox);
    libraryLayout->addWidget(m_noImages);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The header layouts were built without a widget; attaching them here makes the picker the
    // parent of the preview, caption and buttons.
    layout->addLayout(header);
    layout->addWidget(m_library);

    // The model's path role carries the asset path, so the logic needs to know nothing about rows
    // or the model.
    connect(m_grid, &QListView::clicked, m_logic, [this](const QModelIndex &index) {
        m_logic->chooseImage(index.data(PropertiesImageThumbnailModel::PathRole).toString());
    });
    connect(m_logic, &PropertiesImagePickerLogic::stateChanged, this, &PropertiesImagePicker::syncFromLogic);
    // The source is found after the selection is published; the caption reads it.
    if (controller)
        connect(controller, &PropertiesController::sourceContextChanged, this, &PropertiesImagePicker::refresh);
    refresh();
}

void PropertiesImagePicker::refresh()
{
    syncFromLogic();
}

void PropertiesImagePicker::syncFromLogic()
{
    const QString caption = m_logic->caption();
    // Shortened in the middle to at most 220 pixels. The full caption becomes the tooltip only if
    // something was cut.
    const QString shown = QFontMetrics(m_caption->font()).elidedText(caption, Qt::ElideMiddle, 220);
    if (m_caption->text() != shown)
        m_caption->setText(shown);
    m_caption->setToolTip(shown == caption ? QString() : caption);
    m_preview->setURL(m_logic->previewURL());
    const bool open = m_logic->isShowingLibrary();
    m_project->setColors(Qt::white, Theme::white(open ? 0.18 : 0.09));
    m_library->setVisible(open);
    // With the library closed the thumbnails are not requested at all; the grid keeps its old
    // cells until the next sync with the library open.
    if (!open)
        return;
    const QList<PropertiesImageThumbnail> cells = m_logic->thumbnails();
    m_grid->thumbnailModel()->setThumbnails(cells);
    // The grid's box and the text for an empty project take turns: exactly one of them is set
    // visible, depending on whether there are cells. The box's height follows from the number of
    // cells.
    m_grid->parentWidget()->setVisible(!cells.isEmpty());
    m_grid->parentWidget()->setFixedHeight(PropertiesImagePickerLogic::libraryHeight(cells.size()));
    m_noImages->setVisible(cells.isEmpty());
}
