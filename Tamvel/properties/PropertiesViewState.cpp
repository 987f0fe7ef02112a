/*
 * Keeps the panel's own display state and signals each change. Setters return early on an equal
 * value, so a signal there means a real change. A status message and its pending clear travel
 * together: m_cancelStatus holds the call that stops the current timer.
 */
#include "properties/PropertiesViewState.h"

#include <QPointer>

#include <utility>

PropertiesViewState::PropertiesViewState(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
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
    // Clears the search before the tab moves, so a slot on searchQueryChanged still reads the old
    // tab.
    setSearchQuery(QString());
    m_activeTabID = tabID;
    emit activeTabChanged();
}

void PropertiesViewState::keepTabAmong(const QList<PropertiesTab> &tabs)
{
    for (const PropertiesTab &tab : tabs)
        if (tab.id == m_activeTabID)
            return;
    // Unlike selectTab, this leaves the search query as it is.
    m_activeTabID = tabs.isEmpty() ? QStringLiteral("content") : tabs.first().id;
    emit activeTabChanged();
}

void PropertiesViewState::showStatus(const QString &message)
{
    m_statusMessage = message;
    emit statusMessageChanged();
    // Each message restarts the full delay: one replaced after 2000 ms clears at 5500 ms, not
    // 3500.
    if (m_cancelStatus)
        m_cancelStatus();
    QPointer<PropertiesViewState> self(this);
    m_cancelStatus = m_clock.after(statusClearDelay, this, [self] {
        if (!self)
            return;
        // Dropped before the signal, so a slot that shows a new message keeps its cancel call.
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
