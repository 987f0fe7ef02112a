#include "platform/FreedMemory.h"

#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

namespace {

std::atomic<int> asked{0}; // calls not yet answered by a pass; the first starts the worker

} // namespace

void giveBack()
{
#if defined(__GLIBC__)
    if (asked.fetch_add(1) > 0)
        return;
    QThreadPool::globalInstance()->start([] {
        do {
            asked.store(1); // every call so far is answered by this pass
            malloc_trim(0);
        } while (asked.fetch_sub(1) > 1);
    });
#endif
}

} // namespace FreedMemory
