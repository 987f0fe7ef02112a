/*
 * Builds the import panel from a header, an error line, a stack of stage pages and a bottom bar,
 * and keeps it in step with FigmaImportSheetState. Clicks and typing go to the state's methods;
 * its changed signal runs refresh, which rereads the state and sets the widgets from it. Scrolls,
 * resizes, new rows and finished pictures instead start one zero-length timer, whose
 * wantShownThumbnails asks the state for addresses and the picture store for the pictures
 * themselves. The stack's pages have to stand in the order of the Stage values, and refresh may
 * run only once the widgets exist.
 */
#include "figma/ui/FigmaImportSheet.h"

#include "figma/FigmaFrameListModel.h"
#include "figma/ui/FigmaThumbnailPictures.h"
#include "figma/ui/FigmaTiles.h"
#include "platform/ui/Theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using Stage = FigmaImportSheetState::Stage;

QColor accentAt(double opacity)
{
    return Theme::withOpacity(Theme::accent(), opacity);
}

// The disabled rule changes only the two colours; font, radius and padding carry over from the
// first rule, so a button keeps its size when it is switched off.
QString primaryButtonStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: black; font-weight: 600; font-size: 13pt; border: none;"
                          " border-radius: 8px; padding: 9px; }"
                          "QPushButton:disabled { background: %2; color: %3; }")
        .arg(Theme::css(Theme::accent()), Theme::css(Theme::white(0.07)), Theme::css(Theme::secondaryText()));
}

// Auto-default is turned off here and on the sheet's other buttons because in a dialog Qt would
// otherwise let Return in the link field press one of them.
QPushButton *textButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; font-weight: 600; font-size: 12pt; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(Theme::css(Theme::secondaryText()), Theme::css(Theme::white(0.25))));
    return button;
}

// A small busy indicator.
QProgressBar *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A range of 0 to 0 puts the bar in Qt's busy mode: it moves by itself and never needs a
    // value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 4);
    return bar;
}

class MarkLabel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The mark's place is fixed for the 36 by 36 size the constructor gives this widget: (36 - 15)
    // / 2 = 10.5 from the left and (36 - 21) / 2 = 7.5 from the top. Another size needs other
    // numbers here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentAt(0.14));
        painter.drawRoundedRect(rect(), 10, 10);
        paintFigmaMark(painter, QRectF(10.5, 7.5, 15, 21), Theme::accent());
    }
};

// A recent file's tile: its thumbnail over its name.
class RecentTile final : public QAbstractButton
{
public:
    // The height is the tile's own, while the width comes from the grid's equal columns. The small
    // minimum lets three tiles share a line whatever their names' lengths, as long names are
    // elided when drawn.
    explicit RecentTile(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(FigmaTiles::tileHeight(false));
        setMinimumWidth(10);
    }
    // Written from outside: the title when the tiles are rebuilt, the picture on each refresh.
    // Setting it doesn't repaint, so the writer calls update() afterwards. Its loading flag is
    // left alone here, so a tile without a picture shows the mark.
    FigmaTileLook look{.pageTile = false};

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        FigmaTiles::paintTile(painter, QRectF(rect()), look);
    }
};

