#pragma once

#include "platform/Clock.h"
#include "properties/PropertyRelevance.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the panel shows around the element: the open tab, the search, whether
// it is folded away, and the status line that clears itself after a while.
// Main thread only.
class PropertiesViewState : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds statusClearDelay{3500};

    explicit PropertiesViewState(Clock &clock, QObject *parent = nullptr);
    ~PropertiesViewState() override;

    bool isPanelCollapsed() const { return m_isPanelCollapsed; }
    void setPanelCollapsed(bool collapsed);

    const QString &searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    // A query of only spaces searches nothing.
    bool hasSearchQuery() const;

    const QString &activeTabID() const { return m_activeTabID; }
    // Another tab clears the search.
    void selectTab(const QString &tabID);
    // The open tab stays when it is among tabs; else the first of them opens.
    void keepTabAmong(const QList<PropertiesTab> &tabs);

    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    // Shown until statusClearDelay has passed or another message comes.
    void showStatus(const QString &message);
    void clearStatus();

signals:
    void panelCollapsedChanged();
    void searchQueryChanged();
    void activeTabChanged();
    void statusMessageChanged();

private:
    Clock &m_clock;
    bool m_isPanelCollapsed = false;
    QString m_searchQuery;
    QString m_activeTabID = QStringLiteral("content");
    std::optional<QString> m_statusMessage;
    std::function<void()> m_cancelStatus;
};
