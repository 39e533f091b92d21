// Fakes of the clipboard history's surroundings for its tests: the desktop clipboard, the owner
// lookup, the host and the clock. Each is thread-safe, so a test may drive the worker thread.
#pragma once

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/clipboard/clip_source.h"
#include "plugins/clipboard/clipboard_backend.h"
#include "plugins/clipboard/clipboard_host.h"
#include "plugins/clipboard/record_clock.h"
#include "util/text_helpers.h"

namespace tolvane::clipboard {

inline ByteBuffer Bytes(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }

inline MimeContent TextContent(std::string_view text) {
    return {{"text/plain;charset=utf-8", Bytes(text)}};
}

// The clipboard in memory. Every write is a change, as on the desktop; the handlers hear of it
// on the thread that made it.
class FakeClipboardBackend final : public ClipboardBackend {
  public:
    void SetHandlers(Handlers handlers) override {
        std::lock_guard<std::mutex> hold(lock_);
        handlers_ = std::move(handlers);
    }
    bool Write(const MimeContent& content) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++writeAttempts_;
            if (writesToFail_ != 0) {
                if (writesToFail_ > 0) --writesToFail_;
                return false;
            }
        }
        Copy(content);
        return true;
    }

    // Another program (owning `owner`) copies: the content changes and the handlers hear of it,
    // read as `outcome` says.
    void Copy(MimeContent content, intptr_t owner = 1,
              ClipboardChange::Outcome outcome = ClipboardChange::Outcome::Read) {
        Handlers handlers;
        ClipboardChange change;
        {
            std::lock_guard<std::mutex> hold(lock_);
            content_ = std::move(content);
            change.sequence = ++sequence_;
            handlers = handlers_;
        }
        if (handlers.reading) handlers.reading(change.sequence, owner);
        if (onRead) onRead();
        change.outcome = outcome;
        if (outcome == ClipboardChange::Outcome::Read) change.content = Content();
        if (outcome == ClipboardChange::Outcome::Unreadable) change.failedType = "TARGETS";
        if (handlers.changed) handlers.changed(change);
    }
    // The next `count` writes fail; -1: all of them.
    void FailWrites(int count) {
        std::lock_guard<std::mutex> hold(lock_);
        writesToFail_ = count;
    }
    MimeContent Content() {
        std::lock_guard<std::mutex> hold(lock_);
        return content_;
    }
    int WriteAttempts() {
        std::lock_guard<std::mutex> hold(lock_);
        return writeAttempts_;
    }
    bool Listening() {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<bool>(handlers_.changed);
    }

    // Runs at every change between the owner's lookup and the read (set it before the backend is
    // used).
    std::function<void()> onRead;

  private:
    std::mutex lock_;
    Handlers handlers_;
    MimeContent content_;
    uint32_t sequence_ = 0;
    int writesToFail_ = 0;
    int writeAttempts_ = 0;
};

class FakeClipSourceLookup final : public ClipSourceLookup {
  public:
    ClipSource SourceOf(intptr_t owner) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++lookups;
        lastOwner = owner;
        return source_;
    }
    void Set(intptr_t window, std::u16string program) {
        std::lock_guard<std::mutex> hold(lock_);
        source_ = {window, std::move(program)};
    }
    int lookups = 0;
    intptr_t lastOwner = 0;

  private:
    std::mutex lock_;
    ClipSource source_;
};

// A row as the fake host keeps it.
struct HostRow {
    int32_t serial = 0;
    std::u16string key;
    int32_t append = 0;
    ByteBuffer icon;
    int32_t parseHighlight = 0;
    std::u16string name, directory, size, time, data;
};

struct Notification {
    std::u16string title;
    std::u16string content;
    friend bool operator==(const Notification&, const Notification&) = default;
};

// Matches a subject that contains the query text, A-Z folded; an empty query matches nothing.
class ContainsMatcher final : public RecordMatcher {
  public:
    explicit ContainsMatcher(std::u16string query) : query_(std::move(query)) {
        FoldAsciiCaseInPlace(query_);
    }
    int32_t Match(const char16_t* subject, int32_t) override {
        std::u16string text(subject);
        FoldAsciiCaseInPlace(text);
        return !query_.empty() && text.find(query_) != std::u16string::npos ? 0 : -1;
    }

  private:
    std::u16string query_;
};