// takeAt hands over the layout item only. The widget belongs to its parent widget, not to the
// item, so without its own delete it would stay on the section after leaving the grid.
void clearGrid(QGridLayout *grid)
{
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The frame model is built on *m_state, so m_state has to stay declared before m_frameModel in the
// class. Both are children of the sheet and go with it.
FigmaImportSheet::FigmaImportSheet(FigmaAuthSession &auth, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_state(new FigmaImportSheetState(auth, clock, this))
    , m_frameModel(new FigmaFrameListModel(*m_state, this))
{
    // Picture sizes are set once, in device pixels. 480 less the two 24 margins leaves 432: a page
    // tile's width comes from tileWidth(432), a recent tile's is (432 - 16) / 3 = 138, the 16
    // being the two gaps between three columns. At a ratio of 2 both thumbnail areas are doubled.
    // A change to the width, margins or grid spacing has to be repeated here.
    const qreal scale = devicePixelRatioF();
    const int pageTileWidth = FigmaFrameTileDelegate::tileWidth(480 - 48);
    m_framePictures = new FigmaThumbnailPictures(FigmaTiles::thumbnailSize(pageTileWidth, true) * scale, this);
    m_recentPictures = new FigmaThumbnailPictures(FigmaTiles::thumbnailSize((480 - 48 - 16) / 3, false) * scale, this);
    // With an interval of 0 the timer fires when control is back in the event loop, and starting
    // it while it is pending only restarts it. A burst of scroll steps or row changes so ends in a
    // single pass, made after the layout has settled.
    m_shownThumbnails.setSingleShot(true);
    m_shownThumbnails.setInterval(0);
    connect(&m_shownThumbnails, &QTimer::timeout, this, &FigmaImportSheet::wantShownThumbnails);
    setObjectName(QStringLiteral("figmaImportSheet"));
    setFixedWidth(480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *mark = new MarkLabel(this);
    mark->setFixedSize(36, 36);
    header->addWidget(mark, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(Theme::label(QStringLiteral("Connect to Figma"), Theme::font(18, QFont::Bold, true), QColor(), this));
    titles->addWidget(Theme::wrappingLabel(QStringLiteral("Sign in with Figma, pick a file, and Tamvel AI studies its layout and "
                                                          "typography to build a matching multi-page site."),
                                           13, QFont::Medium, Theme::secondaryText(), this));
    header->addLayout(titles, 1);
    column->addLayout(header);
    auto *rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(Theme::white(0.08))));
    column->addWidget(rule);

    m_error = Theme::wrappingLabel(QString(), 12, QFont::Medium, Theme::systemRed(), this);
    m_error->setObjectName(QStringLiteral("figmaError"));
    column->addWidget(m_error);

    // refresh turns the stage into a page index with a plain cast, so the pages must be added in
    // the order of the enum: sign-in, link, loading, picker, export. A new stage needs its page at
    // the matching place.
    m_stages = new QStackedWidget(this);
    // connect
    auto *connectPage = new QWidget(m_stages);
    auto *connectColumn = new QVBoxLayout(connectPage);
    connectColumn->setContentsMargins(0, 0, 0, 0);
    m_connectProgressRow = progressRow(m_connectProgress);
    m_connectProgress->setText(QStringLiteral("Waiting for Figma sign-in\u2026"));
    connectColumn->addWidget(m_connectProgressRow);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), connectPage);
    m_tryAgain->setAutoDefault(false);
    m_tryAgain->setStyleSheet(primaryButtonStyle());
    connect(m_tryAgain, &QPushButton::clicked, m_state, &FigmaImportSheetState::startSignIn);
    connectColumn->addWidget(m_tryAgain);
    m_stages->addWidget(connectPage);
    m_stages->addWidget(buildLinkStage());
    m_stages->addWidget(progressRow(m_loadingLabel));
    m_loadingLabel->setText(QStringLiteral("Reading your Figma file\u2026"));
    m_stages->addWidget(buildPickerStage());
    m_stages->addWidget(progressRow(m_exportingLabel));
    column->addWidget(m_stages);

    auto *bar = new QHBoxLayout;
    m_cancel = textButton(QStringLiteral("Cancel"), this);
    // The click is only passed on as cancelled; nothing here hides the sheet. Whoever receives the
    // signal does that, and hideEvent then tells the state.
    connect(m_cancel, &QPushButton::clicked, this, &FigmaImportSheet::cancelled);
    m_disconnect = textButton(QStringLiteral("Disconnect"), this);
    connect(m_disconnect, &QPushButton::clicked, m_state, &FigmaImportSheetState::disconnect);
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    bar->addWidget(m_disconnect);
    column->addLayout(bar);

    connect(m_state, &FigmaImportSheetState::changed, this, &FigmaImportSheet::refresh);
    // A tile redraws by itself when its row changes; what is in view may want more.
    connect(m_frameModel, &QAbstractItemModel::rowsInserted, this, [this] {
        // The height is set before the timer starts, so the later pass measures the list at its
        // new size.
        fitFrameList();
        m_shownThumbnails.start();
    });
    connect(m_frameModel, &QAbstractItemModel::rowsRemoved, this, &FigmaImportSheet::fitFrameList);
    // This closes the loop for thumbnails: a pass asks for addresses by page id, an address that
    // arrives changes its row, and the next pass finds it and asks for the picture.
    connect(m_frameModel, &QAbstractItemModel::dataChanged, &m_shownThumbnails, qOverload<>(&QTimer::start));
    // The model knows nothing of pictures, so no row changes when one is done. The signal names an
    // address rather than a row, hence the repaint of the whole viewport.
    connect(m_framePictures, &FigmaThumbnailPictures::pictureChanged, this, [this] {
        m_frameList->viewport()->update();
        m_shownThumbnails.start();
    });
    connect(m_recentPictures, &FigmaThumbnailPictures::pictureChanged, this, &FigmaImportSheet::refresh);
    connect(m_state, &FigmaImportSheetState::pagesImported, this, &FigmaImportSheet::pagesImported);
    // Must stay last: refresh uses the widgets made above without checking them, and it puts the
    // sheet in its first state before any changed signal has come.
    refresh();
}

