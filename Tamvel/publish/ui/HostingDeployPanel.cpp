/*
 * Builds and updates the pane that connects to one hosting provider, picks a destination there and
 * publishes the site. The widgets are created once in build; from then on the state lives in
 * HostingPaneController. Clicks and typing go to the controller, and its changed signal runs
 * refresh, which sets labels, visibility and enabled states from what the controller reports. The
 * texts of the destination fields are the exception: they are written only by showSettings, when
 * the controller says the settings were replaced, so a refresh never disturbs what the user is
 * typing. Each time the pane is shown it asks the controller to load.
 */
#include "publish/ui/HostingDeployPanel.h"

#include "platform/DesktopServices.h"
#include "platform/TextUtil.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "publish/PublishActivity.h"
#include "publish/hosting/HostingPaneController.h"
#include "publish/hosting/HostingProviders.h"
#include "publish/hosting/SiteDeployService.h"
#include "publish/ui/HostingProviderMark.h"
#include "publish/ui/PublishPaneParts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace PublishPaneParts;

namespace {

// Makes a row without margins, so that it lines up with the other items of a card. The layout
// belongs to the returned widget and is handed out through the reference for filling.
QWidget *row(QHBoxLayout *&layout, int spacing)
{
    auto *widget = new QWidget;
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

HostingDeployPanel::HostingDeployPanel(HostingProviderClient &client, const HostingStores &stores, QWidget *parent)
    : QWidget(parent)
    , m_controller(new HostingPaneController(client, stores, this))
{
    setObjectName(QStringLiteral("hostingDeployPanel"));
    // Has to come before the connections below, since the last of them needs m_tokenField, which
    // is created here. It also runs refresh itself, so the first appearance does not wait for a
    // signal.
    build();
    connect(m_controller, &HostingPaneController::changed, this, &HostingDeployPanel::refresh);
    connect(m_controller, &HostingPaneController::settingsReplaced, this, &HostingDeployPanel::showSettings);
    connect(m_controller, &HostingPaneController::pastedTokenSaved, m_tokenField, &QLineEdit::clear);
}

HostingDeployPanel::HostingDeployPanel(HostingProvider provider, const HostingStores &stores, QWidget *parent)
    : HostingDeployPanel(hostingProviderClient(provider), stores, parent)
{
}

// Runs on each show event and not just the first, so returning to the pane loads again.
void HostingDeployPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_controller->load();
}

// The publish card has to exist before endColumn, which takes it together with the activity card
// and gives back m_anchor. The refresh comes last because it uses widgets from all the cards. The
// token field is already connected to refresh by then, so setting its text while the cards are
// being built would run refresh too early.
void HostingDeployPanel::build()
{
    const CardPane::Frame pane = frame(this, 20, 16);
    QVBoxLayout *stack = pane.column;
    stack->addWidget(makeConnectionCard());
    stack->addWidget(makeDestinationCard());
    QWidget *publish = makePublishCard();
    stack->addWidget(publish);
    m_activityCard = new ActivityCard(m_controller->activity(), QStringLiteral("deployError"), QStringLiteral("deployLog"), 170);
    m_anchor = endColumn(pane, publish, m_activityCard);
    refresh();
}

// Builds the widgets for both states at once: the row for a connected account, and the browser
// sign-in block and token entry for a missing one. Refresh decides which of them are visible.
QWidget *HostingDeployPanel::makeConnectionCard()
{
    QVBoxLayout *column = nullptr;
    QWidget *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("connectionCard"));
    column->addWidget(caption(QStringLiteral("CONNECTION")));
    const QString name = hostingProviderDisplayName(m_controller->provider());

    m_connectedTitle = textLabel(QString(), 12, QFont::DemiBold);
    m_connectedTitle->setObjectName(QStringLiteral("connectionTitle"));
    m_connectedDetail = textLabel(QString(), 10, QFont::Normal, Theme::secondaryText());
    QToolButton *disconnect = plainButton(QStringLiteral("Disconnect"), 11, Theme::secondaryText());
    connect(disconnect, &QToolButton::clicked, this, [this] {
        // Drops a half-typed token as well, so it does not turn up again when the token entry
        // reappears.
        m_tokenField->clear();
        m_controller->disconnectProvider();
    });
    m_connectedRow = signedInRow(m_connectedTitle, m_connectedDetail, disconnect);
    column->addWidget(m_connectedRow);

