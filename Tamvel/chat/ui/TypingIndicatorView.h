#pragma once

#include <QTimer>
#include <QWidget>

// Pulsing dots that say an answer is on its way; any view that waits for a
// reply shows this one. Each frame computes every dot's scale and opacity
// from the clock, so the dots stay in step however many there are.
class TypingIndicatorView : public QWidget
{
    Q_OBJECT
public:
    explicit TypingIndicatorView(QWidget *parent = nullptr, int dotCount = 3, qreal dotSize = 7, qreal spacing = 5,
                                 qreal cycleDuration = 1.1);

    struct Dot
    {
        qreal scale = 1;   // 0.7 … 1.2, about the dot's centre
        qreal opacity = 1; // 0.35 … 1.0
    };
    // Dot `index` of `dotCount` at `seconds` on the clock: each dot lags the
    // one before by 1/dotCount of a cycle.
    static Dot dotAt(int index, int dotCount, qreal cycleDuration, double seconds);

    int dotCount() const { return m_dotCount; }
    QRectF dotRect(int index) const; // unscaled
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal overhang() const;

    int m_dotCount;
    qreal m_dotSize;
    qreal m_spacing;
    qreal m_cycleDuration;
    QTimer m_frames;
};