// Writes the new label through the reference, so the member passed in is null before the call and
// ready for setText right after it. The row starts as a child of the sheet and moves to the stack
// when it is added there.
QWidget *FigmaImportSheet::progressRow(QLabel *&label)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    layout->addWidget(spinner(row));
    label = Theme::label(QString(), 12, QFont::Medium, Theme::secondaryText(), row);
    layout->addWidget(label, 1);
    return row;
}

QWidget *FigmaImportSheet::buildLinkStage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_recentSection = new QWidget(page);
    auto *recent = new QVBoxLayout(m_recentSection);
    recent->setContentsMargins(0, 0, 0, 0);
    recent->setSpacing(8);
    recent->addWidget(Theme::label(QStringLiteral("Recent files"), 12, QFont::DemiBold, Theme::secondaryText(), m_recentSection));
    m_recentGrid = new QGridLayout;
    m_recentGrid->setSpacing(8);
    // Columns with a stretch take their share of the width even when empty, so a single recent
    // file fills about a third of the line and not all of it.
    for (int c = 0; c < 3; ++c)
        m_recentGrid->setColumnStretch(c, 1);
    recent->addLayout(m_recentGrid);
    column->addWidget(m_recentSection);

    auto *link = new QVBoxLayout;
    link->setSpacing(8);
    link->addWidget(Theme::label(QStringLiteral("Paste a link to a Figma file"), 12, QFont::DemiBold, Theme::secondaryText(), page));
    m_link = new QLineEdit(page);
    m_link->setPlaceholderText(QStringLiteral("https://www.figma.com/design/..."));
    m_link->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; padding: 9px;"
                                         " font-size: 13pt; }")
                              .arg(Theme::css(Theme::white(0.06)), Theme::css(Theme::white(0.08))));
    connect(m_link, &QLineEdit::textChanged, m_state, &FigmaImportSheetState::setFileURLText);
    link->addWidget(m_link);
    m_load = new QPushButton(QStringLiteral("Load File"), page);
    m_load->setAutoDefault(false);
    m_load->setStyleSheet(primaryButtonStyle());
    connect(m_load, &QPushButton::clicked, m_state, &FigmaImportSheetState::loadFileFromLink);
    link->addWidget(m_load);
    column->addLayout(link);
    return page;
}