    m_signInBlock = new QWidget;
    auto *signIn = new QVBoxLayout(m_signInBlock);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(10);
    // Has to be filled in before the first refresh, which calls setWaiting through it.
    m_signIn.emplace(m_controller->provider(), QStringLiteral("Sign in with ") + name,
                     QStringLiteral("Waiting for approval…"), devicePixelRatioF());
    connect(m_signIn->button(), &QPushButton::clicked, m_controller, &HostingPaneController::startBrowserSignIn);
    signIn->addWidget(m_signIn->button());
    QHBoxLayout *divider = nullptr;
    QWidget *dividerRow = row(divider, 8);
    // Called twice with equal stretch, so the text between the two lines stays in the middle.
    auto rule = [] {
        auto *line = new QWidget;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.08);"));
        return line;
    };
    divider->addWidget(rule(), 1);
    divider->addWidget(textLabel(QStringLiteral("or paste a token"), 10, QFont::DemiBold, Theme::secondaryText()));
    divider->addWidget(rule(), 1);
    signIn->addWidget(dividerRow);
    column->addWidget(m_signInBlock);

    const HostingProviderTexts texts2 = m_controller->client().texts();
    m_tokenEntry = new QWidget;
    auto *entry = new QVBoxLayout(m_tokenEntry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(5);
    entry->addWidget(textLabel(texts2.tokenTitle, 11, QFont::DemiBold, Theme::secondaryText()));
    QHBoxLayout *fieldRow = nullptr;
    QWidget *fieldLine = row(fieldRow, 8);
    m_tokenField = new QLineEdit;
    m_tokenField->setObjectName(QStringLiteral("tokenField"));
    m_tokenField->setAccessibleName(texts2.tokenTitle);
    m_tokenField->setEchoMode(QLineEdit::Password);
    m_tokenField->setPlaceholderText(texts2.tokenPlaceholder);
    m_tokenField->setStyleSheet(fieldSheet());
    connect(m_tokenField, &QLineEdit::returnPressed, this, &HostingDeployPanel::saveTokenDraft);
    // textChanged also fires when the field is cleared by code, which textEdited would not do.
    // Refresh therefore turns Save off again after a token was saved or the provider was
    // disconnected.
    connect(m_tokenField, &QLineEdit::textChanged, this, &HostingDeployPanel::refresh);
    fieldRow->addWidget(m_tokenField, 1);
    m_saveToken = new QPushButton(QStringLiteral("Save"));
    m_saveToken->setObjectName(QStringLiteral("saveToken"));
    connect(m_saveToken, &QPushButton::clicked, this, &HostingDeployPanel::saveTokenDraft);
    fieldRow->addWidget(m_saveToken);
    entry->addWidget(fieldLine);
    entry->addWidget(note(texts2.tokenHelp));
    QToolButton *help = plainButton(QStringLiteral("Create a %1 token…").arg(name), 10, Theme::accent());
    // The address is copied into the lambda, because the texts are local and gone by the time of a
    // click.
    connect(help, &QToolButton::clicked, this, [url = texts2.tokenHelpURL] { DesktopServices::openUrl(url); });
    entry->addWidget(help, 0, Qt::AlignLeft);
    column->addWidget(m_tokenEntry);

    // Placed outside both the sign-in block and the token entry, so a message can show whether or
    // not the provider is connected.
    m_signInNote = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_signInNote->setObjectName(QStringLiteral("signInMessage"));
    column->addWidget(m_signInNote);
    return panel;
}

