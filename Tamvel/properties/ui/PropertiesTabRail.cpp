/*
 * Keeps a vertical strip of tab buttons in step with a tab list, an active tab id and a dimmed
 * flag. Each setter ignores an unchanged value and otherwise ends in restyle, which derives the
 * look of every button from that state, so the setters can be called in any order. A click only
 * emits tabSelected; the highlight moves when the owner answers with setActiveTabID.
 */
#include "properties/ui/PropertiesTabRail.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"

#include <QVBoxLayout>

PropertiesTabRail::PropertiesTabRail(QWidget *parent)
    : QScrollArea(parent)
    , m_column(new QWidget)
    , m_layout(new QVBoxLayout(m_column))
{
    setFixedWidth(40);
    setAccessibleName(QStringLiteral("Property Groups"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 61));
    setPalette(palette);
    // The backing is translucent, so only the rail itself paints it; a viewport or column filling
    // too would darken it twice.
    viewport()->setAutoFillBackground(false);
    m_column->setAutoFillBackground(false);
    m_layout->setContentsMargins(4, 6, 4, 6);
    m_layout->setSpacing(3);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    setWidget(m_column);
    // Repeated because setWidget turns the widget's background filling on.
    m_column->setAutoFillBackground(false);
}

// Reuses buttons by id. Going from tabs A, B to B, C takes B over, creates C and leaves A behind
// in m_buttons to be removed.
void PropertiesTabRail::setTabs(const QList<PropertiesTab> &tabs)
{
    if (tabs == m_tabs)
        return;
    m_tabs = tabs;
    QHash<QString, PropertiesSymbolButton *> kept;
    // This deletes the layout items only; the buttons remain children of the column and are added
    // again in the new order.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (const PropertiesTab &tab : tabs) {
        PropertiesSymbolButton *button = m_buttons.take(tab.id);
        if (!button) {
            button = new PropertiesSymbolButton(tab.systemImage, 12, QSize(30, 28), m_column);
            button->setObjectName(QStringLiteral("propertiesTab:") + tab.id);
            button->setToolTip(tab.title);
            button->setAccessibleName(tab.title);
            const QString id = tab.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { emit tabSelected(id); });
        }
        kept.insert(tab.id, button);
        m_layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    for (PropertiesSymbolButton *gone : std::as_const(m_buttons)) {
        // Hidden at once but deleted later, since the change may have been set off by a click on
        // this very button, whose signal is still running.
        gone->hide();
        gone->deleteLater();
    }
    m_buttons = kept;
    restyle();
}

void PropertiesTabRail::setActiveTabID(const QString &id)
{
    if (id == m_activeTabID)
        return;
    m_activeTabID = id;
    restyle();
}

void PropertiesTabRail::setDimmed(bool dimmed)
{
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    restyle();
}

// Read from the tab list, because the button hash has no order.
QStringList PropertiesTabRail::tabIDs() const
{
    QStringList ids;
    for (const PropertiesTab &tab : m_tabs)
        ids << tab.id;
    return ids;
}

// A dimmed rail shows no active tab, yet the id is kept, so the highlight returns when dimming
// ends.
bool PropertiesTabRail::isActive(const QString &tabID) const
{
    return !m_dimmed && tabID == m_activeTabID;
}

void PropertiesTabRail::restyle()
{
    // Dimmed, the whole rail is drawn at half opacity, its backing too.
    QPalette palette = this->palette();
    // 31 is half of 61, rounded up.
    palette.setColor(QPalette::Window, QColor(0, 0, 0, m_dimmed ? 31 : 61));
    setPalette(palette);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const bool active = isActive(it.key());
        PropertiesSymbolButton *button = it.value();
        button->setSymbolColor(active ? QColor(Qt::black) : QColor(Qt::white));
        if (active)
            button->setFill(Theme::accent(), 7);
        else
            button->setFill(Theme::white(0.07), 7, Theme::white(0.16));
        button->setDrawOpacity(m_dimmed ? 0.5 : 1.0);
    }
}
