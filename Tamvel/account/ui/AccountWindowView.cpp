/*
 * Builds the account window out of the current state of the store and the client. Their change
 * signals lead to rebuild(), which takes a snapshot of what would be shown and, only if it differs
 * from the last one, clears the column and adds new cards. The cards are never updated in place;
 * their buttons start work in the store or the client, and the outcome comes back through the same
 * signals. Browser sign-in runs in a separate sheet, which closes when the client reports another
 * user.
 */
#include "account/ui/AccountWindowView.h"

#include "account/TamvelAccountStore.h"
#include "account/ui/CreditsUsageBar.h"
#include "account/AccountServiceClient.h"
#include "platform/DesktopServices.h"
#include "platform/ui/CardPane.h"
#include "platform/ui/LayoutUtil.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// With rounded set, Nunito and then Ubuntu are tried before the theme's own family, which stays as
// the fallback when neither is installed.
QLabel *text(const QString &content, int size, int weight, const QColor &color = {}, bool rounded = false)
{
    QFont font = Theme::pixelFont(size, weight);
    if (rounded)
        font.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Ubuntu"), font.family()});
    return Theme::label(content, font, color);
}

QLabel *wrapping(const QString &content, int size, int weight, const QColor &color)
{
    QLabel *label = Theme::wrappingLabel(content, size, weight, color);
    label->setFont(Theme::pixelFont(size, weight));
    return label;
}

QLabel *sectionTitle(const QString &title)
{
    return text(title, 10, QFont::Bold, Theme::secondaryText());
}

// Gives the caller two things: the returned panel, to be placed in the column, and through content
// the layout inside it, to be filled with rows.
RoundedPanel *card(QVBoxLayout **content, int spacing, const QString &name)
{
    RoundedPanel *panel = CardPane::card(*content, spacing);
    panel->setObjectName(name);
    return panel;
}

// A small indeterminate progress indicator.
QProgressBar *spinner()
{
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progressIndicator"));
    // A minimum and maximum that are both 0 make QProgressBar show a busy animation instead of a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 6);
    return bar;
}

QPushButton *filledButton(const QString &symbol, const QString &title, int size, int hPad, int vPad, int radius,
                          double opacity)
{
    auto *button = new QPushButton(SymbolIcon::icon(symbol, Qt::black), title);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::pixelFont(size, QFont::DemiBold));
    // The padding takes the vertical value first, although hPad comes first in the parameters: the
    // sign-in button's 18 and 8 become "padding: 8px 18px". The numbers are filled in before
    // Theme::sheet sees the text, so it receives $accent(0.85) for that button.
    button->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { background: $accent(%1); color: black; border: none;"
                                                      " border-radius: %2px; padding: %3px %4px; }")
                                           .arg(opacity)
                                           .arg(radius)
                                           .arg(vPad)
                                           .arg(hPad)));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QPushButton *plainButton(const QString &title, const QColor &color, int size = 12)
{
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::pixelFont(size, QFont::DemiBold));
    // HexArgb keeps the colour's alpha, which the plain name() would drop. The half-opacity
    // disabled colour shows on Retry while a load is running.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(color.name(QColor::HexArgb), Theme::css(Theme::withOpacity(color, 0.5))));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}
} // namespace

