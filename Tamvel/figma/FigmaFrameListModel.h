#pragma once

#include <QAbstractListModel>
#include <QHash>

class FigmaImportSheetState;

// The import sheet's pages as a list model, one row per page of the loaded
// file in its order: a view draws only the rows it shows, and a selection or
// an arriving thumbnail changes only its own rows. A new file's pages arrive
// as rows removed and inserted, never as a reset. Main thread.
class FigmaFrameListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        PageNameRole,   // the Figma page that holds the frame
        SelectedRole,   // bool
        ThumbnailRole,  // the picture's address, "" while none is known
        ThumbnailFailedRole, // bool: no picture will come
    };

    explicit FigmaFrameListModel(FigmaImportSheetState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void replaceFrames();
    void changeRows(const QStringList &frameIDs, const QList<int> &roles);

    FigmaImportSheetState &m_state;
    int m_rows = 0;
    QHash<QString, int> m_rowOfFrame;
};
