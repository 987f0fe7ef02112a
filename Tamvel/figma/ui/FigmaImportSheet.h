#pragma once

#include "figma/FigmaImportSheetState.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>


class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The Figma import panel of the design-reference sheet: connect, open a file
// by link or from the recent files, pick pages on their thumbnails, import.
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
    // The page tiles in the file's order.
    QList<QAbstractButton *> pageTiles() const { return m_pageTiles; }
    QList<QAbstractButton *> recentTiles() const { return m_recentTiles; }
    QString errorText() const;

signals:
    void pagesImported(const QList<FigmaImportedPage> &pages);
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildLinkStage();
    QWidget *buildPickerStage();
    QWidget *progressRow(QLabel *&label);
    void refresh();
    void rebuildRecentTiles();
    void rebuildPageTiles();
    void requestImage(const QString &address);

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
    QScrollArea *m_scroll = nullptr;
    QGridLayout *m_pageGrid = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_disconnect = nullptr;
    QList<QAbstractButton *> m_pageTiles;
    QList<QAbstractButton *> m_recentTiles;
    QList<FigmaFrameOption> m_shownFrames;
    QList<FigmaRecentFile> m_shownRecent;
    // Thumbnails fetched this visit, and the ones that would not load.
    QHash<QString, QPixmap> m_images;
    QSet<QString> m_imagesRequested;
    QSet<QString> m_imagesFailed;
};

// The single-colour mark that stands in for a thumbnail.
void paintFigmaMark(QPainter &painter, const QRectF &rect, const QColor &color);
