#include "platform/ui/FocusRing.h"

#include "platform/ui/Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
// The gap between the control and the ring, and the ring's width.
constexpr int gap = 1;
constexpr int ringWidth = 2;
constexpr int outset = gap + ringWidth;

QPointer<FocusRing> &currentRing()
{
    static QPointer<FocusRing> ring;
    return ring;
}

// Popups (menus, completions) mark their current row themselves.
bool marks(const QWidget *widget)
{
    return widget && !qobject_cast<const FocusRing *>(widget) && !widget->isWindow()
        && widget->window()->windowType() != Qt::Popup && widget->isVisible();
}
} // namespace

void FocusRing::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        QPointer<FocusRing> &ring = currentRing();
        if (!marks(now)) {
            if (ring)
                ring->follow(nullptr);
            return;
        }
        if (!ring || ring->parentWidget() != now->window()) {
            if (ring)
                ring->deleteLater();
            ring = new FocusRing(now->window());
        }
        ring->follow(now);
    });
}

QWidget *FocusRing::markedWidget()
{
    const QPointer<FocusRing> &ring = currentRing();
    return ring && ring->isVisible() ? ring->m_target.data() : nullptr;
}

FocusRing::FocusRing(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::follow(QWidget *target)
{
    if (m_target == target)
        return place();
    if (m_target)
        watch(m_target, false);
    m_target = target;
    if (m_target)
        watch(m_target, true);
    place();
}

// The target and every folder above it up to the window: a move, resize or
// scroll of any of them moves the ring; a new child of the window may cover it.
void FocusRing::watch(QWidget *target, bool on)
{
    for (QWidget *w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (on)
            w->installEventFilter(this);
        else
            w->removeEventFilter(this);
    }
}

bool FocusRing::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // A timer or another object made by a folder can't cover the ring.
        if (!static_cast<QChildEvent *>(event)->child()->isWidgetType())
            break;
        placeLater();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::LayoutRequest:
        placeLater();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::placeLater()
{
    if (m_placing)
        return;
    m_placing = true;
    QTimer::singleShot(0, this, [this] {
        m_placing = false;
        place();
    });
}

void FocusRing::place()
{
    QWidget *window = parentWidget();
    if (!m_target || !marks(m_target) || m_target->window() != window || !m_target->isVisibleTo(window)) {
        hide();
        return;
    }
    const QRect control(m_target->mapTo(window, QPoint(0, 0)), m_target->size());
    const QRect ring = control.adjusted(-outset, -outset, outset, outset);
    // Cut where a scrolled view cuts its contents; elsewhere the ring may
    // stand out past the control's own folder.
    QRect clip = window->rect();
    for (QWidget *w = m_target; w && w != window; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
        if (area && area->viewport() == w)
            clip &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    }
    const QRect shown = ring & clip;
    if (shown.isEmpty()) {
        hide();
        return;
    }
    // Drawn again only when it changed: over a web view every frame of the
    // ring costs a repaint of the page beneath it.
    const QRect ringHere = ring.translated(-shown.topLeft());
    const bool unchanged = isVisible() && geometry() == shown && m_ring == ringHere;
    m_ring = ringHere;
    setGeometry(shown);
    const QObjectList &siblings = window->children();
    if (siblings.isEmpty() || siblings.last() != this)
        raise();
    show();
    if (!unchanged)
        update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = ringWidth / 2.0;
    const QRectF path = QRectF(m_ring).adjusted(half, half, -half, -half);
    const qreal radius = std::min<qreal>(8, path.height() / 2);
    painter.setBrush(Qt::NoBrush);
    // A dark line inside the ring keeps it apart from a control filled with the accent.
    painter.setPen(QPen(Theme::windowBackground(), 1));
    const QRectF inner = path.adjusted(half + 0.5, half + 0.5, -half - 0.5, -half - 0.5);
    painter.drawRoundedRect(inner, std::max<qreal>(radius - half - 0.5, 0), std::max<qreal>(radius - half - 0.5, 0));
    painter.setPen(QPen(Theme::accent(), ringWidth));
    painter.drawRoundedRect(path, radius, radius);
}
