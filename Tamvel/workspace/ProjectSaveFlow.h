#pragma once

#include "workspace/ProjectWorkspace.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// How the open project is saved: one save writes at a time, on a worker, and
// none while the project writes on its own (SavePause); files changed on disk
// meanwhile are asked about; what was written is known to the project after.
// Save As copies the folder and writes into the copy what the open folder
// couldn't take. The workspace owns it and answers for it (saveProject, …).
class ProjectSaveFlow
{
public:
    using SaveOutcome = ProjectWorkspace::SaveOutcome;
    enum class SaveMode {
        user,     // asks about conflicts, tells of every failure
        autosave, // asks nothing; tells of a failure once
        quiet,    // asks; the failures are for the caller to tell (Save As, the close question)
    };

    explicit ProjectSaveFlow(ProjectWorkspace &workspace);

    // The user's save: a folder for an untitled project first, the saved indication after.
    QCoro::Task<SaveOutcome> saveWithFolder(SaveMode mode);
    QCoro::Task<bool> autosaveProject();
    // One pass of the save: records what was written and what failed.
    // Cancelled when conflicts were left unsaved.
    QCoro::Task<SaveOutcome> saveToDisk(SaveMode mode);
    QCoro::Task<> saveProjectAs();
    QCoro::Task<std::optional<QString>> saveProjectAsCopy(std::optional<QString> suggestedName = std::nullopt);
    QCoro::Task<SaveOutcome> saveAsCopyBeforeQuitting();
    QCoro::Task<std::optional<QString>> promptCreateProjectFolder(QString defaultName);

    bool isSaving() const { return m_saveRun != nullptr; }
    // Whether a save, a write of the project's own or a Save As copy runs: autosave's countdown waits.
    bool isBusy() const { return m_saveUnderway || m_saveRun || m_changeSetWrites > 0 || m_isSavingProjectAs; }
    std::optional<double> saveProgress() const { return m_saveProgress; }
    void cancelSave();
    bool stopSavingToQuit();
    ProjectWorkspace::SavePause pauseSaving();
    // Until the project's own writes end; false when the workspace went meanwhile.
    QCoro::Task<bool> changeSetWritesDone();
    const QList<SaveFailure> &lastSaveFailures() const { return m_lastSaveFailures; }
    bool isSavingProjectAs() const { return m_isSavingProjectAs; }
    double saveAsProgress() const { return m_saveAsProgress; }
    // The window wrote (or moved, or deleted) path itself while a save runs: the save leaves it.
    void claimFromRunningSave(const QString &path);
    // The save running in the open folder now, if any.
    SaveRun *runningSaveIn(const QString &root) const
    {
        return m_saveRun && m_saveRun->root == root ? m_saveRun.get() : nullptr;
    }

private:
    friend class ProjectWorkspace::SavePause;

    // Until no save (with saves) and no write of the project's own runs; false
    // when the workspace went meanwhile.
    QCoro::Task<bool> untilNothingElseWrites(bool saves);
    // The dirty files, in list order.
    QList<TarnProjectFile> dirtyFiles() const;
    // A save of the dirty files: they alone are what differs from the disk.
    ProjectSaveRequest unsavedFilesRequest() const;
    // One pass of saveProjectFiles on a worker, with its progress; what it
    // saved is known here once it ends (for this project still open).
    QCoro::Task<ProjectSaveResult> runSave(ProjectSaveRequest request);
    // Writes the texts not on disk here into a copy of the folder; returns
    // those that could not be written there either, by path.
    QHash<QString, QString> writeUnsavedTextsInto(const QString &folder, QList<SaveFailure> *failures);
    void rememberSaved(const KnownDiskFiles &saved);
    void takeDiskVersions(const QList<DiskConflict> &conflicts);
    void reportSaveFailures(const QList<SaveFailure> &failures, bool always = true);

    ProjectWorkspace &m_workspace;
    QList<SaveFailure> m_lastSaveFailures;
    std::shared_ptr<SaveRun> m_saveRun; // the save writing now
    bool m_saveUnderway = false;        // a save from its first write to its last question
    int m_changeSetWrites = 0;          // SavePauses held
    std::optional<double> m_saveProgress;
    bool m_stopAsked = false; // the person pressed Stop during the running save
    bool m_quitting = false;  // Close Without Saving: the running save stops, no other starts
    bool m_isSavingProjectAs = false;
    double m_saveAsProgress = 0;
    // Where dirtyFiles last found each dirty file in the list, by id.
    mutable QHash<QUuid, qsizetype> m_dirtyPositions;
};
