#pragma once

#include "properties/PropertyLengthControlLogic.h"

#include <QObject>
#include <QString>

// One free-text field for any CSS value. Typing reports nothing; Return
// writes the text as it stands, leaving the field writes it only when the
// user changed it. Main thread.
class PropertyTextControlLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    PropertyTextControlLogic(QString property, PropertyValuesReport report, QObject *parent = nullptr);

    QString text() const { return m_text; }

    void show(const QString &cssValue);
    // Copied into the field unless the user is typing in it.
    void setCSSValue(const QString &cssValue);
    void editText(const QString &text);
    void pressReturn();
    void setFocused(bool focused);

signals:
    void stateChanged();

private:
    void setText(const QString &text);
    void report();

    QString m_text;
    // What the field held when it was last loaded or written.
    QString m_baseline;
};
