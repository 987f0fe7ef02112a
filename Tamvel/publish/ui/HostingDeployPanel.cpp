#include "publish/ui/HostingDeployPanel.h"

#include "platform/DesktopServices.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "platform/ui/Theme.h"
#include "publish/HostingCredentialStore.h"
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/GitHubPagesDeployClient.h"
#include "publish/hosting/HostingOAuthSession.h"
#include "publish/hosting/HostingPanelLogic.h"
#include "publish/hosting/NetlifyDeployClient.h"
#include "publish/hosting/SiteDeployService.h"
#include "publish/hosting/VercelDeployClient.h"
#include "publish/ui/GitHubPaneParts.h"
#include "publish/ui/HostingProviderMark.h"
#include "workspace/ProjectContext.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace GitHubPaneParts;

namespace {

struct TokenTexts
{
    QString title;
    QString placeholder;
    QString help;
};

TokenTexts tokenTexts(HostingProvider provider)
{
    switch (provider) {
    case HostingProvider::netlify:
        return {QStringLiteral("Netlify Personal Access Token"), QStringLiteral("nfp_…"),
                QStringLiteral("In Netlify: User settings → Applications → Personal access tokens → New access token. Copy it "
                               "here — Netlify only shows it once.")};
    case HostingProvider::vercel:
        return {QStringLiteral("Vercel Access Token"), QStringLiteral("… (from vercel.com/account/tokens)"),
                QStringLiteral("In Vercel: Account Settings → Tokens → Create Token. Set Scope to your own account, or the "
                               "team that owns the project, then paste it here.")};
    case HostingProvider::githubPages:
        return {QStringLiteral("GitHub Personal Access Token"), QStringLiteral("ghp_… or github_pat_…"),
                QStringLiteral("Fine-grained token: under Repository permissions set Contents, Pages and Deployments all to "
                               "Read and write, and make sure Repository access includes this repository. Deployments is the "
                               "one everyone misses — without it the push works and turning Pages on fails with a 403. "
                               "Classic token: the “repo” scope covers all three.")};
    case HostingProvider::cloudflarePages:
        return {QStringLiteral("Cloudflare API Token"), QStringLiteral("… (from your Cloudflare dashboard)"),
                QStringLiteral("In Cloudflare: My Profile → API Tokens → Create Token → Custom token. Under Permissions add "
                               "Account → Cloudflare Pages → Edit, and also Account → Account Settings → Read so Tamvel can "
                               "find your Account ID on its own. If you'd rather not grant Account Settings, the token still "
                               "works — just paste your Account ID in the field below.")};
    }
    return {};
}

class ProviderClients final : public HostingDeployClients
{
public:
    QCoro::Task<HostingDeployResult> deploy(HostingProvider provider, ProjectDeployBundle bundle, QString token,
                                            HostingDeploySettings settings, HostingRun run) override
    {
        auto deploying = providerDeployClients().deploy(provider, std::move(bundle), token, settings, run);
        co_return co_await deploying;
    }
};

QCoro::Task<QList<HostingSite>> listSites(HostingProvider provider, QString token, HostingDeploySettings settings)
{
    switch (provider) {
    case HostingProvider::netlify: {
        auto listing = NetlifyDeployClient::listNetlifySites(token);
        co_return co_await listing;
    }
    case HostingProvider::vercel: {
        auto listing = VercelDeployClient::listVercelProjects(token, TextUtil::trimmedWhitespaceAndNewlines(settings.accountID));
        co_return co_await listing;
    }
    case HostingProvider::cloudflarePages: {
        auto listing = CloudflarePagesDeployClient::listCloudflarePagesProjects(token, settings.accountID);
        co_return co_await listing;
    }
    case HostingProvider::githubPages: {
        auto listing = GitHubPagesDeployClient::listGitHubRepositories(token);
        co_return co_await listing;
    }
    }
    co_return QList<HostingSite>{};
}

QWidget *row(QHBoxLayout *&layout, int spacing)
{
    auto *widget = new QWidget;
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

HostingDeployPanel::HostingDeployPanel(HostingProvider provider, HostingCredentialStore &credentials,
                                       HostingProductSession &session, HostingDeployClients &clients, QWidget *parent)
    : QWidget(parent), m_provider(provider), m_credentials(credentials), m_session(session)
{
    setObjectName(QStringLiteral("hostingDeployPanel"));
    m_service = new SiteDeployService(credentials, session, clients, this);
    readConnection();
    build();
    connect(&m_credentials, &HostingCredentialStore::revisionChanged, this, [this] {
        readConnection();
        refresh();
    });
    connect(m_service, &SiteDeployService::changed, this, &HostingDeployPanel::refresh);
    connect(m_service, &SiteDeployService::logLinesChanged, this, &HostingDeployPanel::refreshLog);
    connect(&ProjectContext::shared(), &ProjectContext::projectRootURLChanged, this, [this] {
        if (!m_loaded || ProjectContext::shared().projectRootURL() == m_loadedProject)
            return;
        m_service->resetDeployState();
        loadPanelState();
    });
}

HostingDeployPanel::HostingDeployPanel(HostingProvider provider, QWidget *parent)
    : HostingDeployPanel(provider, HostingCredentialStore::shared(), accountHostingSession(), providerDeployClients(), parent)
{
}

void HostingDeployPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadPanelState();
}

std::optional<QUrl> HostingDeployPanel::project() const
{
    const QUrl root = ProjectContext::shared().projectRootURL();
    return root.isEmpty() ? std::nullopt : std::optional(root);
}

bool HostingDeployPanel::isConnected() const
{
    return m_tokenSet.has_value() || m_hasPastedToken;
}

void HostingDeployPanel::readConnection()
{
    // The keyring is read once per change of the store, not at every keystroke.
    m_tokenSet = m_credentials.loadOAuthTokenSet(m_provider);
    m_hasPastedToken = m_credentials.pastedToken(m_provider).has_value();
    m_tokenSource = m_credentials.tokenSourceDescription(m_provider);
}

void HostingDeployPanel::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(makeConnectionCard());
    stack->addWidget(makeDestinationCard());
    stack->addWidget(makePublishCard());
    stack->addWidget(makeActivityCard());
    stack->addStretch(1);
    scroll->setWidget(content);
    refresh();
}

