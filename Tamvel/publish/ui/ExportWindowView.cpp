/*
 * Shows either a grid of destinations or the pane of one of them, with m_selection deciding which.
 * A new selection goes through setSelection, which rebuilds the header and then the content, so
 * widgets are thrown away instead of updated. What must outlast a rebuild, the connection marks
 * and the zip message, is kept in the view and put back when the grid is made again. A click on
 * the zip tile opens no pane: it posts a request, and the outcome returns as another notification
 * that changes the line under the grid. Timers and credential reads finish later, so each carries
 * a number and is ignored once a newer one has started.
 */
#include "publish/ui/ExportWindowView.h"

#include "publish/ExportedFiles.h"

#include "platform/AppNotifications.h"
#include "platform/Clock.h"
#include "platform/ui/LayoutUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/SymbolIcon.h"
#include "publish/hosting/HostingTokens.h"
#include "publish/ui/FTPConnectionWindow.h"
#include "publish/ui/GitHubExportPanel.h"
#include "publish/ui/HostingDeployPanel.h"
#include "publish/ui/HostingProviderMark.h"
#include "publish/ui/KeptOutSheet.h"
#include "platform/ui/Theme.h"
#include "workspace/ProjectContext.h"
#include "workspace/ToolbarActions.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace {

QColor softFill()
{
    return Theme::withOpacity(Theme::secondaryText(), 0.07);
}

// A label in the system font at a pixel size; wrap for long texts.
QLabel *windowLabel(const QString &text, qreal pixelSize, int weight, const QColor &color, bool wrap = false)
{
    QLabel *label = Theme::label(text, Theme::pixelFont(pixelSize, weight), color);
    label->setWordWrap(wrap);
    return label;
}

// Of these 108 pixels the margins take 26, the icon row 17 and the two gaps below it 18, which
// leaves 47 for the title and a subtitle of up to two lines.
constexpr int tileHeight = 108;

// Draws the icon at the given pixel ratio. Zip and server transfer use symbols in the accent
// colour, while the hosting marks and the GitHub mark are white.
QPixmap destinationIcon(const ExportDestination &destination, qreal dpr)
{
    const QColor white(255, 255, 255);
    switch (destination.kind) {
    case ExportDestination::Kind::zip: return SymbolIcon::centredPixmap(QStringLiteral("doc.zipper"), Theme::accent(), 15, 17, dpr);
    case ExportDestination::Kind::serverTransfer:
        return SymbolIcon::centredPixmap(QStringLiteral("externaldrive.connected.to.line.below"), Theme::accent(), 15, 17, dpr);
    case ExportDestination::Kind::gitHub:
        return HostingProviderMark::templateImage(HostingProviderMark::assetResource(HostingProvider::githubPages), 17, white, dpr);
    case ExportDestination::Kind::hosting:
        // This provider takes a symbol where the other hosting providers load their mark from an
        // asset resource.
        if (destination.provider == HostingProvider::cloudflarePages)
            return SymbolIcon::centredPixmap(QStringLiteral("cloud.fill"), white, 15, 17, dpr);
        return HostingProviderMark::templateImage(HostingProviderMark::assetResource(destination.provider), 17, white, dpr);
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. A value outside the listed kinds ends with a null pixmap.
    return {};
}


} // namespace

