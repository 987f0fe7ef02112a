/*
 * Presents the panel's files to Qt views as a two-level tree: folder sections, with one for hidden
 * files at the end, and file rows below them. The panel owns the state; the model keeps its own
 * rows and brings them in step in two ways. followFiles applies single additions and removals
 * directly, while refresh compares the inputs the rows were built from and, if they differ, builds
 * a target list and edits the present rows towards it. Selection, editing and drop marks are read
 * from the panel, and refresh announces the rows they left or reached.
 */
#include "filetree/DirectoryTreeModel.h"

#include "filetree/DirectoryGrouping.h"
#include "filetree/DirectoryPanel.h"
#include "filetree/DistinctNames.h"
#include "platform/PlainNames.h"

#include <QPoint>
#include <QSet>

// A top-level row with its files. File indexes carry a pointer to their section, so sections are
// held by unique_ptr: the object keeps its address while the vector around it shifts.
struct DirectoryTreeModel::Section
{
    RowKind kind = RowKind::folder;
    QString path; // folder sections only
    QString displayName;
    bool isAssetGroup = false;
    QList<TarnProjectFile> files;
    // Position in m_sections, from which parent() makes its index without a search. It has to be
    // renumbered whenever sections shift.
    int row = 0;
    // What of each file's name, as shown, tells it from the others here; made when first asked.
    mutable std::optional<QList<DistinctNames::Ends>> distinctEnds;

    // Built on the first request and then kept, in the order of files, so that an entry is found
    // by its row. Names are compared in their plain form because that is the text the rows show.
    const QList<DistinctNames::Ends> &ends() const
    {
        if (!distinctEnds) {
            QStringList names;
            names.reserve(files.size());
            for (const TarnProjectFile &file : files)
                names.append(PlainNames::plain(file.name));
            distinctEnds = DistinctNames::distinctEnds(names);
        }
        return *distinctEnds;
    }

    // Identity of a section when old and new lists are matched. The prefix keeps a folder named
    // "hidden" apart from the hidden section.
    QString key() const { return kind == RowKind::hiddenSection ? QStringLiteral("hidden") : QStringLiteral("folder:") + path; }
};

namespace {
// The fields a row shows; the file's text is not one of them.
bool showsSame(const TarnProjectFile &a, const TarnProjectFile &b)
{
    return a.id == b.id && a.name == b.name && a.path == b.path && a.language == b.language;
}
} // namespace

// The panel has to stay alive while the model is in use, since data() reads its state on demand.
// The closing refresh fills the rows: m_builtFrom is still empty then, which counts as changed
// input.
DirectoryTreeModel::DirectoryTreeModel(DirectoryPanel *panel, QObject *parent)
    : QAbstractItemModel(parent)
    , m_panel(panel)
{
    connect(panel, &DirectoryPanel::filesFollowed, this, &DirectoryTreeModel::followFiles);
    connect(panel, &DirectoryPanel::changed, this, &DirectoryTreeModel::refresh);
    refresh();
}

// Defined here, where Section is a complete type, because destroying the unique_ptrs that hold the
// sections needs its definition.
DirectoryTreeModel::~DirectoryTreeModel() = default;

// --- Structure ------------------------------------------------------------------

QModelIndex DirectoryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        if (row >= int(m_sections.size()))
            return {};
        // A null internal pointer marks a section row, while a file row carries its section. The
        // other methods tell the two levels apart by this pointer.
        return createIndex(row, 0, nullptr);
    }
    // A parent with an internal pointer is a file row, and files have no children.
    if (parent.internalPointer() || parent.row() >= int(m_sections.size()))
        return {};
    Section *section = m_sections.at(parent.row()).get();
    if (row >= section->files.size())
        return {};
    return createIndex(row, 0, section);
}

QModelIndex DirectoryTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    return sectionIndex(static_cast<const Section *>(child.internalPointer()));
}

