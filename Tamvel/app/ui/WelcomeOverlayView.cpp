/*
 * Draws the start screen as a dimmed backdrop with a centred card, recent projects on the left,
 * account and New Project on the right, and reports choices by signals. The recent column is
 * rebuilt from the stored list after a change made here, the account section when the store
 * reports a change; both then run inside keepingFocus, as they remove controls that may hold the
 * keyboard focus. While shown, a filter on the application steers Tab and stray focus along
 * readingOrder(). Whether the overlay may be closed, and the dialogs for a missing folder, are
 * left to the host.
 */
#include "app/ui/WelcomeOverlayView.h"

#include "account/TamvelAccountStore.h"
#include "app/AppCommands.h"
#include "platform/ui/Theme.h"
#include "platform/AppNotifications.h"
#include "platform/ui/LayoutUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor secondary = Theme::secondaryText();

QLabel *text(const QString &content, int pixelSize, int weight, const QColor &color = {})
{
    return Theme::label(content, Theme::pixelFont(pixelSize, weight), color);
}

QPushButton *plainButton(const QString &title, int pixelSize, const QString &color)
{
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                         " font-size: %2px; font-weight: 600; text-align: left; padding: 0; }")
                              .arg(color)
                              .arg(pixelSize));
    return button;
}


// The credits bar: a track and a gradient fill with a 6-point minimum sliver.
class CreditsBar : public QWidget
{
public:
    CreditsBar(const std::optional<TamvelAccount> &account)
        : m_account(account)
    {
        setFixedHeight(9);
    }

    // Width of the filled part within a track of the given width. On a 200 pixel track, 25 of 100
    // credits fill 50, 1 of 1000 would fill 0.2 and is raised to 6, and 150 of 100 stops at 200.
    // No use fills nothing.
    double fillWidth(double width) const
    {
        // Also keeps the division below from a zero divisor.
        if (!m_account || m_account->creditsIncluded < 1)
            return 0;
        const double r = double(m_account->creditsUsed) / m_account->creditsIncluded;
        const double f = r < 0 ? 0 : std::min(r, 1.0);
        const double minimum = r > 0 ? 6 : 0;
        return std::max(f * width, minimum);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 20));
        p.drawRoundedRect(rect(), 5, 5);
        const double fill = fillWidth(width());
        if (fill > 0) {
            // The gradient spans the filled part, not the track, so the accent colour is reached
            // at the end of the fill however short it is.
            QLinearGradient gradient(0, 0, fill, 0);
            gradient.setColorAt(0, Qt::white);
            gradient.setColorAt(1, Theme::accent());
            p.setBrush(gradient);
            p.drawRoundedRect(QRectF(0, 0, fill, height()), 5, 5);
        }
    }

private:
    // A copy taken when the bar is made: new figures show once rebuildAccountSection makes a new
    // bar.
    std::optional<TamvelAccount> m_account;
};

// Makes an empty framed box and hands back its layout through content. The frame has no parent
// yet, so the caller has to add it to a layout, which then gives it one. The style is bound to the
// object name so that it does not spread to the widgets inside.
QWidget *card(QVBoxLayout **content)
{
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("accountCard"));
    frame->setStyleSheet(QStringLiteral("#accountCard { background: rgba(255,255,255,0.04);"
                                        " border: 1px solid rgba(255,255,255,0.07); border-radius: 12px; }"));
    *content = new QVBoxLayout(frame);
    (*content)->setContentsMargins(14, 14, 14, 14);
    (*content)->setSpacing(10);
    return frame;
}
} // namespace