// One destination on the grid: icon, connected mark, title and subtitle on a card.
class DestinationTile : public QAbstractButton
{
public:
    // The icon and the mark are rendered once, at the pixel ratio the tile reports while it is
    // being built. The connected mark starts hidden and is shown only through setConnected.
    explicit DestinationTile(const ExportDestination &destination)
        : m_destination(destination)
    {
        setObjectName(QStringLiteral("tile-") + destinationID(destination));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(tileHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button itself has no text, because the title is a separate label, so a screen reader
        // needs the name set here.
        setAccessibleName(destinationTitle(destination));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(13, 13, 13, 13);
        column->setSpacing(9);
        auto *top = new QHBoxLayout;
        top->setSpacing(0);
        auto *icon = new QLabel;
        icon->setPixmap(destinationIcon(destination, devicePixelRatioF()));
        icon->setFixedHeight(17);
        top->addWidget(icon, 0, Qt::AlignTop);
        top->addStretch(1);
        m_mark = new QLabel;
        m_mark->setObjectName(QStringLiteral("connectedMark"));
        m_mark->setPixmap(SymbolIcon::centredPixmap(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 11, 11, devicePixelRatioF()));
        m_mark->setToolTip(QStringLiteral("Connected"));
        m_mark->hide();
        top->addWidget(m_mark, 0, Qt::AlignTop);
        column->addLayout(top);
        QLabel *title = windowLabel(destinationTitle(destination), 12.5, 700, Theme::primaryText());
        column->addWidget(title);
        QLabel *subtitle = windowLabel(destinationSubtitle(destination), 10.5, 500, Theme::secondaryText(), true);
        // Caps the subtitle at two lines plus two spare pixels: a line spacing of 14 gives 30.
        // Longer text is cut off instead of pushing against the fixed tile height.
        subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 2);
        subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(subtitle);
        column->addStretch(1);
        // Hover and clicks over a label have to count for the whole tile. The loop must follow
        // addLayout(top), since the icon and the mark become children of the tile only when their
        // row joins a layout that belongs to it.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setConnected(bool connected) { m_mark->setVisible(connected); }
    // Asks isHidden because isVisible would also be false while the window is not on screen, even
    // with the mark switched on.
    bool isConnectedShown() const { return !m_mark->isHidden(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor fill = softFill();
        // Press and hover look the same: both add 0.05 to the alpha of the resting fill.
        if (isDown() || underMouse())
            fill.setAlphaF(fill.alphaF() + 0.05);
        Theme::paintCard(p, QRectF(rect()), fill, QColor(255, 255, 255, 20), 11);
    }
    // Entering and leaving change only what underMouse reports, so a repaint has to be requested
    // for the card to show it.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    ExportDestination m_destination;
    QLabel *m_mark = nullptr;
};

// The project is held by reference and must outlive the view, while the hosting stores are copied.
// The layout and the empty header have to exist before the rebuild calls at the end, which fill
// them.
ExportWindowView::ExportWindowView(const HostingStores &hosting, QWidget *parent)
    : QWidget(parent)
    , m_project(hosting.project)
    , m_hosting(hosting)
{
    setObjectName(QStringLiteral("exportWindowView"));
    setMinimumSize(560, 640);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::windowBackdrop());
    setPalette(palette);

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("exportHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    // The rule names the header's object, so the tint stays on the header and is not repeated by
    // the labels and buttons inside it.
    m_header->setStyleSheet(QStringLiteral("#exportHeader { background: rgba(255, 255, 255, 0.035); }"));
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(18, 14, 18, 14);
    headerRow->setSpacing(12);
    m_root->addWidget(m_header);
    m_root->addWidget(Theme::hairline());

    // A project change updates the header and the overview's controls in place. The content is not
    // rebuilt, so a pane that is open keeps what was typed in it.
    connect(&m_project, &ProjectContext::projectRootURLChanged, this, &ExportWindowView::updateProjectState);
    connect(&m_hosting.tokens, &HostingTokens::revisionChanged, this,
            &ExportWindowView::refreshConnectionMarks);
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelOpenExportDestination, this,
                                                [this](const QVariant &object) { openDestinationFromNotification(object); });
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelZipExportFinished, this,
                                                [this](const QVariant &object) { finishZipExport(object); });
    rebuildHeader();
    rebuildContent();
    refreshConnectionMarks();
}

ExportWindowView::~ExportWindowView() = default;

// Gives the last component of the project folder, or an empty string when no project is open,
// which callers use as the sign for that. The path is cleaned first because a trailing slash would
// leave no file name: "/home/me/site/" becomes "site".
QString ExportWindowView::projectName() const
{
    const QUrl url = m_project.projectRootURL();
    if (url.isEmpty())
        return QString();
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
}

