#include "app/index/query/folder_match_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/index/build/database_build.h"
#include "app/index/engine_test_util.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

using namespace testing_util;

// Stores the folders of `path` ("/srv/x/y": the root "/srv" and its folders x and y) and a file
// below them; returns the id of the last folder.
int32_t StoreFolderPath(const std::string& path) {
    FileTableRecordSink sink(FileTable);
    const size_t second = path.find('/', 1);
    std::string built = path.substr(0, second);
    IndexRecord root;
    root.name = built;
    root.isDirectory = true;
    root.size = -1;
    root.fullPath = built;
    int32_t folder = sink.InsertRecord(root);
    for (size_t at = second; at != std::string::npos;) {
        const size_t next = path.find('/', at + 1);
        const std::string name =
            path.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        built += "/" + name;
        IndexRecord record;
        record.name = name;
        record.parentId = folder;
        record.isDirectory = true;
        record.size = -1;
        record.fullPath = built;
        folder = sink.InsertRecord(record);
        at = next;
    }
    const std::string file = built + "/x";
    IndexRecord record;
    record.name = "x";
    record.parentId = folder;
    record.fullPath = file;
    sink.InsertRecord(record);
    return folder;
}

// Stores the folder at `folderPath` alone in a fresh table, enters it in a cache for `query`
// (the whole folder, not a part of it) and hands the matcher and the cache to `check`.
template <typename Check>
void WithFolderEntered(const char* folderPath, const char* query, const Check& check) {
    ResetSearchState();
    const int32_t folder = StoreFolderPath(folderPath);
    QueryPattern pattern;
    pattern.Compile(query, kTextModeUtf8);
    const ScanMatcher matcher(pattern, MatchSwitches{});
    TableReadHold hold(FileTable.Lock());
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    FolderMatchCache cache(columns, matcher);
    cache.Enter(folder);
    ASSERT_TRUE(cache.FolderWhole()) << folderPath;
    check(matcher, cache);
}

// Whether a folder refuses the records below it whose names rule out every needle: where it
// does, no such record can match whatever the rest of its name; where a needle may run across
// the folder's end, a Chinese character near the end may stand for letters, or the folder's
// path already holds what a group asks for, it must not.
TEST(FolderMatchCacheTest, AFolderRefusesRuledOutNamesOnlyWhereNoneCanMatch) {
    struct Case {
        const char* folder;
        const char* query;
        bool refuses;
    };
    const Case cases[] = {
        {"/usr/lib/x86", "share/doc", true},
        {"/usr/share/doc", "share/doc", false},  // the folder's path holds the text
        {"/usr/share", "share/doc", false},      // "share/" ends the path
        {"/usr/SHARE", "share/doc", false},      // (case folded)
        {"/usr/sha", "share/doc", true},
        {"/usr/lib/share.d", "share/doc", true},
        {"/srv/备份3/usr/lib", "share/doc", true},  // the Chinese name lies far above
        {"/srv/文档", "wd/x", false},               // a reading of its last characters may
        {"/srv/文档/a", "wd/a", false},             // and across one more short name
        {"/srv/文档/lib/python", "wd/x", true},
        {"/srv/文档/lib", "wendang/", false},  // the folder's path holds it by a reading
        {"/srv/文档/lib", "wd/l", false},
        {"/usr/bin", "usr/ doc", true},        // "doc" must lie in the name
        {"/usr/doc", "usr/ doc", false},       // the path holds both terms
        {"/usr/bin", "usr/ doc|zzz/", true},   // neither group can be met
        {"/usr/bin", "usr/ doc|bin/", false},  // the second group runs across the end
        {"/usr/bin", "lib/|usr/", false},      // the second group is met by the path
        {"/usr/bin", "/usr", false},           // the folder's path holds it
        {"/usr/bin", "/doc", true},            // a name without its letters cannot follow the "/"
        {"/usr/bin", "/usr/share", true},
        {"/usr", "/usr/share", false},
        {"/usr/bin", "/bin/x", false},
        {"/usr/bin", "/", false},
        {"/usr/bin", "in/", false},
        {"/usr/bin", "sh?re/", true},
        {"/usr/share", "sh?re/", false},
        {"/usr/bin", "*/*", false},
        {"/usr/bin", "2024/", true},
        {"/usr/2024", "2024/", false},
        // Folders that take their verdicts from the folder above, or must not.
        {"/usr/lib/x86/a/b", "share/doc", true},
        {"/usr/lib/share/doc", "share/doc", false},   // the last name completes the text
        {"/usr/share/doc/x/y", "share/doc", false},
        {"/srv/文档/y/lib/python", "wd/x", true},     // the reading lies too far above
    };
    for (const Case& c : cases) {
        WithFolderEntered(c.folder, c.query,
                          [&](const ScanMatcher& matcher, FolderMatchCache& cache) {
                              ASSERT_TRUE(FolderMatchCache::Serves(matcher)) << c.query;
                              EXPECT_EQ(cache.RefusesRuledOutNames(), c.refuses)
                                  << c.folder << " \"" << c.query << "\"";
                          });
    }
    ResetSearchState();
}

// Whether a folder takes every record below it whose path mask passes and whose name is short:
// only where its own path holds what the one group asks for, literally.
TEST(FolderMatchCacheTest, AFolderAcceptsEveryShortNameOnlyWhereItsPathHoldsTheGroup) {
    struct Case {
        const char* folder;
        const char* query;
        bool accepts;
    };
    const Case cases[] = {
        {"/usr/share/doc", "share/doc", true},
        {"/usr/share/doc/git", "share/doc", true},
        {"/usr/share/doc/a/b/c", "share/doc", true},
        {"/usr/share/doc/文档/a", "share/doc", true},
        {"/usr/share/doc", "usr/ doc", true},
        {"/usr/share/doc", "/usr/share", true},
        {"/usr/2024/x", "2024/", true},
        {"/usr/share", "share/doc", false},             // the name must begin with "doc"
        {"/usr/share/doc", "share/doc readme", false},  // "readme" must lie in the name
        {"/usr/share/doc", "share/doc|zzz", false},     // two groups
        {"/usr/sh?re/x", "sh?re/", false},              // a "?" goes to the wildcard matcher
        {"/srv/文档/lib", "wendang/", false},           // held by a reading only
        {"/usr/bin", "2024/", false},
    };
    for (const Case& c : cases) {
        WithFolderEntered(c.folder, c.query, [&](const ScanMatcher&, FolderMatchCache& cache) {
            EXPECT_EQ(cache.AcceptsShortNames(), c.accepts) << c.folder << " \"" << c.query << "\"";
        });
    }
    ResetSearchState();
}

}  // namespace
}  // namespace tolvane