WelcomeOverlayView::WelcomeOverlayView(WelcomeOverlayHost &host, TamvelAccountStore &store, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_store(store)
{
    // The overlay is no stop of its own: the focus it is given goes to the
    // card's first control, and Escape reaches it from any of them.
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("welcomeOverlay"));

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("welcomeCard"));
    // The left column, the one pixel divider and the right column: 831 pixels in all. The fixed
    // widths below have to add up to the same sum.
    m_card->setFixedSize(580 + 1 + 250, 480);
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(Theme::sheet(QStringLiteral("#welcomeCard { background: #1e1e21; border: 1px solid $accent(0.25);"
                                                      " border-radius: 18px; }")));
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left: recent projects.
    auto *left = new QWidget;
    // Kept, like m_welcomePart, so that readingOrder can go through the left column before the
    // right one.
    m_recentPart = left;
    left->setFixedWidth(580);
    m_recentColumn = new QVBoxLayout(left);
    m_recentColumn->setContentsMargins(0, 0, 0, 0);
    m_recentColumn->setSpacing(10);
    row->addWidget(left);
    auto *divider = new QWidget;
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.08);"));
    row->addWidget(divider);

    // Right: the welcome column.
    auto *right = new QWidget;
    m_welcomePart = right;
    right->setFixedWidth(250);
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(22, 22, 22, 18);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(SymbolIcon::imageAsset(QStringLiteral("Tamvel_Icon"), Theme::accent(), QSize(24, 24),
                                           devicePixelRatioF()));
    header->addWidget(icon);
    auto *title = text(QStringLiteral("Welcome to Tamvel"), 18, QFont::Bold);
    // The title may shrink to 80 % of its size before it is cut.
    for (int size = 18; size >= 15 && title->fontMetrics().horizontalAdvance(title->text()) > 250 - 44 - 34; --size) {
        // The title has 250 less 44 for the side margins and 34 for the icon and its gap, so 172
        // pixels. The width is measured again before each step; the last pass goes from 15 down to
        // 14.
        QFont font = title->font();
        font.setPixelSize(size - 1);
        title->setFont(font);
    }
    header->addWidget(title, 1);
    column->addLayout(header);
    // A layout of its own, so that rebuildAccountSection can empty it without touching the title
    // above or the split button below.
    m_accountSection = new QVBoxLayout;
    m_accountSection->setSpacing(16);
    column->addLayout(m_accountSection);
    column->addStretch(1);

    // The New Project split button.
    auto *split = new QWidget;
    split->setObjectName(QStringLiteral("newProjectSplit"));
    split->setFixedHeight(36);
    split->setStyleSheet(Theme::sheet(QStringLiteral("#newProjectSplit { background: $accent; border-radius: 9px; }"
                                                     "QToolButton { background: transparent; border: none; color: black;"
                                                     " font-size: 12px; font-weight: 600; }")));
    auto *splitRow = new QHBoxLayout(split);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(0);
    auto *newProject = new QToolButton;
    newProject->setObjectName(QStringLiteral("newProjectButton"));
    newProject->setText(QStringLiteral("New Project"));
    newProject->setIcon(SymbolIcon::icon(QStringLiteral("plus"), Qt::black));
    newProject->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newProject->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(newProject, &QToolButton::clicked, this, &WelcomeOverlayView::onNewProject);
    splitRow->addWidget(newProject, 1);
    auto *splitDivider = new QWidget;
    splitDivider->setFixedSize(1, 18);
    splitDivider->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.18);"));
    splitRow->addWidget(splitDivider);
    auto *chevron = new QToolButton;
    chevron->setObjectName(QStringLiteral("connectMenuButton"));
    chevron->setFixedSize(32, 36);
    chevron->setIcon(SymbolIcon::icon(QStringLiteral("chevron.down"), Qt::black));
    chevron->setToolTip(QStringLiteral("Pull an existing site from a server or GitHub to start a new project"));
    chevron->setAccessibleName(QStringLiteral("Connect via FTP, SFTP or GitHub"));
    auto *menu = new QMenu(chevron);
    menu->setStyleSheet(QStringLiteral("QMenu { background: rgb(33,33,38); padding: 6px; }"
                                       "QMenu::item { color: white; padding: 7px 8px; font-size: 12px; font-weight: 600; }"));
    menu->addAction(SymbolIcon::icon(QStringLiteral("server.rack"), Qt::white), QStringLiteral("Connect via FTP or SFTP…"),
                    this, [this] { openExportDestination(ExportDestination::serverTransfer()); });
    menu->addAction(SymbolIcon::icon(QStringLiteral("point.3.connected.trianglepath.dotted"), Qt::white),
                    QStringLiteral("Connect via GitHub…"), this,
                    [this] { openExportDestination(ExportDestination::gitHub()); });
    menu->setMinimumWidth(240);
    // Opens the menu with its corner at the button's lower left, (0, 36) in the button's own
    // coordinates. popup() returns at once, unlike exec().
    connect(chevron, &QToolButton::clicked, this, [chevron, menu] { menu->popup(chevron->mapToGlobal(QPoint(0, chevron->height()))); });
    splitRow->addWidget(chevron);
    column->addWidget(split);
    row->addWidget(right);

    // Close button, shown while a project folder is open.
    auto *close = new QToolButton(m_card);
    close->setObjectName(QStringLiteral("welcomeCloseButton"));
    close->setFixedSize(26, 26);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), QColor(160, 160, 170)));
    close->setToolTip(QStringLiteral("Close (Esc) — Return to your current project."));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setStyleSheet(QStringLiteral("QToolButton { background: rgba(235,235,245,0.07); border-radius: 13px; border: none; }"));
    // Placed by hand at x = 831 - 26 - 10 = 795, over the columns and outside their layout. The
    // card's size is fixed, so the place holds when the window is resized.
    close->move(m_card->width() - 26 - 10, 10);
    connect(close, &QToolButton::clicked, this, &WelcomeOverlayView::dismissIfAllowed);
    // Has to be set before the calls below: reloadRecentProjects goes through keepingFocus to
    // readingOrder, which reads it.
    m_closeButton = close;

    connect(&m_store, &TamvelAccountStore::changed, this, [this] { keepingFocus([this] { rebuildAccountSection(); }); });
    reloadRecentProjects();
    rebuildAccountSection();
    updateDismissability();
    // Each showing starts one account refresh; it is neither awaited nor cancelled.
    QTimer::singleShot(0, &m_store, [store = &m_store] { store->refreshTamvelAccount(); });
}