// Keeps references to the store and the client, so both must outlive the view.
AccountWindowView::AccountWindowView(TamvelAccountStore &store, AccountServiceClient &client, QUrl accountPage,
                                     QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_client(client)
    , m_accountPage(std::move(accountPage))
{
    setObjectName(QStringLiteral("accountWindowView"));
    setMinimumSize(460, 480);
    const CardPane::Frame pane = CardPane::frame(this, 24, 18);
    // The fill is painted with the palette's Window colour, so this flag and the palette change
    // below work only together.
    pane.content->setAutoFillBackground(true);
    QPalette palette = pane.content->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    pane.content->setPalette(palette);
    m_column = pane.column;

    // Read before the signals are connected, so that the first currentUserChanged is compared with
    // the user the window started with.
    m_lastUserId = m_client.currentUserId();
    connect(&m_store, &TamvelAccountStore::changed, this, &AccountWindowView::rebuild);
    connect(&m_client, &AccountServiceClient::currentUserChanged, this, [this] {
        // A signal that leaves the user id as it was must not close an open sign-in sheet or start
        // another refresh.
        if (m_client.currentUserId() == m_lastUserId)
            return;
        m_lastUserId = m_client.currentUserId();
        dismissSignIn();
        // Shows what is known about the new user at once; the refresh that follows delivers its
        // result later through the store's changed signal.
        rebuild();
        refresh();
    });
    // Any window of the application becoming active fetches the account again.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        // The window is null when the application loses focus, so switching away from it fetches
        // nothing.
        if (window)
            refresh();
    });
    // Fills the window from whatever the store holds already, such as a cached account. No request
    // is made until the window is shown or gets focus.
    rebuild();
}

void AccountWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show requested by the application itself refreshes here.
    if (!event->spontaneous())
        refresh();
}

void AccountWindowView::refresh()
{
    // A QCoro task starts running when it is called and goes on after its Task object is dropped,
    // so nothing waits here. The result reaches the window through changed and rebuild().
    auto refreshing = m_store.refreshTamvelAccount();
    Q_UNUSED(refreshing);
}

double AccountWindowView::usageFraction() const
{
    const auto &account = m_store.account();
    // Without an account, or with an allowance of 0 or less, there is nothing to divide by, and
    // the bar stays empty.
    if (!account || account->creditsIncluded < 1)
        return 0;
    // 250 used of 1000 gives 0.25. 1200 used of 1000 gives 1.2, which is cut to 1.0, so overuse
    // shows as a full bar.
    return std::clamp(double(account->creditsUsed) / double(account->creditsIncluded), 0.0, 1.0);
}

void AccountWindowView::rebuild()
{
    Shown shown{m_client.currentUser(), m_store.account(), {}, false};
    // The error and the spinner appear only while there is no account to show.
    if (!shown.user || !shown.account)
        shown.error = m_store.errorMessage();
    shown.loading = !shown.account && m_store.isLoadingAccount();
    // m_shown is empty before the first build, so that one always goes ahead. Later, a refresh
    // that starts while an account is loaded leaves error and loading unchanged in the snapshot,
    // compares equal and ends here.
    if (m_shown == shown)
        return;
    // Any further state that a card reads must be added to Shown as well. Otherwise a change in
    // that state alone compares equal and the old widgets stay.
    m_shown = shown;
    LayoutUtil::clearLayout(m_column);
    if (!m_client.currentUser()) {
        addSignInCard();
    } else if (!m_store.account() && m_store.errorMessage()) {
        // The load failed and there is no record to fall back on, so the credits, wallet and plan
        // cards are left out. Sign Out stays within reach.
        addHeader();
        addLoadErrorCard();
        addSignOutRow();
    } else {
        // Also covers a first load that has not failed: with no account yet, the header says it is
        // loading, the bar is empty and the wallet shows $0.00 USD.
        addHeader();
        addCreditsCard();
        addWalletCard();
        addPlanCard();
        addSignOutRow();
    }
    // Takes up the spare height, so the cards keep their own size at the top.
    m_column->addStretch(1);
}

void AccountWindowView::addSignInCard()
{
    QVBoxLayout *content = nullptr;
    m_column->addWidget(card(&content, 14, QStringLiteral("signInCard")));
    content->addWidget(text(QStringLiteral("Sign in to Tamvel"), 20, QFont::Bold, Theme::primaryText()));
    content->addWidget(wrapping(QStringLiteral("Tamvel AI runs prompts through Tamvel's own cloud models. Your account works "
                                               "in the app and on the Tamvel website, and tracks your plan and monthly credits."),
                                12, QFont::Normal, Theme::secondaryText()));
    // This is the store's last failure. Failures of the browser sign-in itself are written into
    // the sheet by presentSignIn().
    if (const auto &error = m_store.errorMessage()) {
        QLabel *line = wrapping(*error, 12, QFont::Normal, Theme::systemRed());
        line->setObjectName(QStringLiteral("signInError"));
        content->addWidget(line);
    }
    QPushButton *signIn = filledButton(QStringLiteral("person.crop.circle.badge.checkmark"),
                                       QStringLiteral("Sign In or Create Account"), 13, 18, 8, 8, 0.85);
    signIn->setObjectName(QStringLiteral("signInButton"));
    connect(signIn, &QPushButton::clicked, this, &AccountWindowView::presentSignIn);
    content->addWidget(signIn);
    content->addWidget(text(QStringLiteral("Continue with Apple, Google, GitHub, or email."), 11, QFont::Normal,
                            Theme::secondaryText()));
}

