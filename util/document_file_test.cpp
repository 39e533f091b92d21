/*
 * Tests KeyValueTable::SaveFile inside a fresh temporary folder. A longer existing file must be
 * replaced by exactly the new JSON, with no other file left. Each failing save must return false,
 * keep the old content and leave no temporary file: an empty path, a missing folder, a folder as
 * target, a write cut short and a folder without write permission. TearDown restores write
 * permission before deleting, because one test makes the folder read-only.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/text_codec.h"
#include "platform/unprivileged_test_util.h"
#include "util/key_value_document.h"

namespace tolvane {
namespace {

class SaveFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tolvane_save_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        chmod(folder_.c_str(), 0700);
        // Only entries directly in the folder are unlinked; the one subfolder a test creates is
        // removed by name with rmdir.
        for (const std::string& name : Names())
            unlink((folder_ + "/" + name).c_str());
        rmdir((folder_ + "/sub").c_str());
        rmdir(folder_.c_str());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    std::string folder_;
};

TEST_F(SaveFileTest, ReplacesALongerFileWholly) {
    const std::string path = folder_ + "/设置.json";
    // The old file is 10000 bytes, longer than the new JSON, so any leftover tail would show up in
    // the comparison.
    std::ofstream(path) << std::string(10000, 'x');
    KeyValueTable table;
    table.SetText(u"搜索", u"值");
    table.SetList(u"l").AppendInt(1);
    ASSERT_TRUE(table.SaveFile(Utf8ToUtf16(path)));
    // The saved text uses CRLF line ends and four-space indentation and writes non-ASCII keys and
    // values as UTF-8.
    EXPECT_EQ(Read(path), "{\r\n    \"l\": [\r\n        1\r\n    ],\r\n    \"搜索\": \"值\"\r\n}");
    EXPECT_EQ(Names().size(), 1u);  // no temporary file left behind

    KeyValueTable back;
    EXPECT_TRUE(back.ParseText(Utf8ToUtf16(Read(path))));
    EXPECT_EQ(back.ToJson(), table.ToJson());
}

TEST_F(SaveFileTest, FailureLeavesTheOldFileAndReportsIt) {
    KeyValueTable table;
    table.SetInt(u"a", 1);
    EXPECT_FALSE(table.SaveFile(u""));
    EXPECT_FALSE(table.SaveFile(Utf8ToUtf16(folder_ + "/missing/settings.json")));

    // The target is a folder: the rename fails, nothing is replaced, no temporary stays.
    ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0700), 0);
    EXPECT_FALSE(table.SaveFile(Utf8ToUtf16(folder_ + "/sub")));
    EXPECT_EQ(Names(), std::vector<std::string>{"sub"});

    const std::string path = folder_ + "/settings.json";
    std::ofstream(path) << "{\"old\": 1}";

    // A write that fails half-way (the file-size limit stands in for a full disk).
    KeyValueTable big;
    // 100000 units of text are far beyond the 4096-byte limit set below, so the write stops part
    // way.
    big.SetText(u"text", std::u16string(100000, u'x'));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored while the small limit holds, so the oversized write fails with an error
    // instead of ending the process. The limit and the old handler are both restored before any
    // expectation runs.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_big = big.SaveFile(Utf8ToUtf16(path));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved_big);
    EXPECT_EQ(Read(path), "{\"old\": 1}");
    EXPECT_EQ(Names().size(), 2u);  // "settings.json" and "sub": the temporary is gone

    // A folder that cannot be written, tried by its owner without root's rights over it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder_.c_str(), testing::kUnprivilegedUser, testing::kUnprivilegedGroup), 0);
    }
    // Mode 0500 allows reading and searching but no writing, so no new file can be created beside
    // the target. The old content and the count of two entries must stay as they were.
    ASSERT_EQ(chmod(folder_.c_str(), 0500), 0);
    EXPECT_EQ(testing::RunUnprivileged([&] {
                  return std::string(table.SaveFile(Utf8ToUtf16(path)) ? "saved" : "refused");
              }),
              "refused");
    EXPECT_EQ(Read(path), "{\"old\": 1}");
    EXPECT_EQ(Names().size(), 2u);
}

}  // namespace
}  // namespace tolvane
