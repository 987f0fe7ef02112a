/*
 * Presents the frames held by the import sheet's state as rows, following three of its signals: a
 * replaced list rebuilds the rows, while a changed selection or thumbnail only reports the rows
 * concerned. Names, pictures and flags are read from the state at the moment a view asks for them.
 * The model keeps just a row count and a map from frame id to row, which are cleared and refilled
 * together.
 */
#include "figma/FigmaFrameListModel.h"

#include "figma/FigmaImportSheetState.h"

#include <algorithm>

FigmaFrameListModel::FigmaFrameListModel(FigmaImportSheetState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
    // Takes in frames the state already holds, since no signal would come for them. The state is
    // kept by reference and must outlive the model's use.
    replaceFrames();
    connect(&state, &FigmaImportSheetState::framesReplaced, this, &FigmaFrameListModel::replaceFrames);
    connect(&state, &FigmaImportSheetState::frameSelectionChanged, this,
            [this](const QString &id) { changeRows({id}, {SelectedRole}); });
    connect(&state, &FigmaImportSheetState::thumbnailsChanged, this,
            [this](const QStringList &ids) { changeRows(ids, {ThumbnailRole, ThumbnailFailedRole}); });
}

void FigmaFrameListModel::replaceFrames()
{
    // The views go by m_rows, so it changes only between the begin and end calls, as Qt requires.
    if (m_rows > 0) {
        beginRemoveRows({}, 0, m_rows - 1);
        m_rows = 0;
        m_rowOfFrame.clear();
        endRemoveRows();
    }
    const QList<FigmaFrameOption> frames = m_state.frameOptions();
    if (frames.isEmpty())
        return;
    // Qt's last row is inclusive: three frames give 0 to 2. An empty list would give -1, hence the
    // return above.
    beginInsertRows({}, 0, int(frames.size()) - 1);
    m_rows = int(frames.size());
    m_rowOfFrame.reserve(frames.size());
    for (int row = 0; row < m_rows; ++row)
        m_rowOfFrame.insert(frames.at(row).id, row);
    endInsertRows();
}

// Ids without a row are skipped. Rows 5, 2 and 3 are sorted to 2, 3, 5 and reported as 2 to 3,
// then 5; a row named twice stays within one run.
void FigmaFrameListModel::changeRows(const QStringList &frameIDs, const QList<int> &roles)
{
    // One notice for each run of neighbouring rows.
    QList<int> rows;
    for (const QString &id : frameIDs)
        if (const auto found = m_rowOfFrame.constFind(id); found != m_rowOfFrame.constEnd())
            rows << *found;
    std::sort(rows.begin(), rows.end());
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows.at(j + 1) <= rows.at(j) + 1)
            ++j;
        emit dataChanged(index(rows.at(i)), index(rows.at(j)), roles);
        i = j + 1;
    }
}

int FigmaFrameListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : m_rows;
}

QVariant FigmaFrameListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QList<FigmaFrameOption> &frames = m_state.frameOptionsView();
    // The index was checked against m_rows, but the frames come from the state's own list. Should
    // that be shorter, the row answers with nothing instead of reading past the end.
    if (index.row() >= frames.size())
        return {};
    const FigmaFrameOption &frame = frames.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return frame.name;
    case IdRole:
        return frame.id;
    case PageNameRole:
        return frame.pageName;
    case SelectedRole:
        return m_state.isFrameSelected(frame.id);
    case ThumbnailRole:
        return m_state.frameThumbnail(frame.id);
    case ThumbnailFailedRole:
        return m_state.isFrameThumbnailFailed(frame.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> FigmaFrameListModel::roleNames() const
{
    // Starts from the base names so that the standard roles, such as the display text, stay
    // reachable by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "frameId");
    names.insert(PageNameRole, "pageName");
    names.insert(SelectedRole, "selected");
    names.insert(ThumbnailRole, "thumbnail");
    names.insert(ThumbnailFailedRole, "thumbnailFailed");
    return names;
}
