/*
 * Presents a list of sections as a two-level, one-column Qt tree, headings on top and property
 * definitions under them, without node objects. An index's internal id alone tells its level and
 * section; data() and definition() work back from it to m_sections and range-check it there, so an
 * index kept from longer lists yields nothing. setSections() replaces the content with a full
 * reset, while looksChanged() keeps the rows and only reports that their looks need reading again.
 * Looks are not stored here: data() asks the look source at the time of the call.
 */
#include "properties/PropertiesSectionModel.h"

namespace {
// A section row's internal id; a property row's id is its section's row plus one.
constexpr quintptr sectionID = 0;
} // namespace

PropertiesSectionModel::PropertiesSectionModel(const LookSource *looks, QObject *parent)
    : QAbstractItemModel(parent)
    , m_looks(looks)
{
}

void PropertiesSectionModel::setLookSource(const LookSource *looks)
{
    // Another source can change what any row shows, so looksChanged() runs with its default empty
    // set, which covers the rows of all sections.
    m_looks = looks;
    looksChanged();
}

QList<PropertiesSectionModel::Section> PropertiesSectionModel::searchSections(const QList<PropertyGroup> &groups)
{
    QList<Section> sections;
    for (const PropertyGroup &group : groups)
        sections << Section{group.title, group.properties};
    return sections;
}

QList<PropertiesSectionModel::Section> PropertiesSectionModel::tabSections(const QString &tabTitle,
                                                                          const QList<PropertyGroup> &groups)
{
    Section section{tabTitle, {}};
    for (const PropertyGroup &group : groups)
        section.properties += group.properties;
    // One section comes back even for no groups, as a heading without rows; searchSections() gives
    // an empty list then.
    return {section};
}

bool PropertiesSectionModel::setSections(const QList<Section> &sections, const QString &emptyText)
{
    if (sections == m_sections && emptyText == m_emptyText)
        return false;
    beginResetModel();
    m_sections = sections;
    m_emptyText = emptyText;
    endResetModel();
    return true;
}

QStringList PropertiesSectionModel::listedProperties() const
{
    QStringList properties;
    for (const Section &section : m_sections)
        for (const PropertyDefinition &definition : section.properties)
            properties << definition.cssProperty;
    return properties;
}

const PropertyDefinition *PropertiesSectionModel::definition(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == sectionID)
        return nullptr;
    // Id 0 is ruled out above, so the subtraction can't wrap: id 4 is section 3. The pointer
    // returned below goes into m_sections and holds only until setSections() replaces them.
    const qsizetype section = qsizetype(index.internalId() - 1);
    if (section >= m_sections.size() || index.row() >= m_sections[section].properties.size())
        return nullptr;
    return &m_sections[section].properties[index.row()];
}

QModelIndex PropertiesSectionModel::indexOfProperty(const QString &cssProperty) const
{
    // A property listed in two sections yields the row nearest the top.
    for (int s = 0; s < m_sections.size(); ++s)
        for (int p = 0; p < m_sections[s].properties.size(); ++p)
            if (m_sections[s].properties[p].cssProperty == cssProperty)
                return createIndex(p, 0, quintptr(s) + 1);
    return {};
}

void PropertiesSectionModel::looksChanged(const QSet<QString> &properties)
{
    static const QList<int> roles{RowLookRole};
    for (int s = 0; s < m_sections.size(); ++s) {
        const QList<PropertyDefinition> &rows = m_sections[s].properties;
        int first = -1;
        // p runs one past the last row, where changed is false, so a run reaching the end is still
        // closed. With rows 1, 2 and 4 of five changed, the signals cover rows 1 to 2 (sent at p =
        // 3) and row 4 (sent at p = 5).
        for (int p = 0; p <= rows.size(); ++p) {
            const bool changed = p < rows.size()
                && (properties.isEmpty() || PropertiesPanelModel::rowEditsAny(rows[p], properties));
            if (changed && first < 0)
                first = p;
            if (!changed && first >= 0) {
                emit dataChanged(createIndex(first, 0, quintptr(s) + 1), createIndex(p - 1, 0, quintptr(s) + 1), roles);
                first = -1;
            }
        }
    }
}

QModelIndex PropertiesSectionModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, sectionID) : QModelIndex();
    // Property rows have no children, so a parent with a non-zero id gets an invalid index.
    if (parent.internalId() != sectionID || parent.row() >= m_sections.size())
        return {};
    if (row >= m_sections[parent.row()].properties.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex PropertiesSectionModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == sectionID)
        return {};
    // Property row 2 of section 3 has id 4, which leads back to heading row 3.
    return createIndex(int(child.internalId() - 1), 0, sectionID);
}

int PropertiesSectionModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.internalId() != sectionID || parent.row() >= m_sections.size())
        return 0;
    return int(m_sections[parent.row()].properties.size());
}

int PropertiesSectionModel::columnCount(const QModelIndex &) const { return 1; }

QVariant PropertiesSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == sectionID) {
        if (role == Qt::DisplayRole && index.row() < m_sections.size())
            return m_sections[index.row()].heading;
        return {};
    }
    const int section = int(index.internalId() - 1);
    if (section >= m_sections.size() || index.row() >= m_sections[section].properties.size())
        return {};
    const PropertyDefinition &definition = m_sections[section].properties[index.row()];
    switch (role) {
    case Qt::DisplayRole: return definition.title;
    case DefinitionRole: return QVariant::fromValue(definition);
    case CssPropertyRole: return definition.cssProperty;
    case ControlKindRole: return int(definition.control.kind);
    case RowLookRole: return m_looks ? QVariant::fromValue(m_looks->rowLook(definition)) : QVariant();
    default: return {};
    }
}
