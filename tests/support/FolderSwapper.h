#pragma once

// Exchanges a folder with a link to a folder elsewhere, again and again, on
// a thread of its own: as a sync client, a watcher or another account with
// write access might while a way out reads the project. Bounded by a count
// and a time; the folder is back in its place once it stops.
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>

namespace peers {

class FolderSwapper
{
public:
    // `link` is a link beside nothing in the project; each exchange puts it where `folder` is.
    FolderSwapper(const QString &folder, const QString &link)
        : m_folder(QFile::encodeName(folder))
        , m_link(QFile::encodeName(link))
    {
    }
    ~FolderSwapper() { stop(); }
    FolderSwapper(const FolderSwapper &) = delete;
    FolderSwapper &operator=(const FolderSwapper &) = delete;

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!m_stop && m_swaps < 2'000'000 && std::chrono::steady_clock::now() < end) {
                if (::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0)
                    ++m_swaps;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_swaps % 2 == 1 && ::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0)
            ++m_swaps;
    }

    int swaps() const { return m_swaps; }

private:
    QByteArray m_folder;
    QByteArray m_link;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
};

} // namespace peers