// The host: keeps rows, clears, notifications and searches; the UI thread is the caller's.
class FakeClipboardHost final : public ClipboardHost {
  public:
    void AddResultItem(int32_t serial, const ResultRow& row) override {
        std::lock_guard<std::mutex> hold(lock_);
        rows_.push_back({serial, row.key, row.append, ByteBuffer(row.icon.begin(), row.icon.end()),
                         row.parseHighlight, row.name, row.directory, row.size, row.time,
                         row.data});
    }
    int32_t ClearResults(int32_t serial) override {
        std::lock_guard<std::mutex> hold(lock_);
        clears_.push_back(serial);
        rows_.clear();
        return 1;
    }
    bool SubmitSearchText(std::u16string_view text) override {
        std::lock_guard<std::mutex> hold(lock_);
        submitted_.emplace_back(text);
        return true;
    }
    std::unique_ptr<RecordMatcher> CompileQuery(std::u16string_view text) override {
        return std::make_unique<ContainsMatcher>(std::u16string(text));
    }
    void ShowNotification(std::u16string_view title, std::u16string_view content) override {
        std::lock_guard<std::mutex> hold(lock_);
        notifications_.push_back({std::u16string(title), std::u16string(content)});
    }
    int32_t ActivateSourceWindow() override {
        ++activations;
        return activateResult.load();
    }
    int32_t PasteIntoSource() override {
        ++pastes;
        return pasteResult.load();
    }
    bool RunOnUiThread(const std::function<void()>& work) override {
        if (refuseUiCalls.load()) return false;
        work();
        return true;
    }

    std::vector<HostRow> Rows() {
        std::lock_guard<std::mutex> hold(lock_);
        return rows_;
    }
    std::vector<int32_t> Clears() {
        std::lock_guard<std::mutex> hold(lock_);
        return clears_;
    }
    std::vector<std::u16string> Submitted() {
        std::lock_guard<std::mutex> hold(lock_);
        return submitted_;
    }
    std::vector<Notification> Notifications() {
        std::lock_guard<std::mutex> hold(lock_);
        return notifications_;
    }
    void ClearRows() {
        std::lock_guard<std::mutex> hold(lock_);
        rows_.clear();
    }

    std::atomic<int32_t> activateResult{1};
    std::atomic<int32_t> pasteResult{1};
    std::atomic<bool> refuseUiCalls{false};
    std::atomic<int> activations{0};
    std::atomic<int> pastes{0};

  private:
    std::mutex lock_;
    std::vector<HostRow> rows_;
    std::vector<int32_t> clears_;
    std::vector<std::u16string> submitted_;
    std::vector<Notification> notifications_;
};

// Time stands still unless a test moves it; a pause moves the tick on at once.
class FakeRecordClock final : public RecordClock {
  public:
    double Now() override { return now.load(); }
    uint64_t Tick() override { return tick.load(); }
    void Pause(uint32_t ms) override {
        tick += ms;
        ++pauses;
    }
    std::atomic<double> now{45000.0};
    std::atomic<uint64_t> tick{1000};
    std::atomic<int> pauses{0};
};

// The test's stand-in for the host's UI-thread call: work handed over by other threads waits
// until the test's thread runs it (in WaitUntil). Only standard locks are involved, so the
// thread checker sees every hand-over.
class TestUiThread {
  public:
    // The thread that makes it is the UI thread.
    TestUiThread() : ui_(std::this_thread::get_id()) { current_ = this; }
    ~TestUiThread() { current_ = nullptr; }
    TestUiThread(const TestUiThread&) = delete;
    TestUiThread& operator=(const TestUiThread&) = delete;

    static TestUiThread* Current() { return current_; }

    // Runs the work on the UI thread and waits for it.
    void Run(const std::function<void()>& work) {
        if (std::this_thread::get_id() == ui_) {
            work();
            return;
        }
        bool done = false;
        std::unique_lock<std::mutex> hold(lock_);
        pending_.push_back([&] {
            work();
            std::lock_guard<std::mutex> finished(lock_);
            done = true;
            ran_.notify_all();
        });
        ran_.wait(hold, [&] { return done; });
    }

    // On the UI thread: runs the work that waits.
    void RunPending() {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (pending_.empty()) return;
                next = std::move(pending_.front());
                pending_.pop_front();
            }
            next();
        }
    }

  private:
    inline static TestUiThread* current_ = nullptr;
    const std::thread::id ui_;
    std::mutex lock_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> pending_;
};

// Runs the UI thread's events and handed-over work until the condition holds; false after 30
// seconds.
inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
        if (TestUiThread* ui = TestUiThread::Current()) ui->RunPending();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace tolvane::clipboard
