// The web search's page worker run once, as opening its row runs it, against the URL given (the
// service's base stays https://www.baidu.com); prints each row call and how long the worker
// took. web_network_trial.sh runs it in a private network namespace.
//
//   tolvane-web-page-trial URL
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>

#include "platform/text_codec.h"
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

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // as the program's Qt sets it: libcurl reads names by it
    using namespace tolvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvane-web-page-trial URL\n");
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