// Works with or without an account: a missing one gives a loading text for the name, an empty
// email line and no plan badge.
void AccountWindowView::addHeader()
{
    const auto &account = m_store.account();
    auto *panel = new RoundedPanel;
    panel->setObjectName(QStringLiteral("accountHeader"));
    panel->setShape(Theme::white(0.04), Theme::white(0.07), 12);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(Theme::symbolLabel(QStringLiteral("person.crop.circle.fill"), Theme::accent(), 34));

    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    QLabel *name = text(account ? account->name : QStringLiteral("Loading account…"), 17, QFont::Bold,
                         Theme::primaryText());
    name->setObjectName(QStringLiteral("accountName"));
    nameRow->addWidget(name);
    if (!account && m_store.isLoadingAccount())
        nameRow->addWidget(spinner());
    nameRow->addStretch(1);
    lines->addLayout(nameRow);
    QLabel *email = text(account ? account->email.value_or(QString()) : QString(), 12, QFont::Normal,
                         Theme::secondaryText());
    email->setObjectName(QStringLiteral("accountEmail"));
    lines->addWidget(email);
    // The stretch gives the spare width to the name and email, which pushes the badge to the right
    // edge.
    row->addLayout(lines, 1);

    // Without the account read there is no plan to name.
    if (!account) {
        m_column->addWidget(panel);
        return;
    }
    // Lower-casing first makes the parse independent of the case the record uses. The badge shows
    // the display name of the parsed tier, not the raw plan text.
    const auto tier = parseAccountPlan(account->plan.toLower());
    auto *badge = new RoundedPanel;
    badge->setObjectName(QStringLiteral("planBadge"));
    // The fractions are scaled to whole numbers out of 255: 0.22 becomes 56 and 0.6 becomes 153.
    badge->setShape(Theme::accent(int(255 * 0.22)), Theme::accent(int(255 * 0.6)), 0);
    badge->setCapsule(true);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(12, 5, 12, 5);
    QLabel *badgeText = text(planDisplayName(tier), 12, QFont::Bold, Theme::accent());
    badgeText->setObjectName(QStringLiteral("planBadgeText"));
    badgeLayout->addWidget(badgeText);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    m_column->addWidget(panel);
}

void AccountWindowView::addLoadErrorCard()
{
    QVBoxLayout *content = nullptr;
    m_column->addWidget(card(&content, 10, QStringLiteral("loadErrorCard")));
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(Theme::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), Theme::systemOrange(), 14));
    title->addWidget(text(QStringLiteral("Couldn't Load Account"), 13, QFont::DemiBold, Theme::primaryText()));
    title->addStretch(1);
    content->addLayout(title);
    QLabel *message = wrapping(m_store.errorMessage().value_or(QString()), 12, QFont::Medium, Theme::secondaryText());
    message->setObjectName(QStringLiteral("loadErrorMessage"));
    content->addWidget(message);

    // Read once, while the card is built. Loading is part of the Shown snapshot when there is no
    // account, so a change in it replaces the card, and with it the spinner and the button's
    // enabled state.
    const bool loading = m_store.isLoadingAccount();
    QPushButton *retry = plainButton(QStringLiteral("Retry"), Theme::accent());
    retry->setObjectName(QStringLiteral("retryButton"));
    auto *retryRow = new QHBoxLayout;
    retryRow->setSpacing(6);
    if (loading)
        retryRow->addWidget(spinner());
    else
        retry->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), Theme::accent()));
    retry->setEnabled(!loading);
    connect(retry, &QPushButton::clicked, this, &AccountWindowView::refresh);
    retryRow->addWidget(retry);
    retryRow->addStretch(1);
    content->addLayout(retryRow);
}