// The host is asked afresh, so this has to be called again when a project opens or closes behind
// the overlay.
void WelcomeOverlayView::updateDismissability()
{
    m_closeButton->setVisible(m_host.canDismissWelcome());
}

// The close button, Escape and a click on the backdrop all come through here. The host is asked at
// that moment, so the keyboard and the mouse obey the same rule as the button's visibility.
void WelcomeOverlayView::dismissIfAllowed()
{
    if (m_host.canDismissWelcome())
        emit onDismiss();
}

// Reads the stored list again and draws the column from it. Code that changes the stored list
// calls this afterwards, so that the column shows what was saved and not a guess at it.
void WelcomeOverlayView::reloadRecentProjects()
{
    m_recentProjects = RecentProjects::loadRecentProjects();
    keepingFocus([this] { rebuildRecentColumn(); });
}

// Empties the column and builds it anew: the heading, then either the hint or the scrolled rows,
// then the button for other projects. Pointers to the column's old widgets must not be used after
// this, and callers go through keepingFocus to restore a focus lost with them.
void WelcomeOverlayView::rebuildRecentColumn()
{
    LayoutUtil::clearLayout(m_recentColumn);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 20, 18, 0);
    header->addWidget(text(QStringLiteral("RECENT PROJECTS"), 10, QFont::Bold, secondary));
    header->addStretch(1);
    if (!m_recentProjects.isEmpty()) {
        auto *clear = plainButton(QStringLiteral("Clear All"), 10, Theme::accentName());
        clear->setObjectName(QStringLiteral("clearAllButton"));
        clear->setToolTip(QStringLiteral("Remove every project from this list. This does not delete any files on disk."));
        connect(clear, &QPushButton::clicked, this, &WelcomeOverlayView::clearRecentProjects);
        header->addWidget(clear);
    }
    m_recentColumn->addLayout(header);

    if (m_recentProjects.isEmpty()) {
        auto *empty = new QVBoxLayout;
        empty->setSpacing(8);
        empty->addStretch(1);
        auto *icon = new QLabel;
        QColor faded = Theme::accent();
        faded.setAlphaF(0.6);
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("folder.badge.questionmark"), faded, QSize(26, 26),
                                           devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        empty->addWidget(icon);
        auto *hint = text(QStringLiteral("Projects you open will show up here."), 12, QFont::Normal, secondary);
        hint->setObjectName(QStringLiteral("recentEmptyState"));
        hint->setAlignment(Qt::AlignCenter);
        empty->addWidget(hint);
        empty->addStretch(1);
        m_recentColumn->addLayout(empty, 1);
    } else {
        auto *scroll = new QScrollArea;
        // No stop of its own (nothing to name, nothing to press): Tab goes
        // from row to row, and a row taking the keys is scrolled into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        m_recentScroll = scroll;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto *list = new QWidget;
        list->setStyleSheet(QStringLiteral("background: transparent;"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(10, 0, 10, 0);
        rows->setSpacing(4);
        for (const RecentProject &project : m_recentProjects) {
            auto *rowWidget = new QWidget;
            rowWidget->setObjectName(QStringLiteral("recentRow"));
            rowWidget->setAttribute(Qt::WA_StyledBackground);
            rowWidget->setStyleSheet(QStringLiteral("#recentRow { background: rgba(255,255,255,0.03);"
                                                    " border: 1px solid rgba(255,255,255,0.06); border-radius: 8px; }"));
            auto *rowLayout = new QHBoxLayout(rowWidget);
            rowLayout->setContentsMargins(10, 7, 10, 7);
            rowLayout->setSpacing(4);
            auto *open = new QPushButton;
            open->setObjectName(QStringLiteral("openRecentButton"));
            // The name and path are labels laid inside the button, which has no text of its own,
            // so a screen reader needs this name.
            open->setAccessibleName(project.path);
            open->setFlat(true);
            open->setCursor(Qt::PointingHandCursor);
            open->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            auto *labels = new QVBoxLayout(open);
            labels->setContentsMargins(0, 0, 0, 0);
            labels->setSpacing(2);
            auto *name = text(QString(), 13, QFont::DemiBold);
            // The label is made empty first so that its own font can measure the text. Of the 580
            // pixels, 40 go to margins, 4 to the gap and 20 to the remove button, leaving 516; the
            // cut at 500 stays within that.
            name->setText(name->fontMetrics().elidedText(project.name, Qt::ElideRight, 500));
            auto *path = text(QString(), 10, QFont::Normal, secondary);
            // Cut in the middle, so that both the start of the path and the folder's own name stay
            // readable.
            path->setText(path->fontMetrics().elidedText(project.path, Qt::ElideMiddle, 500));
            labels->addWidget(name);
            labels->addWidget(path);
            // A push button takes its size hint from its own text and icon, not from a layout
            // inside it; without this the two lines could be squeezed.
            open->setMinimumHeight(34);
            open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // The project is captured by value, since a reload replaces m_recentProjects and a
            // reference into it would dangle.
            connect(open, &QPushButton::clicked, this, [this, project] { openRecentProject(project); });
            rowLayout->addWidget(open, 1);
            auto *remove = new QToolButton;
            remove->setObjectName(QStringLiteral("removeRecentButton"));
            remove->setAccessibleName(QStringLiteral("Remove %1 from Recent Projects").arg(project.path));
            remove->setFixedSize(20, 20);
            remove->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), QColor(160, 160, 170)));
            remove->setIconSize(QSize(9, 9));
            remove->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,0.06); border-radius: 10px; border: none; }"));
            remove->setToolTip(QStringLiteral("Remove “%1” from Recent Projects. This does not delete any files.").arg(project.name));
            connect(remove, &QToolButton::clicked, this, [this, project] { removeProject(project); });
            rowLayout->addWidget(remove);
            rows->addWidget(rowWidget);
        }
        // Takes up the spare height, so that a few rows stay packed at the top.
        rows->addStretch(1);
        scroll->setWidget(list);
        m_recentColumn->addWidget(scroll, 1);
    }

    auto *other = new QPushButton(SymbolIcon::icon(QStringLiteral("folder"), QColor(230, 230, 236)),
                                  QStringLiteral("Open Other Project…"));
    other->setObjectName(QStringLiteral("openOtherProjectButton"));
    other->setFixedHeight(36);
    other->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { background: rgba(235,235,245,0.07); border: 1px solid $accent(0.35);"
                                                     " border-radius: 9px; font-size: 12px; font-weight: 600; }")));
    connect(other, &QPushButton::clicked, this, &WelcomeOverlayView::onOpenOtherProject);
    auto *otherRow = new QHBoxLayout;
    otherRow->setContentsMargins(22, 0, 22, 18);
    otherRow->addWidget(other);
    m_recentColumn->addLayout(otherRow);
}

