#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyCatalogue.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QAbstractButton>
#include <QList>
#include <QToolButton>
#include <QWidget>

class QLabel;

// A borderless menu button showing a title, a flexible space and the
// up-down chevron; the menus of the options and font controls.
class PropertyMenuButton : public QToolButton
{
    Q_OBJECT
public:
    // Asks for preferredWidth, so the title and chevron spread over the row.
    explicit PropertyMenuButton(int preferredWidth, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    int m_preferredWidth;
    QString m_title;
    QLabel *m_titleLabel;
    QLabel *m_chevron;
};

// A pop-up menu of named values; the title follows the value it is given.
class PropertyOptionsControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyOptionsControl(const QString &property, const QList<PropertyOption> &options, PropertyValuesReport report,
                           QWidget *parent = nullptr);
    void setCSSValue(const QString &cssValue) override;
    PropertyMenuButton *menuButton() const { return m_button; }

private:
    QList<PropertyOption> m_options;
    PropertyMenuButton *m_button;
};

// One choice chip of a segmented row: a symbol or a short title.
class PropertySegmentButton : public QAbstractButton
{
    Q_OBJECT
public:
    PropertySegmentButton(const PropertyOption &option, QWidget *parent = nullptr);
    const PropertyOption &option() const { return m_option; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PropertyOption m_option;
    bool m_selected = false;
};

// A row of small buttons, one per value, the current one highlighted.
class PropertySegmentedControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertySegmentedControl(const QString &property, const QList<PropertyOption> &options,
                             PropertyValuesReport report, QWidget *parent = nullptr);
    void setCSSValue(const QString &cssValue) override;
    const QList<PropertySegmentButton *> &segments() const { return m_segments; }

private:
    QList<PropertySegmentButton *> m_segments;
};
