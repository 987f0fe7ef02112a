#pragma once

#include "publish/PublishActivity.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class HostingProviderClient;
class HostingSiteSettings;
class HostingTokens;
class ProductSession;
using HostingProductSession = ProductSession;

// One publish of the open project to one provider at a time, and what the
// user sees of it: the activity (the log keeps the newest 400 lines) and the
// provider's result. Each hosting pane owns one. Main thread.
class SiteDeployService : public QObject
{
    Q_OBJECT
public:
    static constexpr int logLimit = 400;
    // A publish, from its first request to its last poll, ends within this
    // time: one that runs past it is stopped and said.
    static constexpr std::chrono::milliseconds defaultDeployLimit{60 * 60'000};

    SiteDeployService(HostingProviderClient &client, HostingTokens &tokens, HostingSiteSettings &sites,
                      HostingProductSession &session, Clock &clock, QObject *parent = nullptr,
                      std::chrono::milliseconds deployLimit = defaultDeployLimit);

    PublishActivity &activity() { return m_activity; }
    const PublishActivity &activity() const { return m_activity; }
    bool isDeploying() const { return m_activity.isBusy(); }
    const std::optional<HostingDeployResult> &result() const { return m_result; }

    // Starts unless one runs; without a project only the failure is set.
    void startDeploy(const HostingDeploySettings &settings, const std::optional<QUrl> &project);
    // Stops the run as far as the user is concerned, and says so in the log.
    void cancelDeploy();
    // Another project is shown: the pane starts clean, and a publish still
    // running goes on unseen, recording its site for its own project.
    void resetDeployState();

signals:
    // The result changed (the activity reports the rest).
    void resultChanged();

private:
    QCoro::Task<void> runDeploy(quint64 generation, HostingDeploySettings settings, QUrl project, CancelToken cancel,
                                CancelToken hidden);
    void endWithError(quint64 generation, std::exception_ptr error);

    HostingProviderClient &m_client;
    HostingTokens &m_tokens;
    HostingSiteSettings &m_sites;
    HostingProductSession &m_session;
    Clock &m_clock;
    const std::chrono::milliseconds m_deployLimit;
    PublishActivity m_activity{logLimit};
    std::optional<HostingDeployResult> m_result;
    std::optional<CancelToken> m_cancel;
    std::optional<CancelToken> m_hidden; // the shown run's
    quint64 m_generation = 0; // a run that is no longer the latest changes nothing
};
