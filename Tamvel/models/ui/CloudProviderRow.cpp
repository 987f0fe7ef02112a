#include "models/ui/CloudProviderRow.h"

#include "models/CloudProviderSettings.h"
#include "platform/ui/Theme.h"

#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnerAuthentication.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/TextUtil.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using namespace Theme;

QString fieldStyle()
{
    return QStringLiteral("QLineEdit { background: rgba(0,0,0,60); border: 1px solid rgba(255,255,255,40);"
                          " border-radius: 6px; padding: 4px 6px; color: white; }"
                          "QLineEdit:focus { border-color: %1; }")
        .arg(accent().name());
}

QPixmap dot(const QColor &color)
{
    QPixmap pixmap(6, 6);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 6, 6);
    return pixmap;
}

} // namespace

QString CloudProviderRow::keyPlaceholder(CloudAPIProvider provider)
{
    switch (provider) {
    case CloudAPIProvider::anthropic: return QStringLiteral("sk-ant-...");
    case CloudAPIProvider::openAI: return QStringLiteral("sk-...");
    case CloudAPIProvider::google: return QStringLiteral("AIza...");
    case CloudAPIProvider::perplexity: return QStringLiteral("pplx-...");
    case CloudAPIProvider::deepSeek: return QStringLiteral("sk-...");
    }
    return {};
}

CloudProviderRow::CloudProviderRow(CloudAPIProvider provider, OwnerAuthentication &owner, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_owner(owner)
{
    setObjectName(CloudAPIProviders::rawValue(provider));
    m_card = new RoundedPanel(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    // Header: tile, name, status.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_tile = new RoundedPanel(m_card);
    m_tile->setFixedSize(30, 30);
    auto *tileLayout = new QHBoxLayout(m_tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_tileSymbol = new QLabel(m_tile);
    tileLayout->addWidget(m_tileSymbol, 0, Qt::AlignCenter);
    header->addWidget(m_tile);
    QLabel *name = label(CloudAPIProviders::displayName(provider), 14, QFont::Bold, labelText(), m_card);
    name->setFont(Theme::font(14, QFont::Bold, true));
    header->addWidget(name);
    header->addStretch(1);
    auto *status = new QHBoxLayout;
    status->setSpacing(5);
    m_statusDot = new QLabel(m_card);
    status->addWidget(m_statusDot);
    m_statusWord = label(QString(), 11, QFont::Bold, secondaryLabelText(), m_card);
    status->addWidget(m_statusWord);
    header->addLayout(status);
    column->addLayout(header);

    // Key block.
    auto *keyBlock = new QVBoxLayout;
    keyBlock->setSpacing(6);
    keyBlock->addWidget(label(QStringLiteral("API Key"), 10, QFont::DemiBold, secondaryLabelText(), m_card));
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    m_keyEdit = new QLineEdit(m_card);
    m_keyEdit->setPlaceholderText(keyPlaceholder(provider));
    m_keyEdit->setEchoMode(QLineEdit::Password);
    m_keyEdit->setStyleSheet(fieldStyle());
    keyRow->addWidget(m_keyEdit, 1);
    m_revealButton = new QPushButton(m_card);
    m_revealButton->setFlat(true);
    m_revealButton->setFixedSize(28, 22);
    m_revealButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    keyRow->addWidget(m_revealButton);
    keyBlock->addLayout(keyRow);
    column->addLayout(keyBlock);

    m_errorLabel = wrappingLabel(QString(), 10, QFont::Medium, systemRed(), m_card);
    column->addWidget(m_errorLabel);

    // Model block.
    auto *modelBlock = new QVBoxLayout;
    modelBlock->setSpacing(6);
    modelBlock->addWidget(label(QStringLiteral("Model ID"), 10, QFont::DemiBold, secondaryLabelText(), m_card));
    m_modelEdit = new QLineEdit(m_card);
    m_modelEdit->setPlaceholderText(QStringLiteral("Model ID"));
    m_modelEdit->setStyleSheet(fieldStyle());
    modelBlock->addWidget(m_modelEdit);
    // Chips three to a line, so long model ids never widen the card.
    auto *chipLines = new QVBoxLayout;
    chipLines->setSpacing(6);
    QHBoxLayout *chips = nullptr;
    const QStringList suggestions = suggestedCloudModelIDs(provider);
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        if (i % 3 == 0) {
            chips = new QHBoxLayout;
            chips->setSpacing(6);
            QLabel *caption = label(i == 0 ? QStringLiteral("Suggested:") : QString(), 10, QFont::Medium,
                                    secondaryLabelText(), m_card);
            caption->setFixedWidth(QFontMetrics(caption->font()).horizontalAdvance(QStringLiteral("Suggested:")) + 2);
            chips->addWidget(caption);
            chipLines->addLayout(chips);
        }
        const QString modelID = suggestions.at(i);
        auto *chip = new QPushButton(modelID, m_card);
        chip->setObjectName(QStringLiteral("chip:") + modelID);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(Theme::font(10, QFont::DemiBold));
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 9px;"
                                           " padding: 3px 7px; }")
                                .arg(accent().name(), withOpacity(accent(), 0.12).name(QColor::HexArgb)));
        connect(chip, &QPushButton::clicked, this, [this, modelID] { selectSuggestedModelID(modelID); });
        chips->addWidget(chip);
        if (i % 3 == 2 || i == suggestions.size() - 1)
            chips->addStretch(1);
    }
    modelBlock->addLayout(chipLines);
    column->addLayout(modelBlock);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    m_saveButton = new QPushButton(QStringLiteral("Save"), m_card);
    m_saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 6px;"
                                               " padding: 4px 14px; font-weight: 600; }"
                                               "QPushButton:disabled { background: %2; color: rgba(0,0,0,120); }")
                                    .arg(accent().name(),
                                         withOpacity(accent(), 0.35).name(QColor::HexArgb)));
    m_clearButton = new QPushButton(QStringLiteral("Clear"), m_card);
    m_clearButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: rgba(255,255,255,18);"
                                                " border: 1px solid rgba(255,255,255,30); border-radius: 6px;"
                                                " padding: 4px 12px; }"
                                                "QPushButton:disabled { color: rgba(255,255,255,70); }")
                                     .arg(systemRed().name()));
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(m_keyEdit, &QLineEdit::textChanged, this, [this] { handleAPIKeyFieldChange(); });
    connect(m_revealButton, &QPushButton::clicked, this, &CloudProviderRow::toggleKeyReveal);
    connect(m_saveButton, &QPushButton::clicked, this, &CloudProviderRow::saveProviderSettings);
    connect(m_clearButton, &QPushButton::clicked, this, &CloudProviderRow::clearProviderKey);
    refresh();
}

