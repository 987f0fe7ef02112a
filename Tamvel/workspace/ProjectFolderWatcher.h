#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

class QSocketNotifier;

// What one burst of changes touched: the project paths of the files, or
// more than names tell (a folder, the root, a lost event), which only a pass
// over the whole folder finds.
struct ProjectFolderChanges
{
    QSet<QString> paths; // relative to the root
    bool whole = false;

    // More files than this in one burst are told as the whole folder.
    static constexpr int maximumPaths = 1000;
};

// Tells when anything the project scan would see changes on disk: a file
// written, added, removed or renamed by any program. One inotify watch per
// folder the scan enters (hidden folders and the skipped names are left
// out); folders made later are watched as they appear. A burst of changes
// arrives as one `changed` signal, at most `quietMilliseconds` after its
// first event, with what it touched. The folder itself is known by its identity, not its path:
// one removed and made again, or put back from a copy, at the watched path
// is watched anew and told as `rootReplaced`. Main thread.
class ProjectFolderWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int quietMilliseconds = 150;

    explicit ProjectFolderWatcher(QObject *parent = nullptr);
    ~ProjectFolderWatcher() override;

    // Watches the folder (and stops watching the one before); "" stops.
    void watch(const QString &rootPath);
    const QString &rootPath() const { return m_root; }
    int watchedFolderCount() const { return int(m_folders.size()); }

signals:
    void changed(const ProjectFolderChanges &changes);
    // Another folder now stands at the watched path; `changed` follows.
    void rootReplaced();

private:
    void start();
    void stop();
    void addTree(const QString &folder);
    void readEvents();
    void note(const QString &folder, const char *name, bool whole);
    // Watches anew when the folder at the path is no longer the one watched.
    bool followReplacedRoot();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_root;
    QHash<int, QString> m_folders; // watch descriptor → absolute folder path
    int m_parentWatch = -1;       // the folder around the root, for the root's own name
    quint64 m_rootDevice = 0;
    quint64 m_rootInode = 0;
    QTimer m_quiet;
    ProjectFolderChanges m_burst;
};