// Draws one of three states: a failed load, with a way to retry; a signed-in account, loaded or
// still loading; or the invitation to sign in. The texts and enabled states are fixed as they are
// built, so a change in the store shows through the next rebuild.
void WelcomeOverlayView::rebuildAccountSection()
{
    LayoutUtil::clearLayout(m_accountSection);
    const auto &account = m_store.account();
    const bool signedIn = m_store.isSignedIn();
    const auto openAccount = [this] { emit windowRequested(WindowIds::account); };
    QVBoxLayout *content = nullptr;
    // Tested before the plain signed-in case, which would match too. An error with an account
    // already loaded does not come here: the account stays on show.
    if (signedIn && !account && m_store.errorMessage()) {
        QWidget *frame = card(&content);
        auto *title = new QHBoxLayout;
        title->setSpacing(8);
        auto *warning = new QLabel;
        warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), Theme::systemOrange(),
                                              QSize(14, 14), devicePixelRatioF()));
        title->addWidget(warning);
        title->addWidget(text(QStringLiteral("Couldn't Load Account"), 13, QFont::DemiBold), 1);
        content->addLayout(title);
        auto *message = text(*m_store.errorMessage(), 11, QFont::Medium, secondary);
        message->setWordWrap(true);
        // A wrapped label's height depends on its width. The text gets 250 less 44 for the
        // column's margins and 28 for the card's, so 178 pixels, and the height for that width
        // keeps the last lines from being cut.
        message->setMinimumHeight(message->heightForWidth(250 - 44 - 28));
        content->addWidget(message);
        auto *retry = plainButton(m_store.isLoadingAccount() ? QStringLiteral("… Retry") : QStringLiteral("Retry"), 12,
                                  Theme::accentName());
        retry->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), Theme::accent()));
        retry->setEnabled(!m_store.isLoadingAccount());
        connect(retry, &QPushButton::clicked, this, [this] { m_store.refreshTamvelAccount(); });
        content->addWidget(retry);
        m_accountSection->addWidget(frame);
    } else if (signedIn) {
        QWidget *frame = card(&content);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        auto *person = new QLabel;
        person->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.crop.circle.fill"), Theme::accent(),
                                             QSize(24, 24), devicePixelRatioF()));
        top->addWidget(person);
        top->addWidget(text(account ? account->name : QStringLiteral("Loading account…"), 13, QFont::DemiBold), 1);
        content->addLayout(top);
        content->addWidget(new CreditsBar(account));
        content->addWidget(text(m_store.creditsSummaryText(), 11, QFont::Medium, secondary));
        auto *wallet = new QHBoxLayout;
        wallet->setSpacing(4);
        wallet->addWidget(text(account ? walletBalanceText(*account) : QStringLiteral("$0.00 USD"), 13, QFont::Bold,
                               Theme::accent()));
        wallet->addWidget(text(QStringLiteral("Wallet Balance"), 10, QFont::Medium, secondary));
        wallet->addStretch(1);
        content->addLayout(wallet);
        m_accountSection->addWidget(frame);
        auto *manage = plainButton(QStringLiteral("Manage Account…"), 12, Theme::accentName());
        connect(manage, &QPushButton::clicked, this, openAccount);
        m_accountSection->addWidget(manage);
    } else {
        auto *invite = text(QStringLiteral("Sign in to use Tamvel AI cloud models, track your plan, and sync your "
                                           "account across the app and website."),
                            12, QFont::Normal, secondary);
        invite->setWordWrap(true);
        // No card around this text, so only the column's margins come off: 206 pixels.
        invite->setMinimumHeight(invite->heightForWidth(250 - 44));
        m_accountSection->addWidget(invite);
        auto *signIn = new QPushButton(SymbolIcon::icon(QStringLiteral("person.crop.circle.badge.checkmark"), Qt::black),
                                       QStringLiteral("Sign In or Create Account"));
        signIn->setObjectName(QStringLiteral("signInButton"));
        signIn->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { background: $accent(0.85); color: black; border-radius: 9px;"
                                                          " padding: 9px 6px; font-size: 12px; font-weight: 600; }")));
        // Sign-in itself comes with the account service; until then the account window explains it.
        connect(signIn, &QPushButton::clicked, this, openAccount);
        m_accountSection->addWidget(signIn);
        auto *window = plainButton(QStringLiteral("Open Account Window…"), 12, Theme::accentName());
        connect(window, &QPushButton::clicked, this, openAccount);
        m_accountSection->addWidget(window);
    }
}

