// tolvane-folder-children: how the children of the folders of a database lie, what FolderChildren
// holds for them, and how long its collects over big folders take.
//
//   tolvane-folder-children --db FILE [--runs N] [--below N]
//   tolvane-folder-children --folders N [--runs N]
//   tolvane-folder-children --stream N [--records R]
//
// Loads FILE as the engine does, then prints to standard output:
//   - how far apart successive children of one folder are (the gaps between their ids, by the
//     bytes a base-128 number of that size takes) and how many runs of consecutive ids they form;
//   - FolderChildren::BytesUsed() per record after a fill, and the fill's time;
//   - for up to 8 folders with at least N records below them (100000 unless --below), the median
//     and the least processor time of --runs (default 9) CollectBelow calls, and the median of
//     each over those folders.
// With --folders, no database: a table of one folder holding N folders (slots 1..N) of one file
// each (slots N + 1 .. 2N), the folders' children lying one per folder, and the same collect
// below the top folder, printed as the others.
// With --stream, no database: a tree of R records (10,000,000 unless --records) laid out as a
// build lays it out (each folder's entries given slots together, folders of 5 to 5,999 entries,
// about one entry in eleven a folder), then N changes applied as the file-change manager applies
// them, each followed by its check for a packing: half new files, a thousand to a new folder,
// a quarter renamed in their folder, a quarter removed. Prints the processor time of the stream
// in all, in the packings, the longest packing, and the changes a second that rate allows.
// Times are the thread's processor time: compare them with another build's in the same load, as
// ratios.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/index/live/folder_children.h"
#include "app/index/table/file_table.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The thread's processor time f takes, in milliseconds: time the thread waited for a processor
// on a busy machine is left out.
template <typename F>
double Milliseconds(const F& f) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double start = now();
    f();
    return now() - start;
}