// Refills the whole header row from m_selection and the open project. It runs for a new selection
// as well as for a project change, and the cast relies on the constructor having given m_header a
// QHBoxLayout.
void ExportWindowView::rebuildHeader()
{
    auto *row = static_cast<QHBoxLayout *>(m_header->layout());
    // The row is emptied first, since the code below only appends and would otherwise add a second
    // set of widgets.
    LayoutUtil::clearLayout(row);
    const qreal dpr = devicePixelRatioF();
    if (m_selection) {
        auto *back = new QToolButton;
        back->setObjectName(QStringLiteral("backButton"));
        back->setFixedSize(28, 28);
        back->setIcon(QIcon(SymbolIcon::centredPixmap(QStringLiteral("chevron.left"), Theme::accent(), 13, 13, dpr)));
        back->setIconSize(QSize(13, 13));
        back->setToolTip(QStringLiteral("Back to all export options"));
        back->setAccessibleName(QStringLiteral("Back to all export options"));
        back->setCursor(Qt::PointingHandCursor);
        // The radius is half the button's 28 pixels, which makes the background a circle.
        back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: %1; }"
                                           "QToolButton:hover { background: rgba(255, 255, 255, 0.12); }")
                                .arg(Theme::css(softFill())));
        connect(back, &QToolButton::clicked, this, &ExportWindowView::showAllDestinations);
        row->addWidget(back);
    } else {
        // The pixmap is made in device pixels, 72 by 72 at a ratio of 2. Once the ratio is set on
        // it, the drawing below works in logical coordinates from 0 to 36.
        QPixmap circle(QSize(36, 36) * dpr);
        circle.setDevicePixelRatio(dpr);
        circle.fill(Qt::transparent);
        QPainter p(&circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(QRectF(0, 0, 36, 36));
        // The target rectangle is in logical units and the source rectangle in device pixels. At a
        // ratio of 2, a 32 pixel square lands in a 16 unit square, centred by the offset of (36 -
        // 16) / 2 = 10.
        p.drawPixmap(QRectF(10, 10, 16, 16), SymbolIcon::pixmap(QStringLiteral("square.and.arrow.up"), Qt::black, QSize(16, 16), dpr),
                     QRectF(0, 0, 16 * dpr, 16 * dpr));
        // Painting ends before the pixmap goes to the label, because the painter would otherwise
        // stay active on it until the end of the block.
        p.end();
        auto *icon = new QLabel;
        icon->setFixedSize(36, 36);
        icon->setPixmap(circle);
        row->addWidget(icon);
    }

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = windowLabel(m_selection ? destinationTitle(*m_selection) : overviewTitle, 15, 700, QColor(240, 240, 244));
    title->setObjectName(QStringLiteral("headerTitle"));
    QLabel *subtitle = windowLabel(m_selection ? destinationSubtitle(*m_selection) : overviewSubtitle, 11, 500, Theme::secondaryText());
    subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);

    auto *badge = new QWidget;
    badge->setObjectName(QStringLiteral("projectBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 4, 8, 4);
    badgeRow->setSpacing(5);
    const QString name = projectName();
    // Chosen together with the text below: accent behind a project name, grey when there is no
    // project.
    QColor capsule;
    if (!name.isEmpty()) {
        auto *folder = new QLabel;
        folder->setPixmap(SymbolIcon::centredPixmap(QStringLiteral("folder.fill"), Theme::accent(), 9, 9, dpr));
        badgeRow->addWidget(folder);
        QLabel *text = windowLabel(name, 10.5, 600, Theme::accent());
        text->setObjectName(QStringLiteral("projectBadgeText"));
        badgeRow->addWidget(text);
        capsule = Theme::accent();
        capsule.setAlphaF(0.15);
    } else {
        QLabel *text = windowLabel(QStringLiteral("No project open"), 10.5, 600, Theme::secondaryText());
        text->setObjectName(QStringLiteral("projectBadgeText"));
        badgeRow->addWidget(text);
        capsule = Theme::secondaryText();
        capsule.setAlphaF(0.12);
    }
    // Half the height gives round ends, for example 11 for a height of 22. The size hint counts
    // the labels, so this has to come after they are in the badge's layout.
    badge->setStyleSheet(QStringLiteral("#projectBadge { background: %1; border-radius: %2px; }")
                             .arg(Theme::css(capsule))
                             .arg(badge->sizeHint().height() / 2));
    row->addWidget(badge, 0, Qt::AlignVCenter);
}

// Replaces what is below the header. The old content is hidden and detached at once but deleted
// later, because this can run inside the click of one of its own tiles.
void ExportWindowView::rebuildContent()
{
    if (m_content) {
        m_root->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // These point into the content that is going away. They are cleared before the new content is
    // made, since makeOverview ends with calls that read them. With a pane showing they stay
    // empty, which tells the other methods that there is no overview to update.
    m_tiles.clear();
    m_confirmationRow = nullptr;
    m_confirmationText = nullptr;
    m_keptOutButton = nullptr;
    m_content = m_selection ? makeDetailPane(*m_selection) : makeOverview();
    m_root->addWidget(m_content, 1);
}

// Builds the grid, the zip message row and the notes under it. The marks and the message come from
// the view's stored state, so returning from a pane shows them as they were.
QWidget *ExportWindowView::makeOverview()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("overview"));
    scroll->setAccessibleName(QStringLiteral("Destinations"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    QLabel *heading = windowLabel(QStringLiteral("CHOOSE A DESTINATION"), 10, 700, Theme::secondaryText());
    QFont headingFont = heading->font();
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->setFont(headingFont);
    column->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const QList<ExportDestination> &destinations = tileDestinations();
    for (qsizetype i = 0; i < destinations.size(); ++i) {
        // A copy, because the click handler keeps the destination for as long as the tile lives.
        const ExportDestination destination = destinations[i];
        auto *tile = new DestinationTile(destination);
        tile->setConnected(m_connected.value(destination, false));
        connect(tile, &QAbstractButton::clicked, this, [this, destination] { chooseDestination(destination); });
        m_tiles.insert(destinationID(destination), tile);
        // Two tiles to a row: index 3 gives row 1, column 1. The equal stretches below keep both
        // columns the same width.
        grid->addWidget(tile, int(i / 2), int(i % 2));
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    m_confirmationRow = new QWidget;
    m_confirmationRow->setObjectName(QStringLiteral("zipConfirmationRow"));
    auto *confirmation = new QHBoxLayout(m_confirmationRow);
    confirmation->setContentsMargins(0, 2, 0, 0);
    confirmation->setSpacing(8);
    auto *check = new QLabel;
    check->setPixmap(SymbolIcon::centredPixmap(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 13, 13, devicePixelRatioF()));
    confirmation->addWidget(check, 0, Qt::AlignTop);
    // Wrapped: what the archive left out can run longer than the window is wide.
    m_confirmationText = windowLabel(QString(), 11, 500, Theme::secondaryText(), true);
    m_confirmationText->setObjectName(QStringLiteral("zipConfirmation"));
    confirmation->addWidget(m_confirmationText, 1);
    column->addWidget(m_confirmationRow);

    // What no way out takes, named with why, and the examples of credential files the person may publish.
    auto *keptOut = new QToolButton;
    keptOut->setObjectName(QStringLiteral("keptOutButton"));
    keptOut->setText(QStringLiteral("What stays on this computer…"));
    keptOut->setAutoRaise(true);
    keptOut->setCursor(Qt::PointingHandCursor);
    keptOut->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; font-size: 11px; }")
                               .arg(Theme::css(Theme::accent())));
    connect(keptOut, &QToolButton::clicked, this, &ExportWindowView::showKeptOut);
    m_keptOutButton = keptOut;
    column->addWidget(keptOut, 0, Qt::AlignLeft);

    QLabel *footnote = windowLabel(QStringLiteral("Netlify, Vercel, GitHub Pages and Cloudflare Pages all publish straight from "
                                            "your computer using your own account — Tamvel never stores your files."),
                             10.5, 400, Theme::secondaryText(), true);
    footnote->setContentsMargins(0, 4, 0, 0);
    column->addWidget(footnote);
    column->addStretch(1);
    // Handed over once its layout is filled, as the scroll area expects a widget that already has
    // its layout.
    scroll->setWidget(body);

    // Both calls act on the tiles, button and row made above, so they come last. The row has a
    // parent by now, so showing it cannot open it as a window of its own.
    updateProjectState();
    setZipConfirmation(m_zipConfirmation);
    return scroll;
}

// The panes are made without a parent and get one when rebuildContent adds them to the root
// layout.
QWidget *ExportWindowView::makeDetailPane(const ExportDestination &destination)
{
    switch (destination.kind) {
    // A click on the zip tile never gets here, since chooseDestination handles it. A notification
    // sets the selection directly and may name zip, which then gives an empty pane under a header
    // with the back button.
    case ExportDestination::Kind::zip: {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("zipPane"));
        return empty;
    }
    case ExportDestination::Kind::serverTransfer:
        return new FTPConnectionWindow(m_project);
    case ExportDestination::Kind::gitHub:
        return new GitHubExportPanel(m_hosting, GitHubExportPanel::Mode::repository);
    case ExportDestination::Kind::hosting:
        return new HostingDeployPanel(destination.provider, m_hosting);
    }
    return new QWidget;
}

