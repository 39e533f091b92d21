#include "app/index/query/parallel_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>

#include "app/index/build/database_build.h"
#include "app/index/engine_test_util.h"
#include "app/index/query/scan_matcher.h"
#include "platform/text_codec.h"
#include "tabledb/fork_join_pool.h"
#include "util/letter_mask.h"

namespace tolvane {
namespace {

// The bytes operator new hands out, on every thread, while counting is on.
std::atomic<bool> g_countAllocations{false};
std::atomic<size_t> g_allocatedBytes{0};

}  // namespace
}  // namespace tolvane

// The test binary's own allocation functions, over malloc and free, so that they can count. GCC
// takes free() here for a mismatch with the operator new it sees inlined at the call sites.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (tolvane::g_countAllocations.load(std::memory_order_relaxed))
        tolvane::g_allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return ::operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept {
    return ::operator new(size, nothrow);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
#pragma GCC diagnostic pop

namespace tolvane {
namespace {

using namespace testing_util;

// Name pieces: mixed-case words, Chinese words with known readings (文档 wendang, 下载 xiazai,
// 项目 xiangmu, 资料 ziliao), digits, punctuation, a literal "*" and "?", and a byte that is not
// UTF-8.
const char* const kPieces[] = {"doc", "Doc",  "README", "a",   "b",    "config", "文档", "下载",
                               "项目", "资料", "2024",   ".",   "-",    "_",      "*",    "?",
                               "\x80", "xz",  "share",  "WD",  "tmp",  "ab",     "中", " "};

std::string RandomName(std::mt19937& random) {
    std::string name;
    const int pieces = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < pieces; ++i)
        name += kPieces[random() % std::size(kPieces)];
    if (random() % 3 == 0) name += random() % 2 ? ".txt" : ".TXT";
    return name;
}

// A random tree of `count` records below the roots "/" and "/data" (masks and all, as the build
// stores them), with some records deleted (their children's chains broken), a parent outside the
// table, a cycle of two folders and paths too long for the path buffer (through a deep chain of
// folders, and through a long name below a long path).
void FillRandomTable(uint32_t seed, int count) {
    ResetSearchState();
    std::mt19937 random(seed);
    FileTableRecordSink sink(FileTable);
    std::vector<int32_t> folders;
    std::vector<std::u16string> paths;  // by id
    auto add = [&](std::u16string name, int32_t parent, bool folder) {
        std::u16string path = parent < 0 ? name
                              : paths[static_cast<size_t>(parent)] == u"/"
                                  ? u"/" + name
                                  : paths[static_cast<size_t>(parent)] + u"/" + name;
        const std::string name8 = Utf16ToUtf8(name);
        const std::string path8 = Utf16ToUtf8(path);
        IndexRecord record;
        record.name = name8;
        record.parentId = parent;
        record.isDirectory = folder;
        record.size = folder ? -1 : 100;
        record.fullPath = path8;
        const int32_t id = sink.InsertRecord(record);
        if (static_cast<size_t>(id) >= paths.size()) paths.resize(static_cast<size_t>(id) + 1);
        paths[static_cast<size_t>(id)] = path;
        if (folder) folders.push_back(id);
        return id;
    };
    add(u"/", -1, true);
    add(u"/data", -1, true);
    // Below a long path, short names and one whose path does not fit the path buffer.
    int32_t tall = 1;
    for (int i = 0; i < 7; ++i)
        tall = add(std::u16string(200, u'd'), tall, true);
    for (const char16_t* name : {u"x1", u"x2", u"x3"})
        add(name, tall, false);
    add(std::u16string(700, u'x'), tall, false);
    add(u"x4", tall, false);
    // A record that lost its name (its masks are its old path's), and one below it: both chains
    // are broken.
    const int32_t nameless = add(u"xz", 0, true);
    add(u"doc below nameless", nameless, false);
    {
        TableWriteHold hold(FileTable.Lock());
        FileTable.Table().SetUtf8(nameless, FileFieldIndex.名称, "");
    }
    const int32_t first = static_cast<int32_t>(paths.size());  // of the records deleted below
    while (static_cast<int>(paths.size()) < count) {
        const int32_t parent = folders[random() % folders.size()];
        add(Utf8ToUtf16Lossless(RandomName(random)), parent, random() % 4 == 0);
    }
    int32_t deep = 1;
    for (int i = 0; i < 12; ++i)
        deep = add(std::u16string(200, u'd') + u"文档", deep, true);
    add(u"deep doc.txt", deep, false);
    for (int i = 0; i < count / 50; ++i) {
        const int32_t id =
            first + static_cast<int32_t>(random() % static_cast<uint32_t>(count - first));
        DeleteFileRecord(id);
    }
    const int32_t a = add(u"cycle-a doc", 0, true);
    const int32_t b = add(u"cycle-b doc", a, true);
    SetParent(a, b);
    add(u"in cycle doc", b, false);
    const int32_t lost = add(u"lost doc", 0, false);
    SetParent(lost, count * 10);
}

struct Answer {
    std::vector<int32_t> ids;
    int32_t brokenId = -1;
    std::string partial;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* out) {
    *out << a.ids.size() << " ids [";
    for (size_t i = 0; i < a.ids.size() && i < 12; ++i)
        *out << (i > 0 ? " " : "") << a.ids[i];
    *out << (a.ids.size() > 12 ? " ...]" : "]") << ", broken chain at " << a.brokenId;
}

Answer Scan(std::u16string_view text, const std::vector<int32_t>& order, int32_t threshold) {
    遍历查询函数 scan;
    scan.serial = QuerySerial.load();
    scan.fullPath = text.find(u'/') != std::u16string_view::npos ? 1 : 0;
    scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
    scan.tickCount = [] { return int64_t{0}; };
    scan.deadline = INT64_MAX;
    scan.pattern.Compile(Utf16ToUtf8(text), kTextModeUtf8);
    SetParallelScanThreshold(threshold);
    Answer answer;
    SearchFileTable(scan, order, answer.ids);
    SetParallelScanThreshold(65536);
    answer.brokenId = scan.broken.id;
    answer.partial = scan.broken.partial;
    return answer;
}

// The switches: default; case-sensitive; no pinyin; complete pinyin; no wildcards.
const MatchSwitches kSwitchSets[] = {
    {0, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 0}, {0, 1, 1, 0, 0, 0},
    {0, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0},
};

void Apply(const MatchSwitches& s) {
    SearchSettings.CaseSensitive = s.caseSensitive;
    SearchSettings.QuestionWildcard = s.questionMark;
    SearchSettings.StarWildcard = s.star;
    SearchSettings.MatchInitials = s.initials;
    SearchSettings.MatchFullPinyin = s.fullPinyin;
    SearchSettings.CompletePinyin = s.completePinyin;
}

TEST(ParallelScanTest, GivesTheSingleThreadedAnswerInTheSameOrder) {
    const std::u16string queries[] = {
        u"doc", u"DOC", u"a", u"文档", u"wd", u"wendang", u"xiaz", u"xmzl", u"2024",
        u"d?c", u"*.txt", u"doc*", u"a*b", u"?", u"*", u"\\", u"doc readme", u"doc|xz 中",
        u"zhong", u"Doc.TXT", u"w*d*", u"*xia*zai*", u"xz*.txt",
        // full paths
        u"/", u"/data/doc", u"doc/", u"a/b", u"wd/", u"/data/*.txt", u"data/*doc*", u"xz/wd",
        u"dd文档/", u"ddwd/dd", u"/wd", u"b/xz", u"ta/d", u"/ doc", u"doc/|/data", u"/?", u"*/*",
        u"E/a/b", u"txt/a/", u"档/b/", u"ME/a/doc|xz/b/", u"b/ readme", u"ta/ doc|xz/ 2024",
        u"档/dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd",  // long
        u"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/a/b/c/d/e/f/g/h"};
    for (const uint32_t seed : {1u, 2u}) {
        FillRandomTable(seed, 2500);
        std::vector<int32_t> order;
        ListAllRecordIds(order, u"", 1);
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        order.insert(order.begin() + 5, -3);       // passed over by both
        order.push_back(static_cast<int32_t>(order.size()) * 10);
        for (const MatchSwitches& switches : kSwitchSets) {
            Apply(switches);
            for (const std::u16string& query : queries) {
                for (const std::vector<int32_t>* by : {&order, static_cast<std::vector<int32_t>*>(nullptr)}) {
                    const std::vector<int32_t> none;
                    const std::vector<int32_t>& o = by != nullptr ? *by : none;
                    const Answer single = Scan(query, o, INT_MAX);
                    const Answer parallel = Scan(query, o, 0);
                    EXPECT_EQ(parallel, single)
                        << "seed " << seed << ", query \"" << Utf16ToUtf8(query) << "\", switches "
                        << switches.caseSensitive << switches.questionMark << switches.star
                        << switches.initials << switches.fullPinyin << switches.completePinyin
                        << (by != nullptr ? ", column order" : ", slot order") << ", "
                        << single.ids.size() << " matches";
                }
            }
        }
    }
    ResetSearchState();
}

// The listing of an empty search: every record of the type filter (folders, a file type, none),
// in slot order and in a column order, what the predicate keeps, from the workers and from one
// thread alike.
TEST(ParallelScanTest, ListsEveryRecordOfTheTypeAsOneThreadDoes) {
    FillRandomTable(3, 3000);
    std::vector<int32_t> order;
    ListAllRecordIds(order, u"", 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    order.insert(order.begin() + 7, -3);
    order.push_back(order[11]);  // listed twice by both
    int8_t fileType = 0;  // that of some file: 0 where no filter names its extension
    for (int32_t id = 0; id < GetRecordCount() && fileType == 0; ++id) {
        if (GetRecordType(id) != kFolderType) fileType = GetRecordType(id);
    }
    for (const int8_t filter : {int8_t{0}, kFolderType, fileType}) {
        TypeFilter.store(filter);
        for (const std::vector<int32_t>* by : {&order, static_cast<std::vector<int32_t>*>(nullptr)}) {
            const std::vector<int32_t> none;
            const std::vector<int32_t>& o = by != nullptr ? *by : none;
            std::vector<int32_t> kept{42};
            if (by != nullptr) {
                ScanRecordIds(o, kept, &MatchTypeFilterOnly, nullptr, nullptr, u"");
            } else {
                ScanAllRecords(kept, &MatchTypeFilterOnly, nullptr, u"");
            }
            std::vector<int32_t> single{42};
            std::vector<int32_t> parallel{42};
            SetParallelScanThreshold(INT_MAX);
            ListFileTable(o, single);
            SetParallelScanThreshold(0);
            ListFileTable(o, parallel);
            SetParallelScanThreshold(65536);
            EXPECT_FALSE(kept.empty());
            const char* const how = by != nullptr ? ", column order" : ", slot order";
            EXPECT_EQ(single, kept) << "type " << int{filter} << how;
            EXPECT_EQ(parallel, kept) << "type " << int{filter} << how;
        }
    }
    TypeFilter.store(0);
    ResetSearchState();
}

// A tree stored in walk order, as a build stores it: each folder's records one after another
// (runs of one parent that start and end anywhere within the 64-record words the scan reads at
// once), then its subfolders' records. Names ending in "/" stand for roots.
class WalkTree {
  public:
    explicit WalkTree(uint32_t seed) : random_(seed) {
        ResetSearchState();
        std::vector<int32_t> queue;
        for (const char* root : {"/", "/data", "/mnt/备份3/"}) queue.push_back(Add(root, -1, true));
        for (size_t next = 0; next < queue.size() && names_.size() < 3000; ++next) {
            const int children = static_cast<int>(random_() % 90);
            for (int i = 0; i < children; ++i) {
                const bool folder = random_() % 5 == 0;
                const int32_t id = Add(Pick(), queue[next], folder);
                if (folder) queue.push_back(id);
            }
        }
    }

    // Live changes: folders renamed (some to Chinese names), a folder moved below another, a
    // stretch of records deleted and new records put into the freed slots below other folders;
    // the masks follow as the live index keeps them.
    void Change() {
        std::vector<int32_t> folders;
        for (int32_t id = 3; id < static_cast<int32_t>(names_.size()); ++id) {
            if (folder_[static_cast<size_t>(id)] && live_[static_cast<size_t>(id)]) folders.push_back(id);
        }
        TableWriteHold hold(FileTable.Lock());
        MemTable& table = FileTable.Table();
        for (int i = 0; i < 12; ++i) {
            const int32_t id = folders[random_() % folders.size()];
            names_[static_cast<size_t>(id)] = Pick();
            table.SetUtf8(id, FileFieldIndex.名称, names_[static_cast<size_t>(id)]);
        }
        const int32_t moved = folders[random_() % folders.size()];
        const int32_t target = folders[random_() % folders.size()];
        if (!Below(target, moved)) {
            parents_[static_cast<size_t>(moved)] = target;
            table.SetValue(moved, FileFieldIndex.父索引, &target, sizeof target);
        }
        const int32_t from = 200 + static_cast<int32_t>(random_() % 500);
        const int32_t end = std::min(from + 150, static_cast<int32_t>(names_.size()));
        for (int32_t id = from; id < end; ++id) {
            if (folder_[static_cast<size_t>(id)]) continue;  // (its records keep their chains)
            table.DeleteRecord(id);
            live_[static_cast<size_t>(id)] = false;
        }
        for (int i = 0; i < 100; ++i) {
            const int32_t id = table.NewRecordId();
            const int32_t parent = folders[random_() % folders.size()];
            const int8_t type = 0;
            if (static_cast<size_t>(id) >= names_.size()) Grow(static_cast<size_t>(id) + 1);
            names_[static_cast<size_t>(id)] = Pick();
            parents_[static_cast<size_t>(id)] = parent;
            folder_[static_cast<size_t>(id)] = false;
            live_[static_cast<size_t>(id)] = true;
            table.SetUtf8(id, FileFieldIndex.名称, names_[static_cast<size_t>(id)]);
            table.SetValue(id, FileFieldIndex.父索引, &parent, sizeof parent);
            table.SetValue(id, FileFieldIndex.文件类型, &type, sizeof type);
        }
        for (int32_t id = 0; id < static_cast<int32_t>(names_.size()); ++id) {
            if (!live_[static_cast<size_t>(id)]) continue;
            const int32_t nameMask = ComputeLetterMask(Utf8ToUtf16Lossless(names_[static_cast<size_t>(id)]));
            const int32_t pathMask = ComputeLetterMask(Utf8ToUtf16Lossless(PathOf(id)));
            table.SetValue(id, FileFieldIndex.名称特征, &nameMask, sizeof nameMask);
            table.SetValue(id, FileFieldIndex.路径特征, &pathMask, sizeof pathMask);
        }
    }

  private:
    std::string Pick() {
        static const char* const kNames[] = {
            "share", "doc", "Doc", "usr", "文档", "下载", "项目资料", "备份", "wd", "xiazai",
            "share.d", "docs", "a", "b", "ab", "中", "data", "readme.txt", "share doc", "x文档y"};
        std::string name = kNames[random_() % std::size(kNames)];
        if (random_() % 3 == 0) name += kNames[random_() % std::size(kNames)];
        return name;
    }
    int32_t Add(const std::string& name, int32_t parent, bool folder) {
        const std::string path = parent < 0 ? name : Join(PathOf(parent), name);
        IndexRecord record;
        record.name = name;
        record.parentId = parent;
        record.isDirectory = folder;
        record.size = folder ? -1 : 100;
        record.fullPath = path;
        const int32_t id = FileTableRecordSink(FileTable).InsertRecord(record);
        if (static_cast<size_t>(id) >= names_.size()) Grow(static_cast<size_t>(id) + 1);
        names_[static_cast<size_t>(id)] = name;
        parents_[static_cast<size_t>(id)] = parent;
        folder_[static_cast<size_t>(id)] = folder;
        live_[static_cast<size_t>(id)] = true;
        return id;
    }
    void Grow(size_t size) {
        names_.resize(size);
        parents_.resize(size, -1);
        folder_.resize(size, false);
        live_.resize(size, false);
    }
    static std::string Join(const std::string& folder, const std::string& name) {
        return folder.ends_with('/') ? folder + name : folder + "/" + name;
    }
    std::string PathOf(int32_t id) const {
        const int32_t parent = parents_[static_cast<size_t>(id)];
        return parent < 0 ? names_[static_cast<size_t>(id)]
                          : Join(PathOf(parent), names_[static_cast<size_t>(id)]);
    }
    bool Below(int32_t id, int32_t folder) const {
        for (int32_t at = id; at >= 0; at = parents_[static_cast<size_t>(at)]) {
            if (at == folder) return true;
        }
        return false;
    }

    std::mt19937 random_;
    std::vector<std::string> names_;
    std::vector<int32_t> parents_;
    std::vector<bool> folder_;
    std::vector<bool> live_;
};

TEST(ParallelScanTest, WalkOrderedFoldersGiveThePlainPathAnswerBeforeAndAfterLiveChanges) {
    const std::u16string queries[] = {
        u"share/doc", u"/share/doc", u"share/", u"/doc", u"doc/", u"/", u"//", u"/data/",
        u"/mnt/", u"备份3/share", u"3/doc", u"wd/", u"/wd", u"wendang/d", u"xiazai/share",
        u"xz/", u"bf/wd", u"文档/doc", u"档/share", u"data/*doc*", u"*/doc", u"share/d?c",
        u"a/b", u"doc/ readme", u"share/doc|/ab/", u"wd/xiazai/", u"xmzl/",
        // Folders that refuse the names below them, or not: texts met only across a folder's
        // end, in a name, by a reading near the end, by another group.
        u"share/ doc", u"data/ ab|xz/", u"wendang/", u"wd/s", u"sh?re/", u"3/", u"hare/do",
        u"usr/ 中", u"share/doc|docs/"};
    for (const uint32_t seed : {11u, 12u}) {
        WalkTree tree(seed);
        for (int step = 0; step < 2; ++step) {
            if (step == 1) tree.Change();
            for (const MatchSwitches& switches : kSwitchSets) {
                Apply(switches);
                for (const std::u16string& query : queries) {
                    const Answer plain = Scan(query, {}, INT_MAX);
                    EXPECT_EQ(Scan(query, {}, 0), plain)
                        << "seed " << seed << (step == 1 ? ", after live changes" : "")
                        << ", query \"" << Utf16ToUtf8(query) << "\", switches "
                        << switches.caseSensitive << switches.questionMark << switches.star
                        << switches.initials << switches.fullPinyin << switches.completePinyin
                        << ", " << plain.ids.size() << " matches";
                }
            }
        }
    }
    ResetSearchState();
}

// A full-path text typed further tests only the earlier matches too, over tables whose chains
// are all whole, and gives the whole scan's answer every time; never after a search of names (or
// the other way round), and never where the earlier scan met a broken chain, which a narrowed
// scan would not meet again.
TEST(ParallelScanTest, AFullPathTypedFurtherNarrowsOnlyOverWholeChains) {
    struct Case {
        std::u16string earlier;
        std::u16string later;
        bool narrows;
    };
    const Case cases[] = {
        {u"share/d", u"share/doc", true}, {u"share/doc", u"share/doc", true},
        {u"/do", u"/doc", true},          {u"wd/", u"wd/s", true},
        {u"3/", u"备份3/share", true},     {u"share/doc", u"share/d", false},
        {u"doc", u"doc/", false},         {u"doc/", u"doc", false},
        {u"a/b", u"a/b*", false},         {u"a/", u"a/|b/", false},
    };
    if (SharedWorkers().Width() < 2) GTEST_SKIP() << "one worker thread: every scan is the predicate's";
    WalkTree tree(21);
    for (int step = 0; step < 2; ++step) {
        if (step == 1) tree.Change();
        for (const MatchSwitches& switches : kSwitchSets) {
            Apply(switches);
            for (const Case& c : cases) {
                const std::string what = "\"" + Utf16ToUtf8(c.earlier) + "\" then \"" +
                                         Utf16ToUtf8(c.later) + "\", switches " +
                                         std::to_string(switches.caseSensitive) +
                                         std::to_string(switches.initials) +
                                         (step == 1 ? ", after live changes" : "");
                Scan(c.earlier, {}, 0);
                const Answer later = Scan(c.later, {}, 0);
                EXPECT_EQ(LastScanNarrowed(), c.narrows) << what;
                EXPECT_EQ(later, Scan(c.later, {}, INT_MAX)) << what;
            }
        }
    }
    // Broken chains: each scan tests every record and reports the first one.
    Apply(kSwitchSets[0]);
    FillRandomTable(13, 3000);
    Scan(u"ta/d", {}, 0);
    const Answer later = Scan(u"ta/do", {}, 0);
    EXPECT_FALSE(LastScanNarrowed());
    EXPECT_NE(later.brokenId, -1);
    EXPECT_EQ(later, Scan(u"ta/do", {}, INT_MAX));
    ResetSearchState();
}

TEST(ParallelScanTest, AStaleSerialStopsEveryWorker) {
    FillRandomTable(7, 3000);
    ASSERT_FALSE(Scan(u"doc", {}, 0).ids.empty());
    遍历查询函数 scan;
    scan.serial = QuerySerial.load() - 1;  // an older search
    scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
    scan.tickCount = [] { return int64_t{0}; };
    scan.deadline = INT64_MAX;
    scan.pattern.Compile("doc", kTextModeUtf8);
    for (const int32_t threshold : {INT_MAX, 0}) {
        SetParallelScanThreshold(threshold);
        std::vector<int32_t> out;
        SearchFileTable(scan, {}, out);
        EXPECT_TRUE(out.empty()) << threshold;
    }
    SetParallelScanThreshold(65536);
    ResetSearchState();
}

// A search typed further tests only what the one before found where no answer can change, and
// gives the whole scan's answer every time: over names with Chinese readings, case and bytes
// that are not UTF-8, with and without pinyin and case sensitivity.
TEST(ParallelScanTest, ATextTypedFurtherNarrowsOnlyWhereItsMatchesAreAmongTheEarlier) {
    struct Case {
        std::u16string earlier;
        std::u16string later;
        bool narrows;
    };
    const Case cases[] = {
        {u"do", u"doc", true},          {u"doc", u"doc readme", true},
        {u"d", u"wd", true},            {u"xia", u"xiaz", true},
        {u"2024", u"2024a", true},      {u"文", u"文档", true},
        {u"wendan", u"wendang", true},  {u"xiaza", u"xiazai", true},
        {u"doc readme", u"doc", false}, {u"doc", u"DOC", false},
        {u"doc", u"doc*", false},       {u"d", u"d?c", false},
        {u"doc", u"doc|xz", false},     {u"doc|xz", u"doc|xzz", false},
        {u"a", u"a/b", false},          {u"a*", u"a*b", false},
    };
    if (SharedWorkers().Width() < 2) GTEST_SKIP() << "one worker thread: every scan is the predicate's";
    FillRandomTable(11, 3000);
    std::vector<int32_t> order;
    ListAllRecordIds(order, u"", 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (const MatchSwitches& switches : kSwitchSets) {
        Apply(switches);
        for (const Case& c : cases) {
            const std::string what = "\"" + Utf16ToUtf8(c.earlier) + "\" then \"" + Utf16ToUtf8(c.later) +
                                     "\", case-sensitive " + std::to_string(switches.caseSensitive) +
                                     ", pinyin " + std::to_string(switches.initials);
            Scan(c.earlier, order, 0);
            const Answer later = Scan(c.later, order, 0);
            EXPECT_EQ(LastScanNarrowed(), c.narrows) << what;
            EXPECT_EQ(later, Scan(c.later, order, INT_MAX)) << what;
        }
    }
    // Between the two texts: a record added that matches the text typed further, or one of the
    // earlier matches deleted, and the earlier answer is not used; the table's lock held for
    // writing without a change (a file event for a path outside the index), and it still is.
    Apply(kSwitchSets[0]);
    struct Between {
        const char* what;
        std::function<int32_t()> change;  // the record added, or -1
        bool narrows;
    };
    const Between betweens[] = {
        {"a record added",
         [] {
             FileTableRecordSink sink(FileTable);
             IndexRecord record;
             record.name = "zqx added";
             record.parentId = 0;
             record.fullPath = "/zqx added";
             return sink.InsertRecord(record);
         },
         false},
        {"an earlier match deleted",
         [] {
             const Answer earlier = Scan(u"zq", {}, INT_MAX);
             TableWriteHold hold(FileTable.Lock());
             if (!earlier.ids.empty()) FileTable.Table().DeleteRecord(earlier.ids.front());
             return -1;
         },
         false},
        {"the write lock held, nothing written",
         [] {
             TableWriteHold hold(FileTable.Lock());
             return -1;
         },
         true},
    };
    for (const Between& between : betweens) {
        Scan(u"zq", {}, 0);
        const int32_t added = between.change();
        const Answer after = Scan(u"zqx", {}, 0);
        EXPECT_EQ(LastScanNarrowed(), between.narrows) << between.what;
        if (added != -1) {
            EXPECT_NE(std::find(after.ids.begin(), after.ids.end(), added), after.ids.end())
                << between.what;
        }
        EXPECT_EQ(after, Scan(u"zqx", {}, INT_MAX)) << between.what;
    }
    ResetSearchState();
}

// The answer of a scan on the workers is written straight into the list it is given, in slot
// order and in a column order: nothing near its size is gathered elsewhere first (memory taken
// afresh for each keystroke's answer is faulted in again every time).
TEST(ParallelScanTest, WritesTheAnswerStraightIntoItsList) {
    if (SharedWorkers().Width() < 2) GTEST_SKIP() << "one worker thread: every scan is the predicate's";
    FillRandomTable(7, 20000);
    std::vector<int32_t> order;
    ListAllRecordIds(order, u"", 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (const std::vector<int32_t>* by : {&order, static_cast<std::vector<int32_t>*>(nullptr)}) {
        const std::vector<int32_t> none;
        const std::vector<int32_t>& o = by != nullptr ? *by : none;
        for (const char16_t* query : {u"a", u"a b"}) {
            const Answer expected = Scan(query, o, INT_MAX);
            遍历查询函数 scan;
            scan.serial = QuerySerial.load();
            scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
            scan.tickCount = [] { return int64_t{0}; };
            scan.deadline = INT64_MAX;
            scan.pattern.Compile(Utf16ToUtf8(query), kTextModeUtf8);
            std::vector<int32_t> ids;
            ids.reserve(order.size());
            SetParallelScanThreshold(0);
            g_allocatedBytes.store(0);
            g_countAllocations.store(true);
            SearchFileTable(scan, o, ids);
            g_countAllocations.store(false);
            SetParallelScanThreshold(65536);
            const std::string what = "\"" + Utf16ToUtf8(query) + "\"" +
                                     (by != nullptr ? ", column order" : ", slot order");
            EXPECT_EQ(ids, expected.ids) << what;
            EXPECT_LT(g_allocatedBytes.load(), expected.ids.size() * sizeof(int32_t) / 2) << what;
        }
    }
    ResetSearchState();
}

// The first rows found ahead are the whole answer's first rows, in slot order and in a column
// order, for texts that match many records, few, or none, names and full paths alike.
TEST(ParallelScanTest, FirstRowsFoundAheadBeginTheWholeAnswer) {
    FillRandomTable(5, 3000);
    std::vector<int32_t> order;
    ListAllRecordIds(order, u"", 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    order.insert(order.begin() + 3, -3);
    const std::u16string queries[] = {u"a", u"doc", u"wd", u"*.txt", u"README 2024", u"/data/doc",
                                      u"nothing like it", u"doc|xz"};
    SetFirstRowsThreshold(0);
    for (const std::vector<int32_t>* by : {&order, static_cast<std::vector<int32_t>*>(nullptr)}) {
        const std::vector<int32_t> none;
        const std::vector<int32_t>& o = by != nullptr ? *by : none;
        for (const std::u16string& query : queries) {
            const Answer whole = Scan(query, o, INT_MAX);
            for (const int32_t wanted : {1, 20}) {
                遍历查询函数 scan;
                scan.serial = QuerySerial.load();
                scan.fullPath = query.find(u'/') != std::u16string::npos ? 1 : 0;
                scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
                scan.tickCount = [] { return int64_t{0}; };
                scan.deadline = INT64_MAX;
                scan.pattern.Compile(Utf16ToUtf8(query), kTextModeUtf8);
                std::vector<int32_t> first{42};
                const bool found = FindFirstMatches(scan, o, wanted, INT32_MAX, first);
                const std::string what = "\"" + Utf16ToUtf8(query) + "\", " +
                                         std::to_string(wanted) +
                                         (by != nullptr ? ", column order" : ", slot order");
                ASSERT_EQ(found, static_cast<int32_t>(whole.ids.size()) >= wanted) << what;
                if (found) {
                    EXPECT_EQ(first, std::vector<int32_t>(whole.ids.begin(),
                                                          whole.ids.begin() + wanted)) << what;
                } else {
                    EXPECT_TRUE(first.empty()) << what;
                }
                EXPECT_EQ(scan.broken.id, -1) << what;
            }
        }
    }
    // A table below the threshold, a budget spent before a screenful: nothing found ahead.
    遍历查询函数 scan;
    scan.serial = QuerySerial.load();
    scan.pathBuffer = std::make_unique<char[]>(kRecordPathBufferSize);
    scan.tickCount = [] { return int64_t{0}; };
    scan.deadline = INT64_MAX;
    scan.pattern.Compile("a", kTextModeUtf8);
    std::vector<int32_t> first;
    EXPECT_FALSE(FindFirstMatches(scan, {}, 100, 50, first));
    SetFirstRowsThreshold(INT_MAX);
    EXPECT_FALSE(FindFirstMatches(scan, {}, 1, INT32_MAX, first));
    SetFirstRowsThreshold(1 << 20);
    ResetSearchState();
}

}  // namespace
}  // namespace tolvane
