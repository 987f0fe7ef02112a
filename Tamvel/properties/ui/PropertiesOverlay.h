#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

class PropertiesController;
class PropertiesPanelView;
class QLabel;
class QPainter;
class QVariantAnimation;

// The layer over the live preview: nothing while the inspector is off, a hint
// while nothing is selected, else the panel beside the selected element.
// Only the panel takes clicks; everywhere else they reach the page. The hint
// fades in sliding from the top edge; the panel fades in growing from 97 %
// at its top-left corner; both leave the same way back.
class PropertiesOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit PropertiesOverlay(PropertiesController *controller, QWidget *parent = nullptr);

    // Where the rendered page's top-left corner lies in the overlay.
    void setContentOrigin(QPointF origin);
    void setPreferredHeight(double height);

    PropertiesPanelView *panel() const { return m_panel; }
    QWidget *hint() const { return m_hint; }
    // A panel still fading out after its selection went; none once it is gone.
    PropertiesPanelView *leavingPanel() const;

    static constexpr int defaultTransitionMs = 160;
    // 0 makes every transition instant.
    void setTransitionDuration(int milliseconds) { m_transitionMs = milliseconds; }
    int transitionDuration() const { return m_transitionMs; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    static void paintShadowSteps(QPainter &painter, const QRectF &card, double reveal);
    void showHint(bool shown);
    void updateMask();
    void revealPanel();
    void dismissPanel();
    QVariantAnimation *startTransition(QObject *owner, double from, double to, std::function<void(double)> step,
                                       std::function<void()> done);

    QPointer<PropertiesController> m_controller;
    QPointF m_contentOrigin;
    double m_preferredHeight = 540;
    QWidget *m_hint;
    PropertiesPanelView *m_panel = nullptr;
    QPointer<PropertiesPanelView> m_leavingPanel;
    int m_transitionMs = defaultTransitionMs;
    bool m_hintShown = false;
    QPointer<QVariantAnimation> m_hintTransition;
    // 0 to 1: how far the panel (and its shadow) has come in, or the leaving one is still there.
    double m_panelReveal = 1;
    double m_leavingReveal = 0;
    // The shadow of a card at rest, for the size it was drawn for.
    QPixmap m_shadow;
    QSize m_shadowSize;
};
