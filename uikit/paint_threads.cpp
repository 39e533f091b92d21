#include "uikit/paint_threads.h"

#include <QThreadPool>

namespace tolvane {
namespace {

// Long enough to serve a burst of repaints (typing, scrolling) with one thread, short enough that
// an idle program holds none.
constexpr int kIdleThreadMs = 2000;

}  // namespace

void LimitQtWorkerThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(kIdleThreadMs);
}

}  // namespace tolvane
