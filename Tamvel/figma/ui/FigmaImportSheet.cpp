#include "figma/ui/FigmaImportSheet.h"

#include "figma/FigmaImageExport.h"
#include "platform/ui/Theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using Stage = FigmaImportSheetState::Stage;

QColor accentAt(double opacity)
{
    return Theme::withOpacity(Theme::accent(), opacity);
}

QString primaryButtonStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: black; font-weight: 600; font-size: 13pt; border: none;"
                          " border-radius: 8px; padding: 9px; }"
                          "QPushButton:disabled { background: %2; color: %3; }")
        .arg(Theme::css(Theme::accent()), Theme::css(Theme::white(0.07)), Theme::css(Theme::secondaryText()));
}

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

// A tile with a thumbnail area over one or two lines of text.
class Tile final : public QAbstractButton
{
public:
    Tile(int thumbnailHeight, bool pageTile, QWidget *parent) : QAbstractButton(parent), m_thumbHeight(thumbnailHeight), m_page(pageTile)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(12 + thumbnailHeight + 6 + (pageTile ? 32 : 14));
        setMinimumWidth(10);
    }
    QString title;
    QString subtitle;
    QPixmap image;
    bool loading = false;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPen outline(m_page && selected ? accentAt(0.6) : Theme::white(0.08), m_page && selected ? 1.5 : 1);
        painter.setPen(outline);
        painter.setBrush(m_page && selected ? accentAt(0.12) : Theme::white(0.04));
        painter.drawRoundedRect(bounds, 10, 10);

        const QRectF thumb(6, 6, width() - 12, m_thumbHeight);
        QPainterPath clip;
        clip.addRoundedRect(thumb, 8, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentAt(m_page ? 0.08 : 0.10));
        painter.drawPath(clip);
        if (!image.isNull()) {
            painter.save();
            painter.setClipPath(clip);
            const QPixmap scaled = image.scaled(thumb.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawPixmap(QPointF(thumb.center().x() - scaled.width() / 2.0, thumb.center().y() - scaled.height() / 2.0), scaled);
            painter.restore();
        } else if (loading) {
            painter.setPen(QPen(Theme::secondaryText(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(QRectF(thumb.center().x() - 7, thumb.center().y() - 7, 14, 14), 90 * 16, 270 * 16);
        } else {
            paintFigmaMark(painter, QRectF(thumb.center().x() - 8, thumb.center().y() - 11, 16, 22), Theme::accent());
        }
        if (m_page) {
            const QRectF badge(thumb.right() - 6 - 21, thumb.top() + 6, 21, 21);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 102));
            painter.drawEllipse(badge);
            const QRectF mark = badge.adjusted(4, 4, -4, -4);
            if (selected) {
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
        const qreal textLeft = 6;
        const qreal textWidth = width() - 12;
        qreal y = thumb.bottom() + 6;
        QFont titleFont = Theme::font(m_page ? 12 : 10, QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(Theme::primaryText());
        const QFontMetricsF titleMetrics(titleFont);
        painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(title, Qt::ElideRight, textWidth));
        if (m_page) {
            y += titleMetrics.height();
            QFont subFont = Theme::font(10, QFont::Medium);
            painter.setFont(subFont);
            painter.setPen(Theme::secondaryText());
            const QFontMetricsF subMetrics(subFont);
            painter.drawText(QRectF(textLeft, y, textWidth, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             subMetrics.elidedText(subtitle, Qt::ElideRight, textWidth));
        }
    }

private:
    int m_thumbHeight;
    bool m_page;
};

void clearGrid(QGridLayout *grid)
{
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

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

FigmaImportSheet::FigmaImportSheet(FigmaAuthSession &auth, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_state(new FigmaImportSheetState(auth, clock, this))
{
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
    connect(m_cancel, &QPushButton::clicked, this, &FigmaImportSheet::cancelled);
    m_disconnect = textButton(QStringLiteral("Disconnect"), this);
    connect(m_disconnect, &QPushButton::clicked, m_state, &FigmaImportSheetState::disconnect);
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    bar->addWidget(m_disconnect);
    column->addLayout(bar);

    connect(m_state, &FigmaImportSheetState::changed, this, &FigmaImportSheet::refresh);
    connect(m_state, &FigmaImportSheetState::pagesImported, this, &FigmaImportSheet::pagesImported);
    refresh();
}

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
    m_scroll = new QScrollArea(page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(320);
    auto *gridHost = new QWidget(m_scroll);
    m_pageGrid = new QGridLayout(gridHost);
    m_pageGrid->setContentsMargins(0, 0, 0, 0);
    m_pageGrid->setSpacing(8);
    m_pageGrid->setColumnStretch(0, 1);
    m_pageGrid->setColumnStretch(1, 1);
    m_scroll->setWidget(gridHost);
    column->addWidget(m_scroll);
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

QString FigmaImportSheet::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void FigmaImportSheet::requestImage(const QString &address)
{
    if (m_imagesRequested.contains(address))
        return;
    m_imagesRequested.insert(address);
    [](QPointer<FigmaImportSheet> self, QString address) -> QCoro::Task<void> {
        QPixmap pixmap;
        try {
            auto fetching = fetchFigmaPicture(QUrl(address));
            const QByteArray picture = co_await fetching;
            pixmap.loadFromData(picture);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        if (pixmap.isNull())
            self->m_imagesFailed.insert(address);
        else
            self->m_images.insert(address, pixmap);
        self->refresh();
    }(this, address);
}

void FigmaImportSheet::rebuildRecentTiles()
{
    clearGrid(m_recentGrid);
    m_recentTiles.clear();
    m_shownRecent = m_state->recentFiles();
    for (qsizetype i = 0; i < m_shownRecent.size(); ++i) {
        const FigmaRecentFile file = m_shownRecent.at(i);
        auto *tile = new Tile(64, false, m_recentSection);
        tile->title = file.name;
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tile, &QAbstractButton::clicked, m_state, [this, file] { m_state->loadRecentFile(file); });
        connect(tile, &QWidget::customContextMenuRequested, this, [this, tile, key = file.fileKey](const QPoint &at) {
            QMenu menu(tile);
            menu.addAction(QStringLiteral("Remove from Recent"), m_state, [this, key] { m_state->removeRecentFile(key); });
            menu.exec(tile->mapToGlobal(at));
        });
        m_recentGrid->addWidget(tile, int(i / 3), int(i % 3));
        m_recentTiles << tile;
    }
}

void FigmaImportSheet::rebuildPageTiles()
{
    clearGrid(m_pageGrid);
    m_pageTiles.clear();
    m_shownFrames = m_state->frameOptions();
    for (qsizetype i = 0; i < m_shownFrames.size(); ++i) {
        const FigmaFrameOption frame = m_shownFrames.at(i);
        auto *tile = new Tile(128, true, m_scroll->widget());
        tile->title = frame.name;
        tile->subtitle = frame.pageName;
        tile->setAccessibleName(frame.name);
        connect(tile, &QAbstractButton::clicked, m_state, [this, id = frame.id] { m_state->toggleFrame(id); });
        m_pageGrid->addWidget(tile, int(i / 2), int(i % 2));
        m_pageTiles << tile;
    }
    // As tall as the tiles need, up to 320; only the grid scrolls beyond that.
    const int rows = int((m_shownFrames.size() + 1) / 2);
    const int tileHeight = m_pageTiles.isEmpty() ? 0 : m_pageTiles.first()->height();
    m_scroll->setFixedHeight(std::min(320, std::max(0, rows * tileHeight + (rows - 1) * 8)));
}

void FigmaImportSheet::refresh()
{
    const FigmaImportSheetState &state = *m_state;
    m_error->setText(state.errorMessage().value_or(QString()));
    m_error->setVisible(state.errorMessage().has_value());
    m_stages->setCurrentIndex(int(state.stage()));
    // The sheet is as tall as the current stage, not the tallest one.
    for (int i = 0; i < m_stages->count(); ++i) {
        const bool current = i == m_stages->currentIndex();
        m_stages->widget(i)->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                           current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }

    m_connectProgressRow->setVisible(state.isConnecting());
    m_tryAgain->setVisible(!state.isConnecting());

    if (m_shownRecent != state.recentFiles())
        rebuildRecentTiles();
    m_recentSection->setVisible(!state.recentFiles().isEmpty());
    for (qsizetype i = 0; i < m_recentTiles.size(); ++i) {
        auto *tile = static_cast<Tile *>(m_recentTiles.at(i));
        const std::optional<QString> address = m_shownRecent.at(i).thumbnailURLString;
        if (address && QUrl(*address).isValid()) {
            requestImage(*address);
            tile->image = m_images.value(*address);
        }
        tile->update();
    }
    if (m_link->text() != state.fileURLText())
        m_link->setText(state.fileURLText());
    m_load->setEnabled(state.canLoadFile());

    if (m_shownFrames != state.frameOptions())
        rebuildPageTiles();
    const QSet<QString> selected = state.selectedFrameIDs();
    const QHash<QString, QString> thumbnails = state.frameThumbnails();
    const QSet<QString> failed = state.frameThumbnailsFailed();
    for (qsizetype i = 0; i < m_pageTiles.size(); ++i) {
        auto *tile = static_cast<Tile *>(m_pageTiles.at(i));
        const QString id = m_shownFrames.at(i).id;
        tile->selected = selected.contains(id);
        tile->image = QPixmap();
        tile->loading = false;
        if (thumbnails.contains(id) && QUrl(thumbnails.value(id)).isValid()) {
            const QString address = thumbnails.value(id);
            requestImage(address);
            tile->image = m_images.value(address);
            tile->loading = tile->image.isNull() && !m_imagesFailed.contains(address);
        } else if (!failed.contains(id)) {
            tile->loading = true;
        }
        tile->update();
    }
    m_selectedCount->setText(QString::number(selected.size()) + QStringLiteral(" selected"));
    m_rateNotice->setVisible(!failed.isEmpty());
    m_import->setText(state.importButtonTitle());
    m_import->setEnabled(!selected.isEmpty());
    m_exportingLabel->setText(state.exportProgressLabel().isEmpty() ? QStringLiteral("Importing pages\u2026")
                                                                    : state.exportProgressLabel());

    m_cancel->setEnabled(state.canCancel());
    m_disconnect->setVisible(state.stage() != Stage::connect && state.isFigmaConnected());
    if (layout())
        layout()->activate();
    adjustSize();
}
