#pragma once

#include "properties/PropertyBoxSidesControlLogic.h"

#include <QWidget>

class PropertiesSymbolButton;
class QLabel;
class QLineEdit;

// The link button and one small field per side or corner, forwarding
// keystrokes, Return and focus to a headless box-sides logic.
class PropertyBoxSidesControl : public QWidget
{
    Q_OBJECT
public:
    PropertyBoxSidesControl(const QStringList &properties, const QStringList &units, bool cornerStyle,
                            PropertyValuesReport report, QWidget *parent = nullptr);

    // Loads the values the row hands over; the first call shows the control.
    void setValues(const QMap<QString, QString> &values);
    PropertyBoxSidesControlLogic &logic() { return *m_logic; }
    PropertiesSymbolButton *linkButton() const { return m_link; }
    QLineEdit *field(qsizetype position) const { return m_fields.value(position); }
    QLabel *fieldLabel(qsizetype position) const { return m_labels.value(position); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncLink();

    PropertyBoxSidesControlLogic *m_logic;
    PropertiesSymbolButton *m_link;
    QList<QLineEdit *> m_fields;
    QList<QLabel *> m_labels;
    bool m_shown = false;
};
