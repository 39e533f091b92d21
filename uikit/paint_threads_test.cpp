#include "uikit/paint_threads.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "uikit/kit_test_support.h"

namespace tolvane {
namespace {

// The ids of this process's threads that Qt's pool started (Qt names them so).
std::set<std::string> QtPoolThreads() {
    std::set<std::string> ids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return ids;
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string id = entry->d_name;
        if (id == "." || id == "..") continue;
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Thread (pooled)") ids.insert(id);
    }
    ::closedir(tasks);
    return ids;
}

TEST(PaintThreadsTest, TallFillsStartAtMostOneQtThread) {
    TestApplication();
    if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one processor: Qt never splits a fill";
    // Threads an earlier test left in the pool stay until they expire; the fills below may reuse
    // them but must start no further ones beyond the one thread allowed.
    const size_t before = QtPoolThreads().size();
    LimitQtWorkerThreads();
    // A translucent fill blends line by line: Qt splits it over its pool once it is tall.
    QImage image(48, 4000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 128, 100));
    }
    EXPECT_LE(QtPoolThreads().size(), std::max<size_t>(before, 1));
}

}  // namespace
}  // namespace tolvane