// Adds one provider-defined setting to the card. The pointer to member says which string of
// HostingDeploySettings the field edits, so one function serves them all: typing stores through it
// with setSetting, and showSettings reads through the same pointer kept in m_fields.
void HostingDeployPanel::addField(QVBoxLayout *column, const HostingSiteField &siteField)
{
    QString HostingDeploySettings::*field = siteField.setting;
    QLineEdit *edit = nullptr;
    QWidget *box = labeledTextField(siteField.label, siteField.placeholder, edit, siteField.label);
    // The cast is unchecked and relies on labeledTextField laying out its box with a QVBoxLayout.
    // The help text then ends up below the field.
    static_cast<QVBoxLayout *>(box->layout())->addWidget(note(siteField.help));
    // textEdited fires for typing but not for setText, so filling the fields in showSettings does
    // not write the values back to the controller.
    connect(edit, &QLineEdit::textEdited, m_controller, [this, field](const QString &text) { m_controller->setSetting(field, text); });
    m_fields.append({edit, siteField.setting});
    column->addWidget(box);
}

// The heading holds three widgets that stand in for one another: a spinner while sites load, a
// menu once there are some, and otherwise a button that fetches them. They share the row, and
// refresh shows one at a time.
QWidget *HostingDeployPanel::makeDestinationCard()
{
    QVBoxLayout *column = nullptr;
    QWidget *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("destinationCard"));
    const HostingProviderTexts texts = m_controller->client().texts();
    QHBoxLayout *heading = nullptr;
    QWidget *headingRow = row(heading, 8);
    heading->addWidget(caption(texts.destinationCaption));
    heading->addStretch(1);
    m_sitesSpinner = new BusySpinner(Theme::secondaryText());
    heading->addWidget(m_sitesSpinner);
    m_sitesMenu = plainButton(QString(), 10.5, Theme::accent());
    m_sitesMenu->setObjectName(QStringLiteral("chooseSite"));
    m_sitesMenu->setPopupMode(QToolButton::InstantPopup);
    // The tool button does not take ownership of its menu, so the menu gets the button as its
    // parent to be deleted with it. It stays empty until refresh first receives a list of sites.
    m_sitesMenu->setMenu(new QMenu(m_sitesMenu));
    heading->addWidget(m_sitesMenu);
    m_useExisting = plainButton(texts.useExisting, 10.5, Theme::accent());
    m_useExisting->setObjectName(QStringLiteral("useExistingSite"));
    connect(m_useExisting, &QToolButton::clicked, m_controller, &HostingPaneController::loadHostingSites);
    heading->addWidget(m_useExisting);
    column->addWidget(headingRow);
    m_siteLoadNote = note(QString());
    m_siteLoadNote->setObjectName(QStringLiteral("siteLoadError"));
    column->addWidget(m_siteLoadNote);

    for (const HostingSiteField &field : texts.fields)
        addField(column, field);
    // The predicted address goes right after the first field.
    QHBoxLayout *predicted = nullptr;
    m_predictedRow = row(predicted, 6);
    predicted->addWidget(Theme::symbolLabel(QStringLiteral("arrow.turn.down.right"), Theme::secondaryText(), 9));
    m_predictedCaption = textLabel(QString(), 10.5, QFont::Normal, Theme::secondaryText());
    predicted->addWidget(m_predictedCaption);
    m_predictedAddress = Theme::label(QString(), monospaceFont(10.5, QFont::DemiBold), Theme::accent());
    m_predictedAddress->setObjectName(QStringLiteral("predictedAddress"));
    m_predictedAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    predicted->addWidget(m_predictedAddress, 1);
    // The field's parent is the box made in addField, and that box is what the column holds. If it
    // is item 2 of the column, the address row becomes item 3 and later fields move down. The
    // provider must therefore define at least one field, and the loop above must have run.
    column->insertWidget(column->indexOf(m_fields.first().first->parentWidget()) + 1, m_predictedRow);

    // Only providers with a draft note get the checkbox and its note. The other methods test both
    // pointers before use, and new code has to do the same.
    if (texts.draftNote) {
        m_production = new QCheckBox(QStringLiteral("Publish to production"));
        m_production->setObjectName(QStringLiteral("publishToProduction"));
        m_production->setFont(Theme::pixelFont(12, QFont::Medium));
        connect(m_production, &QCheckBox::toggled, m_controller, &HostingPaneController::setProduction);
        column->addWidget(m_production);
        m_productionNote = note(*texts.draftNote);
        column->addWidget(m_productionNote);
    }
    return panel;
}