QWidget *HostingDeployPanel::makeConnectionCard()
{
    QVBoxLayout *column = nullptr;
    QWidget *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("connectionCard"));
    column->addWidget(caption(QStringLiteral("CONNECTION")));
    const QString name = hostingProviderDisplayName(m_provider);

    QHBoxLayout *connected = nullptr;
    m_connectedRow = row(connected, 8);
    connected->addWidget(Theme::symbolLabel(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 13));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_connectedTitle = textLabel(QString(), 12, QFont::DemiBold);
    m_connectedTitle->setObjectName(QStringLiteral("connectionTitle"));
    m_connectedDetail = textLabel(QString(), 10, QFont::Normal, Theme::secondaryText());
    texts->addWidget(m_connectedTitle);
    texts->addWidget(m_connectedDetail);
    connected->addLayout(texts, 1);
    QToolButton *disconnect = plainButton(QStringLiteral("Disconnect"), 11, Theme::secondaryText());
    connect(disconnect, &QToolButton::clicked, this, &HostingDeployPanel::disconnectProvider);
    connected->addWidget(disconnect);
    column->addWidget(m_connectedRow);

    m_signInBlock = new QWidget;
    auto *signIn = new QVBoxLayout(m_signInBlock);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(10);
    auto *mark = new QLabel;
    mark->setPixmap(HostingProviderMark::templateImage(HostingProviderMark::assetResource(m_provider), 13, QColor("#141418"),
                                                       devicePixelRatioF()));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_signInButton = wideButton(QStringLiteral("Sign in with ") + name, true, m_signInSpinner, &m_signInTitle, mark);
    connect(m_signInButton, &QPushButton::clicked, this, &HostingDeployPanel::startBrowserSignIn);
    signIn->addWidget(m_signInButton);
    QHBoxLayout *divider = nullptr;
    QWidget *dividerRow = row(divider, 8);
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

    const TokenTexts texts2 = tokenTexts(m_provider);
    m_tokenEntry = new QWidget;
    auto *entry = new QVBoxLayout(m_tokenEntry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(5);
    entry->addWidget(textLabel(texts2.title, 11, QFont::DemiBold, Theme::secondaryText()));
    QHBoxLayout *fieldRow = nullptr;
    QWidget *fieldLine = row(fieldRow, 8);
    m_tokenField = new QLineEdit;
    m_tokenField->setObjectName(QStringLiteral("tokenField"));
    m_tokenField->setAccessibleName(texts2.title);
    m_tokenField->setEchoMode(QLineEdit::Password);
    m_tokenField->setPlaceholderText(texts2.placeholder);
    m_tokenField->setStyleSheet(fieldSheet());
    connect(m_tokenField, &QLineEdit::returnPressed, this, &HostingDeployPanel::saveTokenDraft);
    connect(m_tokenField, &QLineEdit::textChanged, this, &HostingDeployPanel::refresh);
    fieldRow->addWidget(m_tokenField, 1);
    m_saveToken = new QPushButton(QStringLiteral("Save"));
    m_saveToken->setObjectName(QStringLiteral("saveToken"));
    connect(m_saveToken, &QPushButton::clicked, this, &HostingDeployPanel::saveTokenDraft);
    fieldRow->addWidget(m_saveToken);
    entry->addWidget(fieldLine);
    entry->addWidget(note(texts2.help));
    QToolButton *help = plainButton(QStringLiteral("Create a %1 token…").arg(name), 10, Theme::accent());
    connect(help, &QToolButton::clicked, this, [this] { DesktopServices::openUrl(hostingTokenHelpURL(m_provider)); });
    entry->addWidget(help, 0, Qt::AlignLeft);
    column->addWidget(m_tokenEntry);

    m_signInNote = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_signInNote->setObjectName(QStringLiteral("signInMessage"));
    column->addWidget(m_signInNote);
    return panel;
}

