#pragma once

#include <QWidget>

class QLabel;
class QSlider;

// A title, a small slider over a range of doubles in fixed steps and a value
// readout, as the filter and transform controls show them. Only the user's
// moves are signalled; setValue() places the handle quietly.
class PropertyEffectSliderRow : public QWidget
{
    Q_OBJECT
public:
    PropertyEffectSliderRow(const QString &title, int titleWidth, double minimum, double maximum, double step,
                            QWidget *parent = nullptr);

    // A value outside the range leaves the handle at the nearest end.
    void setValue(double value, const QString &readout);
    double valueAt(int position) const;

    QSlider *slider() const { return m_slider; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *readoutLabel() const { return m_readout; }

signals:
    void moved(double value);
    void dragStarted();
    void dragEnded();

private:
    double m_minimum;
    double m_step;
    QLabel *m_title;
    QSlider *m_slider;
    QLabel *m_readout;
    bool m_placing = false;
};
