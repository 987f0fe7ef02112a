#pragma once

#include "properties/PropertiesPanelModel.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>

#include <memory>

class PropertiesController;
class PropertyDefinitionRow;

// Draws the properties list: section headings as text, each property row as
// the row widget would show it. A drawn row is the picture of a row made for
// the moment and thrown away, kept until what the row shows of the element
// changes; the one row being edited is a live widget over its place, so it is
// measured live and not drawn.
class PropertiesRowDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    static constexpr int sideMargin = 10;
    static constexpr int topMargin = 9;
    static constexpr int spacing = 6;

    explicit PropertiesRowDelegate(PropertiesController *controller, QObject *parent = nullptr);

    // The width rows are laid out at; another width drops every measurement.
    void setRowWidth(int width);
    int rowWidth() const { return m_rowWidth; }
    void setEditor(PropertyDefinitionRow *editor) { m_editor = editor; }
    // The row's own part of the item's rectangle, without the gaps around it.
    static QRect rowArea(const QRect &itemRect, const QModelIndex &index);
    // The height a row widget takes at this width.
    static int heightOf(QWidget *row, int width);
    // Drops what was kept for rows no longer listed.
    void keepOnly(const QStringList &listedProperties);
    // The picture of a drawn row, as it would be drawn now.
    QPixmap rowPicture(const QModelIndex &index, qreal devicePixelRatio);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    struct Picture
    {
        PropertiesPanelModel::RowLook look;
        QPixmap pixmap;
    };
    struct Measure
    {
        PropertyDefinition definition;
        PropertiesPanelModel::RowLook look;
        int height = 0;
    };

    bool isEditing(const QModelIndex &index) const;
    int rowHeight(const QModelIndex &index) const;
    // A row made for the moment, laid out at the row width.
    std::unique_ptr<PropertyDefinitionRow> stampRow(const PropertyDefinition &definition) const;

    QPointer<PropertiesController> m_controller;
    QPointer<PropertyDefinitionRow> m_editor;
    int m_rowWidth = 0;
    // By css property, for the width set.
    mutable QHash<QString, Picture> m_pictures;
    // One-line rows by control kind; rows whose height follows their value by css property.
    mutable QHash<int, int> m_kindHeights;
    mutable QHash<QString, Measure> m_valueHeights;
};