// The bytes a base-128 number of `value` takes.
int Leb128Bytes(uint64_t value) {
    int bytes = 1;
    while (value >= 128) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

void PrintSpread(const FileColumns& columns) {
    const int32_t slots = columns.slotCount;
    std::vector<int32_t> last(static_cast<size_t>(slots), -1);  // each folder's last child so far
    std::vector<int32_t> runStart(static_cast<size_t>(slots), -1);
    uint64_t records = 0, linked = 0, folders = 0, runs = 0, inRuns = 0;
    uint64_t gapBytes[6] = {};  // successive children: gaps of 1, then by their base-128 size
    uint64_t firstBytes[6] = {};  // a folder's first child after its folder, by the same sizes
    uint64_t firstBefore = 0;     // first children with a smaller id than their folder
    uint64_t runBytes = 0;        // a run as (gap, length) pairs of base-128 numbers
    uint64_t plainBytes = 0;      // every child as the base-128 gap from the one before
    std::vector<uint64_t> runLengths(7, 0);  // 1, 2-3, 4-15, 16-63, 64-255, 256-1023, more
    const auto closeRun = [&](int32_t parent) {
        const uint64_t length = static_cast<uint64_t>(last[parent] - runStart[parent] + 1);
        runBytes += static_cast<uint64_t>(Leb128Bytes(length - 1));
        int bucket = 0;
        for (uint64_t limit : {1u, 3u, 15u, 63u, 255u, 1023u}) {
            if (length <= limit) break;
            ++bucket;
        }
        ++runLengths[static_cast<size_t>(bucket)];
        ++runs;
        if (length > 1) inRuns += length;
    };
    for (int32_t id = 0; id < slots; ++id) {
        if (!columns.IsLive(id)) continue;
        ++records;
        const int32_t parent = columns.Parent(id);
        if (parent < 0 || parent >= slots) continue;
        ++linked;
        if (last[parent] < 0) {
            ++folders;
            const int64_t delta = int64_t{id} - parent;
            if (delta < 0) ++firstBefore;
            const uint64_t zigzag = delta < 0 ? static_cast<uint64_t>(-delta) * 2 - 1
                                              : static_cast<uint64_t>(delta) * 2;
            ++firstBytes[std::min(Leb128Bytes(zigzag), 5)];
            runBytes += static_cast<uint64_t>(Leb128Bytes(zigzag));
            plainBytes += static_cast<uint64_t>(Leb128Bytes(zigzag));
            runStart[parent] = id;
        } else {
            const uint32_t gap = static_cast<uint32_t>(id - last[parent]);
            ++gapBytes[gap == 1 ? 0 : Leb128Bytes(gap)];
            plainBytes += static_cast<uint64_t>(Leb128Bytes(gap - 1));
            if (gap != 1) {
                closeRun(parent);
                runBytes += static_cast<uint64_t>(Leb128Bytes(gap - 2));
                runStart[parent] = id;
            }
        }
        last[parent] = id;
    }
    for (int32_t p = 0; p < slots; ++p)
        if (last[p] >= 0) closeRun(p);
    const double perRecord = records > 0 ? static_cast<double>(records) : 1;
    std::printf("records %llu, linked %llu, folders with children %llu (%.1f children each)\n",
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(linked),
                static_cast<unsigned long long>(folders),
                folders > 0 ? static_cast<double>(linked) / static_cast<double>(folders) : 0.0);
    std::printf("gaps between successive children: 1: %llu; 2-127: %llu; <2^14: %llu; <2^21: %llu;"
                " <2^28: %llu; more: %llu\n",
                static_cast<unsigned long long>(gapBytes[0]),
                static_cast<unsigned long long>(gapBytes[1]),
                static_cast<unsigned long long>(gapBytes[2]),
                static_cast<unsigned long long>(gapBytes[3]),
                static_cast<unsigned long long>(gapBytes[4]),
                static_cast<unsigned long long>(gapBytes[5]));
    std::printf("first child from its folder, base-128 bytes (signed): 1: %llu; 2: %llu; 3: %llu;"
                " 4: %llu; 5: %llu; before its folder: %llu\n",
                static_cast<unsigned long long>(firstBytes[1]),
                static_cast<unsigned long long>(firstBytes[2]),
                static_cast<unsigned long long>(firstBytes[3]),
                static_cast<unsigned long long>(firstBytes[4]),
                static_cast<unsigned long long>(firstBytes[5]),
                static_cast<unsigned long long>(firstBefore));
    std::printf("runs of consecutive ids %llu (%.1f children each; %.1f%% of the children in runs "
                "of 2 or more); lengths 1: %llu, 2-3: %llu, 4-15: %llu, 16-63: %llu, 64-255: %llu,"
                " 256-1023: %llu, more: %llu\n",
                static_cast<unsigned long long>(runs),
                runs > 0 ? static_cast<double>(linked) / static_cast<double>(runs) : 0.0,
                linked > 0 ? 100.0 * static_cast<double>(inRuns) / static_cast<double>(linked) : 0,
                static_cast<unsigned long long>(runLengths[0]),
                static_cast<unsigned long long>(runLengths[1]),
                static_cast<unsigned long long>(runLengths[2]),
                static_cast<unsigned long long>(runLengths[3]),
                static_cast<unsigned long long>(runLengths[4]),
                static_cast<unsigned long long>(runLengths[5]),
                static_cast<unsigned long long>(runLengths[6]));
    std::printf("as base-128 gaps one per child: %.2f B per record; as (gap, length) runs: %.2f B "
                "per record; as int32: %.2f B per record\n",
                static_cast<double>(plainBytes) / perRecord,
                static_cast<double>(runBytes) / perRecord, 4.0 * static_cast<double>(linked) / perRecord);
}

// CollectBelow as this build's FolderChildren takes it: with the columns, or without (a build
// whose links alone say what holds).
template <typename Children>
void CollectBelowOf(const Children& children, int32_t id, const FileColumns& columns,
                    std::vector<int32_t>& ids) {
    if constexpr (requires { children.CollectBelow(id, columns, ids); })
        children.CollectBelow(id, columns, ids);
    else
        children.CollectBelow(id, ids);
}

// PackWhenDue as this build's FolderChildren takes it: with the columns, or without (a build
// that packs without reading the table).
template <typename Children>
void PackWhenDueOf(Children& children, const FileColumns& columns) {
    if constexpr (requires { children.PackWhenDue(columns); })
        children.PackWhenDue(columns);
    else
        children.PackWhenDue();
}

// Up to `most` of the folders with at least `below` records below them, biggest last, from the
// top records and the three levels below them.
std::vector<int32_t> BigFolders(const FileColumns& columns, const FolderChildren& children,
                                uint64_t below, size_t most) {
    std::vector<std::pair<size_t, int32_t>> sized;
    std::vector<int32_t> ids;
    std::vector<int32_t> candidates;
    for (int32_t id = 0; id < columns.slotCount; ++id) {
        if (!columns.IsLive(id)) continue;
        const int32_t parent = columns.Parent(id);
        const bool top = parent < 0 || parent >= columns.slotCount || !columns.IsLive(parent);
        if (top) candidates.push_back(id);
    }
    for (size_t round = 0; round < 3 && !candidates.empty(); ++round) {
        std::vector<int32_t> next;
        for (int32_t folder : candidates) {
            ids.clear();
            CollectBelowOf(children, folder, columns, ids);
            if (ids.size() < below) continue;
            sized.emplace_back(ids.size(), folder);
            for (int32_t id : ids)
                if (columns.Parent(id) == folder) next.push_back(id);
        }
        candidates = std::move(next);
    }
    std::sort(sized.begin(), sized.end());
    std::vector<int32_t> big;
    for (size_t k = sized.size() > most ? sized.size() - most : 0; k < sized.size(); ++k)
        big.push_back(sized[k].second);
    return big;
}

// The collects below the folders, as "collect below" lines and the medians over them.
void PrintCollects(const FolderChildren& children, const FileColumns& columns,
                   const std::vector<int32_t>& folders, int runs) {
    std::vector<double> medians;
    std::vector<double> lows;
    std::vector<int32_t> ids;
    for (int32_t folder : folders) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            ids.clear();
            times.push_back(
                Milliseconds([&] { CollectBelowOf(children, folder, columns, ids); }));
        }
        medians.push_back(Median(times));
        lows.push_back(*std::min_element(times.begin(), times.end()));
        std::printf("collect below %d: %zu records, median %.3f ms, least %.3f ms\n", folder,
                    ids.size(), medians.back(), lows.back());
    }
    std::printf("collect over %zu folders: median of medians %.3f ms, of the least %.3f ms\n",
                medians.size(), Median(medians), Median(lows));
}