QWidget *FigmaImportSheet::buildPickerStage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(Theme::label(QStringLiteral("Select pages to import"), 12, QFont::DemiBold, Theme::secondaryText(), page));
    head->addStretch(1);
    m_selectedCount = Theme::label(QString(), 11, QFont::Medium, Theme::secondaryText(), page);
    head->addWidget(m_selectedCount);
    column->addLayout(head);
    m_rateNotice = Theme::wrappingLabel(
        QStringLiteral("Figma is rate-limiting preview thumbnails right now. You can still select and import pages by "
                       "name below; thumbnails for the rest may not load this session."),
        11, QFont::Medium, Theme::secondaryText(), page);
    // The sheet's width is fixed, so the notice's wrapped height is known now.
    m_rateNotice->setMinimumHeight(m_rateNotice->heightForWidth(480 - 48));
    column->addWidget(m_rateNotice);
    // Two tiles to a line, drawn for the lines in view only.
    m_frameList = new QListView(page);
    m_frameList->setObjectName(QStringLiteral("figmaPageList"));
    m_frameList->setAccessibleName(QStringLiteral("Pages"));
    m_frameList->setFrameShape(QFrame::NoFrame);
    m_frameList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frameList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_frameList->setFlow(QListView::LeftToRight);
    m_frameList->setWrapping(true);
    m_frameList->setResizeMode(QListView::Adjust);
    // The view may then measure one tile and use that size for the rest, which keeps long files
    // cheap to lay out. It holds only while the delegate's sizeHint gives the same answer for
    // every row.
    m_frameList->setUniformItemSizes(true);
    m_frameList->setSpacing(FigmaFrameTileDelegate::spacing);
    // The view's own selection is off because the chosen pages live in the state. The model
    // reports them through SelectedRole and the delegate draws them, so there is no second
    // selection to keep equal.
    m_frameList->setSelectionMode(QAbstractItemView::NoSelection);
    m_frameList->setMouseTracking(false);
    m_frameList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_frameList->viewport()->setCursor(Qt::PointingHandCursor);
    m_frameList->setModel(m_frameModel);
    // The delegate keeps a reference to the frame pictures, so these must exist before this stage
    // is built; the constructor makes them first.
    m_frameList->setItemDelegate(new FigmaFrameTileDelegate(*m_framePictures, m_frameList));
    // Two filters are needed because keys arrive at the list, which has the focus, while the
    // resize that matters is the viewport's.
    m_frameList->installEventFilter(this);
    m_frameList->viewport()->installEventFilter(this);
    // The page is named by its id, not its row, so the state needs to know nothing of the view's
    // order.
    connect(m_frameList, &QListView::clicked, m_state, [this](const QModelIndex &index) {
        m_state->toggleFrame(index.data(FigmaFrameListModel::IdRole).toString());
    });
    connect(m_frameList->verticalScrollBar(), &QScrollBar::valueChanged, &m_shownThumbnails, qOverload<>(&QTimer::start));
    column->addWidget(m_frameList);
    m_import = new QPushButton(page);
    m_import->setAutoDefault(false);
    m_import->setStyleSheet(primaryButtonStyle());
    connect(m_import, &QPushButton::clicked, m_state, &FigmaImportSheetState::importSelectedPages);
    column->addWidget(m_import);
    return page;
}

void FigmaImportSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->sheetShown();
}

void FigmaImportSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_state->sheetHidden();
}

// Asks isHidden, not isVisible: the label's own flag, as refresh set it, counts even while the
// sheet itself is not on screen. The result is empty when there is no error.
QString FigmaImportSheet::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

bool FigmaImportSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frameList && event->type() == QEvent::KeyPress) {
        // Space or Return toggles the page that has the focus, as a click does.
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = m_frameList->currentIndex();
        // Without a current page the key goes on to the list as usual. A handled key is swallowed,
        // so the list's own key handling doesn't act on it too.
        if (current.isValid() && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            m_state->toggleFrame(current.data(FigmaFrameListModel::IdRole).toString());
            return true;
        }
    }
    if (m_frameList && watched == m_frameList->viewport() && event->type() == QEvent::Resize) {
        // The tiles take half the new width each.
        m_frameList->doItemsLayout();
        m_shownThumbnails.start();
    }
    return QWidget::eventFilter(watched, event);
}