// Stacks the run's buttons, the messages around them, the replacement warning and the last
// published site. Most of these depend on the controller's state, so they are created with empty
// texts and then filled, shown or hidden by refresh.
QWidget *HostingDeployPanel::makePublishCard()
{
    QVBoxLayout *column = nullptr;
    QWidget *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("publishCard"));
    QHBoxLayout *buttons = nullptr;
    QWidget *buttonRow = row(buttons, 10);
    auto *plane = Theme::symbolLabel(QStringLiteral("paperplane.fill"), QColor("#141418"), 11);
    // The symbol lies on top of the button and would otherwise take the clicks meant for it.
    plane->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The title label is kept because refresh changes the wording there when a run starts and
    // ends, along with the spinner.
    m_publishButton = wideButton(QStringLiteral("Publish to ") + hostingProviderDisplayName(m_controller->provider()), true,
                                 m_publishSpinner, &m_publishTitle, plane);
    m_publishButton->setObjectName(QStringLiteral("publishButton"));
    connect(m_publishButton, &QPushButton::clicked, m_controller, &HostingPaneController::startPublishing);
    buttons->addWidget(m_publishButton, 1);
    m_stopButton = new QPushButton(QStringLiteral("Stop"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    connect(m_stopButton, &QPushButton::clicked, m_controller, &HostingPaneController::stopPublishing);
    buttons->addWidget(m_stopButton);
    column->addWidget(buttonRow);
    m_hint = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_hint->setObjectName(QStringLiteral("publishHint"));
    column->addWidget(m_hint);
    m_credentialLine = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_credentialLine->setObjectName(QStringLiteral("credentialLine"));
    column->addWidget(m_credentialLine);

    auto *warning = new RoundedPanel;
    // An alpha of 31 out of 255 is about 12 percent, so the colour only tints the card behind it.
    warning->setShape(QColor(255, 159, 10, 31), Qt::transparent, 8);
    m_replaceWarning = warning;
    m_replaceWarning->setObjectName(QStringLiteral("replaceWarning"));
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(10, 10, 10, 10);
    warningRow->setSpacing(8);
    warningRow->addWidget(Theme::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 159, 10), 12), 0, Qt::AlignTop);
    auto *warningTexts = new QVBoxLayout;
    warningTexts->setSpacing(2);
    warningTexts->addWidget(textLabel(QStringLiteral("This will replace another project's site"), 11, QFont::DemiBold));
    m_replaceText = note(QString());
    warningTexts->addWidget(m_replaceText);
    warningRow->addLayout(warningTexts, 1);
    column->addWidget(m_replaceWarning);

    auto *last = new RoundedPanel;
    last->setShape(Theme::accent(31), Qt::transparent, 8);
    m_lastPublished = last;
    m_lastPublished->setObjectName(QStringLiteral("lastPublished"));
    auto *lastRow = new QHBoxLayout(last);
    lastRow->setContentsMargins(10, 10, 10, 10);
    lastRow->setSpacing(8);
    m_lastSymbol = new QLabel;
    m_lastSymbol->setFixedSize(17, 17);
    lastRow->addWidget(m_lastSymbol);
    auto *lastTexts = new QVBoxLayout;
    lastTexts->setSpacing(1);
    m_lastTitle = textLabel(QString(), 11, QFont::DemiBold);
    m_lastTitle->setObjectName(QStringLiteral("lastPublishedTitle"));
    m_lastAddress = textLabel(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_lastAddress->setObjectName(QStringLiteral("lastPublishedAddress"));
    lastTexts->addWidget(m_lastTitle);
    lastTexts->addWidget(m_lastAddress);
    lastRow->addLayout(lastTexts, 1);
    auto *open = new QPushButton(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("openSite"));
    // The address is read at the moment of the click, because refresh may have replaced m_lastURL
    // since the button was made. If it is not one that may be opened, the click does nothing.
    connect(open, &QPushButton::clicked, this, [this] {
        if (HostingText::isOpenableSiteURL(m_lastURL))
            DesktopServices::openUrl(m_lastURL);
    });
    lastRow->addWidget(open);
    QToolButton *copy = plainButton(QString(), 11, Theme::secondaryText());
    copy->setObjectName(QStringLiteral("copySiteURL"));
    copy->setIcon(SymbolIcon::icon(QStringLiteral("doc.on.doc"), Theme::secondaryText()));
    copy->setToolTip(QStringLiteral("Copy the site URL"));
    copy->setAccessibleName(QStringLiteral("Copy the site URL"));
    connect(copy, &QToolButton::clicked, this, [this] {
        if (!HostingText::isOpenableSiteURL(m_lastURL))
            return;
        QGuiApplication::clipboard()->clear();
        // Copies the whole address in its encoded form, the same one the tooltip shows, and not
        // the shortened text of the label.
        QGuiApplication::clipboard()->setText(m_lastURL.toString(QUrl::FullyEncoded));
    });
    lastRow->addWidget(copy);
    column->addWidget(m_lastPublished);
    return panel;
}

