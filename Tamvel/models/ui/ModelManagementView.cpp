/*
 * Builds the model management window's root widget: a fixed header over one replaceable page. A
 * tab click reaches selectManagementSection, which stores the section, swaps the page widget
 * inside m_sectionHost and then calls updateTabs to redraw the description and both tabs from
 * m_selectedSection. The constructor shows its first page through that same path. The helpers at
 * the top give each section its title, description and symbol, so the tab loops only need the enum
 * value.
 */
#include "models/ui/ModelManagementView.h"

#include "models/ui/CloudProviderRow.h"
#include "models/ui/LocalModelsManagementView.h"
#include "models/ModelDiscoveryController.h"
#include "platform/ui/Theme.h"

#include "platform/ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ManagementSections {

// The tab buttons use this string both as their text and as their object name. fromRawValue
// repeats the two literals, so a changed title has to change in both places.
QString rawValue(ManagementSection section)
{
    return section == ManagementSection::local ? QStringLiteral("Local Models") : QStringLiteral("Cloud APIs");
}

// The match is exact and case-sensitive: "local models" or an empty string gives nullopt, and the
// caller picks the fallback.
std::optional<ManagementSection> fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("Local Models"))
        return ManagementSection::local;
    if (raw == QLatin1String("Cloud APIs"))
        return ManagementSection::cloud;
    return std::nullopt;
}

QString description(ManagementSection section)
{
    return section == ManagementSection::local
        ? QStringLiteral("Run AI models entirely on your computer, private and free of Tamvel AI credits.")
        : QStringLiteral("Bring your own API key from a provider to use their models directly.");
}

QString symbolName(ManagementSection section)
{
    return section == ManagementSection::local ? QStringLiteral("internaldrive") : QStringLiteral("cloud");
}

} // namespace ManagementSections

namespace {

using namespace Theme;

// The header's faint fill with a hairline along its bottom edge.
class HeaderPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), white(0.02));
        // Drawn after the fill so that it lies on top: in a panel 100 pixels high it covers row
        // 99.
        painter.fillRect(QRect(0, height() - 1, width(), 1), white(0.07));
    }
};

} // namespace

ModelManagementView::ModelManagementView(ModelDiscoveryController *modelController, OwnerAuthentication &owner,
                                         ManagementSection selectedSection, QWidget *parent)
    : QWidget(parent)
    , m_controller(modelController)
    , m_owner(owner)
    , m_selectedSection(selectedSection)
{
    setWindowTitle(QStringLiteral("Model Management"));
    setObjectName(windowIdentifier);
    applyDarkAppearance(this);
    setMinimumSize(680, 560);
    resize(720, 580);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HeaderPanel(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 18, 20, 14);
    headerColumn->setSpacing(14);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(symbolLabel(QStringLiteral("cpu"), accent(), 22, header), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel *title = label(QStringLiteral("Model Management"), 18, QFont::Bold, labelText(), header);
    title->setFont(Theme::font(18, QFont::Bold, true));
    titles->addWidget(title);
    // Starts empty; the updateTabs call at the end of the first selection fills it in.
    m_description = label(QString(), 12, QFont::Medium, secondaryLabelText(), header);
    titles->addWidget(m_description);
    titleRow->addLayout(titles, 1);
    headerColumn->addLayout(titleRow);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(6);
    for (const ManagementSection section : {ManagementSection::local, ManagementSection::cloud}) {
        auto *tab = new QPushButton(ManagementSections::rawValue(section), header);
        tab->setObjectName(ManagementSections::rawValue(section));
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFixedHeight(30);
        tab->setFont(Theme::font(12, QFont::DemiBold));
        // The section is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(tab, &QPushButton::clicked, this, [this, section] { selectManagementSection(section); });
        // The enum value is the index, local 0 and cloud 1, so a further section also needs a
        // larger m_tabs array.
        m_tabs[static_cast<int>(section)] = tab;
        tabRow->addWidget(tab);
    }
    tabRow->addStretch(1);
    headerColumn->addLayout(tabRow);
    column->addWidget(header);

    m_sectionHost = new QWidget(this);
    auto *hostLayout = new QVBoxLayout(m_sectionHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_sectionHost, 1);

    // Starting from the opposite section makes the call below a real change, so page, description
    // and tab colours are set up exactly as after a click.
    const ManagementSection initial = m_selectedSection;
    m_selectedSection = initial == ManagementSection::local ? ManagementSection::cloud : ManagementSection::local;
    selectManagementSection(initial);
}

void ModelManagementView::selectManagementSection(ManagementSection section)
{
    // A click on the tab already shown keeps its page and view state. The null check lets the
    // first call through, when no page exists yet.
    if (section == m_selectedSection && m_sectionView)
        return;
    m_selectedSection = section;
    // The section that is left loses its view state; a section shown again starts afresh.
    if (m_sectionView) {
        // deleteLater keeps the old page alive until the event loop runs again, so it leaves the
        // layout and hides first; otherwise it would share the host with the new page for a
        // moment.
        m_sectionHost->layout()->removeWidget(m_sectionView);
        m_sectionView->hide();
        m_sectionView->deleteLater();
    }
    if (section == ManagementSection::local)
        m_sectionView = new LocalModelsManagementView(m_controller, m_sectionHost);
    else
        m_sectionView = new CloudAPIManagementView(m_owner, m_sectionHost);
    m_sectionHost->layout()->addWidget(m_sectionView);
    m_sectionView->show();
    // Must come after m_selectedSection is set, since the tabs and the description are derived
    // from it.
    updateTabs();
}

QPushButton *ModelManagementView::tab(ManagementSection section) const
{
    return m_tabs[static_cast<int>(section)];
}

QString ModelManagementView::descriptionText() const
{
    return m_description->text();
}

void ModelManagementView::updateTabs()
{
    m_description->setText(ManagementSections::description(m_selectedSection));
    for (const ManagementSection section : {ManagementSection::local, ManagementSection::cloud}) {
        QPushButton *button = tab(section);
        const bool selected = section == m_selectedSection;
        const QColor foreground = selected ? QColor(Qt::black) : secondaryLabelText();
        // The icon is drawn in a fixed colour that the style sheet does not reach, so it is made
        // anew whenever the selection changes.
        button->setIcon(SymbolIcon::icon(ManagementSections::symbolName(section), foreground));
        button->setIconSize(QSize(14, 14));
        // HexArgb keeps the alpha channel: white with alpha 20 becomes #14ffffff. The plain colour
        // name would drop it and turn the faint fills and borders opaque.
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                             " border-radius: 8px; padding: 0 14px; }")
                                  .arg(foreground.name(QColor::HexArgb),
                                       (selected ? accent() : subtleFill()).name(QColor::HexArgb),
                                       (selected ? withOpacity(accent(), 0.7) : white(0.08)).name(QColor::HexArgb)));
    }
}
