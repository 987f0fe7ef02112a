#pragma once

#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class HostingCredentialStore;
class HostingProductSession;
struct ProjectDeployBundle;

// Where a publish hands its bundle: the provider clients in the app; tests
// put stand-ins here.
class HostingDeployClients
{
public:
    virtual ~HostingDeployClients() = default;
    virtual QCoro::Task<HostingDeployResult> deploy(HostingProvider provider, ProjectDeployBundle bundle, QString token,
                                                    HostingDeploySettings settings, HostingRun run) = 0;
};
// The four providers' clients.
HostingDeployClients &providerDeployClients();

// One publish of the open project at a time, and what the user sees of it:
// the log (newest 400 lines), the error sentence and the provider's result.
// Each hosting panel owns one. Main thread.
class SiteDeployService : public HostingDeployLog
{
    Q_OBJECT
    Q_PROPERTY(bool isDeploying READ isDeploying NOTIFY changed)
public:
    SiteDeployService(HostingCredentialStore &credentials, HostingProductSession &session,
                      HostingDeployClients &clients = providerDeployClients(), QObject *parent = nullptr);

    bool isDeploying() const { return m_isDeploying; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<HostingDeployResult> &result() const { return m_result; }

    // Starts unless one runs; without a project only the error is set.
    void startDeploy(HostingProvider provider, const HostingDeploySettings &settings, const std::optional<QUrl> &project);
    // Stops the run as far as the user is concerned, and says so in the log.
    void cancelDeploy();
    void resetDeployState();

    // Tests answer the pauses between polls at once.
    void setPauses(HostingPauses *pauses) { m_pauses = pauses; }

signals:
    void changed();

private:
    QCoro::Task<void> runDeploy(quint64 generation, HostingProvider provider, HostingDeploySettings settings, QUrl project,
                                CancelToken cancel);
    void endWithError(quint64 generation, const QString &message);

    HostingCredentialStore &m_credentials;
    HostingProductSession &m_session;
    HostingDeployClients &m_clients;
    HostingPauses *m_pauses = &realHostingPauses();
    bool m_isDeploying = false;
    std::optional<QString> m_errorMessage;
    std::optional<HostingDeployResult> m_result;
    std::optional<CancelToken> m_cancel;
    quint64 m_generation = 0; // a run that is no longer the latest changes nothing
};
