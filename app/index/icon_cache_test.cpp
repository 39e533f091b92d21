#include "app/index/icon_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "app/core/notice_channel.h"
#include "app/core/query_globals.h"
#include "app/index/table/file_table_test_util.h"
#include "platform/message_box.h"

namespace tolvane {
namespace {

using namespace testing_util;

// Answers "icon:" + path and counts the lookups of each path; the placeholder name gets
// "placeholder".
class CountingProvider final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string& path) override {
        std::lock_guard hold(lock_);
        ++calls_[path];
        if (path.ends_with("aa@aa")) return {FileIconStatus::Ok, "placeholder"};
        return {FileIconStatus::Ok, "icon:" + path};
    }
    int Calls(const std::string& path) {
        std::lock_guard hold(lock_);
        return calls_[path];
    }

  private:
    std::mutex lock_;
    std::map<std::string, int> calls_;
};

ByteBuffer Bytes(std::string_view text) {
    return ByteBuffer(text.begin(), text.end());
}

class IconCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetFileTable();
        AddFileRecord(u"/", -1, kFolderType);    // 0
        AddFileRecord(u"home", 0, kFolderType);  // 1
        AddFileRecord(u"a.txt", 1, 0);           // 2
        AddFileRecord(u"b.txt", 1, 0);           // 3
        AddFileRecord(u"C.TXT", 1, 0);           // 4
        AddFileRecord(u"x.exe", 1, 0);           // 5
        AddFileRecord(u"y.exe", 1, 0);           // 6
        AddFileRecord(u"odd.t-x", 1, 0);         // 7
        AddFileRecord(u"noext", 1, 0);           // 8
        AddFileRecord(u"typeone.doc", 1, 1);     // 9: filter type 1 is a file type
        AddFileRecord(u"other", 1, 0);           // 10
        AddFileRecord(u"x.exe", 1, kFolderType); // 11: a folder where file 5 was
    }
    void TearDown() override { ResetFileTable(); }

    std::shared_ptr<CountingProvider> provider_ = std::make_shared<CountingProvider>();
    图标缓存 cache_{provider_};
};

TEST_F(IconCacheTest, SharesIconsByKindAndLooksUpOwnIconsByPath) {
    cache_.CreateDefaultIcons(u"/prog/");
    struct Case {
        int32_t id;
        std::string icon;
    } cases[] = {
        {1, "icon:/prog/"},       // every folder: the folder icon
        {0, "icon:/"},            // an index root: its own kind
        {2, "icon:/home/a.txt"},  // the first of an extension
        {3, "icon:/home/a.txt"},  // shared by the extension
        {4, "icon:/home/a.txt"},  // compared in small letters
        {5, "icon:/home/x.exe"},  // icons of their own, by path
        {6, "icon:/home/y.exe"},
        {7, "icon:/home/odd.t-x"},  // unusual extension: by path
        {8, "icon:/home/noext"},    // the empty extension is a kind too
        {10, "icon:/home/noext"},
        {9, "icon:/home/typeone.doc"},  // a file, not a folder
        {11, "icon:/prog/"},  // a folder at a path whose file icon is cached
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases)
            EXPECT_EQ(cache_.GetRowIcon(c.id, -1, 1), Bytes(c.icon)) << c.id;
    }
    // One lookup each for the whole run: kinds are kept, paths cached.
    for (const char* path : {"/prog/", "/", "/home/a.txt", "/home/x.exe", "/home/y.exe",
                             "/home/odd.t-x", "/home/noext", "/home/typeone.doc"})
        EXPECT_EQ(provider_->Calls(path), 1) << path;
    EXPECT_EQ(provider_->Calls("/home/b.txt"), 0);
    EXPECT_EQ(cache_.PendingRequests(), 0u);
}

TEST_F(IconCacheTest, UnknownKindsGoToTheWorkerWhichPostsTheIcon) {
    NoticeRecorder notices;
    cache_.CreateDefaultIcons(u"/prog/");
    const int32_t serial = QuerySerial.load();
    EXPECT_EQ(cache_.GetRowIcon(1, 3, 1), Bytes("icon:/prog/"));  // a folder is never queued
    EXPECT_EQ(cache_.GetRowIcon(2, 4, 1), Bytes("placeholder"));
    ASSERT_TRUE(notices.WaitFor(NoticeKind::RowIconReady, 1, 20000));
    const auto posted = notices.Notices();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].payload->GetBytes(u"图标"), Bytes("icon:/home/a.txt"));
    EXPECT_EQ(posted[0].payload->GetInt(u"表项索引"), 4);
    EXPECT_EQ(posted[0].payload->GetInt(u"搜索指纹"), serial);
    EXPECT_EQ(posted[0].payload->GetInt(u"记录索引"), 2);
    // Now the extension is known: its other files get the icon at once.
    EXPECT_EQ(cache_.GetRowIcon(3, 5, 1), Bytes("icon:/home/a.txt"));
    EXPECT_EQ(cache_.PendingRequests(), 0u);
    cache_.StopWorker();
    EXPECT_EQ(notices.Count(NoticeKind::RowIconReady), 1u);
}

TEST_F(IconCacheTest, ARowDrawnAgainWaitsOnceForTheWorker) {
    // The worker is not started, so the requests stay where the drawing left them.
    for (int draw = 0; draw < 3; ++draw) {
        cache_.GetRowIcon(2, 4, 1);
        cache_.GetRowIcon(3, 5, 1);
    }
    EXPECT_EQ(cache_.PendingRequests(), 2u);
}

class FailingProvider final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string& path) override {
        if (path == "/bad") return {FileIconStatus::CreateFailed, ""};
        if (path == "/half") return {FileIconStatus::SaveFailed, "PNG"};
        return {FileIconStatus::NoIcon, ""};
    }
};

TEST(FileIcon, FailuresAreReportedWithThePath) {
    MessageBoxRecorder boxes;
    FailingProvider provider;
    EXPECT_TRUE(取文件图标(provider, u"/bad").empty());
    EXPECT_EQ(取文件图标(provider, u"/half"), Bytes("PNG"));
    EXPECT_TRUE(取文件图标(provider, u"/missing").empty());
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, u"图标创建失败:/bad");
    EXPECT_EQ(requests[1].text, u"图标保存失败:/half");
    EXPECT_TRUE(requests[0].caption.starts_with(u"<图标>, "));
}

}  // namespace
}  // namespace tolvane