void HostingDeployPanel::addField(QVBoxLayout *column, const QString &label, const QString &placeholder,
                                  QString HostingDeploySettings::*field, const QString &help)
{
    QLineEdit *edit = nullptr;
    QWidget *box = labeledTextField(label, placeholder, edit, label);
    static_cast<QVBoxLayout *>(box->layout())->addWidget(note(help));
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        m_settings.*field = text;
        refresh();
    });
    m_fields.append({edit, field});
    column->addWidget(box);
}

QWidget *HostingDeployPanel::makeDestinationCard()
{
    QVBoxLayout *column = nullptr;
    QWidget *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("destinationCard"));
    const bool pages = m_provider == HostingProvider::githubPages;
    QHBoxLayout *heading = nullptr;
    QWidget *headingRow = row(heading, 8);
    heading->addWidget(caption(pages ? QStringLiteral("REPOSITORY") : QStringLiteral("DESTINATION")));
    heading->addStretch(1);
    m_sitesSpinner = new GitHubBusySpinner(Theme::secondaryText());
    heading->addWidget(m_sitesSpinner);
    m_sitesMenu = plainButton(QString(), 10.5, Theme::accent());
    m_sitesMenu->setObjectName(QStringLiteral("chooseSite"));
    m_sitesMenu->setPopupMode(QToolButton::InstantPopup);
    m_sitesMenu->setMenu(new QMenu(m_sitesMenu));
    heading->addWidget(m_sitesMenu);
    m_useExisting = plainButton(pages ? QStringLiteral("Use an existing repo…") : QStringLiteral("Use an existing site…"), 10.5,
                                Theme::accent());
    m_useExisting->setObjectName(QStringLiteral("useExistingSite"));
    connect(m_useExisting, &QToolButton::clicked, this, &HostingDeployPanel::loadHostingSites);
    heading->addWidget(m_useExisting);
    column->addWidget(headingRow);
    m_siteLoadNote = note(QString());
    m_siteLoadNote->setObjectName(QStringLiteral("siteLoadError"));
    column->addWidget(m_siteLoadNote);

    const QString slugHelp = QStringLiteral("This is the URL slug, not a display name. Anything that isn't a letter or number "
                                            "becomes a dash. Tamvel creates the %1 the first time you publish.");
    switch (m_provider) {
    case HostingProvider::netlify:
        addField(column, QStringLiteral("Site Name"), QStringLiteral("my-portfolio"), &HostingDeploySettings::projectName,
                 slugHelp.arg(QStringLiteral("site")));
        break;
    case HostingProvider::vercel:
        addField(column, QStringLiteral("Project Name"), QStringLiteral("my-portfolio"), &HostingDeploySettings::projectName,
                 QStringLiteral("This is the project slug, not a display name. Anything that isn't a letter or number "
                                "becomes a dash. Tamvel creates the project on the first publish."));
        addField(column, QStringLiteral("Team ID (optional)"), QStringLiteral("team_…"), &HostingDeploySettings::accountID,
                 QStringLiteral("Only needed if the site belongs to a Vercel team rather than your personal account."));
        break;
    case HostingProvider::githubPages:
        addField(column, QStringLiteral("Repository"), QStringLiteral("my-site, owner/repo, or a full GitHub URL"),
                 &HostingDeploySettings::repositoryURL,
                 QStringLiteral("A bare name uses your own account. If the repository doesn't exist yet, Tamvel creates it — "
                                "that only works under your own account, never an organisation."));
        addField(column, QStringLiteral("Branch"), QStringLiteral("main"), &HostingDeploySettings::branch,
                 QStringLiteral("The branch GitHub Pages serves from. If publishing reports that Pages couldn't be turned on, "
                                "open the repository on GitHub, go to Settings → Pages, set Source to “Deploy from a branch”, "
                                "pick this branch and the / (root) folder, and save. That's a one-time step per repository."));
        break;
    case HostingProvider::cloudflarePages:
        addField(column, QStringLiteral("Project Name"), QStringLiteral("my-portfolio"), &HostingDeploySettings::projectName,
                 slugHelp.arg(QStringLiteral("project")));
        addField(column, QStringLiteral("Account ID"), QStringLiteral("Paste it, or leave blank if your token can read account settings"),
                 &HostingDeploySettings::accountID,
                 QStringLiteral("Cloudflare dashboard → Workers & Pages → Overview, in the right-hand sidebar. It's also the "
                                "long hex string in the dashboard URL right after ")
                     + HostingEndpoints::cloudflareDashboardHost()
                     + QStringLiteral("/. Only leave this blank if your token includes Account Settings: Read, since a "
                                      "Pages-only token can't look it up."));
        addField(column, QStringLiteral("Production Branch"), QStringLiteral("main"), &HostingDeploySettings::branch,
                 QStringLiteral("Cloudflare labels deploys by branch name. “main” is treated as production."));
        break;
    }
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
    column->insertWidget(column->indexOf(m_fields.first().first->parentWidget()) + 1, m_predictedRow);

    if (m_provider == HostingProvider::netlify || m_provider == HostingProvider::vercel) {
        m_production = new QCheckBox(QStringLiteral("Publish to production"));
        m_production->setObjectName(QStringLiteral("publishToProduction"));
        m_production->setFont(Theme::pixelFont(12, QFont::Medium));
        connect(m_production, &QCheckBox::toggled, this, [this](bool on) {
            m_settings.isProduction = on;
            refresh();
        });
        column->addWidget(m_production);
        m_productionNote = note(m_provider == HostingProvider::netlify ? QStringLiteral("Upload as a draft deploy")
                                                                       : QStringLiteral("Create a preview deployment"));
        column->addWidget(m_productionNote);
    }
    return panel;
}

