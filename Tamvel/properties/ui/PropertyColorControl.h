#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyColorControlLogic.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class PropertiesSymbolButton;
class QColorDialog;
class QLineEdit;

// A swatch of the control's colour over a checkerboard; marked while the
// shared colour panel edits it.
class PropertyColorWell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PropertyColorWell(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override { return QSize(30, 20); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::transparent;
    bool m_active = false;
};

// The colour well, the colour field and the transparent button over the
// colour logic. Every well of the process shares one non-modal colour panel,
// which edits the well that opened it last.
class PropertyColorControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyColorControl(const QStringList &properties, PropertyValuesReport report, QWidget *parent = nullptr);
    ~PropertyColorControl() override;

    void setCSSValue(const QString &cssValue) override { m_logic->setCSSValue(cssValue); }
    PropertyColorControlLogic &logic() { return *m_logic; }
    void showRefusedValue(const QString &cssValue) override { m_logic->show(cssValue); }
    PropertyColorWell *well() const { return m_well; }
    QLineEdit *field() const { return m_field; }
    PropertiesSymbolButton *transparentButton() const { return m_transparent; }

    // Opens the shared colour panel on this control's colour.
    void openColorPanel();
    // The shared panel, when one has been opened and still exists.
    static QColorDialog *colorPanel();
    // The control the shared panel edits, if any.
    static PropertyColorControl *colorPanelOwner();

    static QColor toQColor(const CSSColor &color);
    static CSSColor fromQColor(const QColor &color);


private:
    void syncFromLogic();
    void releaseColorPanel();

    PropertyColorControlLogic *m_logic;
    PropertyColorWell *m_well;
    QLineEdit *m_field;
    PropertiesSymbolButton *m_transparent;
};
