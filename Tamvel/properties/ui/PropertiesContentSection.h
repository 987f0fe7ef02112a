#pragma once

#include "properties/PropertiesPanelModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class PropertiesController;
class PropertiesGrowingTextField;
class PropertiesIconEditor;
class PropertiesImagePicker;
class PropertyRow;
class QLineEdit;
class QVBoxLayout;

// The Content tab: the element's text and a few HTML attributes, typed into
// drafts and applied one field at a time through the controller.
class PropertiesContentSection : public QWidget
{
    Q_OBJECT
public:
    explicit PropertiesContentSection(PropertiesController *controller, QWidget *parent = nullptr);

    // Re-reads the selection: another element re-seeds the drafts and rows,
    // the same element reported again only updates the marks.
    void refresh();

    const PropertiesContentModel::ContentDrafts &drafts() const { return m_drafts; }
    PropertiesGrowingTextField *textField() const { return m_textField; }
    QLineEdit *attributeField(const QString &name) const { return m_attributeFields.value(name); }
    PropertyRow *textRow() const { return m_textRow; }
    PropertyRow *attributeRow(const QString &name) const { return m_attributeRows.value(name); }
    PropertiesImagePicker *imagePicker() const { return m_imagePicker; }
    PropertiesIconEditor *iconEditor() const { return m_iconEditor; }
    // Row titles top to bottom.
    QStringList rowTitles() const;

    void applyText();
    void applyAttribute(const QString &name);

private:
    void rebuild();
    void updateMarks();
    // The image picker and icon editor on top, kept across reports of the same element.
    void syncMediaBlocks();
    QMap<QString, QString> writtenAttributes() const;
    void adoptWrittenAttributes();
    void followElement();

    QPointer<PropertiesController> m_controller;
    PropertiesContentModel::ContentDrafts m_drafts;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    PropertyRow *m_textRow = nullptr;
    PropertiesGrowingTextField *m_textField = nullptr;
    QHash<QString, PropertyRow *> m_attributeRows;
    QHash<QString, QLineEdit *> m_attributeFields;
    QList<PropertyRow *> m_rows;
    PropertiesImagePicker *m_imagePicker = nullptr;
    PropertiesIconEditor *m_iconEditor = nullptr;
};