// Opens a project from the list if its folder is still there. A path that now leads to a file
// counts as missing, just as one that leads nowhere, and goes on to locateMissingProject.
void WelcomeOverlayView::openRecentProject(const RecentProject &project)
{
    const QFileInfo info(project.path);
    if (info.exists() && info.isDir()) {
        // Recorded before the signal, whose receivers may already take this overlay down.
        RecentProjects::recordRecentProject(project.path);
        emit onOpenProject(project.path);
        return;
    }
    locateMissingProject(project);
}

// Asks whether to locate the folder, then where it is, and opens it from the new place; a refusal
// at either question changes nothing. The project comes by value because the caller's reference
// may not outlive the first wait, while the coroutine keeps its own copy.
QCoro::Task<> WelcomeOverlayView::locateMissingProject(RecentProject project)
{
    // The card may go while a question is up (the project opened another way): nothing follows then.
    QPointer<WelcomeOverlayView> self(this);
    const QString message = QStringLiteral("“%1” is no longer at %2. It may have been moved or renamed. Locate it to "
                                           "update the saved path.")
                                .arg(project.name, project.path);
    auto asking = m_host.askToLocateProject(QStringLiteral("Project folder not found"), message);
    const bool locate = co_await std::move(asking);
    // After each wait self is tested before a member is touched: m_host and the rest are reached
    // through this, which may be gone by then.
    if (!self || !locate)
        co_return;
    auto choosing = m_host.chooseProjectFolder(
        QStringLiteral("Locate “%1”").arg(project.name),
        QStringLiteral("Choose the project folder's new location so Tamvel can update the saved path."));
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!self || !chosen)
        co_return;
    // The stored path is put right first, then the list is redrawn from it. The signal comes last
    // because opening a project may end this overlay.
    RecentProjects::relocateRecentProject(project.path, *chosen);
    reloadRecentProjects();
    emit onOpenProject(*chosen);
}

