#pragma once

#include <QWidget>

class QVariantAnimation;

// A 12-high track with a white-to-accent fill; the fill is at least 8 wide
// for any use above zero, and moves to a new fraction over 0.4 s.
class CreditsUsageBar : public QWidget
{
    Q_OBJECT
public:
    explicit CreditsUsageBar(QWidget *parent = nullptr);

    // fraction in 0…1; animated unless it is the first value.
    void setFraction(double fraction, bool animated = true);
    double fraction() const { return m_target; }
    // The fill's width at the end of any animation.
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double widthFor(double fraction) const;

    double m_target = 0;
    double m_shown = 0;
    QVariantAnimation *m_animation = nullptr;
};