QString CloudProviderRow::apiKeyField() const { return m_keyEdit->text(); }
void CloudProviderRow::setAPIKeyField(const QString &text) { m_keyEdit->setText(text); }
QString CloudProviderRow::modelIDField() const { return m_modelEdit->text(); }

void CloudProviderRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadStoredProviderState();
}

void CloudProviderRow::loadStoredProviderState()
{
    if (m_didLoad)
        return;
    m_didLoad = true;
    m_modelEdit->setText(storedCloudModelID(m_provider));
    const auto key = readKeychainSecret(cloudAPIKeyAccount(m_provider));
    m_isConfigured = key && !key->isEmpty();
    refresh();
}

void CloudProviderRow::handleAPIKeyFieldChange()
{
    if (m_suppressRevealReset)
        m_suppressRevealReset = false;
    else
        m_isKeyRevealed = false;
    refresh();
}

void CloudProviderRow::toggleKeyReveal()
{
    if (apiKeyField().isEmpty() && !m_isConfigured)
        return;
    if (m_isKeyRevealed) {
        m_isKeyRevealed = false;
        refresh();
        return;
    }
    m_biometricErrorMessage.reset();
    refresh();
    revealKeyWithOwnerCheck();
}

void CloudProviderRow::revealKeyWithOwnerCheck()
{
    const QString reason = QStringLiteral("reveal your ") + CloudAPIProviders::displayName(m_provider)
        + QStringLiteral(" API key");
    const auto attempt = [](QPointer<CloudProviderRow> self, OwnerAuthentication &owner, QString reason) -> QCoro::Task<void> {
        const QCoro::Task<bool> check = owner.authenticate(reason);
        const bool success = co_await check;
        if (self)
            self->applyRevealResult(success);
    };
    auto task = attempt(QPointer<CloudProviderRow>(this), m_owner, reason);
}

void CloudProviderRow::applyRevealResult(bool success)
{
    if (success) {
        if (apiKeyField().isEmpty()) {
            if (const auto key = readKeychainSecret(cloudAPIKeyAccount(m_provider))) {
                m_suppressRevealReset = true;
                m_keyEdit->setText(*key);
            }
        }
        m_isKeyRevealed = true;
    } else {
        // Fails closed: without a confirmed owner the key stays hidden.
        m_biometricErrorMessage = QStringLiteral("Couldn't verify: your password wasn't confirmed, so the key stays hidden.");
    }
    refresh();
    emit revealFinished();
}

