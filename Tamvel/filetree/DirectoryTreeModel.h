#pragma once

#include "filetree/DirectoryOrder.h"
#include "filetree/DirectoryPanelTypes.h"
#include "filetree/DistinctNames.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class DirectoryPanel;

// The file tree as an item model over the panel's state: one top-level row
// per folder section in display order, then the hidden section when a file is
// hidden; a section's children are its files. Every change of the panel is
// applied as the rows removed, moved, inserted and changed, never as a reset,
// so a view keeps its expanded sections, scroll position and open editors.
class DirectoryTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class RowKind { folder, file, hiddenSection, hiddenFile };
    enum Role {
        KindRole = Qt::UserRole + 1, // int of RowKind
        PathRole,                    // a folder's path or a file's path
        FileIdRole,                  // QUuid; files only
        LanguageRole,                // int of TarnProjectLanguage; files only
        SymbolRole,                  // the symbol name of the row's icon
        SelectedRole,                // the file is the selected file
        AssetGroupRole,              // the folder is an asset folder
        DropTargetRole,              // a dragged item would land before this row
        EditingRole,                 // the row's name is being edited
        DistinctEndsRole,            // QPoint: characters at the name's start (x) or end (y) that tell it from its folder's others (a folder's: from the other folders)
    };

    explicit DirectoryTreeModel(DirectoryPanel *panel, QObject *parent = nullptr);
    ~DirectoryTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    DirectoryPanel *panel() const { return m_panel; }
    RowKind kind(const QModelIndex &index) const;
    // The file of a file or hidden-file row; null for sections.
    const TarnProjectFile *file(const QModelIndex &index) const;
    // The folder path of a folder row.
    QString folderPath(const QModelIndex &index) const;
    QModelIndex folderIndex(const QString &folderPath) const;
    QModelIndex fileIndex(const QUuid &id) const;
    QModelIndex hiddenSectionIndex() const;

public slots:
    // Brings the rows in step with the panel.
    void refresh();

private:
    struct Section;
    struct Marks
    {
        std::optional<QUuid> selected;
        std::optional<QUuid> editingFile;
        std::optional<QString> editingFolder;
        std::optional<QString> fileDropTarget;
        std::optional<QString> folderDropTarget;
        bool operator==(const Marks &) const = default;
    };

    QModelIndex sectionIndex(const Section *section) const;
    void renumber();
    void rebuildSections();
    void applySections(std::vector<std::unique_ptr<Section>> target);
    void applyFiles(Section &section, const QList<TarnProjectFile> &target);
    // Files another program added or removed, as rows inserted and removed
    // where a rebuild would put them; the next refresh rebuilds instead when
    // the rows were not built from the list before, or a file is hidden.
    void followFiles(const QList<TarnProjectFile> &added, const QList<TarnProjectFile> &removed);
    bool followFile(const TarnProjectFile &file, bool added);
    Section *folderSection(const QString &folderPath) const;
    void emitMarkChanges(const Marks &before, const Marks &after);
    Marks currentMarks() const;

    // What the sections were last built from: the same again builds nothing
    // (a folder opened is heard of twice, as its path and as its files).
    struct Inputs
    {
        // The list by the panel's count of its changes (a copy would share
        // the workspace's list and make its next change copy it whole).
        quint64 filesRevision = 0;
        qsizetype fileCount = 0;
        QSet<QUuid> hiddenFiles;
        QSet<QString> hiddenFolders;
        DirectoryPanelSavedOrder order;
    };

    DirectoryPanel *m_panel;
    std::vector<std::unique_ptr<Section>> m_sections;
    // What of each section's title tells it from the others; made when first asked.
    mutable std::optional<QList<DistinctNames::Ends>> m_sectionEnds;
    Marks m_marks;
    std::optional<Inputs> m_builtFrom;
};
