/*
 * Floats the properties panel and a hint above the page, and animates each as it comes and goes.
 * Controller signals, resizes and the two setters lead to relayout(), which picks panel, hint or
 * neither from the enabled state and the selection, then places the panel. The cards' shadows are
 * painted by the overlay itself, so masks and repaints reach past the panel's own rectangle.
 * Progress runs from 0 (gone) to 1 (arrived), and m_panelReveal and m_leavingReveal hold it so
 * that shadow and panel fade together. A dismissed panel moves to m_leavingPanel until its fade
 * ends, which lets a new one come in meanwhile.
 */
#include "properties/ui/PropertiesOverlay.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/ui/PropertiesPanelView.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The panel's drop shadow: black at 45 %, blurred 18, 6 down.
constexpr int shadowBlur = 18;
constexpr int shadowDrop = 6;

// A card with the shadow around it.
QRect cardArea(const QRect &card)
{
    // The drop is added only below: a 100 by 50 card at 0,0 gives an area starting at -18,-18 that
    // is 136 wide and 92 high.
    return card.adjusted(-shadowBlur, -shadowBlur, shadowBlur, shadowBlur + shadowDrop);
}

// The panel's size while it comes in or leaves, as a fraction of its own.
constexpr double revealStartScale = 0.97;

// Linear from 0.97 at progress 0 through 0.985 at 0.5 to full size at 1; the panel and its shadow
// both use it, so their edges stay together.
double revealScale(double progress)
{
    return revealStartScale + (1 - revealStartScale) * progress;
}

// Draws the panel faded and scaled about its top-left corner while it comes
// in or leaves; removed once it has fully arrived.
class PanelRevealEffect : public QGraphicsEffect
{
public:
    void setProgress(double progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        // Multiplied into the opacity the painter already has, so a fade applied further out still
        // counts.
        painter->setOpacity(painter->opacity() * m_progress);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF anchor = sourceBoundingRect(Qt::LogicalCoordinates).topLeft();
        // Moving the origin to the top-left corner before scaling keeps that corner still, which
        // is also how paintEvent() scales the shadow.
        painter->translate(anchor);
        painter->scale(revealScale(m_progress), revealScale(m_progress));
        painter->translate(-anchor);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_progress = 0;
};

// The pill shown while editing is on and nothing is selected. It is built without a parent, so the
// overlay has to adopt it.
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
        // A radius of half the height makes both ends full half circles at whatever height the
        // layout gives.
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
    // The signals only tell of later changes, so the state the controller already has is taken up
    // here.
    relayout();
}

PropertiesPanelView *PropertiesOverlay::leavingPanel() const
{
    return m_leavingPanel;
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
    // A soft shadow drawn in steps behind each card, faded and scaled with it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Three cases: nothing at reveal 0, the steps painted directly at the scaled size while
    // moving, and the kept pixmap at 1.
    const auto drawShadow = [this, &painter](const QWidget *card, double reveal) {
        if (!card || !card->isVisible() || reveal <= 0)
            return;
        if (reveal < 1) {
            paintShadowSteps(painter, QRectF(card->pos(), QSizeF(card->size()) * revealScale(reveal)), reveal);
            return;
        }
        // A card at rest casts the same shadow wherever it stands: drawn once
        // per size, so moving the panel only places it anew.
        const QRect area = cardArea(QRect(QPoint(0, 0), card->size()));
        const qreal ratio = devicePixelRatioF();
        // The pixmap is in device pixels, so a move to a screen with another ratio needs a new one
        // even at the same card size.
        if (m_shadowSize != card->size() || m_shadow.devicePixelRatio() != ratio) {
            m_shadow = QPixmap(area.size() * ratio);
            m_shadow.setDevicePixelRatio(ratio);
            m_shadow.fill(Qt::transparent);
            QPainter shadow(&m_shadow);
            shadow.setRenderHint(QPainter::Antialiasing);
            shadow.setPen(Qt::NoPen);
            // Puts the card's corner at 18,18 in the pixmap, leaving room for the blur. The final
            // draw takes that off again: a card at 200,50 has its pixmap placed at 182,32.
            shadow.translate(-area.topLeft());
            paintShadowSteps(shadow, QRectF(QPointF(0, 0), QSizeF(card->size())), 1);
            m_shadowSize = card->size();
        }
        painter.drawPixmap(card->pos() + area.topLeft(), m_shadow);
    };
    // The leaving panel's shadow goes first, so that of the current panel lies over it.
    drawShadow(m_leavingPanel, m_leavingReveal);
    drawShadow(m_panel, m_panelReveal);
}

