#include "plugins/contentscan/search_task_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "platform/text_codec.h"
#include "plugins/contentscan/text_tools.h"

namespace tolvane::contentscan {

const std::u16string_view kSearchStatusTemplate =
    u"状态:{运行状态} \\ 剩余任务:{剩余任务} \\ 已执行:{执行数量} \\  进度:{进度条}";

namespace {

constexpr int64_t kStatusIntervalMs = 50;
// The bytes the first pass looks at between two looks at a stop and at the clock: as much as
// the reader reads at a time, so that they are looked at while they are in the cache.
constexpr int64_t kSkipWindowBytes = kReadChunkBytes;
// The head of the file that tells which bytes of the required texts are rare.
constexpr int64_t kSampleBytes = 64 << 10;
constexpr auto kManagerPumpInterval = std::chrono::milliseconds(5);
// The most bytes one unit of a query text matches in a file: a character of four UTF-8 bytes
// (or a pair of UTF-16 units) for a "?", one Chinese character of up to three for a letter of
// its reading.
constexpr int64_t kMaxBytesPerQueryUnit = 4;

// What a line's NUL units are matched and shown as: the query matchers read a text up to its
// first NUL, so a line with one would end there (a block of zero bytes before the text hid it).
constexpr char16_t kNulStandIn = u'\uFFFD';

}  // namespace

bool IsHundred(double percent) { return std::fabs(percent - 100.0) <= 0.000001; }

SearchTaskManager::SearchTaskManager(QueryCompiler compiler, TickClock clock,
                                     WorkerPool::ThreadStarter starter, int64_t maxLineBytes)
    : compiler_(std::move(compiler)),
      clock_(clock ? std::move(clock) : SystemTickClock()),
      maxLineBytes_(maxLineBytes),
      pool_(std::move(starter)) {
    pool_.TableTask.Bind([this](KeyValueTable& task, int32_t, int32_t, int32_t) {
        return RunSearchTask(task);
    });
}

SearchTaskManager::~SearchTaskManager() {
    Shutdown(false);
    pool_.TableTask.Unbind();
}

void SearchTaskManager::AddSearchTask(Text query, Text path, Text binding, Text encodingName) {
    KeyValueTable record;
    record.SetText(u"文件路径", path);
    record.SetText(u"绑定信息", binding);
    record.SetText(u"指定编码", encodingName);
    record.SetText(u"查找内容", query);
    pool_.AddPoolTask(record);
}

int32_t SearchTaskManager::StartSearch() {
    // No worker runs here: the query of the last search is let go before a new one starts.
    ForgetQuery();
    if (pool_.StartPool() != 1) {
        pool_.DropWaitingTasks();
        return 0;
    }
    if (waiterRunning_.load()) return 1;
    // A waiter that ended still has its thread object to join.
    if (waiter_.joinable()) waiter_.join();
    waiterRunning_ = true;
    try {
        waiter_ = std::thread([this] {
            WaitAllTasksDone();
            std::lock_guard lock(waiterLock_);
            waiterRunning_ = false;
            waiterEnded_.notify_all();
        });
    } catch (const std::system_error&) {
        // Without a waiter nobody would end the search: stop it now.
        waiterRunning_ = false;
        pool_.StopPool(true);
        return 0;
    }
    return 1;
}

void SearchTaskManager::WaitAllTasksDone() {
    pool_.WaitWhilePending();
    AllTasksDone.Raise();
    pool_.StopPool(false);
}

void SearchTaskManager::JoinWaiter(bool pumpMessages) {
    if (!waiter_.joinable()) return;
    {
        std::unique_lock lock(waiterLock_);
        while (waiterRunning_.load()) {
            if (pumpMessages && pump_) {
                lock.unlock();
                pump_();
                lock.lock();
                if (!waiterRunning_.load()) break;
                waiterEnded_.wait_for(lock, kManagerPumpInterval);
            } else {
                waiterEnded_.wait(lock);
            }
        }
    }
    waiter_.join();
}

void SearchTaskManager::Shutdown(bool pumpMessages) {
    pool_.StopPool(pumpMessages);
    JoinWaiter(pumpMessages);
    ForgetQuery();
}

void SearchTaskManager::ForgetQuery() {
    query_.reset();
}

const SearchTaskManager::QueryState& SearchTaskManager::QueryFor(Text query) {
    if (!query_ || query_->text != query) {
        query_.reset();
        auto state = std::make_unique<QueryState>();
        state->text = query;
        state->pattern = compiler_ ? compiler_(query) : nullptr;
        if (state->pattern) state->required = state->pattern->RequiredTexts();
        query_ = std::move(state);
    }
    return *query_;
}

void SearchTaskManager::SetMessagePump(std::function<void()> pump) {
    pump_ = pump;
    pool_.SetMessagePump(std::move(pump));
}

int32_t SearchTaskManager::RunSearchTask(KeyValueTable& task) {
    const std::u16string path = task.GetText(u"文件路径");
    // Word documents are binary; their text cannot be found line by line.
    if (GetFileExtension(path) == u"doc") return 0;
    SearchFile(task.GetText(u"查找内容"), path, task.GetText(u"绑定信息"),
               task.GetText(u"指定编码"));
    return 0;
}

int32_t SearchTaskManager::SearchFile(Text query, Text path, Text binding, Text encodingName) {
    const int64_t startTick = clock_();
    const EncodingCode code = ParseEncodingName(encodingName);
    // Opened before it is announced, so that the file is opened and looked at once.
    w_文件分割类 reader(clock_, maxLineBytes_);
    const bool opened = reader.Open(path, u"\n", code) == 1;
    // Missing and empty files are left out without a word.
    if (!opened && (reader.failure() == ReadFailure::Missing ||
                    reader.failure() == ReadFailure::Empty)) {
        return 0;
    }
    TaskStarted.Raise(binding, path);
    if (!opened) {
        TaskFailed.Raise(binding, path, reader.FailureText());
        return 0;
    }
    // Compiled once for all the files of a search.
    const QueryState& compiled = QueryFor(query);
    CompiledQuery* const pattern = compiled.pattern.get();
    // Only the lines in whose bytes the query's required texts occur are decoded and matched.
    LineFilter filter;
    if (pattern) {
        if (compiled.required) {
            filter = LineFilter(*compiled.required, reader.encoding(), u"\n",
                                reader.Peek(kSampleBytes));
        }
        reader.SetPieceOverlap(kMaxBytesPerQueryUnit * static_cast<int64_t>(query.size()));
    }
    double percent = 0.0;
    std::u16string line;
    // The last piece of an overlong line was reported as a match.
    bool pieceReported = false;
    const auto reportProgress = [&](int64_t offset) {
        // The reader's 100 ms reports and these share one clock of the last report.
        const int64_t now = clock_();
        if (now - reader.lastProgressTick() < kStatusIntervalMs) return false;
        reader.SetLastProgressTick(now);
        percent = static_cast<double>(offset) / static_cast<double>(reader.fileSize()) * 100.0;
        return TaskProgress.Raise(binding, path, startTick, percent) == 1;
    };
    while (true) {
        if (!reader.SkipToCandidate(filter, kSkipWindowBytes)) {
            if (pool_.stopCounter() != 0 || reportProgress(reader.scanPosition())) break;
            continue;
        }
        if (!reader.ReadLine(line)) break;
        if (pool_.stopCounter() != 0) break;
        const size_t shared = reader.sharedUnits();
        if (shared == 0) pieceReported = false;
        if (line.empty()) continue;
        std::replace(line.begin(), line.end(), u'\0', kNulStandIn);
        int32_t group = pattern ? pattern->Match(line) : -1;
        // A match only in the bytes the reported piece before held too was reported with it;
        // one that reaches past them, or spans their end, is new.
        if (group != -1 && pieceReported && shared > 0) {
            const std::u16string_view text(line);
            if (pattern->Match(text.substr(shared)) == -1 &&
                pattern->Match(text.substr(0, shared)) != -1) {
                group = -1;
            }
        }
        pieceReported = group != -1;
        if (group != -1 && LineMatched.Raise(binding, path, pattern->GroupText(group),
                                             reader.linesRead(), line, startTick) == 1) {
            break;
        }
        if (reportProgress(reader.lineStart())) break;
    }
    // A file whose reading broke off is reported as failed, with why, not as finished.
    if (reader.Failed()) {
        TaskFailed.Raise(binding, path, reader.FailureText());
        return 0;
    }
    if (!IsHundred(percent)) TaskProgress.Raise(binding, path, startTick, 100.0);
    reader.Close();
    return 1;
}

std::u16string SearchTaskManager::GetSearchStatusText() {
    return pool_.FormatPoolStatus(kSearchStatusTemplate);
}

}  // namespace tolvane::contentscan
