// Holds a project folder's editing lock, as another Tamvel would, until it is killed.
#include "workspace/ProjectFolderLock.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ProjectFolderLock lock;
    const bool held = argc > 1 && lock.acquire(QString::fromLocal8Bit(argv[1])) == ProjectFolderLock::State::held;
    std::puts(held ? "locked" : "refused");
    std::fflush(stdout);
    if (!held)
        return 1;
    for (;;)
        ::pause();
}