QModelIndex DirectoryTreeModel::sectionIndex(const Section *section) const
{
    return createIndex(section->row, 0, nullptr);
}

int DirectoryTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.column() != 0 || parent.internalPointer())
        return 0;
    return int(m_sections.at(parent.row())->files.size());
}

int DirectoryTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool DirectoryTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

// --- Rows -------------------------------------------------------------------------

DirectoryTreeModel::RowKind DirectoryTreeModel::kind(const QModelIndex &index) const
{
    // An invalid index is reported as a folder, so a caller that needs the difference checks
    // isValid first, as flags() does.
    if (!index.isValid())
        return RowKind::folder;
    if (const auto *section = static_cast<const Section *>(index.internalPointer()))
        return section->kind == RowKind::hiddenSection ? RowKind::hiddenFile : RowKind::file;
    return m_sections.at(index.row())->kind;
}

// Gives null for section rows and for indexes of another model. The pointer leads into the
// section's list and holds only until that list changes.
const TarnProjectFile *DirectoryTreeModel::file(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !index.internalPointer())
        return nullptr;
    const auto *section = static_cast<const Section *>(index.internalPointer());
    return &section->files.at(index.row());
}

QString DirectoryTreeModel::folderPath(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalPointer())
        return {};
    return m_sections.at(index.row())->path;
}

// The kind is tested as well as the path: the hidden section's path is empty, just like that of
// the top level, and would otherwise match a search for "".
QModelIndex DirectoryTreeModel::folderIndex(const QString &folderPath) const
{
    for (const auto &section : m_sections)
        if (section->kind == RowKind::folder && section->path == folderPath)
            return sectionIndex(section.get());
    return {};
}

// Searches the hidden section too, and returns the first match if an identifier occurs more than
// once.
QModelIndex DirectoryTreeModel::fileIndex(const QUuid &id) const
{
    for (const auto &section : m_sections)
        for (qsizetype i = 0; i < section->files.size(); ++i)
            if (section->files.at(i).id == id)
                return createIndex(int(i), 0, section.get());
    return {};
}

// Looking at the last section is enough, because rebuildSections appends the hidden section after
// the folders and followFile inserts new folders before it.
QModelIndex DirectoryTreeModel::hiddenSectionIndex() const
{
    if (!m_sections.empty() && m_sections.back()->kind == RowKind::hiddenSection)
        return sectionIndex(m_sections.back().get());
    return {};
}