// The table of --stream and its changes.
int RunStream(int64_t changes, int32_t records) {
    // The tree: folders read in turn, each given its entries' slots together.
    std::vector<int32_t> parents;
    std::vector<int8_t> folder;
    parents.reserve(static_cast<size_t>(records) + static_cast<size_t>(changes));
    parents.push_back(-1);
    folder.push_back(1);
    uint64_t seed = 88172645463325252ull;
    const auto random = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (size_t next = 0; next < parents.size() && parents.size() < static_cast<size_t>(records);
         ++next) {
        if (folder[next] == 0) continue;
        const uint64_t kind = random() % 100;
        const uint64_t low = kind < 55 ? 5 : kind < 88 ? 60 : kind < 98 ? 400 : 2000;
        const uint64_t high = kind < 55 ? 59 : kind < 88 ? 399 : kind < 98 ? 1999 : 5999;
        const uint64_t entries = low + random() % (high - low + 1);
        for (uint64_t e = 0; e < entries && parents.size() < static_cast<size_t>(records); ++e) {
            parents.push_back(static_cast<int32_t>(next));
            folder.push_back(random() % 11 == 0 ? 1 : 0);
        }
    }
    std::vector<uint64_t> live;
    const auto setLive = [&live](int32_t id, bool on) {
        if (static_cast<size_t>(id >> 6) >= live.size()) live.resize(static_cast<size_t>(id >> 6) + 1024, 0);
        if (on)
            live[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
        else
            live[static_cast<size_t>(id) >> 6] &= ~(uint64_t{1} << (id & 63));
    };
    for (int32_t id = 0; id < static_cast<int32_t>(parents.size()); ++id)
        setLive(id, true);
    const auto view = [&] {
        FileColumns columns;
        columns.slotCount = static_cast<int32_t>(parents.size());
        columns.live = live.data();
        columns.parents = parents.data();
        return columns;
    };
    FolderChildren children;
    children.Fill(view());
    const size_t before = children.BytesUsed();
    const int32_t filled = static_cast<int32_t>(parents.size());

    double packing = 0;
    double longest = 0;
    int packs = 0;
    int32_t newFolder = -1;
    double all = 0;
    for (int64_t k = 0; k < changes; ++k) {
        all += Milliseconds([&] {
        const int32_t slots = static_cast<int32_t>(parents.size());
        switch (k % 4) {
            case 0:
            case 2: {  // a new file, a thousand to a new folder made in an old one
                if ((k / 2) % 1000 == 0) {
                    int32_t in = static_cast<int32_t>(random() % static_cast<uint64_t>(filled));
                    while (folder[static_cast<size_t>(in)] == 0 || !view().IsLive(in))
                        in = (in + 1) % filled;
                    newFolder = slots;
                    parents.push_back(in);
                    folder.push_back(1);
                    setLive(newFolder, true);
                    children.Link(newFolder, in, newFolder + 1);
                    break;
                }
                const int32_t id = static_cast<int32_t>(parents.size());
                parents.push_back(newFolder);
                folder.push_back(0);
                setLive(id, true);
                children.Link(id, newFolder, id + 1);
                break;
            }
            case 1: {  // a rename in its folder: the record is stored again, same parent
                const int32_t id = static_cast<int32_t>(random() % static_cast<uint64_t>(filled));
                if (view().IsLive(id)) children.Link(id, parents[static_cast<size_t>(id)], slots);
                break;
            }
            default: {  // a file removed
                const int32_t id = static_cast<int32_t>(random() % static_cast<uint64_t>(filled));
                if (!view().IsLive(id) || folder[static_cast<size_t>(id)] != 0) break;
                setLive(id, false);
                children.Unlink(id);
                break;
            }
        }
        });
        const double took = Milliseconds([&] { PackWhenDueOf(children, view()); });
        all += took;
        if (took > 0.5) ++packs;
        packing += took;
        longest = std::max(longest, took);
    }
    std::printf("stream: %lld changes over %d records (%zu -> %zu bytes of index): %.1f ms in all, "
                "%.1f ms packing (%d packings over 0.5 ms, the longest %.1f ms); %.0f changes a "
                "second\n",
                static_cast<long long>(changes), filled, before, children.BytesUsed(), all, packing,
                packs, longest, static_cast<double>(changes) * 1000.0 / std::max(all, 0.001));
    std::vector<int32_t> ids;
    CollectBelowOf(children, 0, view(), ids);
    int64_t liveCount = 0;
    for (int32_t id = 1; id < static_cast<int32_t>(parents.size()); ++id)
        liveCount += view().IsLive(id) && parents[static_cast<size_t>(id)] >= 0 ? 1 : 0;
    std::printf("stream: below the root %zu records, %lld live\n", ids.size(),
                static_cast<long long>(liveCount));
    return 0;
}

void PrintFill(FolderChildren& children, const FileColumns& columns, int runs, int32_t records) {
    std::vector<double> fills;
    for (int r = 0; r < std::max(3, runs / 3); ++r)
        fills.push_back(Milliseconds([&] { children.Fill(columns); }));
    std::printf("FolderChildren: %.2f B per record (%zu bytes, %d records); fill %.1f ms\n",
                static_cast<double>(children.BytesUsed()) / std::max(1, records),
                children.BytesUsed(), records, Median(fills));
}

// The table of --folders: a folder of `folders` folders of a file each.
int RunFolders(int32_t folders, int runs) {
    const int32_t slots = 2 * folders + 1;
    std::vector<int32_t> parents(static_cast<size_t>(slots), 0);
    parents[0] = -1;
    for (int32_t k = 1; k <= folders; ++k)
        parents[static_cast<size_t>(folders + k)] = k;
    std::vector<uint64_t> live((static_cast<size_t>(slots) + 63) / 64, ~uint64_t{0});
    FileColumns columns;
    columns.slotCount = slots;
    columns.live = live.data();
    columns.parents = parents.data();
    FolderChildren children;
    PrintFill(children, columns, runs, slots);
    PrintCollects(children, columns, {0}, runs);
    return 0;
}

int Run(int argc, char** argv) {
    std::string db;
    int runs = 9;
    uint64_t below = 100000;
    int32_t folders = 0;
    int64_t stream = 0;
    int32_t records = 10000000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--db" && i + 1 < argc) {
            db = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--folders" && i + 1 < argc) {
            folders = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--stream" && i + 1 < argc) {
            stream = std::max(1L, std::atol(argv[++i]));
        } else if (a == "--records" && i + 1 < argc) {
            records = std::max(2, std::atoi(argv[++i]));
        } else if (a == "--below" && i + 1 < argc) {
            below = static_cast<uint64_t>(std::max(1L, std::atol(argv[++i])));
        } else {
            std::fprintf(stderr, "usage: tolvane-folder-children --db FILE [--runs N] [--below N]\n"
                                 "       tolvane-folder-children --folders N [--runs N]\n"
                                 "       tolvane-folder-children --stream N [--records R]\n");
            return 2;
        }
    }
    if (folders > 0) return RunFolders(folders, runs);
    if (stream > 0) return RunStream(stream, records);
    if (db.empty()) {
        std::fprintf(stderr, "usage: tolvane-folder-children --db FILE [--runs N] [--below N]\n");
        return 2;
    }
    TableLoadStatus status = TableLoadStatus::Missing;
    if (LoadOrCreateFileTable(Utf8ToUtf16Lossless(db), 0, &status) != 1) {
        std::fprintf(stderr, "tolvane-folder-children: %s did not load\n", db.c_str());
        return 1;
    }
    TableReadHold hold(FileTable.Lock());
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    PrintSpread(columns);

    FolderChildren children;
    PrintFill(children, columns, runs, GetRecordCount());
    PrintCollects(children, columns, BigFolders(columns, children, below, 8), runs);
    return 0;
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    return tolvane::Run(argc, argv);
}
