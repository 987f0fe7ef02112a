#pragma once

#include <QVariantAnimation>
#include <QWidget>

// A 6-point progress track with a white-to-accent bar that glows; changes of
// the value animate.
class GradientProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit GradientProgressBar(QWidget *parent = nullptr);

    double progress() const { return m_target; }
    // Clamped to 0…1; a change animates unless animated is false.
    void setProgress(double progress, bool animated = true);

    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_target = 0;
    double m_shown = 0;
    QVariantAnimation m_animation;
};
