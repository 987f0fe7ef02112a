#include "properties/PropertySliderListLogic.h"

void PropertySliderListLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    load();
}

void PropertySliderListLogic::setCSSValue(const QString &cssValue)
{
    if (!holdValue(cssValue))
        return;
    // The value handed back after a report writes what the sliders hold:
    // nothing to load, and no gate to swallow the release that may follow.
    if (writtenFor(cssValue) == written() && !isLoading())
        return;
    load();
}

void PropertySliderListLogic::load()
{
    read(cssValue());
    beginLoading();
    emit valuesChanged();
}

void PropertySliderListLogic::moved()
{
    emit valuesChanged();
    report(false);
}

void PropertySliderListLogic::report(bool commitNow)
{
    if (!isLoading())
        sendValue(written(), commitNow);
}