// Shared by the Save button and the Return key. The field is not cleared here but on
// pastedTokenSaved, so a draft stays in place for correction until the controller reports it
// saved.
void HostingDeployPanel::saveTokenDraft()
{
    m_controller->saveToken(m_tokenField->text());
}

// Copies the controller's settings into the widgets, overwriting what the fields hold. It runs on
// settingsReplaced and not on changed: rewriting a field during typing would move the cursor to
// the end.
void HostingDeployPanel::showSettings()
{
    const HostingDeploySettings &settings = m_controller->settings();
    for (const auto &[edit, field] : std::as_const(m_fields))
        edit->setText(settings.*field);
    if (m_production) {
        // setChecked emits toggled when the state changes, which would send the value straight
        // back to the controller as if the user had clicked. The blocker ends with this block, so
        // later clicks are reported again.
        const QSignalBlocker quiet(m_production);
        m_production->setChecked(settings.isProduction);
    }
}

// Sets the pane from the controller's current state and can be run at any time after build. It
// runs on each changed signal and on each change of the token text, so it should stay cheap and
// must not change the token field, which would call it again.
void HostingDeployPanel::refresh()
{
    const HostingPaneController &c = *m_controller;
    const QString name = hostingProviderDisplayName(c.provider());
    const bool connected = c.isConnected();
    const std::optional<OAuthTokenSet> &tokens = c.connection().tokenSet;

    m_connectedRow->setVisible(connected);
    // The account's name appears only if there is a token set and it carries a label. A browser
    // sign-in without a label and a saved access token both fall back to the provider's name, and
    // the line below tells those two apart.
    m_connectedTitle->setText(tokens && tokens->accountLabel ? QStringLiteral("Connected as ") + *tokens->accountLabel
                                                              : QStringLiteral("Connected to ") + name);
    m_connectedDetail->setText(tokens ? QStringLiteral("Signed in through your browser") : QStringLiteral("Using a saved access token"));
    // Without browser sign-in the token entry is the only way to connect, so it shows whenever the
    // provider is not connected, while this block also needs the provider's support.
    m_signInBlock->setVisible(!connected && c.offersBrowserSignIn());
    m_signIn->setWaiting(c.isSigningIn());
    m_tokenEntry->setVisible(!connected);
    // Whitespace at the ends does not count, so a draft of two spaces leaves Save disabled.
    m_saveToken->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(m_tokenField->text()).isEmpty());
    m_signInNote->setVisible(c.signInMessage().has_value());
    m_signInNote->setText(c.signInMessage().value_or(QString()));

    const QList<HostingSite> &sites = c.availableSites();
    // Loading wins over the other two states, so a reload from the menu replaces the menu with the
    // spinner until it is done.
    m_sitesSpinner->setVisible(c.isLoadingSites());
    m_sitesMenu->setVisible(!c.isLoadingSites() && !sites.isEmpty());
    m_useExisting->setVisible(!c.isLoadingSites() && sites.isEmpty());
    m_useExisting->setEnabled(connected);
    // The menu is rebuilt only for a different list, since refresh also runs on changes that have
    // nothing to do with sites. An empty list leaves the old entries alone: the menu is hidden
    // then, and they are still right if the same list returns.
    if (!sites.isEmpty() && sites != m_shownSites) {
        m_shownSites = sites;
        m_sitesMenu->setText(QStringLiteral("Choose from %1…").arg(sites.size()));
        QMenu *menu = m_sitesMenu->menu();
        menu->clear();
        for (const HostingSite &site : sites) {
            const QString title = site.detail ? site.name + QStringLiteral(" — ") + *site.detail : site.name;
            // The site's name is copied into the action, so the entry keeps working after the
            // controller's list changes. The title with its detail is for display only; the name
            // alone is what gets chosen.
            menu->addAction(title, m_controller, [this, chosen = site.name] { m_controller->chooseHostingSite(chosen); });
        }
        menu->addSeparator();
        menu->addAction(QStringLiteral("Refresh"), m_controller, &HostingPaneController::loadHostingSites);
    }
    m_siteLoadNote->setVisible(c.siteLoadError().has_value());
    m_siteLoadNote->setText(c.siteLoadError().value_or(QString()));
    const auto predicted = c.predictedSiteAddress();
    m_predictedRow->setVisible(predicted.has_value());
    // The pair holds the caption and then the address. Without a prediction the old texts remain
    // in the hidden row.
    if (predicted) {
        m_predictedCaption->setText(predicted->first);
        m_predictedAddress->setText(predicted->second);
    }
    if (m_productionNote)
        m_productionNote->setVisible(!c.settings().isProduction);

    const bool deploying = c.deployService().isDeploying();
    // A failure below the fold is brought into view once the run is over.
    m_anchor->setHolding(deploying, c.activity().failure() ? m_activityCard->errorLabel() : nullptr);
    setEnabledInPlace(m_publishButton, c.canPublish(), this);
    m_publishSpinner->setVisible(deploying);
    m_publishTitle->setText(deploying ? QStringLiteral("Publishing…") : QStringLiteral("Publish to ") + name);
    m_stopButton->setVisible(deploying);
    const std::optional<QString> hint = c.hint();
    m_hint->setVisible(hint.has_value());
    m_hint->setText(hint.value_or(QString()));
    const std::optional<QString> credential = c.credentialLine();
    m_credentialLine->setVisible(credential.has_value());
    m_credentialLine->setText(credential.value_or(QString()));
    // A value here means that publishing would overwrite the site of another project, and it is
    // that project's name. The provider's own noun is put into the advice, so the wording matches
    // the field above.
    const std::optional<QString> owner = c.replacedSiteOwnerName();
    m_replaceWarning->setVisible(owner.has_value());
    if (owner)
        m_replaceText->setText(QStringLiteral("“%1” was the last project published here. Change the %2 above to publish this "
                                              "project separately.")
                                   .arg(*owner, c.client().texts().siteNameNoun));
    const auto last = c.lastPublishedSite();
    m_lastPublished->setVisible(last.has_value());
    if (last) {
        // Stored for the Open and Copy buttons, which act on this member and not on the label's
        // text.
        m_lastURL = last->first;
        // The second value tells a live site from an earlier one: true gives the title “Your site
        // is live” with the seal, false gives “Last published to” with the clock.
        m_lastTitle->setText(last->second ? QStringLiteral("Your site is live") : QStringLiteral("Last published to"));
        // Cut in the middle to at most 320 pixels, so the beginning and the end of a long address
        // stay readable. The tooltip carries all of it.
        m_lastAddress->setText(m_lastAddress->fontMetrics().elidedText(last->first.toString(QUrl::FullyEncoded), Qt::ElideMiddle, 320));
        m_lastAddress->setToolTip(last->first.toString(QUrl::FullyEncoded));
        const QString symbol = last->second ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("clock.arrow.circlepath");
        const int pixels = m_lastSymbol->width();
        // The symbol is drawn at the label's fixed width of 17, with the screen's pixel ratio
        // passed along, so it is made anew on each refresh and follows a move to another screen by
        // the next one.
        m_lastSymbol->setPixmap(SymbolIcon::pixmap(symbol, Theme::accent(), QSize(pixels, pixels), devicePixelRatioF()));
    }
}
