#pragma once

#include "properties/PropertyControlLogic.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The headless state and rules shared by the typed numeric fields: the text
// shown, the loading gate, focus, and what a focus loss commits. The widget
// on top forwards user events and redraws on stateChanged(). Main thread.
class PropertyTypedFieldLogic : public PropertyControlLogic
{
    Q_OBJECT

public:
    QString text() const { return m_text; }

    // The control comes on screen: loads cssValue whatever the focus.
    void show(const QString &cssValue);
    // The row hands a new value: loaded unless the user is typing in the field.
    void setCSSValue(const QString &cssValue);
    // A keystroke: previews the text.
    void editText(const QString &text);
    void pressReturn() { commitText(true); }
    // Losing focus commits only what the user changed since the last load or
    // commit, so passing through the field never writes the computed value.
    void setFocused(bool focused);

    void increment() { stepBy(+1); }
    void decrement() { stepBy(-1); }

    // Whether the whole text is one decimal number (sign, exponent, "inf"
    // and "nan" included); no blank at the start or end.
    static std::optional<double> completeNumber(const QString &text);

signals:
    // text, unit or the loading flag changed.
    void stateChanged();
    // The field was confirmed empty: nothing was reported, the value is shown again.
    void emptied();

protected:
    PropertyTypedFieldLogic(QString property, PropertyValuesReport report, QObject *parent);

    void load();
    void setTextQuietly(const QString &text);
    void commitText(bool commitNow);
    // The state a later focus loss compares with.
    virtual void markCommitted();
    virtual void loadFields() = 0;
    virtual std::optional<QString> committedValue(const QString &trimmed) const = 0;
    virtual void stepBy(int direction) = 0;
    virtual bool unitChangedSinceCommit() const { return false; }
    void loadingEnded() override { emit stateChanged(); }

private:
    QString m_text;
    QString m_committedText;
};

// A CSS length: number with a unit from the menu, a keyword, or any text.
class PropertyLengthControlLogic : public PropertyTypedFieldLogic
{
    Q_OBJECT

public:
    PropertyLengthControlLogic(QString property, QStringList units, QStringList keywords,
                               PropertyValuesReport report, QObject *parent = nullptr);

    QString unit() const { return m_unit; }
    QStringList units() const { return m_units; }
    QStringList keywords() const { return m_keywords; }
    // The unit, or "–" for the empty unit.
    QString unitMenuLabel() const;
    // A unit menu item's title: the unit, or "none" for the empty unit.
    static QString unitItemTitle(const QString &unit);

    void chooseUnit(const QString &unit);
    void chooseKeyword(const QString &keyword);

protected:
    void loadFields() override;
    std::optional<QString> committedValue(const QString &trimmed) const override;
    void stepBy(int direction) override;
    bool unitChangedSinceCommit() const override { return m_unit != m_committedUnit; }
    void markCommitted() override;

private:
    QString firstUnit() const;

    QStringList m_units;
    QStringList m_keywords;
    QString m_unit = QStringLiteral("px");
    QString m_committedUnit = QStringLiteral("px");
};

// A plain number; only the stepper keeps to the bounds, typed text is reported as typed.
class PropertyNumberControlLogic : public PropertyTypedFieldLogic
{
    Q_OBJECT

public:
    PropertyNumberControlLogic(QString property, std::optional<double> minimum, std::optional<double> maximum,
                               double step, PropertyValuesReport report, QObject *parent = nullptr);

protected:
    void loadFields() override;
    std::optional<QString> committedValue(const QString &trimmed) const override;
    void stepBy(int direction) override;

private:
    std::optional<double> m_minimum;
    std::optional<double> m_maximum;
    double m_step;
};
