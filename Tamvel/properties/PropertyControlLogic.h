#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// How a control reports values: property name to CSS text, and whether the
// edit is finished (write at once) or a preview (write after the idle delay).
using PropertyValuesReport = std::function<void(const QMap<QString, QString> &values, bool commitNow)>;

// What every control knows of itself besides its own fields.
struct PropertyControlState
{
    // A value has been shown (the first one loads whatever else holds).
    bool shown = false;
    // The value the row last handed in.
    QString cssValue;
    // The user is in the control's field.
    bool focused = false;
    // A load's own change notifications are under way: nothing is reported.
    bool loading = false;

    bool operator==(const PropertyControlState &) const = default;
};

// The part every control logic shares: the properties it writes, where it
// reports, its PropertyControlState and the loading gate. Each logic keeps
// its own fields and change signal. Main thread.
class PropertyControlLogic : public QObject
{
    Q_OBJECT
public:
    const PropertyControlState &controlState() const { return m_state; }
    QString property() const { return m_properties.value(0); }
    QStringList properties() const { return m_properties; }
    QString cssValue() const { return m_state.cssValue; }
    bool isShown() const { return m_state.shown; }
    bool isFocused() const { return m_state.focused; }
    bool isLoading() const { return m_state.loading; }

protected:
    PropertyControlLogic(QStringList properties, PropertyValuesReport report, QObject *parent);

    // The control comes on screen with this value.
    void holdShownValue(const QString &cssValue);
    // A value handed in; false when the control holds it already.
    bool holdValue(const QString &cssValue);
    // False when the focus did not change.
    bool holdFocus(bool focused);
    // Loading until the next turn of the event loop, after the load's own
    // change notifications; a newer load keeps it until its own turn. Then
    // loadingEnded() runs.
    void beginLoading();
    virtual void loadingEnded() {}
    void sendValues(const QMap<QString, QString> &values, bool commitNow) const;
    // The value for the first property.
    void sendValue(const QString &value, bool commitNow) const { sendValues({{property(), value}}, commitNow); }

private:
    QStringList m_properties;
    PropertyValuesReport m_report;
    PropertyControlState m_state;
    int m_loadGeneration = 0;
};
