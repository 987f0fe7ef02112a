#pragma once

#include "figma/FigmaAPIClient.h"
#include "figma/FigmaModel.h"
#include "figma/FigmaOAuth.h"
#include "figma/FigmaPageExport.h"
#include "figma/FigmaStores.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

// All the state of one Figma import and its actions: sign-in, opening a file,
// picking pages, the thumbnails and the export. The view draws it and calls
// the actions; it lives as long as the view shows it. Main thread.
//
// Tasks it starts reach it only through a QPointer, so one that ends after
// the sheet has gone touches nothing; a load that a Disconnect overtook is
// dropped when it ends.
//
// A file may hold thousands of pages: their thumbnails' addresses are asked
// of Figma only for the pages the view shows (wantThumbnails), one request
// of at most 50 at a time, and what changes is told by the pages it touches
// (framesReplaced, frameSelectionChanged, thumbnailsChanged), so a view
// redraws only those.
class FigmaImportSheetState : public QObject, public FigmaExportProgress
{
    Q_OBJECT
public:
    enum class Stage { connect, enterURL, loadingFile, pickingFrames, exporting };
    static constexpr int initiallySelected = 12;
    static constexpr int maximumSelected = 20;
    static constexpr int thumbnailsPerRequest = 50;

    FigmaImportSheetState(FigmaAuthSession &auth, Clock &clock, QObject *parent = nullptr);
    ~FigmaImportSheetState() override;

    Stage stage() const { return m_stage; }
    bool isConnecting() const { return m_isConnecting; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString fileURLText() const { return m_fileURLText; }
    std::optional<QString> fileKey() const { return m_fileKey; }
    QList<FigmaFrameOption> frameOptions() const { return m_frameOptions; }
    QSet<QString> selectedFrameIDs() const { return m_selectedFrameIDs; }
    QString exportProgressLabel() const { return m_exportProgressLabel; }
    QList<FigmaRecentFile> recentFiles() const { return m_recentFiles; }
    QHash<QString, QString> frameThumbnails() const { return m_frameThumbnails; }
    QSet<QString> frameThumbnailsFailed() const { return m_frameThumbnailsFailed; }
    // One page's part of them, without copying the whole: what a row draws.
    const QList<FigmaFrameOption> &frameOptionsView() const { return m_frameOptions; }
    bool isFrameSelected(const QString &id) const { return m_selectedFrameIDs.contains(id); }
    QString frameThumbnail(const QString &id) const { return m_frameThumbnails.value(id); }
    bool isFrameThumbnailFailed(const QString &id) const { return m_frameThumbnailsFailed.contains(id); }
    bool isThumbnailTaskRunning() const;
    // Read from the keyring once, when the sheet is made; a view asks on every refresh.
    bool isFigmaConnected() const { return m_connected; }

    bool canLoadFile() const { return !m_fileURLText.trimmed().isEmpty(); }
    bool canCancel() const { return m_stage != Stage::loadingFile && m_stage != Stage::exporting; }
    // "Import 3 Pages", "Import 1 Page", "Select at least one page".
    QString importButtonTitle() const;
    // "12 selected of 10,000 pages": how many are picked, and how many the file has.
    QString selectionCountText() const;

    void setFileURLText(const QString &text);
    // When the sheet comes on screen: signs in unless a token set is stored.
    void sheetShown();
    // When it leaves: the thumbnails stop.
    void sheetHidden();
    void startSignIn();
    void loadFileFromLink();
    void loadRecentFile(const FigmaRecentFile &file);
    void toggleFrame(const QString &id);
    // The pages whose thumbnails are wanted now (those in view and near it),
    // in the order to fetch them: they replace the ones wanted before, and
    // those without an address are asked for, 50 to a request.
    void wantThumbnails(const QStringList &frameIDs);
    void importSelectedPages();
    void removeRecentFile(const QString &fileKey);
    void disconnect();
    // The page export's progress.
    void setExportProgressLabel(const QString &label) override;

signals:
    void changed();
    // frameOptions and the selection were replaced as a whole (a load, a Disconnect).
    void framesReplaced();
    void frameSelectionChanged(const QString &frameID);
    // Thumbnail addresses arrived for these pages, or they were marked failed.
    void thumbnailsChanged(const QStringList &frameIDs);
    void pagesImported(const QList<FigmaImportedPage> &pages);

private:
    void loadFile(const QString &key, const std::optional<QString> &fallbackName,
                  const std::optional<QString> &fallbackThumbnail);
    void startThumbnails(const QString &key, const QList<FigmaFrameOption> &frames, const QString &token);
    void fetchWantedThumbnails();
    // The next wanted pages without an address or a mark, up to a request's worth.
    QStringList nextThumbnailBatch();
    void markThumbnailsFailed(const QStringList &frameIDs);
    void cancelThumbnails();
    void fail(const QString &message, Stage stage);

    FigmaAuthSession &m_auth;
    Clock *m_clock;
    bool m_connected;
    Stage m_stage;
    bool m_isConnecting = false;
    std::optional<QString> m_errorMessage;
    QString m_fileURLText;
    std::optional<QString> m_fileKey;
    std::optional<FigmaFileResponse> m_overview;
    QList<FigmaFrameOption> m_frameOptions;
    QSet<QString> m_selectedFrameIDs;
    QString m_exportProgressLabel;
    QList<FigmaRecentFile> m_recentFiles;
    QHash<QString, QString> m_frameThumbnails;
    QSet<QString> m_frameThumbnailsFailed;
    // Set true to stop the running thumbnail task; none when there is none.
    std::shared_ptr<bool> m_thumbnailsCancelled;
    std::shared_ptr<bool> m_thumbnailsRunning;
    // What the thumbnails of the loaded file are asked with.
    QString m_thumbnailKey;
    QString m_thumbnailToken;
    QStringList m_wantedThumbnails;
    QSet<QString> m_askedThumbnails; // in a request now
    bool m_thumbnailsRateLimited = false;
    // Grows with every Disconnect: a load begun before one is dropped.
    int m_connectionGeneration = 0;
};
