#pragma once

#include "properties/PropertiesPanelModel.h"
#include "properties/PropertyCatalogue.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The panel's list of properties: one top-level row per section (its
// heading), the section's property definitions under it. Setting the same
// sections again changes nothing, so the view keeps its rows (and a field
// being typed in). No widgets; the panel's view builds its rows from it.
class PropertiesSectionModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        DefinitionRole = Qt::UserRole + 1, // the PropertyDefinition of a property row
        CssPropertyRole,
        ControlKindRole, // int(PropertyControlKind::Kind)
        RowLookRole,     // the PropertiesPanelModel::RowLook of a property row, from the look source
    };

    // What a property row shows of the selected element.
    class LookSource
    {
    public:
        virtual ~LookSource() = default;
        virtual PropertiesPanelModel::RowLook rowLook(const PropertyDefinition &definition) const = 0;
    };

    struct Section
    {
        QString heading;
        QList<PropertyDefinition> properties;
        bool operator==(const Section &) const = default;
    };

    // looks may be null (rows then have no look); it must outlive the model or be unset.
    explicit PropertiesSectionModel(const LookSource *looks = nullptr, QObject *parent = nullptr);
    void setLookSource(const LookSource *looks);

    // What the panel lists for these groups: search results under their own
    // headings; a tab's groups under the tab's title. With no section for a
    // search, emptyText says so.
    static QList<Section> searchSections(const QList<PropertyGroup> &groups);
    static QList<Section> tabSections(const QString &tabTitle, const QList<PropertyGroup> &groups);

    // False, and no reset, when both equal what the model holds.
    bool setSections(const QList<Section> &sections, const QString &emptyText = {});
    const QList<Section> &sections() const { return m_sections; }
    QString emptyText() const { return m_emptyText; }
    // Every listed property, top to bottom.
    QStringList listedProperties() const;
    // The definition of a property row; none for a heading.
    const PropertyDefinition *definition(const QModelIndex &index) const;
    // The property row's index; invalid for a property not listed.
    QModelIndex indexOfProperty(const QString &cssProperty) const;
    // What the rows show changed: dataChanged with RowLookRole for the rows
    // editing any of these properties (every row for none), a run at a time.
    void looksChanged(const QSet<QString> &properties = {});

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const LookSource *m_looks;
    QList<Section> m_sections;
    QString m_emptyText;
};

Q_DECLARE_METATYPE(PropertyDefinition)
Q_DECLARE_METATYPE(PropertiesPanelModel::RowLook)
