#include "models/ModelDiscoveryController.h"

#include "models/CloudProviderSettings.h"
#include "models/ModelFolderScanner.h"
#include "models/OllamaClient.h"
#include "models/OllamaModelInstaller.h"
#include "models/SystemMemory.h"

#include "platform/AppNotifications.h"
#include "platform/DesktopServices.h"
#include "platform/HttpError.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

// The platform's wording of a failure, for the parentheses of a message.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        return e.description();
    } catch (const OllamaModelInstallerError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Starts a coroutine whose result nobody awaits; it finishes on its own.
void detach(QCoro::Task<void> task)
{
    Q_UNUSED(task);
}

class ThisMachine final : public ModelDiscoveryMachine
{
public:
    double physicalMemoryGiB() const override { return ::physicalMemoryGiB(); }
    double availableMemoryGiB() const override { return estimateAvailableMemoryGB(); }
    void revealFolder(const QString &folder) override { DesktopServices::revealFile(folder); }
};

ModelDiscoveryMachine &thisMachine()
{
    static ThisMachine machine;
    return machine;
}

// The stored cloud model ids and the controller's machine's estimate.
class ControllerReadings final : public ModelChoiceReadings
{
public:
    explicit ControllerReadings(const ModelDiscoveryMachine &machine)
        : m_machine(machine)
    {
    }
    QString storedCloudModelID(CloudAPIProvider provider) const override { return ::storedCloudModelID(provider); }
    double availableMemoryGiB() const override { return m_machine.availableMemoryGiB(); }

private:
    const ModelDiscoveryMachine &m_machine;
};

} // namespace

ModelDiscoveryController::ModelDiscoveryController(QObject *parent)
    : QObject(parent)
    , m_machine(&thisMachine())
    , m_homeFolder(QDir::homePath())
{
    // The keyring is read later (loadConfiguredCloudProviders): start-up does not wait for it.
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelCloudAPIKeysChanged, this,
                                                [this](const QVariant &) { refreshConfiguredCloudProviders(); });
}

void ModelDiscoveryController::setLastUsedLocalModelID(const std::optional<QString> &id)
{
    m_lastUsedLocalModelID = id;
    publish();
}

void ModelDiscoveryController::setShowPermissionSheet(bool show)
{
    m_showPermissionSheet = show;
    publish();
}

void ModelDiscoveryController::setShowManualLocationPrompt(bool show)
{
    m_showManualLocationPrompt = show;
    publish();
}

void ModelDiscoveryController::setSelectedModelID(const QString &id)
{
    m_selectedModelID = id;
    publish();
}

void ModelDiscoveryController::refreshConfiguredCloudProviders()
{
    ++m_cloudProvidersGeneration;
    m_configuredCloudProviders = ::configuredCloudProviders();
    m_cloudProvidersLoaded = true;
    publish();
}

QCoro::Task<void> ModelDiscoveryController::loadConfiguredCloudProviders()
{
    if (m_cloudProvidersLoaded)
        co_return;
    QPointer<ModelDiscoveryController> self(this);
    const int generation = m_cloudProvidersGeneration;
    QCoro::Task<QList<CloudAPIProvider>> read = configuredCloudProvidersAsync();
    const QList<CloudAPIProvider> providers = co_await std::move(read);
    if (!self || m_cloudProvidersGeneration != generation || m_cloudProvidersLoaded)
        co_return;
    m_configuredCloudProviders = providers;
    m_cloudProvidersLoaded = true;
    publish();
}

void ModelDiscoveryController::scanLocalModels()
{
    if (!Settings::boolValue(permissionAskedKey, false)) {
        setShowPermissionSheet(true);
        return;
    }
    if (!Settings::boolValue(permissionGrantedKey, false))
        return;
    if (m_discoveredModels.isEmpty())
        detach(performLocalModelScan());
}

void ModelDiscoveryController::grantModelDiscoveryPermission()
{
    Settings::setValue(permissionAskedKey, true);
    Settings::setValue(permissionGrantedKey, true);
    setShowPermissionSheet(false);
    detach(performLocalModelScan());
}