QWidget *HostingDeployPanel::makePublishCard()
{
    QVBoxLayout *column = nullptr;
    QWidget *panel = card(column, 10);
    panel->setObjectName(QStringLiteral("publishCard"));
    QHBoxLayout *buttons = nullptr;
    QWidget *buttonRow = row(buttons, 10);
    auto *plane = Theme::symbolLabel(QStringLiteral("paperplane.fill"), QColor("#141418"), 11);
    plane->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_publishButton = wideButton(QStringLiteral("Publish to ") + hostingProviderDisplayName(m_provider), true,
                                 m_publishSpinner, &m_publishTitle, plane);
    m_publishButton->setObjectName(QStringLiteral("publishButton"));
    connect(m_publishButton, &QPushButton::clicked, this, &HostingDeployPanel::startPublishing);
    buttons->addWidget(m_publishButton, 1);
    m_stopButton = new QPushButton(QStringLiteral("Stop"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    connect(m_stopButton, &QPushButton::clicked, m_service, &SiteDeployService::cancelDeploy);
    buttons->addWidget(m_stopButton);
    column->addWidget(buttonRow);
    m_hint = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_hint->setObjectName(QStringLiteral("publishHint"));
    column->addWidget(m_hint);
    m_credentialLine = wrappingText(QString(), 11, QFont::Normal, Theme::secondaryText());
    m_credentialLine->setObjectName(QStringLiteral("credentialLine"));
    column->addWidget(m_credentialLine);

    auto *warning = new RoundedPanel;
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
    connect(open, &QPushButton::clicked, this, [this] {
        if (HostingText::isOpenableSiteURL(m_lastURL))
            DesktopServices::openUrl(m_lastURL);
    });
    lastRow->addWidget(open);
    QToolButton *copy = plainButton(QString(), 11, Theme::secondaryText());
    copy->setObjectName(QStringLiteral("copySiteURL"));
    copy->setIcon(Theme::symbolLabel(QStringLiteral("doc.on.doc"), Theme::secondaryText(), 11)->pixmap(Qt::ReturnByValue));
    copy->setToolTip(QStringLiteral("Copy the site URL"));
    copy->setAccessibleName(QStringLiteral("Copy the site URL"));
    connect(copy, &QToolButton::clicked, this, [this] {
        if (!HostingText::isOpenableSiteURL(m_lastURL))
            return;
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(m_lastURL.toString(QUrl::FullyEncoded));
    });
    lastRow->addWidget(copy);
    column->addWidget(m_lastPublished);
    return panel;
}

QWidget *HostingDeployPanel::makeActivityCard()
{
    QVBoxLayout *column = nullptr;
    m_activityCard = card(column, 8);
    m_activityCard->setObjectName(QStringLiteral("activityCard"));
    column->addWidget(caption(QStringLiteral("ACTIVITY")));
    m_errorText = wrappingText(QString(), 12, QFont::DemiBold, QColor(255, 105, 97));
    m_errorText->setObjectName(QStringLiteral("deployError"));
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorText);
    m_logModel = new QStringListModel(this);
    m_logView = activityLogView(m_logModel, QStringLiteral("deployLog"), 170);
    column->addWidget(m_logView);
    return m_activityCard;
}

void HostingDeployPanel::loadPanelState()
{
    m_loaded = true;
    m_loadedProject = ProjectContext::shared().projectRootURL();
    m_settings = m_credentials.loadHostingSettings(m_provider, project());
    if (m_settings.projectName.isEmpty() && m_provider != HostingProvider::githubPages && project())
        m_settings.projectName = HostingPanelLogic::defaultProjectName(*project());
    if (m_settings.branch.isEmpty())
        m_settings.branch = QStringLiteral("main");
    for (const auto &[edit, field] : std::as_const(m_fields))
        edit->setText(m_settings.*field);
    if (m_production) {
        const QSignalBlocker quiet(m_production);
        m_production->setChecked(m_settings.isProduction);
    }
    if (m_provider == HostingProvider::netlify || m_provider == HostingProvider::vercel)
        checkOAuthAvailability();
    refresh();
}

void HostingDeployPanel::checkOAuthAvailability()
{
    [](QPointer<HostingDeployPanel> self) -> QCoro::Task<void> {
        bool available = false;
        try {
            auto asking = HostingOAuthSession::shared().oauthProviderConfig(self->m_provider, self->m_session);
            co_await asking;
            available = true;
        } catch (const std::exception &) {
        }
        if (self) {
            self->m_oauthAvailable = available;
            self->refresh();
        }
    }(this);
}

void HostingDeployPanel::startBrowserSignIn()
{
    m_isSigningIn = true;
    m_signInMessage.reset();
    refresh();
    [](QPointer<HostingDeployPanel> self) -> QCoro::Task<void> {
        HostingCredentialStore &credentials = self->m_credentials;
        const HostingProvider provider = self->m_provider;
        try {
            auto signingIn = HostingOAuthSession::shared().signInWithBrowser(provider, self->m_session);
            const HostingTokenSet tokens = co_await signingIn;
            credentials.saveOAuthTokenSet(tokens, provider);
        } catch (const HostingDeployError &error) {
            if (self && error.kind() != HostingDeployError::Kind::cancelled)
                self->m_signInMessage = error.message();
        }
        if (self) {
            self->m_isSigningIn = false;
            self->refresh();
        }
    }(this);
}

void HostingDeployPanel::saveTokenDraft()
{
    const QString token = TextUtil::trimmedWhitespaceAndNewlines(m_tokenField->text());
    if (token.isEmpty())
        return;
    if (m_credentials.savePastedToken(token, m_provider)) {
        m_tokenField->clear();
        m_signInMessage.reset();
    } else {
        m_signInMessage = QStringLiteral("Tamvel couldn't save that token to your keyring. Check the keyring's permissions "
                                         "in Passwords and Keys and try again.");
    }
    refresh();
}

void HostingDeployPanel::disconnectProvider()
{
    m_credentials.disconnectHostingProvider(m_provider);
    m_tokenField->clear();
    m_signInMessage.reset();
    refresh();
}

void HostingDeployPanel::loadHostingSites()
{
    if (m_isLoadingSites)
        return;
    m_isLoadingSites = true;
    m_siteLoadError.reset();
    refresh();
    [](QPointer<HostingDeployPanel> self) -> QCoro::Task<void> {
        const HostingProvider provider = self->m_provider;
        std::optional<QList<HostingSite>> sites;
        std::optional<QString> failure;
        try {
            auto resolving = self->m_credentials.resolveAccessToken(provider, self->m_session);
            const QString token = co_await resolving;
            if (!self)
                co_return;
            auto listing = listSites(provider, token, self->m_settings);
            sites = co_await listing;
        } catch (const HostingDeployError &error) {
            failure = error.message();
        }
        if (!self)
            co_return;
        if (sites) {
            self->m_availableSites = *sites;
            if (sites->isEmpty())
                self->m_siteLoadError = QStringLiteral("No existing %1 found on this account.")
                                            .arg(provider == HostingProvider::githubPages ? QStringLiteral("repositories")
                                                                                          : QStringLiteral("sites"));
        } else {
            self->m_siteLoadError = failure;
        }
        self->m_isLoadingSites = false;
        self->refresh();
    }(this);
}

void HostingDeployPanel::chooseHostingSite(const QString &name)
{
    if (m_provider == HostingProvider::githubPages)
        m_settings.repositoryURL = name;
    else
        m_settings.projectName = name;
    for (const auto &[edit, field] : std::as_const(m_fields))
        edit->setText(m_settings.*field);
    m_credentials.saveHostingSettings(m_settings, m_provider, project());
    refresh();
}

void HostingDeployPanel::startPublishing()
{
    m_credentials.saveHostingSettings(m_settings, m_provider, project());
    m_service->startDeploy(m_provider, m_settings, project());
}

std::optional<std::pair<QUrl, bool>> HostingDeployPanel::lastPublishedSite() const
{
    if (m_service->result() && m_service->result()->siteURL)
        return std::pair{*m_service->result()->siteURL, true};
    const QUrl saved(Settings::value(HostingCredentialStore::lastDeployURLKey(m_provider, project())).toString(), QUrl::StrictMode);
    if (HostingText::isOpenableSiteURL(saved))
        return std::pair{saved, false};
    return std::nullopt;
}

void HostingDeployPanel::refresh()
{
    const QString name = hostingProviderDisplayName(m_provider);
    const bool connected = isConnected();
    const std::optional<HostingTokenSet> &tokens = m_tokenSet;

    m_connectedRow->setVisible(connected);
    m_connectedTitle->setText(tokens && tokens->accountLabel ? QStringLiteral("Connected as ") + *tokens->accountLabel
                                                              : QStringLiteral("Connected to ") + name);
    m_connectedDetail->setText(tokens ? QStringLiteral("Signed in through your browser") : QStringLiteral("Using a saved access token"));
    const bool offersSignIn = (m_provider == HostingProvider::netlify || m_provider == HostingProvider::vercel) && m_oauthAvailable;
    m_signInBlock->setVisible(!connected && offersSignIn);
    m_signInButton->setEnabled(!m_isSigningIn);
    m_signInSpinner->setVisible(m_isSigningIn);
    m_signInTitle->setText(m_isSigningIn ? QStringLiteral("Waiting for approval…") : QStringLiteral("Sign in with ") + name);
    m_tokenEntry->setVisible(!connected);
    m_saveToken->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(m_tokenField->text()).isEmpty());
    m_signInNote->setVisible(m_signInMessage.has_value());
    m_signInNote->setText(m_signInMessage.value_or(QString()));

    m_sitesSpinner->setVisible(m_isLoadingSites);
    m_sitesMenu->setVisible(!m_isLoadingSites && !m_availableSites.isEmpty());
    m_useExisting->setVisible(!m_isLoadingSites && m_availableSites.isEmpty());
    m_useExisting->setEnabled(connected);
    if (!m_availableSites.isEmpty()) {
        m_sitesMenu->setText(QStringLiteral("Choose from %1…").arg(m_availableSites.size()));
        QMenu *menu = m_sitesMenu->menu();
        menu->clear();
        for (const HostingSite &site : std::as_const(m_availableSites)) {
            const QString title = site.detail ? site.name + QStringLiteral(" — ") + *site.detail : site.name;
            menu->addAction(title, this, [this, chosen = site.name] { chooseHostingSite(chosen); });
        }
        menu->addSeparator();
        menu->addAction(QStringLiteral("Refresh"), this, &HostingDeployPanel::loadHostingSites);
    }
    m_siteLoadNote->setVisible(m_siteLoadError.has_value());
    m_siteLoadNote->setText(m_siteLoadError.value_or(QString()));
    const auto predicted = HostingPanelLogic::predictedSiteAddress(m_provider, m_settings);
    m_predictedRow->setVisible(predicted.has_value());
    if (predicted) {
        m_predictedCaption->setText(predicted->first);
        m_predictedAddress->setText(predicted->second);
    }
    if (m_productionNote)
        m_productionNote->setVisible(!m_settings.isProduction);

    const bool deploying = m_service->isDeploying();
    const QString site = HostingPanelLogic::siteName(m_provider, m_settings);
    m_publishButton->setEnabled(HostingPanelLogic::canPublish(deploying, connected, project(), site));
    m_publishSpinner->setVisible(deploying);
    m_publishTitle->setText(deploying ? QStringLiteral("Publishing…") : QStringLiteral("Publish to ") + name);
    m_stopButton->setVisible(deploying);
    const QString hint = !project() ? QStringLiteral("Open a project first, then publish it.")
        : !connected                ? QStringLiteral("Connect your %1 account above to publish.").arg(name)
                                    : QString();
    m_hint->setVisible(!hint.isEmpty());
    m_hint->setText(hint);
    const std::optional<QString> &source = m_tokenSource;
    m_credentialLine->setVisible(source.has_value());
    m_credentialLine->setText(source ? QStringLiteral("Publishing with ") + *source + u'.' : QString());
    const std::optional<QString> owner =
        HostingPanelLogic::replacedSiteOwnerName(m_credentials.siteOwnerProjectURL(site, m_provider), project());
    m_replaceWarning->setVisible(owner.has_value());
    if (owner)
        m_replaceText->setText(QStringLiteral("“%1” was the last project published here. Change the %2 above to publish this "
                                              "project separately.")
                                   .arg(*owner, m_provider == HostingProvider::githubPages ? QStringLiteral("repository URL")
                                                                                          : QStringLiteral("name")));
    const auto last = lastPublishedSite();
    m_lastPublished->setVisible(last.has_value());
    if (last) {
        m_lastURL = last->first;
        m_lastTitle->setText(last->second ? QStringLiteral("Your site is live") : QStringLiteral("Last published to"));
        m_lastAddress->setText(m_lastAddress->fontMetrics().elidedText(last->first.toString(QUrl::FullyEncoded), Qt::ElideMiddle, 320));
        m_lastAddress->setToolTip(last->first.toString(QUrl::FullyEncoded));
        m_lastSymbol->setPixmap(Theme::symbolLabel(last->second ? QStringLiteral("checkmark.seal.fill")
                                                                : QStringLiteral("clock.arrow.circlepath"),
                                                   Theme::accent(), 13)
                                    ->pixmap(Qt::ReturnByValue));
    }
    m_errorText->setVisible(m_service->errorMessage().has_value());
    m_errorText->setText(m_service->errorMessage().value_or(QString()));
    m_activityCard->setVisible(m_service->errorMessage() || !m_service->logLines().isEmpty());
}

void HostingDeployPanel::refreshLog()
{
    const QStringList &lines = m_service->logLines();
    const int before = m_logModel->rowCount();
    m_logModel->setStringList(lines);
    m_logView->setVisible(!lines.isEmpty());
    m_activityCard->setVisible(m_service->errorMessage() || !lines.isEmpty());
    if (lines.size() != before)
        m_logView->scrollToBottom();
}
