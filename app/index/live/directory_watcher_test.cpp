#include "app/index/live/directory_watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/fs_watch.h"
#include "app/core/notice_channel.h"
#include "platform/message_box.h"
#include "platform/shared_resources_test_util.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

struct Raised {
    int32_t action;
    int32_t isDirectory;
    std::u16string path;
    std::u16string newPath;
    bool operator==(const Raised&) const = default;
};

// A backend whose batches the test hands over.
class FakeWatch final : public FsWatchBackend {
  public:
    struct Shared {
        std::mutex lock;
        std::condition_variable cv;
        std::deque<std::vector<FsChange>> batches;
        bool fail = false;
        bool limit = false;
    };
    explicit FakeWatch(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    bool AddRoot(const std::string&) override { return true; }
    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        std::unique_lock lock(s_->lock);
        s_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return !s_->batches.empty() || s_->fail; });
        if (s_->fail) return false;
        if (s_->batches.empty()) return true;
        out = std::move(s_->batches.front());
        s_->batches.pop_front();
        return true;
    }
    bool TakeLimitNotice() override { return std::exchange(s_->limit, false); }
    const char* Name() const override { return "fake"; }

  private:
    std::shared_ptr<Shared> s_;
};

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvane-watcher-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = fs::canonical(tmpl);
        root_ = dir_.u16string();
        watcher_ = std::make_unique<DirectoryWatcher>([this](const std::vector<std::string>& r) {
            roots_ = r;
            return std::make_unique<FakeWatch>(shared_);
        });
        watcher_->Changed().Bind(
            [this](int32_t a, int32_t d, const std::u16string& p, const std::u16string& n) {
                std::lock_guard lock(lock_);
                raised_.push_back({a, d, p, n});
                cv_.notify_all();
                return 0;
            });
    }
    void TearDown() override {
        watcher_.reset();
        fs::remove_all(dir_);
    }
    void Feed(std::vector<FsChange> batch) {
        std::lock_guard lock(shared_->lock);
        shared_->batches.push_back(std::move(batch));
        shared_->cv.notify_all();
    }
    std::vector<Raised> WaitForRaised(size_t count) {
        std::unique_lock lock(lock_);
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return raised_.size() >= count; });
        return raised_;
    }

    fs::path dir_;
    std::u16string root_;
    std::vector<std::string> roots_;
    std::shared_ptr<FakeWatch::Shared> shared_ = std::make_shared<FakeWatch::Shared>();
    std::unique_ptr<DirectoryWatcher> watcher_;
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Raised> raised_;
};

TEST_F(WatcherTest, RenamesPairOnlyWithTheNewNameThatDirectlyFollows) {
    ASSERT_EQ(watcher_->AddRoot(root_, 1), 1);
    ASSERT_EQ(watcher_->AddRoot(root_, 0), 1);
    const std::u16string r = root_ + u"/";
    const size_t other = 7;  // a root this watcher does not have: its halves are not ours
    std::vector<FsChange> batch{
        {kFsRenamedOld, false, 0, "a.txt"},  // a plain rename
        {kFsRenamedNew, false, 0, "b.txt"},
        {kFsRenamedOld, false, 0, "gone.txt"},  // moved out of our sight
        {kFsRenamedNew, false, other, "gone.txt"},
        {kFsAdded, true, 0, "next"},  // must not be taken as the new name of gone.txt
        {kFsRenamedOld, true, other, "back"},  // came into sight: a folder, with its contents
        {kFsRenamedNew, true, 0, "back"},
        {kFsRenamedOld, false, other, "f"},  // and a file
        {kFsRenamedNew, false, 0, "f"},
        {kFsUnread, true, 0, "next"},  // listed only in part: its record stays unconfirmed
        {kFsRescan, true, 0, ""},  // changes were lost: the root is to be compared
        {kFsExchanged, true, 0, "d1"},  // a folder and a file swapped names
        {kFsRenamedNew, false, 0, "f2"},
        {kFsRenamedOld, false, 0, "last"},  // ends the batch without its new half
    };
    watcher_->Dispatch(watcher_->ParseChanges(batch));
    std::vector<Raised> expected{
        {kWatchRenamed, 0, r + u"a.txt", r + u"b.txt"},
        {kWatchRemoved, 0, r + u"gone.txt", u""},
        {kWatchAdded, 1, r + u"next", u""},
        {kWatchRenamed, 1, u"", r + u"back"},
        {kWatchAdded, 0, r + u"f", u""},
        {kWatchUnread, 1, r + u"next", u""},
        {kWatchRescan, 1, root_, u""},
        {kWatchExchanged, 1, r + u"d1", r + u"f2"},
        {kWatchRemoved, 0, r + u"last", u""},
    };
    EXPECT_EQ(raised_, expected);
}