QVariant DirectoryTreeModel::data(const QModelIndex &index, int role) const
{
    // Checks the model, the row and the column as well as validity; the unchecked list accesses
    // below rely on it.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const RowKind rowKind = kind(index);
    if (role == KindRole)
        return int(rowKind);
    if (const TarnProjectFile *f = file(index)) {
        // A hidden file shows no selection, drop or editing mark, even when the panel's state
        // names it.
        const bool visibleFile = rowKind == RowKind::file;
        switch (role) {
        // A name shows its controls and invisible characters spelt out; the file keeps its own.
        case Qt::DisplayRole: return PlainNames::plain(f->name);
        case Qt::ToolTipRole: return PlainNames::plain(f->path);
        case PathRole: return f->path;
        case FileIdRole: return f->id;
        case LanguageRole: return int(f->language);
        case SymbolRole: return languageIconName(f->language);
        case SelectedRole: return visibleFile && m_panel->selectedFile() && m_panel->selectedFile()->id == f->id;
        case DropTargetRole: return visibleFile && m_panel->fileDropTarget() == f->path;
        case EditingRole: return visibleFile && m_panel->editingFileID() == f->id;
        // The pair travels as a QPoint, head as x and tail as y, since QVariant holds that type
        // without any registration.
        case DistinctEndsRole: {
            const DistinctNames::Ends ends = static_cast<const Section *>(index.internalPointer())->ends().at(index.row());
            return QPoint(ends.head, ends.tail);
        }
        default: return {};
        }
    }
    const Section &section = *m_sections.at(index.row());
    if (section.kind == RowKind::hiddenSection) {
        switch (role) {
        case Qt::DisplayRole: return QStringLiteral("HIDDEN");
        case SymbolRole: return QStringLiteral("eye.slash");
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole: return PlainNames::plain(section.displayName);
    case PathRole: return section.path;
    case SymbolRole: return section.isAssetGroup ? QStringLiteral("photo.stack") : QStringLiteral("folder");
    case AssetGroupRole: return section.isAssetGroup;
    case DistinctEndsRole: {
        // Titles show in capitals: told apart as shown.
        if (!m_sectionEnds) {
            QStringList titles;
            // The hidden section's title takes part in the comparison, although its own row
            // returned above without asking for ends.
            for (const auto &each : m_sections)
                titles.append(each->kind == RowKind::hiddenSection ? QStringLiteral("HIDDEN") : PlainNames::plain(each->displayName).toUpper());
            m_sectionEnds = DistinctNames::distinctEnds(titles);
        }
        const DistinctNames::Ends ends = m_sectionEnds->at(index.row());
        return QPoint(ends.head, ends.tail);
    }
    case DropTargetRole: return m_panel->folderDropTarget() == section.path;
    case EditingRole: return m_panel->editingFolderPath() == section.path;
    default: return {};
    }
}

// Only visible files can be selected. Folders can be dragged and dropped on but not selected, and
// the hidden section with its files takes no part in dragging. ItemNeverHasChildren spares views
// the question for file rows.
Qt::ItemFlags DirectoryTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (kind(index)) {
    case RowKind::file:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
            | Qt::ItemNeverHasChildren;
    case RowKind::folder:
        return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    case RowKind::hiddenSection:
        return Qt::ItemIsEnabled;
    case RowKind::hiddenFile:
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
    return Qt::NoItemFlags;
}

// --- Keeping in step ------------------------------------------------------------------

void DirectoryTreeModel::renumber()
{
    // Has to run before the matching end signal, because views may ask for parents as soon as that
    // signal goes out and parent() answers from row.
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_sections[i]->row = int(i);
}

// Rows and marks are compared separately, so a mere change of selection leaves the sections alone.
// fileCount takes no part in this comparison; followFiles uses it. Marks come last because their
// rows are looked up in the updated sections.
void DirectoryTreeModel::refresh()
{
    Inputs inputs{m_panel->filesRevision(), m_panel->projectFiles().size(), m_panel->hiddenFiles(),
                  m_panel->hiddenFolders(), m_panel->savedOrder()};
    const bool same = m_builtFrom && m_builtFrom->filesRevision == inputs.filesRevision
                      && m_builtFrom->hiddenFiles == inputs.hiddenFiles
                      && m_builtFrom->hiddenFolders == inputs.hiddenFolders && m_builtFrom->order == inputs.order;
    if (!same) {
        rebuildSections();
        m_builtFrom = std::move(inputs);
    }
    const Marks marks = currentMarks();
    if (marks != m_marks) {
        // The new marks are stored before the signals go out, so a refresh started by a receiver
        // compares against them and does not announce the same change again.
        const Marks before = std::exchange(m_marks, marks);
        emitMarkChanges(before, marks);
    }
}

// Builds the complete target list without installing it. applySections turns the difference into
// row steps, which lets views keep their selection and expanded folders, where a model reset would
// drop them.
void DirectoryTreeModel::rebuildSections()
{
    std::vector<std::unique_ptr<Section>> target;
    for (DirectoryGroup &group : m_panel->buildDirectoryGroups()) {
        auto section = std::make_unique<Section>();
        section->path = group.directoryPath;
        section->displayName = group.displayName;
        section->isAssetGroup = group.isAssetGroup;
        section->files = std::move(group.files);
        target.push_back(std::move(section));
    }
    const QList<TarnProjectFile> hidden = m_panel->hiddenProjectFiles();
    if (!hidden.isEmpty()) {
        auto section = std::make_unique<Section>();
        section->kind = RowKind::hiddenSection;
        section->files = hidden;
        target.push_back(std::move(section));
    }
    applySections(std::move(target));
}

// Edits m_sections into target in three passes: sections whose key is gone are removed, then
// target is walked in order, and last any surplus is cut off. During the walk the sections before
// i are already settled, so the search for a key starts at i. Matched sections stay the same
// objects and take over the new title, asset mark and files; only unmatched ones are moved out of
// target.
void DirectoryTreeModel::applySections(std::vector<std::unique_ptr<Section>> target)
{
    const auto titles = [](const std::vector<std::unique_ptr<Section>> &sections) {
        QStringList out;
        for (const auto &section : sections)
            out.append(section->key() + u'\n' + section->displayName);
        return out;
    };
    const QStringList titlesBefore = titles(m_sections);
    QSet<QString> targetKeys;
    for (const auto &section : target)
        targetKeys.insert(section->key());
    // Going from the end keeps the positions still to be visited unchanged by each removal.
    for (int i = int(m_sections.size()) - 1; i >= 0; --i) {
        if (targetKeys.contains(m_sections[i]->key()))
            continue;
        beginRemoveRows({}, i, i);
        m_sections.erase(m_sections.begin() + i);
        renumber();
        endRemoveRows();
    }
    for (int i = 0; i < int(target.size()); ++i) {
        const QString key = target[i]->key();
        int at = -1;
        for (int j = i; j < int(m_sections.size()); ++j) {
            if (m_sections[j]->key() == key) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, i, i);
            target[i]->row = i;
            m_sections.insert(m_sections.begin() + i, std::move(target[i]));
            renumber();
            endInsertRows();
            continue;
        }
        if (at != i) {
            // Here at is greater than i, so the destination lies outside the moved row, as
            // beginMoveRows demands. With rows A, B, C and target C, A, B, section C moves from 2
            // to 0; A and B then match in place without further moves.
            beginMoveRows({}, at, at, {}, i);
            std::unique_ptr<Section> moved = std::move(m_sections[at]);
            m_sections.erase(m_sections.begin() + at);
            m_sections.insert(m_sections.begin() + i, std::move(moved));
            renumber();
            endMoveRows();
        }
        Section &section = *m_sections[i];
        if (section.displayName != target[i]->displayName || section.isAssetGroup != target[i]->isAssetGroup) {
            section.displayName = target[i]->displayName;
            section.isAssetGroup = target[i]->isAssetGroup;
            const QModelIndex changed = sectionIndex(&section);
            emit dataChanged(changed, changed);
        }
        applyFiles(section, target[i]->files);
    }
    // A surplus remains only when keys repeat: two present sections with one key against a single
    // target section leave the second one at the end.
    if (m_sections.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_sections.size()) - 1);
        m_sections.resize(target.size());
        endRemoveRows();
    }
    // Another title among them may change what tells each of them apart.
    if (titles(m_sections) != titlesBefore) {
        m_sectionEnds.reset();
        if (!m_sections.empty())
            emit dataChanged(sectionIndex(m_sections.front().get()), sectionIndex(m_sections.back().get()), {DistinctEndsRole});
    }
}