void AccountWindowView::addCreditsCard()
{
    const auto &account = m_store.account();
    QVBoxLayout *content = nullptr;
    m_column->addWidget(card(&content, 10, QStringLiteral("creditsCard")));
    auto *title = new QHBoxLayout;
    title->addWidget(sectionTitle(QStringLiteral("INCLUDED CREDITS")));
    title->addStretch(1);
    if (account) {
        // The renewal line is left out when the account yields no renewal text.
        if (const auto renewal = subscriptionRenewalText(*account)) {
            QLabel *line = text(*renewal, 10, QFont::Medium, Theme::secondaryText());
            line->setObjectName(QStringLiteral("renewalText"));
            title->addWidget(line);
        }
    }
    content->addLayout(title);
    auto *bar = new CreditsUsageBar;
    // Each rebuild creates a new bar, so the value is set directly; an animation would run up from
    // the start again every time.
    bar->setFraction(usageFraction(), false);
    content->addWidget(bar);
    QLabel *summary = text(m_store.creditsSummaryText(), 12, QFont::Medium, Theme::secondaryText());
    summary->setObjectName(QStringLiteral("creditsSummary"));
    content->addWidget(summary);
}

void AccountWindowView::addWalletCard()
{
    const auto &account = m_store.account();
    QVBoxLayout *content = nullptr;
    m_column->addWidget(card(&content, 10, QStringLiteral("walletCard")));
    content->addWidget(sectionTitle(QStringLiteral("WALLET BALANCE")));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel *balance = text(account ? walletBalanceText(*account) : QStringLiteral("$0.00 USD"), 24, QFont::Bold,
                           Theme::accent(), true);
    balance->setObjectName(QStringLiteral("walletBalance"));
    // Both labels align on the baseline, so the 24-pixel amount and the 12-pixel credit count sit
    // on one line of writing.
    row->addWidget(balance, 0, Qt::AlignBaseline);
    if (account) {
        // The count is formatted by the default locale, so its digit grouping follows the user's
        // region.
        QLabel *available = text(QLocale().toString(creditsAvailable(*account)) + QStringLiteral(" credits available"), 12,
                                 QFont::DemiBold, Theme::secondaryText());
        available->setObjectName(QStringLiteral("creditsAvailable"));
        row->addWidget(available, 0, Qt::AlignBaseline);
    }
    row->addStretch(1);
    content->addLayout(row);
    content->addWidget(wrapping(QStringLiteral("Your wallet balance never expires and is used after your plan's included "
                                               "credits run out. Credits available combines this month's remaining plan "
                                               "allowance with your wallet balance."),
                                11, QFont::Normal, Theme::secondaryText()));
}

void AccountWindowView::addPlanCard()
{
    QVBoxLayout *content = nullptr;
    m_column->addWidget(card(&content, 12, QStringLiteral("planCard")));
    content->addWidget(sectionTitle(QStringLiteral("PLAN & BILLING")));
    QString address = m_accountPage.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
    // Removing the scheme leaves the two slashes before the host. They are cut off here, so the
    // sentence shows only host and path, without a final slash.
    if (address.startsWith(QStringLiteral("//")))
        address = address.mid(2);
    content->addWidget(wrapping(QStringLiteral("Switching plans, buying credit packs, and topping up your wallet are all "
                                               "managed on ")
                                    + address + u'.',
                                12, QFont::Normal, Theme::secondaryText()));
    // In a button's text a single ampersand marks a shortcut key, so it is doubled to appear once.
    // The section title above is a label without a buddy, where a single one is shown as it is.
    QPushButton *manage = filledButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Manage Plan && Billing…"),
                                       12, 14, 7, 7, 1.0);
    manage->setObjectName(QStringLiteral("managePlanButton"));
    connect(manage, &QPushButton::clicked, this, [this] {
        // Checked at the click: with an invalid address or a scheme other than https the button
        // does nothing.
        if (m_accountPage.isValid() && m_accountPage.scheme() == u"https")
            DesktopServices::openUrl(m_accountPage);
    });
    content->addWidget(manage);
}

