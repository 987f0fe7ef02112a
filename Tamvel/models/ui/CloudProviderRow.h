#pragma once

#include "models/CloudAPIProvider.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class OwnerAuthentication;
class QLabel;
class QLineEdit;
class QPushButton;
class RoundedPanel;

// One provider's card: the key (masked until the owner is confirmed), the
// model id with suggestion chips, Save and Clear. owner confirms the person
// before a stored key shows, and outlives the row.
class CloudProviderRow : public QWidget
{
    Q_OBJECT
public:
    CloudProviderRow(CloudAPIProvider provider, OwnerAuthentication &owner, QWidget *parent = nullptr);

    CloudAPIProvider provider() const { return m_provider; }
    QString apiKeyField() const;
    void setAPIKeyField(const QString &text);
    QString modelIDField() const;
    bool isConfigured() const { return m_isConfigured; }
    bool isKeyRevealed() const { return m_isKeyRevealed; }
    std::optional<QString> biometricErrorMessage() const { return m_biometricErrorMessage; }

    void loadStoredProviderState();
    void toggleKeyReveal();
    void saveProviderSettings();
    void clearProviderKey();
    void selectSuggestedModelID(const QString &modelID);

    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *revealButton() const { return m_revealButton; }
    QLineEdit *keyEdit() const { return m_keyEdit; }

    // The key field's placeholder for a provider.
    static QString keyPlaceholder(CloudAPIProvider provider);

signals:
    // A reveal attempt has finished, whatever its outcome.
    void revealFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void revealKeyWithOwnerCheck();
    void applyRevealResult(bool success);
    void handleAPIKeyFieldChange();
    void refresh();

    CloudAPIProvider m_provider;
    OwnerAuthentication &m_owner;
    bool m_isConfigured = false;
    bool m_didLoad = false;
    bool m_isKeyRevealed = false;
    bool m_suppressRevealReset = false;
    std::optional<QString> m_biometricErrorMessage;

    RoundedPanel *m_card = nullptr;
    RoundedPanel *m_tile = nullptr;
    QLabel *m_tileSymbol = nullptr;
    QLabel *m_statusDot = nullptr;
    QLabel *m_statusWord = nullptr;
    QLineEdit *m_keyEdit = nullptr;
    QPushButton *m_revealButton = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLineEdit *m_modelEdit = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_clearButton = nullptr;
};

// The Cloud APIs section: how keys are kept, and one card per provider.
class CloudAPIManagementView : public QWidget
{
    Q_OBJECT
public:
    explicit CloudAPIManagementView(OwnerAuthentication &owner, QWidget *parent = nullptr);
    QList<CloudProviderRow *> rows() const;
};
