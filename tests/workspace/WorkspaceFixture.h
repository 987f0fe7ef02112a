#pragma once

// Folders on disk and scripted panels for the project-state tests.
#include "workspace/ProjectPanels.h"
#include "workspace/ProjectSaving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <deque>
#include <optional>

inline void writeBytes(const QString &root, const QString &relative, const QByteArray &bytes)
{
    const QString path = root + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray readBytes(const QString &root, const QString &relative)
{
    QFile file(root + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Answers the panels from queues the test fills; records what was asked.
class ScriptedPanels : public ProjectPanels
{
public:
    // An empty answer, or none left, is a cancelled panel.
    std::deque<QString> folderAnswers;
    std::deque<QString> saveAnswers;
    std::deque<bool> replaceAnswers;
    std::deque<DiskConflictAnswer> conflictAnswers; // none left: cancel
    std::deque<ProjectInUseAnswer> inUseAnswers;    // none left: cancel
    bool replaceProtected = false;                  // the answer about protected files
    QList<QList<ProtectedFile>> protectedQuestions;
    QList<SavePanelRequest> saveRequests;
    QStringList replaceQuestions;
    QList<QList<DiskConflict>> conflictQuestions;
    QStringList inUseQuestions;
    QList<ProjectFolderLock::Holder> inUseHolders;
    QStringList editingOffers;
    std::deque<bool> editingOfferAnswers; // none left: keep it read-only
    int folderPanelsShown = 0;
    QList<ProjectFolderPurpose> folderPurposes;
    int terminations = 0;

    std::optional<QString> chooseProjectFolder(ProjectFolderPurpose purpose) override
    {
        ++folderPanelsShown;
        folderPurposes.append(purpose);
        return pop(folderAnswers);
    }
    std::optional<QString> chooseSaveLocation(const SavePanelRequest &request) override
    {
        saveRequests.append(request);
        return pop(saveAnswers);
    }
    bool confirmReplace(const QString &path) override
    {
        replaceQuestions.append(path);
        if (replaceAnswers.empty())
            return false;
        const bool answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        return answer;
    }
    void terminateApplication() override { ++terminations; }
    DiskConflictAnswer resolveDiskConflicts(const QList<DiskConflict> &conflicts) override
    {
        conflictQuestions.append(conflicts);
        return popOr(conflictAnswers, DiskConflictAnswer::cancel);
    }
    bool confirmReplaceProtected(const QList<ProtectedFile> &files) override
    {
        protectedQuestions.append(files);
        return replaceProtected;
    }
    ProjectInUseAnswer answerProjectInUse(const QString &folder, const ProjectFolderLock::Holder &holder) override
    {
        inUseQuestions.append(folder);
        inUseHolders.append(holder);
        return popOr(inUseAnswers, ProjectInUseAnswer::cancel);
    }
    bool offerEditing(const QString &folder) override
    {
        editingOffers.append(folder);
        return popOr(editingOfferAnswers, false);
    }

private:
    template<typename T>
    static T popOr(std::deque<T> &queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        const T answer = queue.front();
        queue.pop_front();
        return answer;
    }
    static std::optional<QString> pop(std::deque<QString> &queue)
    {
        if (queue.empty())
            return std::nullopt;
        const QString answer = queue.front();
        queue.pop_front();
        if (answer.isEmpty())
            return std::nullopt;
        return answer;
    }
};