// Takes the project off the stored list and redraws. The reference may belong to the clicked row,
// which the reload removes, so project must not be used after it.
void WelcomeOverlayView::removeProject(const RecentProject &project)
{
    RecentProjects::removeRecentProject(project);
    reloadRecentProjects();
}

void WelcomeOverlayView::clearRecentProjects()
{
    RecentProjects::saveRecentProjects({});
    reloadRecentProjects();
}

// Asks for the window first and sends it the destination 150 ms later. The timer's lambda holds a
// copy of the destination and hangs on the notification center, not on this overlay, so the post
// goes out even if the overlay has closed meanwhile.
void WelcomeOverlayView::openExportDestination(const ExportDestination &destination)
{
    emit windowRequested(WindowIds::exportPublish);
    // The window needs a moment to start observing; the post is never cancelled.
    QTimer::singleShot(150, &NotificationCenter::defaultCenter(), [destination] {
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenExportDestination,
                                                 QVariant::fromValue(destination));
    });
}

// Lists the controls Tab goes through: the left column, the right column, the close button, then
// whatever around the overlay it does not cover, such as a toolbar beside it. moveFocus,
// keepingFocus and focusFirst all work from this list, so a change of order here changes all
// three.
QList<QWidget *> WelcomeOverlayView::readingOrder() const
{
    // Carries out a pending layout now, since the list is often asked for right after a rebuild,
    // before the event loop has placed the new widgets.
    m_card->layout()->activate();
    QList<QWidget *> order = LayoutUtil::tabStops({m_recentPart, m_welcomePart});
    // The button is a child of the card and belongs to neither column, so it has to be added by
    // hand.
    if (m_closeButton->isVisible() && m_closeButton->isEnabled())
        order.append(m_closeButton);
    if (QWidget *around = parentWidget()) {
        for (QWidget *widget : LayoutUtil::tabStops({around}))
            if (widget != this && !isAncestorOf(widget) && !covers(widget))
                order.append(widget);
    }
    return order;
}

