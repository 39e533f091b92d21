// The content search's worker on one file, with the program's own query matcher and its default
// search settings: prints the number of matching lines and the time the search took inside the
// process (opening, reading, matching; no window). compare_content.sh sets it beside grep.
//
//   tolvane-content-grep FILE QUERY [ENCODING] [--unfiltered]
//   tolvane-content-grep @LIST QUERY [ENCODING] [--unfiltered]
//
// With @LIST (a file of paths, one a line) every file listed is searched through the worker
// pool, as the window queues them; the figures are then summed over the files. ENCODING: UTF-8
// (default), GBK, UTF-16, 自动检测. --unfiltered matches every line, without the first
// pass over the bytes; the third figure printed, the sum of the matching lines' numbers, then
// tells whether both found the same lines. An empty file has no matching line, as for grep.
//
// The tool links the search core and the matcher only (no Qt, no window), so that its
// start-up is about that of grep and the figures compare the searches.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/engine_query.h"
#include "platform/text_codec.h"
#include "plugins/contentscan/search_task_manager.h"

int main(int argc, char** argv) {
    using namespace tolvane;
    using namespace tolvane::contentscan;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE QUERY [UTF-8|GBK|UTF-16] [--unfiltered]\n", argv[0]);
        return 2;
    }
    const std::u16string path = Utf8ToUtf16(argv[1]);
    const std::u16string query = Utf8ToUtf16(argv[2]);
    const std::u16string encoding = Utf8ToUtf16(argc > 3 ? argv[3] : "UTF-8");
    const bool filtered = !(argc > 4 && std::string(argv[4]) == "--unfiltered");
    SearchTaskManager manager([filtered](std::u16string_view q) -> std::unique_ptr<CompiledQuery> {
        return std::make_unique<EngineQuery>(q, filtered);
    });
    int64_t matches = 0;
    int64_t lineSum = 0;
    manager.LineMatched.Bind([&](auto, auto, auto, int64_t line, auto, int64_t) {
        ++matches;
        lineSum += line;
        return 0;
    });
    const auto start = std::chrono::steady_clock::now();
    if (argv[1][0] == '@') {
        std::vector<std::u16string> files;
        std::ifstream list(argv[1] + 1);
        for (std::string line; std::getline(list, line);) {
            if (!line.empty()) files.push_back(Utf8ToUtf16(line));
        }
        if (list.bad() || !list.eof()) {
            std::fprintf(stderr, "cannot read %s\n", argv[1] + 1);
            return 1;
        }
        int64_t failed = 0;
        manager.TaskFailed.Bind([&](auto, auto path, auto reason) {
            ++failed;
            std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(path).c_str(),
                         Utf16ToUtf8(reason).c_str());
            return 0;
        });
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        manager.AllTasksDone.Bind([&] {
            std::lock_guard hold(lock);
            done = true;
            changed.notify_all();
            return 0;
        });
        for (const std::u16string& file : files) manager.AddSearchTask(query, file, u"", encoding);
        if (manager.StartSearch() != 1) {
            std::fprintf(stderr, "cannot start the search\n");
            return 1;
        }
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [&] { return done; });
        }
        manager.JoinWaiter(false);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (failed != 0) std::fprintf(stderr, "%lld files could not be searched\n",
                                      static_cast<long long>(failed));
        std::printf("%lld %.1f %lld\n", static_cast<long long>(matches), ms,
                    static_cast<long long>(lineSum));
        return failed != 0 ? 1 : 0;
    }
    const int32_t searched = manager.SearchFile(query, path, u"", encoding);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    struct stat info {};
    const bool empty = ::stat(argv[1], &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    if (searched != 1 && !empty) {
        std::fprintf(stderr, "cannot search %s\n", argv[1]);
        return 1;
    }
    std::printf("%lld %.1f %lld\n", static_cast<long long>(matches), ms,
                static_cast<long long>(lineSum));
    return 0;
}
