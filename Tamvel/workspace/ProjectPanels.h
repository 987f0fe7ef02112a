#pragma once

#include "workspace/ProjectFolderLock.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

struct DiskConflict;
struct ProtectedFile;

// What a save panel shows.
struct SavePanelRequest
{
    QString title;
    QString message;
    QString confirmButtonTitle;
    QString nameFieldLabel;
    QString suggestedName;

    bool operator==(const SavePanelRequest &) const = default;
};

// The answer to files changed both here and on disk.
enum class DiskConflictAnswer {
    keepProjectText, // write this project's text over the disk's
    keepDiskText,    // take the disk's text (or its deletion); the typing there is dropped
    cancel,          // write neither; the files stay unsaved
};

// The answer when another Tamvel is editing the folder being opened.
enum class ProjectInUseAnswer {
    openReadOnly,
    switchToOther, // the other window was brought forward; nothing is opened here
    cancel,
};

// Why a project folder is asked for: to open a site (Open), or for the site
// a chat is about to build (its "Choose Existing Folder…").
enum class ProjectFolderPurpose {
    openProject,
    buildSite,
};

// The modal panels and application actions the project state needs from the
// desktop. The views implement it; tests answer it directly. Every question is
// awaited: what asked goes on once the person has answered, with no event loop
// of its own in between, so it can look at the disk (or the project) again
// after the answer.
class ProjectPanels
{
public:
    virtual ~ProjectPanels() = default;

    // The open panel for a project folder; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseProjectFolder(ProjectFolderPurpose purpose) = 0;
    // A save panel; the chosen path (a parent folder plus the typed name) or none.
    // The panel itself asks before the user picks an existing name.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(SavePanelRequest request) = 0;
    // Asked before replacing an item the user did not name exactly as it is.
    virtual QCoro::Task<bool> confirmReplace(QString path) = 0;
    // Ends the application.
    virtual void terminateApplication() = 0;
    // Which text to keep for files that changed on disk while they had unsaved
    // text here. The answer is about the disk as each conflict shows it.
    virtual QCoro::Task<DiskConflictAnswer> resolveDiskConflicts(QList<DiskConflict> conflicts) = 0;
    // Another Tamvel holds the folder's editing lock: a window of this user's,
    // which can be asked to come forward, or another user's, which can't.
    virtual QCoro::Task<ProjectInUseAnswer> answerProjectInUse(QString folder, ProjectFolderLock::Holder holder) = 0;
    // The window that edited the folder open read-only here has let it go:
    // whether to edit it here now.
    virtual QCoro::Task<bool> offerEditing(QString folder) = 0;
    // Files a save would replace though the person protected them; true:
    // replace them anyway. Unanswered, they are left unwritten.
    virtual QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile> files) = 0;
};