void WelcomeOverlayView::moveFocus(bool forward)
{
    LayoutUtil::moveFocusAlong(readingOrder(), forward);
}

// Runs a rebuild and puts the focus back by position, as the widget itself may be gone. If the
// control at place 4 goes with its row, the one now at place 4 takes the focus; if the list has
// become too short for that, the first control does.
void WelcomeOverlayView::keepingFocus(const std::function<void()> &rebuild)
{
    // Is -1 when the focus is on no listed control; the rebuild then leaves the focus alone.
    const qsizetype at = readingOrder().indexOf(QApplication::focusWidget());
    rebuild();
    // A focus still in the card was not lost: the account section may be rebuilt, say, while a
    // recent project holds the focus.
    if (at < 0 || m_card->isAncestorOf(QApplication::focusWidget()))
        return;
    // Asked for again, because the rebuild may have removed widgets that the earlier list pointed
    // to.
    const QList<QWidget *> order = readingOrder();
    if (!order.isEmpty())
        order.value(at, order.constFirst())->setFocus(Qt::OtherFocusReason);
}

void WelcomeOverlayView::focusFirst(Qt::FocusReason reason)
{
    // The first recent project, else the first control. Clear All, first in
    // reading order while projects are listed, would empty the list on a
    // Space without a question.
    const QList<QWidget *> order = readingOrder();
    // Found by the object name given in rebuildRecentColumn; the two have to stay the same, or the
    // focus falls to Clear All.
    const auto firstProject = std::find_if(order.cbegin(), order.cend(), [](QWidget *widget) {
        return widget->objectName() == u"openRecentButton";
    });
    if (firstProject != order.cend())
        (*firstProject)->setFocus(reason);
    else if (!order.isEmpty())
        order.constFirst()->setFocus(reason);
}

void WelcomeOverlayView::focusInEvent(QFocusEvent *event)
{
    // Given the focus (at its showing).
    focusFirst(event->reason());
}

void WelcomeOverlayView::showEvent(QShowEvent *)
{
    // Tab and Shift+Tab reach the focused control before it acts on them.
    qApp->installEventFilter(this);
}

