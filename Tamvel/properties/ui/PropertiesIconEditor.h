#pragma once

#include "properties/PropertiesIconEditorLogic.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

class PropertiesController;
class PropertyRow;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QGridLayout;

// A choice chip: a short label on a rounded fill, the accent colour with
// black text when selected, white at 9 % with white text otherwise.
class PropertiesChip : public QAbstractButton
{
    Q_OBJECT
public:
    PropertiesChip(const QString &text, const QString &symbol, int padding, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_padding;
    bool m_selected = false;
};

// One glyph of the symbol grid, tinted and framed while the element carries it.
class PropertiesGlyphCell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PropertiesGlyphCell(const QString &glyph, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {26, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
};

// Fixed-size cells in as many columns of at least minimumColumn as fit,
// each centred in its column.
class PropertiesAdaptiveGrid : public QWidget
{
    Q_OBJECT
public:
    PropertiesAdaptiveGrid(int minimumColumn, int spacing, QWidget *parent = nullptr);
    void addCell(QWidget *cell);
    int columnCount() const { return columnsFor(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int columnsFor(int width) const;
    void place();

    int m_minimumColumn;
    int m_spacing;
    QList<QWidget *> m_cells;
};

// Widgets at their own size left to right, wrapping onto a new line when
// the row is too narrow for them.
class PropertiesFlowRow : public QWidget
{
    Q_OBJECT
public:
    explicit PropertiesFlowRow(int spacing, QWidget *parent = nullptr);
    void addItem(QWidget *item);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the items out for width (or only measures); the height used.
    int place(int width, bool apply) const;

    int m_spacing;
    QList<QWidget *> m_items;
};

// The Content tab's icon editor: the kind chips, the side chips and the
// panel of the chosen kind; every change goes to the controller at once.
class PropertiesIconEditor : public QWidget
{
    Q_OBJECT
public:
    explicit PropertiesIconEditor(PropertiesController *controller, QWidget *parent = nullptr);

    // Another element, or the same one reported again.
    void setSelection(const PropertiesElementSelection &selection);

    PropertiesIconEditorLogic &logic() { return *m_logic; }
    PropertyRow *iconRow() const { return m_iconRow; }
    PropertyRow *sideRow() const { return m_sideRow; }
    PropertiesChip *kindChip(PropertiesIconKind kind) const { return m_kindChips.value(int(kind)); }
    PropertiesChip *sideChip(PropertiesIconPosition position) const { return m_sideChips.value(int(position)); }
    QWidget *glyphPanel() const { return m_glyphPanel; }
    QWidget *classPanel() const { return m_classPanel; }
    QWidget *svgPanel() const { return m_svgPanel; }
    PropertiesGlyphCell *glyphCell(const QString &glyph) const { return m_glyphCells.value(glyph); }
    QAbstractButton *presetCell(const QString &id) const { return m_presetCells.value(id); }
    QLineEdit *classField() const { return m_classField; }
    QAbstractButton *classApply() const { return m_classApply; }
    QToolButton *commonClasses() const { return m_commonClasses; }
    QPlainTextEdit *svgField() const { return m_svgField; }
    QAbstractButton *svgApply() const { return m_svgApply; }

private:
    QWidget *makeGlyphPanel();
    QWidget *makeClassPanel();
    QWidget *makeSVGPanel();
    void syncFromLogic();
    void fitSVGField();

    QPointer<PropertiesController> m_controller;
    PropertiesIconEditorLogic *m_logic;
    PropertyRow *m_iconRow = nullptr;
    PropertyRow *m_sideRow = nullptr;
    QHash<int, PropertiesChip *> m_kindChips;
    QHash<int, PropertiesChip *> m_sideChips;
    QWidget *m_glyphPanel = nullptr;
    QWidget *m_classPanel = nullptr;
    QWidget *m_svgPanel = nullptr;
    QHash<QString, PropertiesGlyphCell *> m_glyphCells;
    QHash<QString, QAbstractButton *> m_presetCells;
    QLineEdit *m_classField = nullptr;
    QAbstractButton *m_classApply = nullptr;
    QToolButton *m_commonClasses = nullptr;
    QPlainTextEdit *m_svgField = nullptr;
    QAbstractButton *m_svgApply = nullptr;
};