// Two pages share a line, so the count is halved and rounded up: 5 pages take 3 lines. Each line
// adds the spacing above and below its tiles. With no pages the height is 0.
void FigmaImportSheet::fitFrameList()
{
    // As tall as the tiles need, up to 320; only the list scrolls beyond that.
    const int rows = (m_frameModel->rowCount() + 1) / 2;
    const int tile = FigmaTiles::tileHeight(true) + 2 * FigmaFrameTileDelegate::spacing;
    m_frameList->setFixedHeight(std::clamp(rows * tile, 0, 320));
}

void FigmaImportSheet::wantShownThumbnails()
{
    const int rows = m_frameModel->rowCount();
    // A list that is out of sight, because another stage is current or the sheet is hidden, asks
    // for nothing.
    if (rows == 0 || !m_frameList->isVisible())
        return;
    const QRect view = m_frameList->viewport()->rect();
    // The corners are probed one spacing inwards, as the gap around the tiles belongs to no item
    // and indexAt would find nothing there.
    QModelIndex first = m_frameList->indexAt(view.topLeft() + QPoint(FigmaFrameTileDelegate::spacing, FigmaFrameTileDelegate::spacing));
    QModelIndex last = m_frameList->indexAt(view.bottomRight() - QPoint(FigmaFrameTileDelegate::spacing, FigmaFrameTileDelegate::spacing));
    // A probe can still miss, as when the last line holds one tile. With 5 pages in view the lower
    // right place is empty, so the end becomes min(4, 0 + 7) = 4 and the fifth page is still
    // covered.
    const int from = first.isValid() ? first.row() : 0;
    const int to = last.isValid() ? last.row() : std::min(rows - 1, from + 7);
    // The tiles in view first, then a screen's worth below and above.
    const int screen = to - from + 1;
    // With rows 4 to 9 in view out of 30, a screen is 6 rows: the order is 4 to 9, then 10 to 15,
    // then 3 down to 0. The walk upwards starts at the nearest row, and both ends are cut at the
    // list's limits.
    QList<int> order;
    for (int row = from; row <= to; ++row)
        order << row;
    for (int row = to + 1; row <= std::min(rows - 1, to + screen); ++row)
        order << row;
    for (int row = from - 1; row >= std::max(0, from - screen); --row)
        order << row;
    QStringList ids;
    QStringList shownPictures;
    for (const int row : std::as_const(order)) {
        const QModelIndex index = m_frameModel->index(row);
        ids << index.data(FigmaFrameListModel::IdRole).toString();
        const QString address = index.data(FigmaFrameListModel::ThumbnailRole).toString();
        // Addresses are asked for a screen ahead, but pictures only for rows in view, since each
        // picture is a download and a decode of its own.
        if (!address.isEmpty() && row >= from && row <= to)
            shownPictures << address;
    }
    m_state->wantThumbnails(ids);
    // This list replaces the earlier one, so pictures scrolled past before their fetch began are
    // dropped from the queue. An address that comes later is picked up by the pass its row change
    // starts.
    m_framePictures->want(shownPictures);
}

