// The web search's page worker run once, as opening its row runs it, against the URL given (the
// service's base stays https://www.baidu.com); prints each row call and how long the worker
// took. web_network_trial.sh runs it in a private network namespace.
//
// With --read, each page file given is read by the result-page reader (ParseResultPage, on the
// page as UTF-16 text) and by gumbo alone (its parse of the original bytes), side by side: the
// processor time of each, the least of seven runs taken in turn, and their
// ratio.
//
//   tolvane-web-page-trial URL
//   tolvane-web-page-trial --read FILE...
#include <gumbo.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text_codec.h"
#include "plugins/netquery/result_page.h"
#include "plugins/netquery/web_search_worker.h"

namespace tolvane {
namespace {

// Prints every row call: its kind, key, name and directory texts.
class PrintingHost : public NetQueryHost {
  public:
    void AddResultRow(int32_t, const char16_t* key, std::span<const uint8_t>, int32_t,
                      const char16_t* name, const char16_t* directory, const char16_t*,
                      const char16_t*, const char16_t*) override {
        Print("add", key, name, directory);
    }
    void UpdateResultRow(int32_t, const char16_t* key, std::span<const uint8_t>,
                         const char16_t* name, const char16_t* directory, const char16_t*,
                         const char16_t*, const char16_t*) override {
        Print("update", key, name, directory);
    }
    void RemoveResultRows(int32_t, const char16_t* key) override {
        Print("remove", key, nullptr, nullptr);
    }
    std::u16string QueryText() override { return u"trial"; }

  private:
    static void Print(const char* kind, const char16_t* key, const char16_t* name,
                      const char16_t* directory) {
        const auto text = [](const char16_t* t) { return t ? Utf16ToUtf8(t) : std::string("-"); };
        std::printf("%s %s | %s | %s\n", kind, text(key).c_str(), text(name).c_str(),
                    text(directory).c_str());
    }
};

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The least processor time of `a` and of `b`, in seconds, over seven runs of each taken in turn,
// so that a busy machine weighs on both alike.
template <class A, class B>
std::pair<double, double> LeastSideBySide(A a, B b) {
    double leastA = 1e30;
    double leastB = 1e30;
    for (int i = 0; i < 7; ++i) {
        double start = ThreadSeconds();
        a();
        leastA = std::min(leastA, ThreadSeconds() - start);
        start = ThreadSeconds();
        b();
        leastB = std::min(leastB, ThreadSeconds() - start);
    }
    return {leastA, leastB};
}

int ReadPages(int count, char** files) {
    std::printf("%10s %6s %9s %9s %6s  %s\n", "bytes", "found", "reader ms", "gumbo ms", "ratio",
                "page");
    for (int i = 0; i < count; ++i) {
        std::ifstream file(files[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", files[i]);
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        const std::u16string page = Utf8ToUtf16(bytes);
        int32_t found = 0;
        const auto [reader, gumbo] = LeastSideBySide(
            [&] {
                SearchJob job;
                ParseResultPage(job, page, u"https://www.baidu.com");
                found = job.results.Count();
            },
            [&] {
                GumboOutput* output =
                    gumbo_parse_with_options(&kGumboDefaultOptions, bytes.data(), bytes.size());
                gumbo_destroy_output(&kGumboDefaultOptions, output);
            });
        std::printf("%10zu %6d %9.1f %9.1f %6.2f  %s\n", bytes.size(), found, reader * 1e3,
                    gumbo * 1e3, reader / gumbo, files[i]);
    }
    return 0;
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // as the program's Qt sets it: libcurl reads names by it
    using namespace tolvane;
    if (argc >= 3 && std::strcmp(argv[1], "--read") == 0) return ReadPages(argc - 2, argv + 2);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvane-web-page-trial URL | --read FILE...\n");
        return 2;
    }
    PrintingHost host;
    const std::atomic<bool> stopping{false};
    WorkerContext context;
    context.host = &host;
    context.baseUrl = u"https://www.baidu.com";
    context.stopping = &stopping;
    KeyValueTable request;
    request.SetInt(u"搜索指纹", 1);
    request.SetText(u"url", Utf8ToUtf16(argv[1]));
    const auto start = std::chrono::steady_clock::now();
    WebSearchWorker(request, context);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("took %.3f s\n", took.count());
    return 0;
}
