#pragma once

#include "properties/PropertyControlLogic.h"

#include <QList>
#include <QString>

// A CSS value edited as a list of sliders (a filter list, a transform): the
// sliders' values and readouts, and what a move writes. Loading a value
// reports nothing; a drag previews each step and writes on release. Main thread.
class PropertySliderListLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    // One slider, named for finding it, with its title, range and step.
    struct Slider
    {
        QString name;
        QString title;
        double minimum;
        double maximum;
        double step;
    };

    // In the order shown.
    virtual QList<Slider> sliders() const = 0;
    virtual double sliderValue(qsizetype index) const = 0;
    virtual QString sliderReadout(qsizetype index) const = 0;
    // A slider moved by the user: previewed.
    virtual void moveSlider(qsizetype index, double value) = 0;

    // The control comes on screen.
    void show(const QString &cssValue);
    // Every new value is loaded; a drag reads back what it wrote.
    void setCSSValue(const QString &cssValue);
    void beginDrag() { report(false); }
    void endDrag() { report(true); }

signals:
    void valuesChanged();

protected:
    using PropertyControlLogic::PropertyControlLogic;

    // Takes the sliders' values from a CSS value.
    virtual void read(const QString &cssValue) = 0;
    // What the sliders write now, and what they would write holding cssValue.
    virtual QString written() const = 0;
    virtual QString writtenFor(const QString &cssValue) const = 0;
    // A slider's value changed: shown and previewed.
    void moved();

private:
    void load();
    void loadingEnded() override { emit valuesChanged(); }
    void report(bool commitNow);
};
