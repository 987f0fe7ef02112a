#pragma once

#include "figma/FigmaImportSheetState.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class FigmaFrameListModel;
class FigmaThumbnailPictures;
class QAbstractButton;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

// The Figma import panel of the design-reference sheet: connect, open a file
// by link or from the recent files, pick pages on their thumbnails, import.
// The pages are a list view over FigmaFrameListModel: however many a file
// holds, only the tiles in view are drawn and only their thumbnails fetched.
class FigmaImportSheet : public QWidget
{
    Q_OBJECT
public:
    FigmaImportSheet(FigmaAuthSession &auth, Clock &clock, QWidget *parent = nullptr);

    FigmaImportSheetState &state() { return *m_state; }
    QLineEdit *linkField() const { return m_link; }
    QPushButton *loadButton() const { return m_load; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *disconnectButton() const { return m_disconnect; }
    // The pages, one row each in the file's order.
    QListView *frameList() const { return m_frameList; }
    FigmaThumbnailPictures &framePictures() const { return *m_framePictures; }
    QList<QAbstractButton *> recentTiles() const { return m_recentTiles; }
    QString errorText() const;

signals:
    void pagesImported(const QList<FigmaImportedPage> &pages);
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildLinkStage();
    QWidget *buildPickerStage();
    QWidget *progressRow(QLabel *&label);
    void refresh();
    void rebuildRecentTiles();
    void fitFrameList();
    // The thumbnails of the pages in view and a screen either side are asked for.
    void wantShownThumbnails();

    FigmaImportSheetState *m_state;
    QLabel *m_error = nullptr;
    QStackedWidget *m_stages = nullptr;
    QLabel *m_connectProgress = nullptr;
    QWidget *m_connectProgressRow = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QWidget *m_recentSection = nullptr;
    QGridLayout *m_recentGrid = nullptr;
    QLineEdit *m_link = nullptr;
    QPushButton *m_load = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QLabel *m_exportingLabel = nullptr;
    QLabel *m_selectedCount = nullptr;
    QLabel *m_rateNotice = nullptr;
    QListView *m_frameList = nullptr;
    FigmaFrameListModel *m_frameModel = nullptr;
    FigmaThumbnailPictures *m_framePictures = nullptr;
    FigmaThumbnailPictures *m_recentPictures = nullptr;
    QTimer m_shownThumbnails; // one look at what is in view for many changes
    QPushButton *m_import = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_disconnect = nullptr;
    QList<QAbstractButton *> m_recentTiles;
    QList<FigmaRecentFile> m_shownRecent;
};