void PropertiesOverlay::paintShadowSteps(QPainter &painter, const QRectF &card, double reveal)
{
    const QRectF shape = card.translated(0, shadowDrop);
    constexpr int steps = 9;
    // Nine rounded rectangles from spread 18 down to 2 overlap, so the black builds up towards the
    // card. Each has alpha 11 at full reveal (0.45 * 255 / 9 * 0.9 = 11.475, cut to a whole
    // number) and 5 at half. The widest one reaches just as far as cardArea() allows.
    for (int i = steps; i >= 1; --i) {
        const qreal spread = shadowBlur * i / qreal(steps);
        QPainterPath path;
        path.addRoundedRect(shape.adjusted(-spread, -spread, spread, spread), 12 + spread, 12 + spread);
        painter.fillPath(path, QColor(0, 0, 0, int(0.45 * 255 / steps * 0.9 * reveal)));
    }
}

// Runs step from one progress value to the other, then done. The animation is a child of owner and
// goes with it. Stopping it part of the way skips done, so whoever stops it must do what is left
// of the cleanup.
QVariantAnimation *PropertiesOverlay::startTransition(QObject *owner, double from, double to,
                                                      std::function<void(double)> step, std::function<void()> done)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // A reversal part of the way through takes only the rest of the time.
    animation->setDuration(std::max(1, int(std::lround(m_transitionMs * std::abs(to - from)))));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [step](const QVariant &value) { step(value.toDouble()); });
    connect(animation, &QAbstractAnimation::finished, this, [done] { done(); });
    // Applies the starting value at once, so the widget is not drawn in its final state before the
    // first tick.
    step(from);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void PropertiesOverlay::showHint(bool shown)
{
    if (shown == m_hintShown)
        return;
    m_hintShown = shown;
    // A hint caught halfway turns round from where it is; otherwise it starts from the opposite
    // end.
    const double from = m_hintTransition ? m_hintTransition->currentValue().toDouble() : (shown ? 0.0 : 1.0);
    if (m_hintTransition)
        m_hintTransition->stop();
    // This deletes the old effect, which the previous transition's step still points at, so that
    // transition has to be stopped first.
    m_hint->setGraphicsEffect(nullptr);
    if (m_transitionMs <= 0) {
        m_hint->setVisible(shown);
        return;
    }
    auto *fade = new QGraphicsOpacityEffect;
    m_hint->setGraphicsEffect(fade);
    // The slide below is reckoned from the hint's height, so the size must be settled before the
    // first step.
    m_hint->adjustSize();
    m_hint->show();
    // Slides in from beyond the top edge and back out there.
    const auto place = [this, fade](double progress) {
        fade->setOpacity(progress);
        const QPointF at = PropertiesPanelModel::hintPosition(size());
        // With a resting y of 20 and a height of 30, progress 0 gives -30, just out of view, 0.5
        // gives -5 and 1 gives 20. The position is worked out anew at each step, so a resize
        // during the slide is followed.
        m_hint->move(int(at.x()), int(std::lround(at.y() - (1 - progress) * (at.y() + m_hint->height()))));
    };
    m_hintTransition = startTransition(m_hint, from, shown ? 1.0 : 0.0, place, [this, shown] {
        m_hint->setGraphicsEffect(nullptr);
        m_hint->setVisible(shown);
        if (shown)
            m_hint->move(PropertiesPanelModel::hintPosition(size()).toPoint());
        updateMask();
    });
}

// The mask limits both what is drawn and where the mouse is caught, and is needed only while there
// is a panel.
void PropertiesOverlay::updateMask()
{
    if (!m_panel) {
        clearMask();
        return;
    }
    // Clicks beside the panel reach the page; a hint or panel still leaving stays drawn.
    QRegion shown(cardArea(m_panel->geometry()));
    if (m_leavingPanel && m_leavingPanel->isVisible())
        shown += cardArea(m_leavingPanel->geometry());
    // The strip starts at the top edge because a leaving hint only moves upwards, so it stays
    // inside while it slides out.
    if (m_hint->isVisible())
        shown += QRect(m_hint->x(), 0, m_hint->width(), m_hint->y() + m_hint->height());
    if (shown != mask())
        setMask(shown);
}