// Works like applySections one level down, matching files by identifier: vanished rows go first,
// then each target position is matched, inserted or moved into place. Each change of rows stands
// between its begin and end signals, so persistent indexes follow their files.
void DirectoryTreeModel::applyFiles(Section &section, const QList<TarnProjectFile> &target)
{
    const QModelIndex parent = sectionIndex(&section);
    const auto names = [](const QList<TarnProjectFile> &files) {
        QStringList out;
        out.reserve(files.size());
        for (const TarnProjectFile &file : files)
            out.append(file.name);
        return out;
    };
    // Compared later in row order, so a mere reordering counts as a change too; the cached ends
    // are stored by row and would no longer line up.
    const QStringList namesBefore = names(section.files);
    QSet<QUuid> targetIDs;
    targetIDs.reserve(target.size());
    for (const TarnProjectFile &file : target)
        targetIDs.insert(file.id);
    // Runs of removed rows go in one step each, from the end.
    for (int i = int(section.files.size()) - 1; i >= 0;) {
        if (targetIDs.contains(section.files.at(i).id)) {
            --i;
            continue;
        }
        // With files a, b, c, d and target a, d, the scan stops at c in row 2, reaches back to b
        // in row 1 and removes rows 1 to 2 together. It goes on at row 0.
        int first = i;
        while (first > 0 && !targetIDs.contains(section.files.at(first - 1).id))
            --first;
        beginRemoveRows(parent, first, i);
        section.files.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Identifiers that already have a row. The insertion below uses them to see where a run of new
    // files ends.
    QSet<QUuid> present;
    present.reserve(section.files.size());
    for (const TarnProjectFile &file : std::as_const(section.files))
        present.insert(file.id);
    for (int i = 0; i < int(target.size()); ++i) {
        const TarnProjectFile &wanted = target.at(i);
        if (i < section.files.size() && section.files.at(i).id == wanted.id) {
            if (!showsSame(section.files.at(i), wanted)) {
                section.files[i] = wanted;
                const QModelIndex changed = index(i, 0, parent);
                emit dataChanged(changed, changed);
            } else {
                // Stored without a signal: the new copy may differ in a field such as the text,
                // which no row shows, so there is nothing to repaint.
                section.files[i] = wanted;
            }
            continue;
        }
        int at = -1;
        for (int j = i + 1; j < int(section.files.size()); ++j) {
            if (section.files.at(j).id == wanted.id) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            // Consecutive new files arrive in one step.
            int last = i;
            // The run stops before a file that already has a row, as that one is matched or moved
            // instead. Rows a, b against target a, x, y, b put x and y into rows 1 and 2, after
            // which b matches at 3.
            while (last + 1 < int(target.size()) && !present.contains(target.at(last + 1).id))
                ++last;
            beginInsertRows(parent, i, last);
            // Blank entries open the whole gap at once, so the tail shifts a single time. They are
            // filled before endInsertRows, when views start to read them.
            section.files.insert(i, last - i + 1, TarnProjectFile{});
            for (int k = i; k <= last; ++k) {
                section.files[k] = target.at(k);
                present.insert(target.at(k).id);
            }
            endInsertRows();
            i = last;
            continue;
        }
        // The search began at i + 1, so the row moves upwards and the destination i is valid for
        // beginMoveRows.
        beginMoveRows(parent, at, at, parent, i);
        section.files.move(at, i);
        endMoveRows();
        // The moved row still holds the old copy, which is compared before it is replaced. A move
        // alone needs no dataChanged.
        const bool same = showsSame(section.files.at(i), wanted);
        section.files[i] = wanted;
        if (!same) {
            const QModelIndex changed = index(i, 0, parent);
            emit dataChanged(changed, changed);
        }
    }
    // Only repeated identifiers could leave rows over.
    if (section.files.size() > target.size()) {
        beginRemoveRows(parent, int(target.size()), int(section.files.size()) - 1);
        section.files.resize(target.size());
        endRemoveRows();
    }
    // Another name here may change how each of the others is cut.
    if (names(section.files) != namesBefore) {
        section.distinctEnds.reset();
        if (!section.files.isEmpty())
            emit dataChanged(index(0, 0, parent), index(int(section.files.size()) - 1, 0, parent), {DistinctEndsRole});
    }
}

// The counterpart of folderIndex for callers that edit the section itself. Null means that the
// folder has no section at present.
DirectoryTreeModel::Section *DirectoryTreeModel::folderSection(const QString &folderPath) const
{
    for (const auto &section : m_sections)
        if (section->kind == RowKind::folder && section->path == folderPath)
            return section.get();
    return nullptr;
}

// Applies a known set of changes row by row, without building all groups again. On success the
// inputs are recorded as current, so a refresh with the same inputs finds nothing to rebuild.
void DirectoryTreeModel::followFiles(const QList<TarnProjectFile> &added, const QList<TarnProjectFile> &removed)
{
    const QSet<QUuid> &hiddenFiles = m_panel->hiddenFiles();
    const QSet<QString> &hiddenFolders = m_panel->hiddenFolders();
    const auto hidden = [&](const TarnProjectFile &file) { return DirectoryTree::isHidden(file, hiddenFiles, hiddenFolders); };
    // The counts must account for the whole difference: from 10 files, 2 added and 1 removed have
    // to give 11 now, or some change is not in the lists. Changed hiding rules or a hidden file
    // among the changes also rule this way out, since followFile handles folder sections only.
    bool followed = m_builtFrom && m_builtFrom->hiddenFiles == hiddenFiles && m_builtFrom->hiddenFolders == hiddenFolders
                    && m_builtFrom->fileCount + added.size() - removed.size() == m_panel->projectFiles().size()
                    && std::none_of(added.cbegin(), added.cend(), hidden)
                    && std::none_of(removed.cbegin(), removed.cend(), hidden);
    // Removals go first, so a file in both lists loses its old row before the new one arrives and
    // the search by identifier cannot hit the wrong row. After the first failure the remaining
    // files are skipped.
    for (const TarnProjectFile &file : removed)
        followed = followed && followFile(file, false);
    for (const TarnProjectFile &file : added)
        followed = followed && followFile(file, true);
    // Rows left part way are put right by the rebuild the next refresh makes.
    if (followed)
        m_builtFrom = Inputs{m_panel->filesRevision(), m_panel->projectFiles().size(), hiddenFiles, hiddenFolders,
                             m_panel->savedOrder()};
    else
        m_builtFrom.reset();
}

// Makes one row step for one file. Only a removal can fail, when the folder's section or the
// file's row is not found; an addition makes its section if there is none.
bool DirectoryTreeModel::followFile(const TarnProjectFile &file, bool added)
{
    const QString folder = DirectoryTree::folderOfPath(file.path);
    Section *section = folderSection(folder);
    if (!added) {
        if (!section)
            return false;
        const auto row = std::find_if(section->files.cbegin(), section->files.cend(),
                                      [&](const TarnProjectFile &f) { return f.id == file.id; });
        if (row == section->files.cend())
            return false;
        if (section->files.size() == 1) {
            beginRemoveRows({}, section->row, section->row);
            // The last file takes its section with it. The erase destroys the object that section
            // points to, so nothing after it may use that pointer.
            m_sections.erase(m_sections.begin() + section->row);
            renumber();
            endRemoveRows();
            return true;
        }
        const int at = int(row - section->files.cbegin());
        beginRemoveRows(sectionIndex(section), at, at);
        section->files.removeAt(at);
        endRemoveRows();
        return true;
    }
    const DirectoryPanelSavedOrder &order = m_panel->savedOrder();
    if (!section) {
        // A section of its own, where the sort of the sections puts it (before the hidden one).
        const QHash<QString, qsizetype> positions = DirectoryGrouping::firstPositions(order.folderPaths);
        DirectoryGroup group = DirectoryGrouping::makeDirectoryGroup(folder, {file}, order);
        // Here -1 stands for a folder without a place in the saved order.
        const qsizetype saved = positions.value(folder, -1);
        int at = 0;
        // The loop ends at the hidden section by its kind, so a folder that precedes none of the
        // others still lands in front of it.
        while (at < int(m_sections.size()) && m_sections[at]->kind == RowKind::folder) {
            const Section &other = *m_sections[at];
            // A record made for the comparison only; its file list is left empty to save copying
            // the section's files.
            const DirectoryGroup shown{other.path, other.displayName, {}, other.isAssetGroup};
            if (DirectoryGrouping::groupPrecedes(group, saved, shown, positions.value(other.path, -1)))
                break;
            ++at;
        }
        auto made = std::make_unique<Section>();
        made->path = group.directoryPath;
        made->displayName = group.displayName;
        made->isAssetGroup = group.isAssetGroup;
        made->files = std::move(group.files);
        beginInsertRows({}, at, at);
        m_sections.insert(m_sections.begin() + at, std::move(made));
        renumber();
        endInsertRows();
        return true;
    }
    const QHash<QString, qsizetype> positions = DirectoryGrouping::firstPositions(order.filePathsByFolder.value(folder));
    const qsizetype saved = positions.value(file.path, -1);
    // The file goes before the first row it precedes, or to the end if there is none. Saved
    // positions come from this folder's own list, again with -1 for a path that is not in it.
    int at = 0;
    while (at < section->files.size()
           && !DirectoryGrouping::filePrecedes(file, saved, section->files.at(at),
                                               positions.value(section->files.at(at).path, -1)))
        ++at;
    beginInsertRows(sectionIndex(section), at, at);
    section->files.insert(at, file);
    endInsertRows();
    return true;
}

// Takes a copy of the panel's present marks, which the next refresh needs to tell where each mark
// was before.
DirectoryTreeModel::Marks DirectoryTreeModel::currentMarks() const
{
    Marks marks;
    if (m_panel->selectedFile())
        marks.selected = m_panel->selectedFile()->id;
    marks.editingFile = m_panel->editingFileID();
    marks.editingFolder = m_panel->editingFolderPath();
    marks.fileDropTarget = m_panel->fileDropTarget();
    marks.folderDropTarget = m_panel->folderDropTarget();
    return marks;
}

// For a mark that moved, both its old and its new holder are announced: one has to stop showing it
// and the other to start. Rows are looked up in the present sections, so this must follow any
// rebuild.
void DirectoryTreeModel::emitMarkChanges(const Marks &before, const Marks &after)
{
    QList<QModelIndex> rows;
    const auto fileByID = [&](const std::optional<QUuid> &id) {
        if (id)
            rows.append(fileIndex(*id));
    };
    const auto fileByPath = [&](const std::optional<QString> &path) {
        if (!path)
            return;
        for (const auto &section : m_sections) {
            // Hidden files are passed over because data() shows no drop mark on them.
            if (section->kind != RowKind::folder)
                continue;
            for (qsizetype i = 0; i < section->files.size(); ++i)
                if (section->files.at(i).path == *path)
                    rows.append(createIndex(int(i), 0, section.get()));
        }
    };
    const auto folder = [&](const std::optional<QString> &path) {
        if (path)
            rows.append(folderIndex(*path));
    };
    if (before.selected != after.selected) {
        fileByID(before.selected);
        fileByID(after.selected);
    }
    if (before.editingFile != after.editingFile) {
        fileByID(before.editingFile);
        fileByID(after.editingFile);
    }
    if (before.fileDropTarget != after.fileDropTarget) {
        fileByPath(before.fileDropTarget);
        fileByPath(after.fileDropTarget);
    }
    if (before.editingFolder != after.editingFolder) {
        folder(before.editingFolder);
        folder(after.editingFolder);
    }
    if (before.folderDropTarget != after.folderDropTarget) {
        folder(before.folderDropTarget);
        folder(after.folderDropTarget);
    }
    // A lookup gives an invalid index when the item no longer has a row, for example the file that
    // was selected before it was deleted. A signal sent for it would name no row.
    for (const QModelIndex &row : std::as_const(rows))
        if (row.isValid())
            emit dataChanged(row, row);
}