// Rebuilds even when the selection is unchanged, so choosing the destination that is already open
// starts again with a fresh pane.
void ExportWindowView::setSelection(const std::optional<ExportDestination> &selection)
{
    m_selection = selection;
    rebuildHeader();
    rebuildContent();
}

void ExportWindowView::chooseDestination(const ExportDestination &destination)
{
    if (destination.kind == ExportDestination::Kind::zip) {
        startZipExport();
        return;
    }
    setSelection(destination);
}

void ExportWindowView::showAllDestinations()
{
    setSelection(std::nullopt);
}

void ExportWindowView::openDestinationFromNotification(const QVariant &object)
{
    // The type must match exactly. Without this test a payload of another type would turn into a
    // default destination and be opened.
    if (object.metaType() != QMetaType::fromType<ExportDestination>())
        return;
    setSelection(object.value<ExportDestination>());
}

// Does no archiving itself: it asks for it with a notification and shows that it is under way.
// Without a project name there is no folder to save into, so nothing is posted.
void ExportWindowView::startZipExport()
{
    const QString name = projectName();
    if (name.isEmpty())
        return;
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelExportZIP);
    showZipConfirmation(QStringLiteral("Saving ") + name + QStringLiteral(".zip into your project folder…"));
}

void ExportWindowView::finishZipExport(const QVariant &archivePath)
{
    // Only a row that is still saying "Saving…" changes: the failure is the main window's alert.
    if (!m_zipConfirmation)
        return;
    // The payload is either a full result or just the path as text. Anything that does not convert
    // to text becomes an empty path and is handled as a failure below.
    const bool isResult = archivePath.metaType() == QMetaType::fromType<ZipExportResult>();
    const ZipExportResult result = isResult ? archivePath.value<ZipExportResult>() : ZipExportResult{archivePath.toString()};
    if (result.zipPath.isEmpty()) {
        setZipConfirmation(std::nullopt);
        return;
    }
    QString text = QStringLiteral("Saved ") + QFileInfo(result.zipPath).fileName() + QStringLiteral(" into your project folder.");
    if (!result.keptInPlace.isEmpty())
        text += u' ' + ExportedFiles::leftAsItIsSentence(result.keptInPlace);
    // What the archive left out, as a push's log says it; the first few, then how many more.
    constexpr qsizetype shown = 3;
    // At most three sentences are added. With five files left out, three are named and the text
    // ends with "And 2 more left out."; with exactly three there is no such ending.
    for (qsizetype i = 0; i < qMin(shown, result.leftOut.size()); ++i)
        text += u' ' + result.leftOut.at(i);
    if (result.leftOut.size() > shown)
        text += QStringLiteral(" And %1 more left out.").arg(result.leftOut.size() - shown);
    // What no site publishes, each named with why: the row stays until the next export, for it to be read.
    if (!result.keptOut.isEmpty()) {
        // Raising the number without starting a timer makes the message stay. The timer begun for
        // "Saving…" then finds a number other than its own and leaves the row alone.
        ++m_zipConfirmationGeneration;
        setZipConfirmation(text + u' ' + result.keptOut.line());
        return;
    }
    showZipConfirmation(text);
}