void ModelDiscoveryController::declineModelDiscoveryPermission()
{
    Settings::setValue(permissionAskedKey, true);
    Settings::setValue(permissionGrantedKey, false);
    setShowPermissionSheet(false);
}

bool ModelDiscoveryController::hasModelDiscoveryPermission()
{
    return Settings::boolValue(permissionGrantedKey, false);
}

QCoro::Task<void> ModelDiscoveryController::performLocalModelScan()
{
    if (!hasModelDiscoveryPermission())
        co_return;
    QPointer<ModelDiscoveryController> self(this);
    m_isScanning = true;
    publish();

    const QString home = m_homeFolder;
    QList<LocalAIModel> models;
    std::optional<QString> loaded;
    const bool serverAnswers = co_await OllamaClient::fetchOllamaVersion(1.5);
    if (serverAnswers) {
        models = co_await OllamaClient::fetchOllamaTags(3.0);
        // Named, not a temporary inside co_await: GCC 12 destroys such lambda temporaries twice.
        const auto folderScan = QtConcurrent::run([home] { return ModelFolderScanner::scanDefaultModelFolders(home); });
        models += co_await folderScan;
        const QStringList running = co_await OllamaClient::fetchOllamaRunningModels(3.0);
        for (const LocalAIModel &model : std::as_const(models)) {
            if (running.contains(model.displayName)) {
                loaded = model.id;
                break;
            }
        }
    } else {
        const auto diskScan = QtConcurrent::run([home] {
            return ModelFolderScanner::scanOllamaManifestFolder(home) + ModelFolderScanner::scanDefaultModelFolders(home);
        });
        models = co_await diskScan;
    }
    if (!self)
        co_return;

    m_loadedLocalModelID = loaded;
    m_discoveredModels = models;
    m_isScanning = false;
    m_showManualLocationPrompt = models.isEmpty();
    publish();
}

QCoro::Task<void> ModelDiscoveryController::scanCustomModelFolder(QString folder)
{
    QPointer<ModelDiscoveryController> self(this);
    const auto folderScan = QtConcurrent::run([folder] {
        return ModelFolderScanner::scanModelFolder(folder, LocalAIModelSource::filesystem, QStringLiteral("custom"));
    });
    const QList<LocalAIModel> found = co_await folderScan;
    if (!self)
        co_return;
    m_discoveredModels += found;
    m_showManualLocationPrompt = m_discoveredModels.isEmpty();
    publish();
}

