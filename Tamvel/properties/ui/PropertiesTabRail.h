#pragma once

#include "properties/PropertyRelevance.h"

#include <QHash>
#include <QScrollArea>

class PropertiesSymbolButton;
class QVBoxLayout;

// The 40-wide strip of tab buttons beside the panel's rows. Buttons are kept
// per tab id, so hover survives a change of the tab list or the active tab.
class PropertiesTabRail : public QScrollArea
{
    Q_OBJECT
public:
    explicit PropertiesTabRail(QWidget *parent = nullptr);

    void setTabs(const QList<PropertiesTab> &tabs);
    void setActiveTabID(const QString &id);
    void setDimmed(bool dimmed);

    PropertiesSymbolButton *button(const QString &tabID) const { return m_buttons.value(tabID); }
    QStringList tabIDs() const;
    bool isActive(const QString &tabID) const;
    bool isDimmed() const { return m_dimmed; }

signals:
    void tabSelected(const QString &tabID);

private:
    void restyle();

    QWidget *m_column;
    QVBoxLayout *m_layout;
    QList<PropertiesTab> m_tabs;
    QHash<QString, PropertiesSymbolButton *> m_buttons;
    QString m_activeTabID;
    bool m_dimmed = false;
};