TEST_F(WatcherTest, TrashFoldersAreWatchedLikeAnyOther) {
    ASSERT_EQ(watcher_->AddRoot(root_, 1), 1);
    ASSERT_EQ(watcher_->AddRoot(root_, 0), 1);
    const std::u16string r = root_ + u"/";
    const std::string trash = ".Trash-" + std::to_string(getuid());
    const std::u16string trash16(trash.begin(), trash.end());
    watcher_->Dispatch(watcher_->ParseChanges({
        {kFsAdded, true, 0, trash + "/files"},
        {kFsRenamedOld, false, 0, "gone.txt"},
        {kFsRenamedNew, false, 0, trash + "/files/gone.txt"},
        {kFsAdded, false, 0, trash + "/info/gone.txt.trashinfo"},
    }));
    EXPECT_EQ(raised_,
              (std::vector<Raised>{{kWatchAdded, 1, r + trash16 + u"/files", u""},
                                   {kWatchRenamed, 0, r + u"gone.txt", r + trash16 + u"/files/gone.txt"},
                                   {kWatchAdded, 0, r + trash16 + u"/info/gone.txt.trashinfo", u""}}));
}

TEST_F(WatcherTest, KeepsOnlyTheKindsOfChangeEachRootWasAddedFor) {
    ASSERT_EQ(watcher_->AddRoot(root_ + u"/", 1), 1);  // folders only; trailing "/" dropped
    // A folder swapped with a file: the folder alone is seen, moving to the file's name.
    watcher_->Dispatch(watcher_->ParseChanges(
        {{kFsAdded, false, 0, "f"}, {kFsAdded, true, 0, "d"}, {kFsAdded, true, 7, "bad root"},
         {kFsExchanged, true, 0, "d"}, {kFsRenamedNew, false, 0, "f"}}));
    EXPECT_EQ(raised_, (std::vector<Raised>{{kWatchAdded, 1, root_ + u"/d", u""},
                                            {kWatchRenamed, 1, root_ + u"/d", root_ + u"/f"}}));
}

TEST_F(WatcherTest, RunsDeliversAndStops) {
    EXPECT_EQ(watcher_->Stop(), 0);  // never started
    EXPECT_EQ(watcher_->AddRoot(u"/nonexistent/tolvane", 1), 0);
    EXPECT_EQ(watcher_->AddRoot(u"relative", 1), 0);
    ASSERT_EQ(watcher_->AddRoot(root_, 1), 1);
    ASSERT_EQ(watcher_->AddRoot(root_, 0), 1);
    ASSERT_EQ(watcher_->Start(), 1);
    EXPECT_EQ(watcher_->Start(), 0);
    EXPECT_EQ(watcher_->AddRoot(root_, 1), 0);  // running
    EXPECT_EQ(roots_, std::vector<std::string>{dir_.string()});

    MessageBoxRecorder boxes;
    NoticeRecorder notices;
    shared_->limit = true;
    Feed({{kFsAdded, false, 0, "x"}, {kFsRemoved, true, 0, "y"}});
    const auto raised = WaitForRaised(2);
    EXPECT_EQ(raised, (std::vector<Raised>{{kWatchAdded, 0, root_ + u"/x", u""},
                                           {kWatchRemoved, 1, root_ + u"/y", u""}}));
    // The watch limit is told once, in a popup that leaves the keyboard where it is.
    EXPECT_EQ(boxes.Count(), 0u);
    ASSERT_EQ(notices.Count(NoticeKind::Popup), 1u);
    EXPECT_NE(notices.Notices().front().payload->GetText(u"内容").find(u"max_user_watches"),
              std::u16string::npos);
    EXPECT_FALSE(notices.Notices().front().payload->GetBool(u"自动关闭")) << "stays until read";

    EXPECT_EQ(watcher_->Stop(), 1);
    EXPECT_EQ(watcher_->GetState(), DirectoryWatcher::kStopped);
    EXPECT_EQ(watcher_->Stop(), 0);
    // A stopped watcher has no roots left: it starts again only with new ones.
    ASSERT_EQ(watcher_->AddRoot(root_, 1), 1);
    ASSERT_EQ(watcher_->Start(), 1);
    {
        std::lock_guard lock(shared_->lock);
        shared_->fail = true;  // a broken channel: the thread idles until stopped
        shared_->cv.notify_all();
    }
    EXPECT_EQ(watcher_->Stop(), 1);
}

TEST_F(WatcherTest, AFailedStartLeavesItStoppedSoStopReturns) {
    DirectoryWatcher watcher([](const std::vector<std::string>&) { return nullptr; });
    ASSERT_EQ(watcher.AddRoot(root_, 1), 1);
    EXPECT_EQ(watcher.Start(), 0);
    EXPECT_EQ(watcher.GetState(), DirectoryWatcher::kStopped);
    EXPECT_EQ(watcher.Stop(), 0);
}

