#include "properties/ui/PropertiesOverlay.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/ui/PropertiesPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// The panel's drop shadow: black at 45 %, blurred 18, 6 down.
constexpr int shadowBlur = 18;
constexpr int shadowDrop = 6;

class OverlayHint : public QWidget
{
public:
    OverlayHint()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(7);
        layout->addWidget(Theme::symbolLabel(QStringLiteral("slider.horizontal.3"), Theme::accent(), 11));
        layout->addWidget(Theme::label(QStringLiteral("Click any element to edit its properties"), 11, QFont::DemiBold,
                                       Theme::white(0.9)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        Theme::paintCard(painter, shape, QColor(0, 0, 0, 168), Theme::accent(77), shape.height() / 2);
    }
};

} // namespace

PropertiesOverlay::PropertiesOverlay(PropertiesController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_hint(new OverlayHint)
{
    setObjectName(QStringLiteral("propertiesOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_hint->setParent(this);
    m_hint->hide();
    connect(controller, &PropertiesController::enabledChanged, this, &PropertiesOverlay::relayout);
    connect(controller, &PropertiesController::selectionChanged, this, &PropertiesOverlay::relayout);
    connect(controller, &PropertiesController::elementRectChanged, this, &PropertiesOverlay::relayout);
    // After the panel has folded or unfolded itself, so its new height is known.
    connect(controller, &PropertiesController::panelCollapsedChanged, this, &PropertiesOverlay::relayout,
            Qt::QueuedConnection);
    relayout();
}

void PropertiesOverlay::setContentOrigin(QPointF origin)
{
    if (origin == m_contentOrigin)
        return;
    m_contentOrigin = origin;
    relayout();
}

void PropertiesOverlay::setPreferredHeight(double height)
{
    m_preferredHeight = height;
    relayout();
}

void PropertiesOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void PropertiesOverlay::paintEvent(QPaintEvent *)
{
    if (!m_panel || !m_panel->isVisible())
        return;
    // A soft shadow drawn in steps behind the card.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF card = QRectF(m_panel->geometry()).translated(0, shadowDrop);
    constexpr int steps = 9;
    for (int i = steps; i >= 1; --i) {
        const qreal spread = shadowBlur * i / qreal(steps);
        QPainterPath path;
        path.addRoundedRect(card.adjusted(-spread, -spread, spread, spread), 12 + spread, 12 + spread);
        painter.fillPath(path, QColor(0, 0, 0, int(0.45 * 255 / steps * 0.9)));
    }
}

void PropertiesOverlay::relayout()
{
    const bool enabled = m_controller && m_controller->isEnabled();
    const bool selected = enabled && m_controller->selection().has_value();
    if (!selected && m_panel) {
        // The deselect button that got here may still be on the stack.
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    m_hint->setVisible(enabled && !selected);
    if (!selected) {
        // The hint never takes clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        clearMask();
        if (m_hint->isVisible()) {
            m_hint->adjustSize();
            const QPointF at = PropertiesPanelModel::hintPosition(size());
            m_hint->move(at.toPoint());
        }
        update();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!m_panel) {
        m_panel = new PropertiesPanelView(m_controller, this);
        m_panel->show();
    }
    const bool collapsed = m_controller->isPanelCollapsed();
    const auto place = PropertiesPanelModel::placePanel(size(), m_contentOrigin, m_controller->elementRect(), collapsed,
                                                        m_preferredHeight);
    const int width = collapsed ? PropertiesPanelView::collapsedWidth : PropertiesPanelView::expandedWidth;
    const int height = collapsed ? m_panel->sizeHint().height() : int(place.height);
    m_panel->setGeometry(int(place.x), int(place.y), width, height);
    // Clicks beside the panel reach the page.
    setMask(QRegion(m_panel->geometry().adjusted(-shadowBlur, -shadowBlur, shadowBlur, shadowBlur + shadowDrop)));
    update();
}