// Undoes showEvent. The filter sees the events of the whole application, so it is kept in place
// only while the overlay is on show.
void WelcomeOverlayView::hideEvent(QHideEvent *)
{
    qApp->removeEventFilter(this);
}

// True for a widget beside the overlay, under the same parent, that it overlaps even in part. With
// the overlay reaching down to 756, a control from 740 to 770 is covered and one starting at 760
// is not. The position is mapped to the parent because geometry() is given in the parent's
// coordinates.
bool WelcomeOverlayView::covers(const QWidget *widget) const
{
    const QWidget *around = parentWidget();
    return around && widget != this && !isAncestorOf(widget) && around->isAncestorOf(widget)
        && QRect(widget->mapTo(around, QPoint(0, 0)), widget->size()).intersects(geometry());
}

// Watches the whole application for three things: a recent row taking the focus is scrolled into
// view, a focus landing under the overlay is sent on to the card, and Tab is led along
// readingOrder. It returns true only for a Tab it has acted on, so other events go their usual
// way.
bool WelcomeOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    // The focus that lands under the backdrop (the window's first control
    // when it is activated) goes on to the card.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && m_recentScroll && m_recentScroll->widget()
        && m_recentScroll->widget()->isAncestorOf(static_cast<QWidget *>(watched)))
        m_recentScroll->ensureWidgetVisible(static_cast<QWidget *>(watched));
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && covers(static_cast<QWidget *>(watched))) {
        // Put off until the focus change under way is finished. By then the widget may be gone or
        // the focus may have moved on, so both are checked, and a newer focus is not taken away.
        QTimer::singleShot(0, this, [this, covered = QPointer<QWidget>(static_cast<QWidget *>(watched))] {
            if (covered && QApplication::focusWidget() == covered)
                focusFirst(Qt::OtherFocusReason);
        });
        return false;
    }
    // An ignored key press goes up from parent to parent and passes this filter each time; acting
    // at the focused widget alone keeps one press from moving the focus several steps.
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Plain Tab allows no modifier but the keypad's. Shift+Tab may come as Key_Backtab or as
    // Key_Tab with Shift, and the line below takes both, so tab and backtab cannot both be true.
    const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier);
    const bool backtab = key->key() == Qt::Key_Backtab
        || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    // Ctrl+Tab and Alt+Tab are left to whoever else uses them.
    if ((!tab && !backtab) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // From anywhere in this window: a control under the backdrop is no stop either.
    if (static_cast<QWidget *>(watched)->window() != window())
        return false;
    // At this point it is either tab or backtab, so a false tab means backwards.
    moveFocus(tab);
    // Stops the key here; passed on, it would let Qt move the focus a second time.
    return true;
}

void WelcomeOverlayView::paintEvent(QPaintEvent *)
{
    // The card is a child widget and is painted after this, on top of the dimming and the shadow.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
    // Drawn here once from a small pattern: as an effect on the card, the
    // shadow would blur the whole card again at every repaint inside it.
    Theme::paintCardShadow(painter, m_card->geometry(), 18, 40, QPoint(0, 12), QColor(0, 0, 0, 128));
}

// A press on a bare part of the card is not taken by the plain widgets there and comes up to the
// overlay, which is why the position is tested against the card.
void WelcomeOverlayView::mousePressEvent(QMouseEvent *event)
{
    // Only the backdrop dismisses; the card takes its own clicks.
    if (!m_card->geometry().contains(event->position().toPoint()))
        dismissIfAllowed();
}

// Gets the keys that the focused control inside the overlay did not use.
void WelcomeOverlayView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismissIfAllowed();
        // Escape ends here even when the host does not allow closing, so it does not go on to the
        // widgets behind.
        return;
    }
    QWidget::keyPressEvent(event);
}

void WelcomeOverlayView::resizeEvent(QResizeEvent *)
{
    // Centres the card: in 1200 by 756 it goes to (184, 138). In a smaller overlay the offsets
    // turn negative and the card, whose size is fixed, is cut about evenly on both sides.
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}
