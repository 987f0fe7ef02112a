#pragma once

#include "properties/CssValueCodecs.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QObject>
#include <QString>

// The background control's state and rules: a two-colour gradient with an
// angle, an image address or "none", each written at once. Only an image
// address is read back from the current value. Main thread.
class PropertyBackgroundControlLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    // The platform's standard blue and purple in the dark appearance.
    static constexpr CSSColor defaultStartColor{10 / 255.0, 132 / 255.0, 1, 1};
    static constexpr CSSColor defaultEndColor{191 / 255.0, 90 / 255.0, 242 / 255.0, 1};
    static constexpr double defaultAngle = 135;

    PropertyBackgroundControlLogic(QString property, PropertyValuesReport report, QObject *parent = nullptr);

    CSSColor startColor() const { return m_startColor; }
    CSSColor endColor() const { return m_endColor; }
    double angle() const { return m_angle; }
    QString urlText() const { return m_urlText; }

    // The control comes on screen: the address field takes the first url()
    // of the value. Later values leave the field alone.
    void show(const QString &cssValue);
    // The first value shows the control; later ones change nothing on it.
    void setCSSValue(const QString &cssValue);

    // None of these writes anything.
    void setStartColor(const CSSColor &color);
    void setEndColor(const CSSColor &color);
    void setAngle(double degrees);
    void setUrlText(const QString &text);

    void applyGradient();
    // "Set" or Return: the trimmed address in url(), or "none" when empty.
    void applyImage();
    void clear();

    static QString gradientValue(double angle, const CSSColor &start, const CSSColor &end);
    static QString imageValue(const QString &address);
    // The address as a double-quoted CSS string: backslash, double quote and
    // line breaks escaped, so no address can end the string or the value.
    static QString cssStringLiteral(const QString &text);
    // The address of the first url() in the value, its CSS escapes undone.
    static QString urlAddress(const QString &cssValue);

signals:
    void stateChanged();

private:
    void report(const QString &value);

    CSSColor m_startColor = defaultStartColor;
    CSSColor m_endColor = defaultEndColor;
    double m_angle = defaultAngle;
    QString m_urlText;
};