void CloudProviderRow::saveProviderSettings()
{
    saveCloudAPIKey(apiKeyField(), m_provider);
    saveCloudModelID(modelIDField(), m_provider);
    const auto key = readKeychainSecret(cloudAPIKeyAccount(m_provider));
    m_isConfigured = key && !key->isEmpty();
    m_isKeyRevealed = false;
    refresh();
}

void CloudProviderRow::clearProviderKey()
{
    deleteKeychainSecret(cloudAPIKeyAccount(m_provider));
    postAppNotification(AppNotifications::tamvelCloudAPIKeysChanged);
    m_keyEdit->setText(QString());
    const auto key = readKeychainSecret(cloudAPIKeyAccount(m_provider));
    m_isConfigured = key && !key->isEmpty();
    m_isKeyRevealed = false;
    refresh();
}

void CloudProviderRow::selectSuggestedModelID(const QString &modelID)
{
    m_modelEdit->setText(modelID);
}

void CloudProviderRow::refresh()
{
    const QColor accent = Theme::accent();
    m_card->setShape(white(0.03), m_isConfigured ? withOpacity(accent, 0.35) : white(0.07), 12);
    m_tile->setShape(m_isConfigured ? accent : withOpacity(accent, 0.12), QColor(), 8);
    m_tileSymbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("key.horizontal.fill"),
                                               m_isConfigured ? QColor(Qt::black) : accent, QSize(18, 18),
                                               devicePixelRatioF()));
    m_statusDot->setPixmap(dot(m_isConfigured ? accent : withOpacity(secondaryLabelText(), 0.4)));
    m_statusWord->setText(m_isConfigured ? QStringLiteral("Connected") : QStringLiteral("Not Set"));
    QPalette p = m_statusWord->palette();
    p.setColor(QPalette::WindowText, m_isConfigured ? accent : secondaryLabelText());
    m_statusWord->setPalette(p);

    m_keyEdit->setEchoMode(m_isKeyRevealed ? QLineEdit::Normal : QLineEdit::Password);
    m_revealButton->setIcon(SymbolIcon::icon(m_isKeyRevealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                             secondaryLabelText()));
    m_revealButton->setToolTip(m_isKeyRevealed ? QStringLiteral("Hide key") : QStringLiteral("Reveal key with your password"));
    m_revealButton->setEnabled(!(apiKeyField().isEmpty() && !m_isConfigured));

    m_errorLabel->setText(m_biometricErrorMessage.value_or(QString()));
    m_errorLabel->setVisible(m_biometricErrorMessage.has_value());
    m_saveButton->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(apiKeyField()).isEmpty());
    m_clearButton->setEnabled(m_isConfigured);
}

CloudAPIManagementView::CloudAPIManagementView(OwnerAuthentication &owner, QWidget *parent)
    : QWidget(parent)
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *headerCard = new RoundedPanel(content);
    headerCard->setShape(white(0.04), white(0.07), 12);
    auto *headerRow = new QHBoxLayout(headerCard);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    headerRow->addWidget(symbolLabel(QStringLiteral("key.horizontal.fill"), accent(), 20, headerCard), 0,
                         Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    QLabel *title = label(QStringLiteral("Bring Your Own API Key"), 15, QFont::Bold, labelText(), headerCard);
    title->setFont(Theme::font(15, QFont::Bold, true));
    texts->addWidget(title);
    texts->addWidget(wrappingLabel(
        QStringLiteral("Add your own key for a provider to use its models from the picker below the prompt. Keys are "
                       "stored securely in your computer's keyring, and stay masked until you unlock them with your "
                       "password, so a key you've pasted or typed can't be read by someone glancing at your screen."),
        12, QFont::Medium, secondaryLabelText(), headerCard));
    headerRow->addLayout(texts, 1);
    column->addWidget(headerCard);

    auto *services = new QVBoxLayout;
    services->setSpacing(10);
    services->addWidget(label(QStringLiteral("CONNECTED SERVICES"), 10, QFont::Bold, secondaryLabelText(), content));
    auto *cards = new QVBoxLayout;
    cards->setSpacing(8);
    for (const CloudAPIProvider provider : CloudAPIProviders::allCases())
        cards->addWidget(new CloudProviderRow(provider, owner, content));
    services->addLayout(cards);
    column->addLayout(services);
    column->addStretch(1);
    scroll->setWidget(content);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QList<CloudProviderRow *> CloudAPIManagementView::rows() const
{
    return findChildren<CloudProviderRow *>();
}