void PropertiesOverlay::revealPanel()
{
    // The value for a panel shown without a transition; otherwise the first step sets it back to 0
    // straight away.
    m_panelReveal = 1;
    if (m_transitionMs <= 0)
        return;
    auto *effect = new PanelRevealEffect;
    m_panel->setGraphicsEffect(effect);
    QPointer<PropertiesPanelView> panel = m_panel;
    startTransition(
        m_panel, 0, 1,
        [this, panel, effect](double progress) {
            // Once the panel is dismissed it carries another effect and this one is deleted, so it
            // must not be touched.
            if (!panel || panel != m_panel)
                return;
            effect->setProgress(progress);
            m_panelReveal = progress;
            update();
        },
        [this, panel] {
            // From here on the panel is painted directly instead of through a pixmap.
            if (panel && panel == m_panel)
                panel->setGraphicsEffect(nullptr);
        });
}

// Needs a current panel. m_panel is cleared first, so a relayout() set off further down does not
// dismiss the same panel again.
void PropertiesOverlay::dismissPanel()
{
    PropertiesPanelView *leaving = m_panel;
    m_panel = nullptr;
    const auto stopTransitions = [](QObject *owner) {
        for (QVariantAnimation *running : owner->findChildren<QVariantAnimation *>(Qt::FindDirectChildrenOnly))
            running->stop();
    };
    // Only one panel leaves at a time. An earlier one goes at once, and as stopping its animation
    // skips the done step, it is hidden and deleted here.
    if (m_leavingPanel) {
        stopTransitions(m_leavingPanel);
        m_leavingPanel->hide();
        m_leavingPanel->deleteLater();
    }
    // The click that got here (the deselect button) may still be on the stack.
    if (m_transitionMs <= 0) {
        leaving->hide();
        leaving->deleteLater();
        return;
    }
    // A reveal still running on it stops here and the leave starts where it was.
    stopTransitions(leaving);
    // While it fades, the mouse passes through it.
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (leaving->hasFocus() || leaving->isAncestorOf(QApplication::focusWidget()))
        leaving->clearFocus();
    auto *effect = new PanelRevealEffect;
    effect->setProgress(m_panelReveal);
    leaving->setGraphicsEffect(effect);
    m_leavingPanel = leaving;
    m_leavingReveal = m_panelReveal;
    // The leaving panel now has its own value, so this one is reset for the next panel.
    m_panelReveal = 1;
    startTransition(
        leaving, m_leavingReveal, 0,
        [this, effect](double progress) {
            effect->setProgress(progress);
            m_leavingReveal = progress;
            update();
        },
        [this, leaving] {
            leaving->hide();
            leaving->deleteLater();
            m_leavingReveal = 0;
            updateMask();
            update();
        });
}

// Brings everything in line with the controller and can be called at any time. Disabled means
// neither panel nor hint, enabled without a selection means the hint, and a selection means the
// panel.
void PropertiesOverlay::relayout()
{
    const bool enabled = m_controller && m_controller->isEnabled();
    const bool selected = enabled && m_controller->selection().has_value();
    if (!selected && m_panel)
        dismissPanel();
    showHint(enabled && !selected);
    if (!selected) {
        // The hint never takes clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        clearMask();
        // A running transition places the hint itself, so only a resting one is moved here.
        if (m_hint->isVisible() && !m_hintTransition) {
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
        revealPanel();
    }
    const bool collapsed = m_controller->isPanelCollapsed();
    const auto place = PropertiesPanelModel::placePanel(size(), m_contentOrigin, m_controller->elementRect(), collapsed,
                                                        m_preferredHeight);
    const int width = collapsed ? PropertiesPanelView::collapsedWidth : PropertiesPanelView::expandedWidth;
    // A collapsed panel is as tall as its own content asks; an open one takes the height worked
    // out by placePanel().
    const int height = collapsed ? m_panel->sizeHint().height() : int(place.height);
    // Moving through the panel's own arrows, or a write from it, keeps it where the pointer is.
    const QPoint at = m_controller->keepsPanelPlace() && m_panel->isVisible()
        ? m_panel->pos()
        : QPoint(int(place.x), int(place.y));
    // Read before the move, since both the old and the new area need repainting.
    const QRect before = m_panel->geometry();
    m_panel->setGeometry(at.x(), at.y(), width, height);
    updateMask();
    // Only where the card and its shadow were and are: the page around them
    // and the panel's rows stay as they are when nothing moved.
    if (m_panel->geometry() != before)
        update(QRegion(cardArea(before)) + cardArea(m_panel->geometry()));
}
