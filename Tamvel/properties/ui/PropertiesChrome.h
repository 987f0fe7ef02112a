#pragma once

#include "preview/PropertiesSelection.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QAbstractButton>
#include <QColor>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class PropertiesController;
class PropertiesSymbolButton;
class QLabel;
class QHBoxLayout;
class QPainter;

// The shared look of the properties panel: colours, the symbol buttons, the
// field background and the row chrome with its label column.
namespace PropertiesStyle {
QColor primary();
QColor secondary();
QColor tertiary();
// The secondary colour at 7 %, behind small inactive buttons.
QColor quietFill();
// White at 8 %: separator lines.
QColor separatorTint();
// The system text background (dark appearance).
QColor textBackground();
QWidget *separator(Qt::Orientation orientation = Qt::Horizontal);
// A 9-point heavy upper-case heading with 0.7 letter spacing.
QLabel *sectionHeading(const QString &title);
// Set on fields that apply what is typed: the Edit menu's Undo and Redo step
// the project there (the app's menus read it).
inline constexpr char undoStepsProjectProperty[] = "tamvelUndoStepsProject";
void leaveUndoToProject(QWidget *field);
// Tells onFocus each time the field gains or loses keyboard focus.
void followFocus(QWidget *field, std::function<void(bool focused)> onFocus);
// The grey and white 5-point squares that show through a translucent colour.
void fillCheckerboard(QPainter &painter, const QRect &area);
// The small accent checkmark that applies what its field holds.
PropertiesSymbolButton *applyButton(const QString &tooltip);
} // namespace PropertiesStyle

// Where a definition row's control sends its reports; only the definition row makes one.
namespace PropertyChangeReports {
// Hands every report unchanged to the controller while it exists.
PropertyValuesReport direct(PropertiesController *controller);
// Gives the reported value to every property of the row.
PropertyValuesReport spreading(PropertiesController *controller, const QStringList &properties);
} // namespace PropertyChangeReports

// A plain button drawn as a symbol, optionally on a rounded fill; drawn at
// 35 % and inert while disabled.
class PropertiesSymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    PropertiesSymbolButton(const QString &symbol, int glyphSize, QSize frame, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    void setSymbolColor(const QColor &color);
    // An invalid colour draws no fill; hoverFill is used while the pointer is over it.
    void setFill(const QColor &fill, qreal radius, const QColor &hoverFill = QColor());
    void setDrawOpacity(qreal opacity);
    QSize sizeHint() const override { return m_frame; }
    bool isHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    int m_glyphSize;
    QSize m_frame;
    QColor m_symbolColor;
    QColor m_fill;
    QColor m_hoverFill;
    qreal m_radius = 0;
    qreal m_opacity = 1;
    bool m_hovering = false;
    QString m_toolTipName; // the accessible name taken from the tool tip
};

// The rounded, lightly tinted, hairline-bordered box behind fields and menus:
// 6 to each side, 22 high.
class PropertyFieldBackground : public QWidget
{
    Q_OBJECT
public:
    explicit PropertyFieldBackground(QWidget *content, QWidget *parent = nullptr);
    // Makes content, in its box at most maximumWidth wide, the whole of a
    // one-field control, at its start.
    static void fillControl(QWidget *control, QWidget *content, int maximumWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A line of the panel: an 88-wide label column (title, clear button while
// overridden) and the control; hovering tells where the value comes from.
class PropertyRow : public QWidget
{
    Q_OBJECT
public:
    PropertyRow(const QString &title, QWidget *content, QWidget *parent = nullptr);

    void setOrigin(const PropertyOriginRecord &origin);
    void setOverridden(bool overridden);
    // Whether the clear button appears while the row is overridden.
    void setClearable(bool clearable);

    QString title() const { return m_title; }
    bool isOverridden() const { return m_overridden; }
    QLabel *titleLabel() const { return m_titleLabel; }
    PropertiesSymbolButton *clearButton() const { return m_clear; }
    QWidget *content() const { return m_content; }

signals:
    void clearClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshLook();

    QString m_title;
    PropertyOriginRecord m_origin;
    bool m_overridden = false;
    bool m_clearable = false;
    QLabel *m_titleLabel;
    PropertiesSymbolButton *m_clear;
    QWidget *m_content;
};
