#pragma once

#include "properties/PropertyControlLogic.h"

#include "properties/CssValueCodecs.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QObject>
#include <QString>
#include <QStringList>

// A colour written to one or several properties: the well's colour and the
// colour field's text. Colour picks preview; the field writes on Return and,
// when edited, on leaving; the transparent button writes at once. Loads never
// report. Main thread.
class PropertyColorControlLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    PropertyColorControlLogic(QStringList properties, PropertyValuesReport report, QObject *parent = nullptr);

    CSSColor color() const { return m_color; }
    QString hexText() const { return m_hexText; }
    bool isEdited() const { return m_isEdited; }

    void show(const QString &cssValue);
    // Loaded unless the user is typing in the colour field.
    void setCSSValue(const QString &cssValue);

    // A colour from the well's colour panel.
    void pickColor(const CSSColor &color);
    // A keystroke in the colour field: nothing is reported yet.
    void editText(const QString &text);
    void pressReturn() { applyHexText(); }
    void setFocused(bool focused);
    void makeTransparent();

    static constexpr CSSColor transparent() { return CSSColor{0, 0, 0, 0}; }

signals:
    void stateChanged();
    // The field was confirmed empty: nothing was reported, the value is shown again.
    void emptied();

private:
    void load();
    void loadingEnded() override { emit stateChanged(); }
    void applyHexText();
    // The well's colour changed: the field shows its CSS text, which previews.
    void changeColor(const CSSColor &color);
    void reportColor(const QString &value, bool commitNow);

    CSSColor m_color = transparent();
    QString m_hexText;
    bool m_isEdited = false;
};