TEST_F(WatcherTest, AStopDuringTheStartStopsTheThreadThatStartStarts) {
    // The program's exit may stop the watcher while the engine's build thread is starting it
    // (making the backend can take long on a large tree).
    std::promise<void> inFactory;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> backendsAlive{0};
    class CountedWatch final : public FsWatchBackend {
      public:
        explicit CountedWatch(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
        ~CountedWatch() override { --alive_; }
        bool AddRoot(const std::string&) override { return true; }
        bool Wait(int timeoutMs, std::vector<FsChange>&) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 10)));
            return true;
        }
        bool TakeLimitNotice() override { return false; }
        const char* Name() const override { return "counted"; }

      private:
        std::atomic<int>& alive_;
    };
    DirectoryWatcher watcher([&](const std::vector<std::string>&) {
        inFactory.set_value();
        released.wait();
        return std::make_unique<CountedWatch>(backendsAlive);
    });
    ASSERT_EQ(watcher.AddRoot(root_, 1), 1);
    auto started = std::async(std::launch::async, [&] { return watcher.Start(); });
    inFactory.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { return watcher.Stop(); });
    // The stop has had its chance to run while the backend is being made.
    stopped.wait_for(std::chrono::milliseconds(200));
    release.set_value();
    EXPECT_EQ(started.get(), 1);
    EXPECT_EQ(stopped.get(), 1);
    EXPECT_EQ(watcher.GetState(), DirectoryWatcher::kStopped);
    EXPECT_EQ(backendsAlive.load(), 0);  // its thread has ended with the stop
    EXPECT_EQ(watcher.Stop(), 0);
}

// A backend busy inside one Wait (listing a large new tree) hears the stop request, so that Stop
// does not wait for the whole listing.
TEST_F(WatcherTest, AStopReachesABackendBusyInsideItsWait) {
    std::promise<void> busy;
    std::atomic<bool> heard{false};
    class BusyWatch final : public FsWatchBackend {
      public:
        BusyWatch(std::promise<void>& busy, std::atomic<bool>& heard) : busy_(busy), heard_(heard) {}
        bool AddRoot(const std::string&) override { return true; }
        bool Wait(int, std::vector<FsChange>&) override {
            busy_.set_value();
            // Bounded, so that a stop that never comes fails the test rather than hanging it.
            for (int i = 0; i < 30000 && !stop_.stop_requested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            heard_ = stop_.stop_requested();
            return false;
        }
        bool TakeLimitNotice() override { return false; }
        const char* Name() const override { return "busy"; }

      private:
        std::promise<void>& busy_;
        std::atomic<bool>& heard_;
    };
    DirectoryWatcher watcher([&](const std::vector<std::string>&) {
        return std::make_unique<BusyWatch>(busy, heard);
    });
    ASSERT_EQ(watcher.AddRoot(root_, 1), 1);
    ASSERT_EQ(watcher.Start(), 1);
    busy.get_future().wait();
    EXPECT_EQ(watcher.Stop(), 1);
    EXPECT_TRUE(heard.load());
}

// The real backend of this machine, end to end.
TEST(DirectoryWatcherLive, ReportsARenameOnTheRealFileSystem) {
    // Without fanotify (a plain user) the watcher uses inotify.
    if (geteuid() != 0 || !CreateFanotifyWatch()) {
        const std::string why = testing::InotifyShortfall(8);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    char tmpl[] = "/tmp/tolvane-watcher-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = fs::canonical(tmpl);
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Raised> raised;
    {
        DirectoryWatcher watcher;
        watcher.Changed().Bind(
            [&](int32_t a, int32_t d, const std::u16string& p, const std::u16string& n) {
                std::lock_guard hold(lock);
                raised.push_back({a, d, p, n});
                cv.notify_all();
                return 0;
            });
        ASSERT_EQ(watcher.AddRoot(dir.u16string(), 1), 1);
        ASSERT_EQ(watcher.AddRoot(dir.u16string(), 0), 1);
        ASSERT_EQ(watcher.Start(), 1);
        fs::create_directory(dir / "d");
        fs::rename(dir / "d", dir / "e");
        const Raised last{kWatchRenamed, 1, (dir / "d").u16string(), (dir / "e").u16string()};
        std::unique_lock hold(lock);
        cv.wait_for(hold, std::chrono::seconds(20),
                    [&] { return std::find(raised.begin(), raised.end(), last) != raised.end(); });
        EXPECT_EQ(raised,
                  (std::vector<Raised>{{kWatchAdded, 1, (dir / "d").u16string(), u""}, last}));
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tolvane
