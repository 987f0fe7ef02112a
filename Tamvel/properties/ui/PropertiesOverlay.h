#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

class PropertiesController;
class PropertiesPanelView;
class QLabel;

// The layer over the live preview: nothing while the inspector is off, a hint
// while nothing is selected, else the panel beside the selected element.
// Only the panel takes clicks; everywhere else they reach the page.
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

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();

    QPointer<PropertiesController> m_controller;
    QPointF m_contentOrigin;
    double m_preferredHeight = 540;
    QWidget *m_hint;
    PropertiesPanelView *m_panel = nullptr;
};
