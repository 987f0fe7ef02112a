#pragma once

#include "properties/PropertyLengthControlLogic.h"

#include <QList>
#include <QMap>

// One side (or corner) of a box: a number with the unit it was loaded with,
// or any text; no menu and no stepper.
class PropertySideFieldLogic : public PropertyTypedFieldLogic
{
    Q_OBJECT

public:
    PropertySideFieldLogic(QString property, QStringList units, PropertyValuesReport report, QObject *parent = nullptr);
    QString unit() const { return m_unit; }

protected:
    void loadFields() override;
    std::optional<QString> committedValue(const QString &trimmed) const override;
    void stepBy(int) override {}

private:
    QStringList m_units;
    QString m_unit = QStringLiteral("px");
};

// The four longhands of padding, margin, border width or corner radius, one
// field each. Linked, a value typed into any field goes to every longhand in
// one report; unlinked, only to its own. Never writes a shorthand.
class PropertyBoxSidesControlLogic : public QObject
{
    Q_OBJECT

public:
    PropertyBoxSidesControlLogic(QStringList properties, QStringList units, bool cornerStyle,
                                 PropertyValuesReport report, QObject *parent = nullptr);

    QStringList properties() const { return m_properties; }
    bool cornerStyle() const { return m_cornerStyle; }
    const QList<PropertySideFieldLogic *> &fields() const { return m_fields; }
    // "T", "R", "B", "L" or "TL", "TR", "BR", "BL"; later positions repeat the last.
    static QString sideLabel(qsizetype position, bool cornerStyle);
    QString label(qsizetype position) const { return sideLabel(position, m_cornerStyle); }

    bool isLinked() const { return m_isLinked; }
    // Writes nothing.
    void toggleLinked();
    QString linkSymbol() const;
    QString linkHelp() const;

    // The control comes on screen with every field's value; linked when
    // they are all equal, else each side on its own.
    void show(const QMap<QString, QString> &values);
    // New values from the row; a focused field keeps what is typed.
    void setValues(const QMap<QString, QString> &values);

signals:
    void linkedChanged();

private:
    void reportSide(const QString &property, const QString &value, bool commitNow);

    QStringList m_properties;
    bool m_cornerStyle;
    PropertyValuesReport m_report;
    QList<PropertySideFieldLogic *> m_fields;
    bool m_isLinked = true;
};