void AccountWindowView::addSignOutRow()
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *signOut = plainButton(QStringLiteral("Sign Out"), Theme::secondaryText());
    signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(signOut, &QPushButton::clicked, this, [this] {
        // Started and left to run, as in refresh(). The cards change only when the store or the
        // client reports the new state.
        auto signingOut = m_store.signOutTamvelAccount();
        Q_UNUSED(signingOut);
    });
    row->addWidget(signOut);
    m_column->addLayout(row);
}

void AccountWindowView::presentSignIn()
{
    // The pointer clears itself when the sheet is deleted, so a second click while a sheet exists
    // does nothing and a later one opens a new sheet.
    if (m_signInSheet)
        return;
    m_authIsPresented = true;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("signInSheet"));
    sheet->setWindowTitle(QStringLiteral("Sign In"));
    sheet->setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet together with its labels and buttons, so code that can run later
    // has to check a QPointer first.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Continue in your browser"), 15, QFont::Bold, Theme::primaryText()));
    layout->addWidget(wrapping(QStringLiteral("Sign in or create your account on the page that opened in your web browser. "
                                              "Tamvel continues here when you're done."),
                               12, QFont::Normal, Theme::secondaryText()));
    QLabel *status = wrapping(QString(), 12, QFont::Normal, Theme::systemRed());
    status->setObjectName(QStringLiteral("signInStatus"));
    status->hide();
    layout->addWidget(status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *again = new QPushButton(QStringLiteral("Try Again"));
    again->setObjectName(QStringLiteral("signInAgainButton"));
    again->hide();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("signInCancelButton"));
    buttons->addWidget(again);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    sheet->setMinimumWidth(380);

    QPointer<QDialog> guard(sheet);
    // Used for the first attempt and for Try Again, so it first hides what an earlier failure left
    // on the sheet.
    auto start = [this, guard, status, again] {
        status->hide();
        again->hide();
        // Everything is passed as a parameter because a coroutine keeps copies of its parameters,
        // not of a lambda's captures. Captures would be gone with this temporary lambda once the
        // coroutine first suspends.
        [](AccountServiceClient *client, QPointer<QDialog> guard, QLabel *status, QPushButton *again) -> QCoro::Task<void> {
            try {
                auto signingIn = client->signInWithBrowser();
                co_await signingIn;
            } catch (const AccountServiceError &error) {
                // The sign-in can end after the sheet is gone. status and again are plain pointers
                // to its children, so guard must be tested before they are touched. A cancelled
                // sign-in shows no message.
                if (guard && error.kind() != AccountServiceError::Kind::cancelled) {
                    status->setText(error.description());
                    status->show();
                    again->show();
                }
            }
        }(&m_client, guard, status, again);
    };
    connect(again, &QPushButton::clicked, sheet, start);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // Runs however the sheet ends: by Cancel, by closing its window or through dismissSignIn().
    // cancelSignIn() is therefore also called when the sheet closes because a user has just signed
    // in.
    connect(sheet, &QDialog::finished, this, [this] {
        m_authIsPresented = false;
        m_client.cancelSignIn();
    });
    // The sheet is stored and opened before the sign-in starts, so even one that finishes at once
    // finds a sheet to dismiss. open() returns immediately, which lets start() run while the sheet
    // is up.
    m_signInSheet = sheet;
    sheet->open();
    start();
}

void AccountWindowView::dismissSignIn()
{
    m_authIsPresented = false;
    // Null when no sheet was opened or it is already deleted. Closing a visible sheet rejects it,
    // which triggers the finished handler set up in presentSignIn().
    if (m_signInSheet)
        m_signInSheet->close();
}
