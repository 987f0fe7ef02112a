#include "properties/PropertiesViewState.h"

#include <QPointer>
#include <QTimer>

#include <utility>

std::function<void()> scheduleWork(PropertiesWorkScheduler *scheduler, QObject *context,
                                   std::chrono::milliseconds delay, std::function<void()> work)
{
    if (scheduler)
        return scheduler->schedule(delay, std::move(work));
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(delay);
    QPointer<QTimer> guard(timer);
    return [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

PropertiesViewState::PropertiesViewState(PropertiesWorkScheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

PropertiesViewState::~PropertiesViewState() = default;

void PropertiesViewState::setPanelCollapsed(bool collapsed)
{
    if (collapsed == m_isPanelCollapsed)
        return;
    m_isPanelCollapsed = collapsed;
    emit panelCollapsedChanged();
}

void PropertiesViewState::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    emit searchQueryChanged();
}

bool PropertiesViewState::hasSearchQuery() const { return !m_searchQuery.trimmed().isEmpty(); }

void PropertiesViewState::selectTab(const QString &tabID)
{
    if (tabID == m_activeTabID)
        return;
    setSearchQuery(QString());
    m_activeTabID = tabID;
    emit activeTabChanged();
}

void PropertiesViewState::keepTabAmong(const QList<PropertiesTab> &tabs)
{
    for (const PropertiesTab &tab : tabs)
        if (tab.id == m_activeTabID)
            return;
    m_activeTabID = tabs.isEmpty() ? QStringLiteral("content") : tabs.first().id;
    emit activeTabChanged();
}

void PropertiesViewState::showStatus(const QString &message)
{
    m_statusMessage = message;
    emit statusMessageChanged();
    if (m_cancelStatus)
        m_cancelStatus();
    QPointer<PropertiesViewState> self(this);
    m_cancelStatus = scheduleWork(m_scheduler, this, statusClearDelay, [self] {
        if (!self)
            return;
        self->m_cancelStatus = nullptr;
        self->m_statusMessage.reset();
        emit self->statusMessageChanged();
    });
}

void PropertiesViewState::clearStatus()
{
    if (m_cancelStatus) {
        m_cancelStatus();
        m_cancelStatus = nullptr;
    }
    if (!m_statusMessage)
        return;
    m_statusMessage.reset();
    emit statusMessageChanged();
}
