// The content search's worker on one file, with the program's own query matcher and its default
// search settings: prints the number of matching lines and the time the search took inside the
// process (opening, reading, matching; no window). compare_content.sh sets it beside grep.
//
//   tolvane-content-grep FILE QUERY [ENCODING] [--unfiltered]
//
// ENCODING: UTF-8 (default), GBK, UTF-16. --unfiltered matches every line, without the first
// pass over the bytes; the third figure printed, the sum of the matching lines' numbers, then
// tells whether both found the same lines. An empty file has no matching line, as for grep.
//
// The tool links the search core and the matcher only (no Qt, no window), so that its
// start-up is about that of grep and the figures compare the searches.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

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
    manager.LineMatched.Bind([&](auto, auto, auto, int32_t line, auto, int64_t) {
        ++matches;
        lineSum += line;
        return 0;
    });
    const auto start = std::chrono::steady_clock::now();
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