void ModelDiscoveryController::beginOllamaModelInstall(const LocalModelCatalogEntry &entry)
{
    if (m_activeInstallModelID)
        return;
    m_activeInstallModelID = entry.id;
    m_activeInstallProgressText = QStringLiteral("Starting…");
    m_activeInstallFraction.reset();
    m_modelActionErrorMessage.reset();
    m_installCancel = CancelToken();
    publish();

    QPointer<ModelDiscoveryController> self(this);
    const auto onProgress = [self](const QString &status, std::optional<qint64> completed, std::optional<qint64> total) {
        if (!self)
            return;
        self->m_activeInstallProgressText = status;
        if (completed && total && *total >= 1)
            self->m_activeInstallFraction = double(*completed) / double(*total);
        else
            self->m_activeInstallFraction.reset();
        self->publish();
    };
    const auto install = [](QPointer<ModelDiscoveryController> self, LocalModelCatalogEntry entry,
                            OllamaModelInstaller::ProgressCallback onProgress,
                            CancelToken cancel) -> QCoro::Task<void> {
        std::exception_ptr failure;
        bool stopped = false;
        try {
            const QCoro::Task<void> pull = OllamaModelInstaller::pullOllamaModel(entry.id, onProgress, cancel);
            co_await pull;
        } catch (const HttpError &error) {
            stopped = error.isCancelled() && cancel.isCancelled();
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        self->m_activeInstallModelID.reset();
        self->m_activeInstallProgressText.reset();
        self->m_activeInstallFraction.reset();
        if (stopped) {
            self->publish();
            co_return;
        }
        if (failure) {
            self->m_modelActionErrorMessage = QStringLiteral("Couldn't install ") + entry.name
                + QStringLiteral(". Make sure Ollama is running. (") + describe(failure) + u')';
            self->publish();
            co_return;
        }
        self->publish();
        co_await self->performLocalModelScan();
    };
    detach(install(self, entry, onProgress, m_installCancel));
}

void ModelDiscoveryController::stopOllamaModelInstall()
{
    if (m_activeInstallModelID)
        m_installCancel.cancel();
}

QCoro::Task<void> ModelDiscoveryController::deleteInstalledModel(LocalAIModel model)
{
    QPointer<ModelDiscoveryController> self(this);
    std::exception_ptr failure;
    try {
        const QCoro::Task<void> removal = OllamaModelInstaller::deleteOllamaModel(model.displayName);
        co_await removal;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_modelActionErrorMessage = QStringLiteral("Couldn't delete ") + model.displayName + QStringLiteral(". (")
            + describe(failure) + u')';
        publish();
        co_return;
    }
    detach(performLocalModelScan());
}

QString ModelDiscoveryController::ollamaModelsFolder() const
{
    const QByteArray fromEnvironment = qgetenv("OLLAMA_MODELS");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return QDir(m_homeFolder).filePath(QStringLiteral(".ollama/models"));
}

void ModelDiscoveryController::openOllamaModelsFolder()
{
    const QString folder = ollamaModelsFolder();
    if (!QDir().mkpath(folder)) {
        m_modelActionErrorMessage = QStringLiteral("Couldn't open the Ollama models folder. (")
            + QStringLiteral("The folder “%1” couldn't be created.").arg(folder) + u')';
        publish();
        return;
    }
    m_machine->revealFolder(folder);
    m_modelActionErrorMessage.reset();
    publish();
}

void ModelDiscoveryController::setMachine(ModelDiscoveryMachine *machine)
{
    m_machine = machine ? machine : &thisMachine();
}

double ModelDiscoveryController::physicalMemoryGiB() const
{
    return m_machine->physicalMemoryGiB();
}

ModelChoiceInputs ModelDiscoveryController::choiceInputs() const
{
    ModelChoiceInputs inputs;
    inputs.discoveredModels = m_discoveredModels;
    inputs.selectedModelID = m_selectedModelID;
    inputs.loadedLocalModelID = m_loadedLocalModelID;
    inputs.configuredCloudProviders = m_configuredCloudProviders;
    inputs.autoUsesCloudAPIs = readAutoUsesCloudAPIs();
    inputs.physicalMemoryGiB = physicalMemoryGiB();
    inputs.readings = std::make_shared<ControllerReadings>(*m_machine);
    return inputs;
}

std::optional<ResolvedAIModel> ModelDiscoveryController::selectAutoModel(const QString &prompt, bool isFastEdit,
                                                                         bool projectHasNoFiles)
{
    // A send that comes before the keyring has answered must still see the keys.
    if (!m_cloudProvidersLoaded)
        refreshConfiguredCloudProviders();
    return AutoModelChoice::selectAutoModel(choiceInputs(), prompt, isFastEdit, projectHasNoFiles);
}

QList<LocalAIModel> ModelDiscoveryController::runnableLocalModels() const
{
    return AutoModelChoice::runnableLocalModels(choiceInputs());
}

QList<LocalAIModel> ModelDiscoveryController::ollamaServedRunnableModels() const
{
    return AutoModelChoice::ollamaServedRunnableModels(choiceInputs());
}

std::optional<LocalAIModel> ModelDiscoveryController::pickLocalModelForTask(const PromptTask &task, bool isFastEdit) const
{
    return AutoModelChoice::pickLocalModelForTask(choiceInputs(), task, isFastEdit);
}

double ModelDiscoveryController::localModelTaskScore(const LocalAIModel &model, const PromptTask &task,
                                                     bool isFastEdit) const
{
    return AutoModelChoice::localModelTaskScore(choiceInputs(), model, task, isFastEdit);
}

std::optional<LocalAIModel> ModelDiscoveryController::strongestCapableLocalModel() const
{
    return AutoModelChoice::strongestCapableLocalModel(choiceInputs());
}

std::optional<QString> ModelDiscoveryController::largeModelWarningText(const QString &prompt) const
{
    return AutoModelChoice::largeModelWarningText(choiceInputs(), prompt);
}
