#include "workspace/FolderLockWatch.h"

#include "workspace/ProjectFolderLock.h"

#include "platform/FileHandle.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

// A process's descriptor, readable once it has ended.
struct FolderLockWatch::Process
{
    // Declared first: the notifier goes before the descriptor it watches.
    FileHandle descriptor;
    std::unique_ptr<QSocketNotifier> ended;
};

FolderLockWatch::FolderLockWatch(QObject *parent)
    : QObject(parent)
{
}

FolderLockWatch::~FolderLockWatch() = default;

void FolderLockWatch::watch(const QString &folder, const QList<qint64> &processes)
{
    stop();
    m_folder = folder;
    const quint64 round = m_round;
    // Looked at again once the event loop is back: a question asked in
    // answer runs an event loop of its own.
    const auto lookLater = [this, round] {
        QTimer::singleShot(0, this, [this, round] {
            if (round == m_round)
                lookAgain();
        });
    };
    bool gone = false;
    for (const qint64 pid : processes) {
        auto process = std::make_unique<Process>();
        process->descriptor.reset(int(::syscall(SYS_pidfd_open, pid_t(pid), 0)));
        if (!process->descriptor.isOpen()) {
            gone = gone || errno == ESRCH;
            continue;
        }
        process->ended = std::make_unique<QSocketNotifier>(process->descriptor.fd(), QSocketNotifier::Read);
        connect(process->ended.get(), &QSocketNotifier::activated, this, [this, lookLater] {
            for (const std::unique_ptr<Process> &watched : m_processes)
                watched->ended->setEnabled(false);
            lookLater();
        });
        m_processes.push_back(std::move(process));
    }
    // One that ended before it could be watched is looked at as one that ends now.
    if (gone)
        lookLater();
}

void FolderLockWatch::stop()
{
    ++m_round;
    m_processes.clear();
    m_folder.clear();
}

void FolderLockWatch::lookAgain()
{
    const QString folder = m_folder;
    // Another may have taken it meanwhile, or may be holding it too.
    if (const std::optional<ProjectFolderLock::Holder> holder = ProjectFolderLock::holderOf(folder)) {
        watch(folder, holder->processes);
        return;
    }
    stop();
    emit freed();
}