void ExportWindowView::showKeptOut()
{
    const QUrl root = m_project.projectRootURL();
    // The sheet works on a local path, so a missing or remote project root opens nothing.
    if (root.isEmpty() || !root.isLocalFile())
        return;
    auto *sheet = new KeptOutSheet(root.toLocalFile(), this);
    // Frees the sheet when it closes. As a child of this view it would otherwise stay in memory
    // until the view itself goes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void ExportWindowView::showZipConfirmation(const QString &text)
{
    setZipConfirmation(text);
    // Each text clears six seconds after it came, unless a newer one came since.
    const int shown = ++m_zipConfirmationGeneration;
    // If "Saving…" took number 1 and "Saved" took number 2, the first timer finds 2 when it fires
    // and does nothing, and only the second one clears the row.
    m_hosting.clock.after(std::chrono::milliseconds(zipConfirmationMilliseconds), this, [this, shown] {
        if (shown == m_zipConfirmationGeneration)
            setZipConfirmation(std::nullopt);
    });
}

// Stores the text even when a pane is showing and there is no row, so that makeOverview can put it
// back later. No value hides the row.
void ExportWindowView::setZipConfirmation(const std::optional<QString> &text)
{
    m_zipConfirmation = text;
    if (!m_confirmationRow)
        return;
    m_confirmationText->setText(text.value_or(QString()));
    m_confirmationRow->setVisible(text.has_value());
}

// Runs on a project change and at the end of makeOverview. The header is refreshed in either view,
// while the button and the zip tile are touched only if the overview has made them.
void ExportWindowView::updateProjectState()
{
    rebuildHeader();
    if (m_keptOutButton)
        m_keptOutButton->setEnabled(!m_project.projectRootURL().isEmpty());
    if (DestinationTile *zip = m_tiles.value(destinationID(ExportDestination::zip()))) {
        const bool enabled = !m_project.projectRootURL().isEmpty();
        zip->setEnabled(enabled);
        // Setting an effect deletes the previous one and hands the new one to the tile. The tile
        // paints itself with no disabled look, so half opacity is what shows that it cannot be
        // used.
        zip->setGraphicsEffect(nullptr);
        if (!enabled) {
            auto *dim = new QGraphicsOpacityEffect;
            dim->setOpacity(0.5);
            zip->setGraphicsEffect(dim);
        }
    }
}

// Answers from the tile on screen, so it is false while a pane is open, even for a provider whose
// credential was found.
bool ExportWindowView::isConnectedMarkShown(const ExportDestination &destination) const
{
    const DestinationTile *tile = m_tiles.value(destinationID(destination));
    return tile && tile->isConnectedShown();
}

QAbstractButton *ExportWindowView::tile(const ExportDestination &destination) const
{
    return m_tiles.value(destinationID(destination));
}

namespace {
// A free coroutine that takes its arguments by value, so they live in its own frame while it
// waits. It reads one provider after another and calls apply once, with the full result.
QCoro::Task<void> readConnectionMarks(QPointer<ExportWindowView> view,
                                      std::function<void(QHash<ExportDestination, bool>)> apply)
{
    QHash<ExportDestination, bool> connected;
    for (const ExportDestination &destination : tileDestinations()) {
        // Other kinds never enter the hash, and a lookup then gives false, so their tiles stay
        // unmarked.
        if (destination.kind != ExportDestination::Kind::hosting)
            continue;
        QCoro::Task<bool> read = HostingTokens::hasCredentialAsync(destination.provider);
        connected.insert(destination, co_await read);
        // The view can be destroyed during any wait, so this is tested after each one and the
        // remaining reads are dropped.
        if (!view)
            co_return;
    }
    apply(std::move(connected));
}
} // namespace

// Starts a read and returns without waiting. The task object is discarded, but the coroutine runs
// on. If reads 4 and 5 overlap and 4 finishes last, its number no longer matches and its result is
// ignored.
void ExportWindowView::refreshConnectionMarks()
{
    const int generation = ++m_marksGeneration;
    QPointer<ExportWindowView> self(this);
    readConnectionMarks(self, [self, generation](QHash<ExportDestination, bool> connected) {
        // A later read supersedes this one.
        if (!self || generation != self->m_marksGeneration)
            return;
        // Stored before the tiles are touched, so a result that arrives while a pane is open is
        // still used when the grid is next built.
        self->m_connected = std::move(connected);
        for (auto it = self->m_tiles.cbegin(); it != self->m_tiles.cend(); ++it) {
            for (const ExportDestination &destination : tileDestinations()) {
                // Tiles are keyed by identifier and the results by destination, so the two are
                // matched here. A destination with no entry gets false, which also takes away a
                // mark whose credential is gone.
                if (destinationID(destination) == it.key())
                    it.value()->setConnected(self->m_connected.value(destination, false));
            }
        }
        emit self->connectionMarksRefreshed();
    });
}
