// The content-search window on files whose every line matches: from the start button to the
// final "任务已完成!" box, with one file node and one child node per matching line in the tree.
//
// Peer in the same run, printed as a ratio at the end: the search worker alone on the same file
// (reading, decoding, matching and building each match node's text, with nothing shown). The
// ratio is what showing the matches costs on top of finding them.
//
//   tolvane_contentscan_bench [--benchmark_filter=...]
// Runs on the offscreen Qt platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/file_rows_host.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "plugins/contentscan/content_search_window.h"
#include "plugins/contentscan/fake_query.h"
#include "uikit/ui_thread.h"

namespace tolvane::contentscan {
namespace {

std::map<int, std::string>& Files() {
    static std::map<int, std::string> files;
    return files;
}

// A file of `lines` lines of about 32 bytes, each holding "hit".
const std::string& FileOf(int lines) {
    std::string& path = Files()[lines];
    if (path.empty()) {
        path = "/tmp/tolvane_contentscan_bench_" + std::to_string(getpid()) + "_" +
               std::to_string(lines) + ".txt";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        char line[64];
        for (int i = 0; i < lines; ++i) {
            std::snprintf(line, sizeof line, "%08d a line that has hit in it\n", i);
            out << line;
        }
    }
    return path;
}

void RemoveFiles() {
    for (const auto& [lines, path] : Files()) std::remove(path.c_str());
}

size_t MatchNodes(QWidget* window) {
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("检索内容_树形框"));
    const QAbstractItemModel* model = tree->model();
    size_t n = 0;
    for (int i = 0; i < model->rowCount(); ++i) n += model->rowCount(model->index(i, 0));
    return n;
}

void BM_WindowSearch(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    FileRowsHost host({Utf8ToUtf16(FileOf(lines))}, [](std::u16string_view query) {
        return std::make_unique<FakeQuery>(query);
    });
    UiThreadChannel channel;
    MessageBoxRecorder boxes;
    size_t nodes = 0;
    for (auto _ : state) {
        ContentSearchWindow window(host, Utf8ToUtf16(CONTENTSCAN_LAYOUT));
        window.OpenSearchWindow();
        window.window()->findChild<QLineEdit*>(QStringLiteral("检索内容_编辑框"))
            ->setText(QStringLiteral("hit"));
        boxes.Clear();
        const auto start = std::chrono::steady_clock::now();
        window.OnStartStopClick(
            window.window()->findChild<QPushButton*>(QStringLiteral("检索内容_开始")));
        while (boxes.Count() == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Whatever the view still has to lay out belongs to showing the matches.
        QCoreApplication::processEvents();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        nodes = MatchNodes(window.window());
        while (window.manager().IsBusy()) QCoreApplication::processEvents();
    }
    state.counters["match_nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_WindowSearch)->Arg(20000)->Arg(100000)->Arg(400000)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WorkerAlone(benchmark::State& state) {
    const std::u16string path = Utf8ToUtf16(FileOf(static_cast<int>(state.range(0))));
    SearchTaskManager manager(FakeQuery::Compiler());
    size_t textChars = 0;
    manager.LineMatched.Bind([&](auto, auto, auto group, int64_t number, auto line, int64_t) {
        textChars += ContentSearchWindow::MatchNodeText(number, group, line).size();
        return 0;
    });
    for (auto _ : state) {
        manager.SearchFile(u"hit", path, u"", u"自动检测");
    }
    benchmark::DoNotOptimize(textChars);
}
BENCHMARK(BM_WorkerAlone)->Arg(20000)->Arg(100000)->Arg(400000)
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints window / worker for each file size.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int lines : {20000, 100000, 400000}) {
            char window_name[96], worker_name[96];
            std::snprintf(window_name, sizeof window_name,
                          "BM_WindowSearch/%d/iterations:1/manual_time", lines);
            std::snprintf(worker_name, sizeof worker_name, "BM_WorkerAlone/%d/iterations:1", lines);
            const auto window = times_.find(window_name);
            const auto worker = times_.find(worker_name);
            if (window == times_.end() || worker == times_.end()) continue;
            std::printf("window / worker alone, %d matching lines: %.2f\n", lines,
                        window->second / worker->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace tolvane::contentscan

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tolvane::contentscan::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    tolvane::contentscan::RemoveFiles();
    return 0;
}
