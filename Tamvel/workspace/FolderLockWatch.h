#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

// Waits, without polling, for the processes that keep a folder from being
// edited here to end, and says when nobody keeps it any more. Holders the
// system doesn't show (or this process itself) can't be waited for: then
// nothing is said. Main thread.
class FolderLockWatch : public QObject
{
    Q_OBJECT
public:
    explicit FolderLockWatch(QObject *parent = nullptr);
    ~FolderLockWatch() override;

    // Watches these holders of the folder (ProjectFolderLock::Holder::processes),
    // replacing what was watched.
    void watch(const QString &folder, const QList<qint64> &processes);
    void stop();

signals:
    // Nobody keeps the folder from being edited here now.
    void freed();

private:
    void lookAgain();

    QString m_folder;
    quint64 m_round = 0; // what is watched now; a look left for an older round is dropped
    struct Process;
    std::vector<std::unique_ptr<Process>> m_processes;
};
