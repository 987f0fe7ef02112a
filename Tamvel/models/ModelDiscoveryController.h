#pragma once

#include "models/AutoModelChoice.h"
#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"
#include "models/LocalModelCatalog.h"
#include "models/ResolvedAIModel.h"
#include "platform/HttpCancelToken.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The computer the controller works on: its memory and its file manager.
// The controller uses this computer's unless given another (tests).
class ModelDiscoveryMachine
{
public:
    virtual ~ModelDiscoveryMachine() = default;
    virtual double physicalMemoryGiB() const = 0;
    // Read at each use, as the estimate may change between calls.
    virtual double availableMemoryGiB() const = 0;
    virtual void revealFolder(const QString &folder) = 0;
};

// The one model-layer object of the process: which local models exist, which
// cloud providers have a key, what the user selected and what the Ollama
// server has loaded. Asks once for permission to look for local models, runs
// the scans, and installs and deletes Ollama models. Main thread only;
// `changed()` follows every published field.
class ModelDiscoveryController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY changed)
    Q_PROPERTY(QString selectedModelID READ selectedModelID WRITE setSelectedModelID NOTIFY changed)
    Q_PROPERTY(bool showPermissionSheet READ showPermissionSheet WRITE setShowPermissionSheet NOTIFY changed)
    Q_PROPERTY(bool showManualLocationPrompt READ showManualLocationPrompt WRITE setShowManualLocationPrompt NOTIFY
                   changed)
public:
    explicit ModelDiscoveryController(QObject *parent = nullptr);

    static inline const QString permissionGrantedKey = QStringLiteral("TamvelModelDiscoveryPermissionGranted");
    static inline const QString permissionAskedKey = QStringLiteral("TamvelModelDiscoveryPermissionAsked");

    // Published fields.
    const QList<LocalAIModel> &discoveredModels() const { return m_discoveredModels; }
    bool isScanning() const { return m_isScanning; }
    // Empty until the keyring has been read (loadConfiguredCloudProviders or a refresh).
    const QList<CloudAPIProvider> &configuredCloudProviders() const { return m_configuredCloudProviders; }
    bool cloudProvidersLoaded() const { return m_cloudProvidersLoaded; }
    const std::optional<QString> &lastUsedLocalModelID() const { return m_lastUsedLocalModelID; }
    void setLastUsedLocalModelID(const std::optional<QString> &id);
    bool showPermissionSheet() const { return m_showPermissionSheet; }
    void setShowPermissionSheet(bool show);
    bool showManualLocationPrompt() const { return m_showManualLocationPrompt; }
    void setShowManualLocationPrompt(bool show);
    const QString &selectedModelID() const { return m_selectedModelID; }
    void setSelectedModelID(const QString &id);
    const std::optional<QString> &activeInstallModelID() const { return m_activeInstallModelID; }
    const std::optional<QString> &activeInstallProgressText() const { return m_activeInstallProgressText; }
    const std::optional<double> &activeInstallFraction() const { return m_activeInstallFraction; }
    const std::optional<QString> &modelActionErrorMessage() const { return m_modelActionErrorMessage; }

    // Not published: the model the Ollama server holds loaded.
    const std::optional<QString> &loadedLocalModelID() const { return m_loadedLocalModelID; }
    void setLoadedLocalModelID(const std::optional<QString> &id) { m_loadedLocalModelID = id; }

    // Discovery.
    void scanLocalModels();
    void grantModelDiscoveryPermission();
    void declineModelDiscoveryPermission();
    static bool hasModelDiscoveryPermission();
    QCoro::Task<void> performLocalModelScan();
    // The same scan under the name the management window uses.
    QCoro::Task<void> refreshLocalModels() { return performLocalModelScan(); }
    QCoro::Task<void> scanCustomModelFolder(QString folder);

    // Installed models.
    // One install at a time; another asked for meanwhile is ignored.
    void beginOllamaModelInstall(const LocalModelCatalogEntry &entry);
    // The person's Stop: the running install ends, nothing installed and no
    // error told.
    void stopOllamaModelInstall();
    QCoro::Task<void> deleteInstalledModel(LocalAIModel model);
    void openOllamaModelsFolder();

    // Reads which providers have a key without blocking the main thread; the
    // application starts it after its first frame. Does nothing once loaded.
    QCoro::Task<void> loadConfiguredCloudProviders();
    // Reads them again at once, blocking until the keyring answers.
    void refreshConfiguredCloudProviders();

    // Model choice.
    std::optional<ResolvedAIModel> selectAutoModel(const QString &prompt, bool isFastEdit, bool projectHasNoFiles);
    QList<LocalAIModel> runnableLocalModels() const;
    QList<LocalAIModel> ollamaServedRunnableModels() const;
    std::optional<LocalAIModel> pickLocalModelForTask(const PromptTask &task, bool isFastEdit) const;
    double localModelTaskScore(const LocalAIModel &model, const PromptTask &task, bool isFastEdit) const;
    std::optional<LocalAIModel> strongestCapableLocalModel() const;
    std::optional<QString> largeModelWarningText(const QString &prompt) const;
    ModelChoiceInputs choiceInputs() const;

    // Seams for tests. machine (none: this computer) outlives the controller.
    void setMachine(ModelDiscoveryMachine *machine);
    void setHomeFolder(const QString &folder) { m_homeFolder = folder; }
    double physicalMemoryGiB() const;

signals:
    void changed();

private:
    void publish() { emit changed(); }
    QString ollamaModelsFolder() const;

    QList<LocalAIModel> m_discoveredModels;
    bool m_isScanning = false;
    QList<CloudAPIProvider> m_configuredCloudProviders;
    bool m_cloudProvidersLoaded = false;
    // Bumped by every refresh, so a slower earlier load cannot overwrite it.
    int m_cloudProvidersGeneration = 0;
    std::optional<QString> m_lastUsedLocalModelID;
    bool m_showPermissionSheet = false;
    bool m_showManualLocationPrompt = false;
    QString m_selectedModelID = AutoModelChoice::autoModelID;
    std::optional<QString> m_activeInstallModelID;
    std::optional<QString> m_activeInstallProgressText;
    std::optional<double> m_activeInstallFraction;
    CancelToken m_installCancel;
    std::optional<QString> m_modelActionErrorMessage;
    std::optional<QString> m_loadedLocalModelID;

    ModelDiscoveryMachine *m_machine;
    QString m_homeFolder;
};
