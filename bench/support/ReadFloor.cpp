/*
 * Times a bare read of a folder tree, the figure an open is held against. The calling thread first
 * lists every path; the pool then reads and decodes the files, each into the text slot with its
 * path's index. The paths are complete before the pool starts and only read afterwards, so the
 * threads need no lock.
 */
#include "ReadFloor.h"

#include "workspace/TarnProjectFile.h"

#include <QFile>
#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ReadFloor {
namespace {

void listTextFiles(const QByteArray &folder, std::vector<QByteArray> &paths)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray path = folder + '/' + entry->d_name;
        if (entry->d_type == DT_DIR)
            listTextFiles(path, paths);
        else if (entry->d_type == DT_REG && isTextFileName(QFile::decodeName(entry->d_name)))
            paths.push_back(path);
    }
    ::closedir(dir);
}

} // namespace

double readAndDecodeSeconds(const QString &root)
{
    static QThreadPool pool;
    // The open's reader threads: at most four.
    pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
    const auto start = std::chrono::steady_clock::now();
    std::vector<QByteArray> paths;
    listTextFiles(QFile::encodeName(root), paths);
    QList<QString> texts(qsizetype(paths.size()));
    QtConcurrent::blockingMap(&pool, texts, [&](QString &text) {
        // The slot's offset in the list is the file's index: the third text takes paths[2]. This
        // holds only while the list is not resized.
        const QByteArray &path = paths[size_t(&text - texts.data())];
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        QByteArray bytes(::fstat(fd, &info) == 0 ? qsizetype(info.st_size) : 0, Qt::Uninitialized);
        qsizetype filled = 0;
        for (ssize_t got; filled < bytes.size() && (got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled))) > 0;)
            filled += got;
        ::close(fd);
        // A read that ended early leaves uninitialised bytes behind `filled`; they must not reach
        // the decoder.
        bytes.truncate(filled);
        text = QString::fromUtf8(bytes);
    });
    benchmark::DoNotOptimize(texts);
    // The time is taken while the texts are still held, so freeing them is not counted.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace ReadFloor
