/*
 * Stands in for the disk and the person in project-state tests. Byte helpers write and read files
 * below a root, and a panel implementation answers each question at once instead of showing
 * anything. A test fills the answer queues before it acts and afterwards reads the recorded
 * questions to see what was asked and in which order. A queue that runs dry gives the cautious
 * answer, so a question the test did not expect changes nothing by itself.
 */
#pragma once

// Folders on disk and scripted panels for the project-state tests.
#include "workspace/ProjectPanels.h"
#include "workspace/ProjectSaving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <optional>

inline void writeBytes(const QString &root, const QString &relative, const QByteArray &bytes)
{
    const QString path = root + u'/' + relative;
    // Parent folders come first, so a path such as css/site.css works in an empty root.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A file that can't be opened is skipped silently; the test notices only when it reads the
    // folder back.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QByteArray readBytes(const QString &root, const QString &relative)
{
    QFile file(root + u'/' + relative);
    // The marker keeps an absent file apart from an empty one in a comparison.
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
    std::function<void(const QList<DiskConflict> &)> whileAskingConflicts;

    QCoro::Task<std::optional<QString>> chooseProjectFolder(ProjectFolderPurpose purpose) override
    {
        ++folderPanelsShown;
        folderPurposes.append(purpose);
        co_return pop(folderAnswers);
    }
    QCoro::Task<std::optional<QString>> chooseSaveLocation(SavePanelRequest request) override
    {
        saveRequests.append(request);
        co_return pop(saveAnswers);
    }
    QCoro::Task<bool> confirmReplace(QString path) override
    {
        replaceQuestions.append(path);
        co_return popOr(replaceAnswers, false);
    }
    void terminateApplication() override { ++terminations; }
    QCoro::Task<DiskConflictAnswer> resolveDiskConflicts(QList<DiskConflict> conflicts) override
    {
        // Recorded before the hook runs, while the answer is taken after it, so the hook may still
        // queue the answer.
        conflictQuestions.append(conflicts);
        // What goes on while the person reads the question (another program writing).
        if (whileAskingConflicts)
            whileAskingConflicts(conflicts);
        co_return popOr(conflictAnswers, DiskConflictAnswer::cancel);
    }
    QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile> files) override
    {
        protectedQuestions.append(files);
        // Not a queue: the same answer holds for each question until the test changes it.
        co_return replaceProtected;
    }
    QCoro::Task<ProjectInUseAnswer> answerProjectInUse(QString folder, ProjectFolderLock::Holder holder) override
    {
        inUseQuestions.append(folder);
        inUseHolders.append(holder);
        co_return popOr(inUseAnswers, ProjectInUseAnswer::cancel);
    }
    QCoro::Task<bool> offerEditing(QString folder) override
    {
        editingOffers.append(folder);
        co_return popOr(editingOfferAnswers, false);
    }

private:
    template<typename T>
    static T popOr(std::deque<T> &queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        // Copied before the pop, which destroys the element.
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
        // An empty answer is used up as well: a queue of an empty string and then /a cancels the
        // first panel and gives /a to the second.
        if (answer.isEmpty())
            return std::nullopt;
        return answer;
    }
};