// Fills m_shownRecent and m_recentTiles together, one tile for each file at the same index.
// refresh walks both with a single index and relies on that.
void FigmaImportSheet::rebuildRecentTiles()
{
    clearGrid(m_recentGrid);
    m_recentTiles.clear();
    m_shownRecent = m_state->recentFiles();
    for (qsizetype i = 0; i < m_shownRecent.size(); ++i) {
        // A copy, which the click handler keeps, so it doesn't depend on m_shownRecent, whose
        // content is replaced at the next rebuild.
        const FigmaRecentFile file = m_shownRecent.at(i);
        auto *tile = new RecentTile(m_recentSection);
        tile->look.title = file.name;
        tile->setAccessibleName(file.name);
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tile, &QAbstractButton::clicked, m_state, [this, file] { m_state->loadRecentFile(file); });
        connect(tile, &QWidget::customContextMenuRequested, this, [this, tile, key = file.fileKey](const QPoint &at) {
            QMenu menu(tile);
            menu.addAction(QStringLiteral("Remove from Recent"), m_state, [this, key] { m_state->removeRecentFile(key); });
            menu.exec(tile->mapToGlobal(at));
        });
        // Filled line by line: the file at index 3 starts the second line, the one at index 7
        // lands in the third line's middle column.
        m_recentGrid->addWidget(tile, int(i / 3), int(i % 3));
        m_recentTiles << tile;
    }
}

// Sets everything from the state without asking what changed, so it can run at any time and as
// often as needed. Besides changed, a finished recent picture calls it too.
void FigmaImportSheet::refresh()
{
    const FigmaImportSheetState &state = *m_state;
    m_error->setText(state.errorMessage().value_or(QString()));
    m_error->setVisible(state.errorMessage().has_value());
    m_stages->setCurrentIndex(int(state.stage()));
    // The sheet is as tall as the current stage, not the tallest one.
    for (int i = 0; i < m_stages->count(); ++i) {
        const bool current = i == m_stages->currentIndex();
        // The stack takes the size of its largest page but counts nothing for a page whose policy
        // is Ignored, which leaves the current page to decide the height.
        m_stages->widget(i)->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                           current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }

    m_connectProgressRow->setVisible(state.isConnecting());
    m_tryAgain->setVisible(!state.isConnecting());

    // The comparison covers every field, so a new opening time or thumbnail rebuilds the tiles as
    // well as a new file does. Otherwise they are kept and only their pictures are renewed below.
    if (m_shownRecent != state.recentFiles())
        rebuildRecentTiles();
    m_recentSection->setVisible(!state.recentFiles().isEmpty());
    QStringList recentPictures;
    for (qsizetype i = 0; i < m_recentTiles.size(); ++i) {
        auto *tile = static_cast<RecentTile *>(m_recentTiles.at(i));
        const std::optional<QString> address = m_shownRecent.at(i).thumbnailURLString;
        // A file without a usable address is skipped and keeps the plain mark. For the others the
        // picture may not be held yet; the tile then shows the mark until pictureChanged brings
        // another refresh.
        if (address && QUrl(*address).isValid()) {
            recentPictures << *address;
            tile->look.picture = m_recentPictures->picture(*address);
        }
        tile->update();
    }
    // A picture that is held, being fetched or has failed isn't fetched again, so the circle of
    // refresh, fetch and pictureChanged comes to rest.
    m_recentPictures->want(recentPictures);
    // While the user types, the text came from this field and is already equal. Setting it
    // regardless would move the cursor to the end at each key.
    if (m_link->text() != state.fileURLText())
        m_link->setText(state.fileURLText());
    m_load->setEnabled(state.canLoadFile());

    m_selectedCount->setText(state.selectionCountText());
    if (state.stage() == Stage::pickingFrames)
        m_shownThumbnails.start();
    m_rateNotice->setVisible(!state.frameThumbnailsFailed().isEmpty());
    m_import->setText(state.importButtonTitle());
    m_import->setEnabled(!state.selectedFrameIDs().isEmpty());
    m_exportingLabel->setText(state.exportProgressLabel().isEmpty() ? QStringLiteral("Importing pages\u2026")
                                                                    : state.exportProgressLabel());

    m_cancel->setEnabled(state.canCancel());
    m_disconnect->setVisible(state.stage() != Stage::connect && state.isFigmaConnected());
    // Activating the layout now applies the page policies and hidden rows set above, so adjustSize
    // works from the new sizes. The width is fixed, so only the height follows.
    if (layout())
        layout()->activate();
    adjustSize();
}
