#include "app/index/query/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/notice_channel.h"
#include "app/core/query_globals.h"
#include "app/index/table/file_table.h"
#include "app/index/query/folder_match_cache.h"
#include "app/index/table/record_path.h"
#include "app/index/query/scan_matcher.h"
#include "app/results/result_list.h"
#include "tabledb/name_area.h"
#include "tabledb/fork_join_pool.h"
#include "util/letter_mask.h"

namespace tolvane {
namespace {

static_assert(NameArea::kPadding >= Needle::kReadBeyond,
              "names are searched a few bytes beyond their ends");

constexpr int32_t kDefaultThreshold = 65536;
std::atomic<int32_t> g_threshold{kDefaultThreshold};
constexpr int32_t kDefaultFirstRowsThreshold = 1 << 20;
std::atomic<int32_t> g_firstRowsThreshold{kDefaultFirstRowsThreshold};

// Ids per piece of work: whole words of the bitmap, so that no two pieces share one; a few pieces
// per thread, so that a slow piece does not hold the others up, and no more than kMostIdsPerPiece.
constexpr int32_t kMostIdsPerPiece = 16384;
int32_t IdsPerPiece(int32_t slots, int32_t threads) {
    const int32_t share = slots / (threads * 4) + 1;
    return std::min(kMostIdsPerPiece, (share + 63) / 64 * 64);
}
// Positions of a column order read off per piece.
constexpr size_t kPositionsPerPiece = 65536;
// Words of the bitmap read off per piece in slot order.
constexpr size_t kWordsPerPiece = 4096;
// Read-offs of at most this many pieces are done by the calling thread alone (about half a
// million positions of a column order: half a millisecond).
constexpr size_t kPiecesReadAlone = 8;

// The match bitmaps of earlier scans, for the next one.
BufferPool<uint64_t>& MatchBitmaps() {
    static BufferPool<uint64_t> pool;
    return pool;
}

// The last whole scan on the workers, of names or of full paths: its match bitmap and everything
// its answers depended on. A later search of the same kind whose matches must all be among these
// (the same text typed further) tests only them, and the records whose answer a reading of
// Chinese characters could change.
struct NameScanMemo {
    std::vector<uint64_t> bits;
    bool fullPath = false;  // (a full-path scan is kept only when it met no broken chain)
    std::vector<std::string> terms;  // its single group's terms as typed, UTF-8
    MatchSwitches switches;
    int8_t filter = 0;
    uint64_t tableChanges = 0;  // MemTable::Changes() during that scan
    int32_t slotCount = -1;
};
std::mutex g_memoLock;
std::optional<NameScanMemo> g_memo;  // guarded by g_memoLock
std::atomic<bool> g_lastNarrowed{false};

// The terms of a pattern that is one group of plain texts, as typed (without the stars that
// wrapping added); nothing when it has several groups or a term holds "*" or "?" (typed).
std::optional<std::vector<std::string>> PlainTerms(const QueryPattern& pattern) {
    if (pattern.GetTextMode() != kTextModeUtf8 || pattern.GetGroupCount() != 1) return {};
    std::vector<std::string> terms;
    for (const QueryTerm* term : pattern.GroupTermList(0)) {
        if ((term->mask & (kMaskStar | kMaskQuestion)) != 0) return {};
        std::string text = term->Bytes();
        // A term with a letter was wrapped in stars, to match anywhere.
        if ((term->mask & kMaskLetterOrWildcard) != 0) {
            if (text.size() < 2) return {};
            text = text.substr(1, text.size() - 2);
        }
        if (text.find_first_of("*?") != std::string::npos) return {};
        terms.push_back(std::move(text));
    }
    if (terms.empty()) return {};
    return terms;
}

bool SameSwitches(const MatchSwitches& a, const MatchSwitches& b) {
    return a.caseSensitive == b.caseSensitive && a.questionMark == b.questionMark &&
           a.star == b.star && a.initials == b.initials && a.fullPinyin == b.fullPinyin &&
           a.completePinyin == b.completePinyin;
}

// Whether every name the new terms match was matched by the memo's: each earlier term lies
// within some new one. A name holding no Chinese character (known by its mask) is matched by
// plain substrings, and a text holding a term's bytes holds every piece of them under any case
// folding; names a reading could match otherwise are tested again whatever the memo says.
bool Narrows(const NameScanMemo& memo, const std::vector<std::string>& terms) {
    for (const std::string& earlier : memo.terms) {
        const bool within = std::any_of(terms.begin(), terms.end(), [&](const std::string& t) {
            return t.find(earlier) != std::string::npos;
        });
        if (!within) return false;
    }
    return true;
}

bool IsSet(const std::vector<uint64_t>& bits, int32_t id) {
    return ((bits[static_cast<size_t>(id) >> 6] >> (id & 63)) & 1) != 0;
}

// The whole scan under one reader hold: every live record of the table tested once, the
// matches read off in the scan order.
class TableSearch {
  public:
    TableSearch(遍历查询函数& scan, const FileColumns& columns)
        : scan_(scan),
          columns_(columns),
          matcher_(scan.pattern, CurrentMatchSwitches()),
          filter_(TypeFilter.load()),
          cacheFolders_(scan.fullPath != 0 && FolderMatchCache::Serves(matcher_)),
          idsPerPiece_(IdsPerPiece(columns.slotCount, SharedWorkers().Width())),
          broken_(static_cast<size_t>((columns.slotCount + idsPerPiece_ - 1) / idsPerPiece_)),
          caller_(std::this_thread::get_id()) {
        const size_t words = (static_cast<size_t>(columns.slotCount) + 63) / 64;
        MatchBitmaps().Reserve(bits_, words);
        bits_.assign(words, 0);
    }
    ~TableSearch() { MatchBitmaps().Recycle(bits_); }

    // Names (or full paths) outside `earlier` (a bitmap over the same slots) are taken as
    // non-matches unless their masks say a reading could apply. Set before TestAll; `earlier`
    // outlives the scan. False when the scan cannot use it (full paths it builds whole).
    bool NarrowTo(const std::vector<uint64_t>* earlier) {
        if (scan_.fullPath != 0 && (!cacheFolders_ || columns_.pathMasks == nullptr)) return false;
        narrow_ = earlier;
        return true;
    }
    // Whether a full-path scan met a record whose chain is broken.
    bool MetBrokenChain() const {
        return std::any_of(broken_.begin(), broken_.end(), [](const auto& piece) { return !piece.empty(); });
    }
    bool Stale() const { return stale_.load(std::memory_order_relaxed); }
    // The match bitmap, taken from the finished scan.
    std::vector<uint64_t> TakeBits() { return std::move(bits_); }
    TableSearch(const TableSearch&) = delete;
    TableSearch& operator=(const TableSearch&) = delete;

    void TestAll() {
        SharedWorkers().Run(static_cast<int32_t>(broken_.size()),
                            [this](int32_t piece) { TestPiece(piece); });
    }

    // Marks every live record of the filter's type, as if each matched.
    void MarkAll() {
        SharedWorkers().Run(static_cast<int32_t>(broken_.size()), [this](int32_t piece) {
            const int32_t from = piece * idsPerPiece_;
            const int32_t to = std::min(columns_.slotCount, from + idsPerPiece_);
            for (int32_t word = from >> 6; word <= (to - 1) >> 6; ++word) {
                uint64_t bits = LiveWithin(word, from, to);
                if (filter_ != 0) {
                    for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
                        const int bit = __builtin_ctzll(rest);
                        if (columns_.Type(word * 64 + bit) != filter_) bits &= ~(uint64_t{1} << bit);
                    }
                }
                bits_[static_cast<size_t>(word)] |= bits;
            }
        });
    }

    void ReadOff(const std::vector<int32_t>& order, std::vector<int32_t>& out) const;
    // Keeps in the scan object the first broken chain met in scan order.
    void KeepFirstBrokenChain(const std::vector<int32_t>& order) const;

  private:
    // Whether the scan goes on past this checkpoint; posts the busy notice on the caller's
    // thread when it is due.
    bool Checkpoint() {
        if (stale_.load(std::memory_order_relaxed) || QuerySerial.load() != scan_.serial) {
            stale_.store(true, std::memory_order_relaxed);
            return false;
        }
        if (std::this_thread::get_id() == caller_ && scan_.tickCount() >= scan_.deadline) {
            PostNotice(NoticeKind::Searching);
            scan_.deadline = std::numeric_limits<int64_t>::max();
        }
        return true;
    }

    void TestPiece(int32_t piece);

    // Calls test(id) for every live id of [from, to) that passes the type filter, and notes the
    // ids for which it gives true.
    template <typename Test>
    void ForEachLive(int32_t from, int32_t to, Test test) {
        for (int32_t id = from; id < to;) {
            const uint64_t word = columns_.live[id >> 6] >> (id & 63);
            if (word == 0) {
                id = (id | 63) + 1;
                continue;
            }
            id += __builtin_ctzll(word);
            if (id >= to) break;
            if ((filter_ == 0 || columns_.Type(id) == filter_) && test(id))
                bits_[static_cast<size_t>(id) >> 6] |= uint64_t{1} << (id & 63);
            ++id;
        }
    }

    // The live bits of the bitmap's word `word` that lie in [from, to).
    uint64_t LiveWithin(int32_t word, int32_t from, int32_t to) const {
        const int32_t base = word * 64;
        uint64_t bits = columns_.live[word];
        if (base < from) bits &= ~uint64_t{0} << (from - base);
        if (to - base < 64) bits &= (uint64_t{1} << (to - base)) - 1;
        return bits;
    }

    // The bits of `candidates` (ids base + i) whose letter mask in `masks` (null: none) is 0 or
    // passes the matcher's mask test.
    uint64_t MasksPass(const int32_t* masks, int32_t base, uint64_t candidates) const {
        if (masks == nullptr) return candidates;
        if (base + 64 <= columns_.slotCount) return candidates & matcher_.MayMatch64(masks + base);
        for (uint64_t rest = candidates; rest != 0; rest &= rest - 1) {
            const int bit = __builtin_ctzll(rest);
            const int32_t mask = masks[base + bit];
            if (mask != 0 && !matcher_.MayMatch(mask)) candidates &= ~(uint64_t{1} << bit);
        }
        return candidates;
    }

    // The candidates of a word that the earlier scan leaves to test: its matches, and names
    // whose masks are unknown or hold a Chinese character.
    uint64_t Narrowed(const int32_t* masks, int32_t word, uint64_t candidates) const {
        const uint64_t earlier = (*narrow_)[static_cast<size_t>(word)];
        uint64_t kept = candidates & earlier;
        for (uint64_t rest = candidates & ~earlier; rest != 0; rest &= rest - 1) {
            const int bit = __builtin_ctzll(rest);
            const int32_t mask = masks[word * 64 + bit];
            if (mask == 0 || (mask & kMaskChinese) != 0) kept |= uint64_t{1} << bit;
        }
        return kept;
    }

    // The names of [from, to): live records of the filter's type whose masks pass (tested 64 at
    // a time) are gathered a few at a time and their bytes asked for before any is searched, so
    // that the waits for memory overlap.
    void TestNames(int32_t from, int32_t to) {
        constexpr int kBatch = 32;
        int32_t ids[kBatch];
        int32_t masks[kBatch];
        const char* names[kBatch];
        int count = 0;
        auto searchBatch = [&] {
            for (int i = 0; i < count; ++i) {
                if (matcher_.Matches(names[i], masks[i]))
                    bits_[static_cast<size_t>(ids[i]) >> 6] |= uint64_t{1} << (ids[i] & 63);
            }
            count = 0;
        };
        const int32_t* const nameMasks = columns_.nameMasks;
        for (int32_t word = from >> 6; word <= (to - 1) >> 6; ++word) {
            const int32_t base = word * 64;
            uint64_t candidates = LiveWithin(word, from, to);
            if (candidates == 0) continue;
            candidates = MasksPass(nameMasks, base, candidates);
            if (narrow_ != nullptr) candidates = Narrowed(nameMasks, word, candidates);
            for (; candidates != 0; candidates &= candidates - 1) {
                const int32_t id = base + __builtin_ctzll(candidates);
                if (filter_ != 0 && columns_.Type(id) != filter_) continue;
                const char* name = columns_.Name(id);
                if (name == nullptr) continue;
                __builtin_prefetch(name);
                ids[count] = id;
                masks[count] = nameMasks != nullptr ? nameMasks[id] : 0;
                names[count] = name;
                if (++count == kBatch) searchBatch();
            }
        }
        searchBatch();
    }

    // What TestPaths works out 64 records at a time: bit i for record base + i.
    struct WordFacts {
        uint64_t candidates = 0;  // live, of the filter's type
        uint64_t named = 0;       // it has a name
        uint64_t quiet = 0;       // one that settles nothing and is short (QuietNames64)
        uint64_t mayHold = 0;     // its name may be searched (QuietNames64)
        uint64_t starts = 0;      // its parent is not the previous record's (bit 0: always)
    };
    // Bit i when record base + i has another parent than record base + i - 1 (bit 0 always).
    uint64_t ParentStarts(int32_t base) const {
        const int32_t* const parents = columns_.parents;
        if (parents == nullptr) return 1;
        uint64_t starts = 1;
        int i = 1;
#if defined(__SSE2__)
        if (base > 0 && base + 64 <= columns_.slotCount) {
            for (i = 0; i < 64; i += 4) {
                const __m128i at =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + base + i));
                const __m128i before =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + base + i - 1));
                const auto same = static_cast<uint64_t>(
                    _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(at, before))));
                starts |= (~same & 15) << i;
            }
            return starts | 1;
        }
#endif
        for (; i < 64 && base + i < columns_.slotCount; ++i) {
            if (parents[base + i] != parents[base + i - 1]) starts |= uint64_t{1} << i;
        }
        return starts;
    }
    WordFacts FactsOf(int32_t word, int32_t from, int32_t to, const FolderMatchCache& folders) {
        WordFacts facts;
        const int32_t base = word * 64;
        uint64_t candidates = LiveWithin(word, from, to);
        if (filter_ != 0) {
            for (uint64_t rest = candidates; rest != 0; rest &= rest - 1) {
                const int bit = __builtin_ctzll(rest);
                if (columns_.Type(base + bit) != filter_) candidates &= ~(uint64_t{1} << bit);
            }
        }
        if (narrow_ != nullptr) candidates = Narrowed(columns_.pathMasks, word, candidates);
        if (candidates == 0) return facts;
        facts.candidates = candidates;
        facts.starts = ParentStarts(base);
        // The folders these records lie in are entered while the word is worked on.
        for (uint64_t rest = facts.starts & candidates; rest != 0; rest &= rest - 1)
            folders.Prefetch(columns_.Parent(base + __builtin_ctzll(rest)));
        if (base + 64 < columns_.slotCount) {
            facts.quiet = folders.QuietNames64(base, &facts.named, &facts.mayHold);
        } else {
            facts.mayHold = ~uint64_t{0};  // (any name may hold a needle)
            for (int i = 0; i < 64 && base + i < columns_.slotCount; ++i) {
                if (columns_.Name(base + i) != nullptr) facts.named |= uint64_t{1} << i;
            }
        }
        return facts;
    }

    // Asks for the names the records of a word will read: those of the records whose names may
    // be searched, and those of folders, whose entries are made when their records follow.
    void PrefetchNames(int32_t base, const WordFacts& facts) const {
        uint64_t wanted = facts.candidates & facts.mayHold;
#if defined(__SSE2__)
        if (columns_.types != nullptr && base + 64 <= columns_.slotCount) {
            const __m128i folder = _mm_set1_epi8(kFolderType);
            for (int i = 0; i < 64; i += 16) {
                const __m128i types =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns_.types + base + i));
                const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(types, folder)));
                wanted |= static_cast<uint64_t>(bits) << i;
            }
        }
#endif
        for (wanted &= facts.named; wanted != 0; wanted &= wanted - 1)
            __builtin_prefetch(columns_.Name(base + __builtin_ctzll(wanted)));
    }

    // The full paths of [from, to) through the folder cache: name masks and the names that
    // settle nothing tested 64 at a time; a run of records in a folder below which such names
    // cannot match keeps only its other records, and a word's path masks are read only for
    // what is left. Then each record's answer taken from its folder's where its name settles
    // nothing, else worked out. The names the next word will read are asked for while this one
    // is worked on.
    void TestPaths(int32_t from, int32_t to, int32_t piece, FolderMatchCache& folders) {
        const int32_t* const pathMasks = columns_.pathMasks;
        const int32_t* const nameMasks = columns_.nameMasks;
        const int32_t last = (to - 1) >> 6;
        WordFacts next = FactsOf(from >> 6, from, to, folders);
        PrefetchNames((from >> 6) * 64, next);
        for (int32_t word = from >> 6; word <= last; ++word) {
            const int32_t base = word * 64;
            const WordFacts facts = next;
            if (word < last) {
                next = FactsOf(word + 1, from, to, folders);
                PrefetchNames(base + 64, next);
            }
            uint64_t candidates = facts.candidates;
            if (candidates == 0) continue;
            const uint64_t named = facts.named;
            const uint64_t quiet = facts.quiet;
            // Records whose names cannot hold a needle: dropped with their run where the
            // folder refuses them all.
            const uint64_t ruledOut = named & ~facts.mayHold;
            // Most records are settled here by their folder's entry: refused by their mask with
            // a whole chain, or taking the folder's remembered answer; the rest go to TestPath.
            // The path masks are read once a record needs them.
            uint64_t pass = 0;
            bool passKnown = false;
            uint64_t shortNames = 0;
            bool shortKnown = false;
            uint64_t matches = 0;
            while (candidates != 0) {
                // The run of records that share the folder of the first one left: the folder is
                // entered once for all of them, and the refused ones are dropped at once.
                const int first = __builtin_ctzll(candidates);
                const uint64_t from = ~uint64_t{0} << first;
                const uint64_t later = facts.starts & from & ~(uint64_t{1} << first);
                const uint64_t run = later == 0 ? from : from & ((later & (0 - later)) - 1);
                uint64_t rest = candidates & run;
                candidates &= ~run;
                folders.Enter(columns_.Parent(base + first));
                const bool whole = folders.FolderWhole();
                if (whole && folders.RefusesRuledOutNames()) {
                    rest &= ~ruledOut;
                    // A name that has every letter of a needle but holds none is refused the
                    // same way (a Chinese character could stand for letters: not those).
                    for (uint64_t left = nameMasks != nullptr ? rest & named : 0; left != 0;
                         left &= left - 1) {
                        const int bit = __builtin_ctzll(left);
                        const int32_t mask = nameMasks[base + bit];
                        if (mask != 0 && (mask & kMaskChinese) == 0 &&
                            !folders.NameMayAddNeedle(base + bit))
                            rest &= ~(uint64_t{1} << bit);
                    }
                    if (rest == 0) continue;
                }
                if (!passKnown) {
                    pass = MasksPass(pathMasks, base, facts.candidates);
                    passKnown = true;
                }
                if (whole) rest &= pass | ~named;
                if (whole && folders.AcceptsShortNames()) {
                    // The folder's path holds what the matcher asks for: every record left
                    // with a short name matches.
                    if (!shortKnown) {
                        shortNames = folders.ShortNames64(base);
                        shortKnown = true;
                    }
                    matches |= rest & shortNames;
                    rest &= ~shortNames;
                }
                const uint64_t easy = pass & quiet;
                for (; rest != 0; rest &= rest - 1) {
                    const int bit = __builtin_ctzll(rest);
                    const uint64_t one = uint64_t{1} << bit;
                    const int32_t id = base + bit;
                    if ((easy & one) != 0) {
                        const int32_t mask = pathMasks != nullptr ? pathMasks[id] : 0;
                        if (folders.QuickKey() == folders.MemoKey(mask)) {
                            if (folders.QuickAnswer()) matches |= one;
                            continue;
                        }
                    }
                    if (TestPath(id, piece, (pass & one) != 0, folders)) matches |= one;
                }
            }
            bits_[static_cast<size_t>(word)] |= matches;
        }
    }

    // The answer for one record of TestPaths; `passed`: its path mask let it through.
    bool TestPath(int32_t id, int32_t piece, bool passed, FolderMatchCache& folders) {
        const int32_t mask = columns_.pathMasks != nullptr ? columns_.pathMasks[id] : 0;
        if (!passed) {
            // The mask refuses the record whatever its path holds; only a broken chain must
            // still be found, to be reported.
            return !folders.ChainWhole(id) && BuildAndMatch(id, piece, mask);
        }
        if (const int known = folders.Recall(id, mask); known >= 0) return known == 1;
        if (folders.Begin(id)) {
            const bool match = matcher_.Matches(folders, mask);
            folders.Remember(mask, match);
            return match;
        }
        return BuildAndMatch(id, piece, mask);
    }

    // Builds the record's path (noting a broken chain) and matches it.
    bool BuildAndMatch(int32_t id, int32_t piece, int32_t mask) {
        // Paths that the cache does not serve are built in a block of each thread's own.
        thread_local std::unique_ptr<char[]> pathBlock;
        if (!pathBlock) pathBlock = std::make_unique<char[]>(kRecordPathBufferSize);
        BrokenRecordChain broken;
        const char* path = BuildRecordPath(columns_, id, pathBlock.get(), broken);
        if (broken.id != -1) broken_[static_cast<size_t>(piece)].push_back(id);
        return matcher_.Matches(path, mask);
    }

    遍历查询函数& scan_;
    const FileColumns& columns_;
    const ScanMatcher matcher_;
    const int8_t filter_;
    const bool cacheFolders_;  // full paths are matched through a FolderMatchCache
    const int32_t idsPerPiece_;
    std::vector<uint64_t> bits_;  // the matches, one bit per id
    const std::vector<uint64_t>* narrow_ = nullptr;  // an earlier scan's matches, or null
    std::vector<std::vector<int32_t>> broken_;  // per piece: records whose path chain broke
    const std::thread::id caller_;
    std::atomic<bool> stale_{false};
};

void TableSearch::TestPiece(int32_t piece) {
    const int32_t from = piece * idsPerPiece_;
    const int32_t to = std::min(columns_.slotCount, from + idsPerPiece_);
    if (!Checkpoint()) return;
    std::optional<FolderMatchCache> folders;
    if (cacheFolders_) folders.emplace(columns_, matcher_);
    for (int32_t start = from; start < to;) {
        // The stretch up to the next checkpoint.
        const int32_t end =
            std::min(to, (start / kScanCheckpointEvery + 1) * kScanCheckpointEvery);
        if (start % kScanCheckpointEvery == 0 && !Checkpoint()) return;
        if (folders) {
            TestPaths(start, end, piece, *folders);
        } else if (scan_.fullPath != 0) {
            const int32_t* const pathMasks = columns_.pathMasks;
            ForEachLive(start, end, [&](int32_t id) {
                return BuildAndMatch(id, piece, pathMasks != nullptr ? pathMasks[id] : 0);
            });
        } else {
            TestNames(start, end);
        }
        start = end;
    }
}

// Appends to `out` what `pieces` pieces of a read-off give, in piece order, straight into their
// places: count(piece) says how many ids a piece gives, write(piece, at) writes them from `at`.
// Nothing but `out` is allocated (from the result pool): a list of ids gathered in memory of its
// own first would be faulted in afresh on every keystroke and handed back at once. A read-off of
// kPiecesReadAlone pieces or fewer is done on the calling thread: it costs less than the two
// rounds of waking the workers and waiting for the last of them, which on a busy machine is
// what takes the time.
template <typename Count, typename Write>
void ReadOffInPlace(size_t pieces, std::vector<int32_t>& out, const Count& count,
                    const Write& write) {
    const bool alone = pieces <= kPiecesReadAlone;
    const auto each = [&](const auto& run) {
        if (alone) {
            for (size_t piece = 0; piece < pieces; ++piece)
                run(piece);
        } else {
            SharedWorkers().Run(static_cast<int32_t>(pieces),
                                [&](int32_t piece) { run(static_cast<size_t>(piece)); });
        }
    };
    std::vector<size_t> starts(pieces + 1, 0);
    each([&](size_t piece) { starts[piece + 1] = count(piece); });
    for (size_t piece = 0; piece < pieces; ++piece)
        starts[piece + 1] += starts[piece];
    const size_t kept = out.size();
    ResultIdBuffers().Reserve(out, kept + starts[pieces]);
    out.resize(kept + starts[pieces]);
    int32_t* const ids = out.data() + kept;
    each([&](size_t piece) { write(piece, ids + starts[piece]); });
}

void TableSearch::ReadOff(const std::vector<int32_t>& order, std::vector<int32_t>& out) const {
    if (order.empty()) {
        const size_t words = bits_.size();
        const auto range = [words](size_t piece) {
            const size_t from = piece * kWordsPerPiece;
            return std::pair{from, std::min(words, from + kWordsPerPiece)};
        };
        ReadOffInPlace(
            (words + kWordsPerPiece - 1) / kWordsPerPiece, out,
            [&](size_t piece) {
                const auto [from, to] = range(piece);
                size_t count = 0;
                for (size_t w = from; w < to; ++w)
                    count += static_cast<size_t>(__builtin_popcountll(bits_[w]));
                return count;
            },
            [&](size_t piece, int32_t* at) {
                const auto [from, to] = range(piece);
                for (size_t w = from; w < to; ++w) {
                    for (uint64_t rest = bits_[w]; rest != 0; rest &= rest - 1)
                        *at++ = static_cast<int32_t>(w * 64) + __builtin_ctzll(rest);
                }
            });
        return;
    }
    const auto range = [&order](size_t piece) {
        const size_t from = piece * kPositionsPerPiece;
        return std::pair{from, std::min(order.size(), from + kPositionsPerPiece)};
    };
    const auto matched = [this](int32_t id) {
        return id >= 0 && id < columns_.slotCount && IsSet(bits_, id);
    };
    const size_t pieces = (order.size() + kPositionsPerPiece - 1) / kPositionsPerPiece;
    if (pieces <= kPiecesReadAlone) {
        // On this thread the order is walked once: room for every match (an order that lists
        // an id twice only makes the list grow past it), then the matches appended.
        size_t matches = 0;
        for (const uint64_t word : bits_)
            matches += static_cast<size_t>(__builtin_popcountll(word));
        ResultIdBuffers().Reserve(out, out.size() + std::min(matches, order.size()));
        for (const int32_t id : order) {
            if (matched(id)) out.push_back(id);
        }
        return;
    }
    ReadOffInPlace(
        pieces, out,
        [&](size_t piece) {
            const auto [from, to] = range(piece);
            size_t count = 0;
            for (size_t p = from; p < to; ++p)
                count += matched(order[p]) ? 1 : 0;
            return count;
        },
        [&](size_t piece, int32_t* at) {
            const auto [from, to] = range(piece);
            for (size_t p = from; p < to; ++p) {
                const int32_t id = order[p];
                if (matched(id)) *at++ = id;
            }
        });
}

void TableSearch::KeepFirstBrokenChain(const std::vector<int32_t>& order) const {
    if (scan_.broken.id != -1) return;
    int32_t first = -1;
    if (order.empty()) {
        for (const auto& piece : broken_) {
            if (!piece.empty()) {
                first = piece.front();
                break;
            }
        }
    } else {
        std::unordered_set<int32_t> broken;
        for (const auto& piece : broken_)
            broken.insert(piece.begin(), piece.end());
        if (broken.empty()) return;
        const auto at = std::find_if(order.begin(), order.end(),
                                     [&](int32_t id) { return broken.count(id) != 0; });
        if (at != order.end()) first = *at;
    }
    if (first == -1) return;
    auto block = std::make_unique<char[]>(kRecordPathBufferSize);
    BuildRecordPath(columns_, first, block.get(), scan_.broken);
}

}  // namespace

int32_t ParallelScanThreshold() {
    return g_threshold.load();
}

void SetParallelScanThreshold(int32_t slots) {
    g_threshold.store(slots);
}

int32_t SearchFileTable(遍历查询函数& scan, const std::vector<int32_t>& order,
                        std::vector<int32_t>& out) {
    TableReadHold hold(FileTable.Lock());
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    if (columns.slotCount < ParallelScanThreshold() || SharedWorkers().Width() < 2) {
        // A nested read of the same thread: admitted at once.
        return order.empty() ? ScanAllRecords(out, &搜索函数, &scan, u"")
                             : ScanRecordIds(order, out, &搜索函数, &scan, nullptr, u"");
    }
    if (order.empty() && columns.slotCount == 0) return 0;  // `out` as it was
    out.clear();
    TableSearch search(scan, columns);
    // A name search that the previous one narrows tests only what that one found; a finished
    // name search is kept for the next.
    std::optional<NameScanMemo> earlier;
    std::optional<std::vector<std::string>> terms;
    const MatchSwitches switches = CurrentMatchSwitches();
    const int8_t filter = TypeFilter.load();
    // Counted by the table's changes, not by its writer's holds: a file event for a path outside
    // the index takes the write hold and changes nothing, and on a busy disk such events come
    // between any two keystrokes.
    const uint64_t changes = FileTable.Table().Changes();
    const bool fullPath = scan.fullPath != 0;
    if (fullPath ? columns.pathMasks != nullptr : columns.nameMasks != nullptr)
        terms = PlainTerms(scan.pattern);
    {
        std::lock_guard hold(g_memoLock);
        earlier = std::move(g_memo);
        g_memo.reset();
    }
    const bool narrowed = earlier && terms && earlier->fullPath == fullPath &&
                          earlier->slotCount == columns.slotCount &&
                          earlier->tableChanges == changes && earlier->filter == filter &&
                          SameSwitches(earlier->switches, switches) && Narrows(*earlier, *terms) &&
                          search.NarrowTo(&earlier->bits);
    g_lastNarrowed.store(narrowed);
    search.TestAll();
    search.ReadOff(order, out);
    if (scan.fullPath != 0) search.KeepFirstBrokenChain(order);
    if (earlier) MatchBitmaps().Recycle(earlier->bits);
    // (A broken chain is met whatever the text: a narrowed scan would not meet it again.)
    if (terms && !search.Stale() && !(fullPath && search.MetBrokenChain())) {
        NameScanMemo memo{search.TakeBits(), fullPath, std::move(*terms), switches, filter, changes,
                          columns.slotCount};
        std::lock_guard hold(g_memoLock);
        if (g_memo) MatchBitmaps().Recycle(g_memo->bits);
        g_memo = std::move(memo);
    }
    return static_cast<int32_t>(out.size());
}

bool FindFirstMatches(遍历查询函数& scan, const std::vector<int32_t>& order, int32_t wanted,
                      int32_t budget, std::vector<int32_t>& out) {
    out.clear();
    bool found = false;
    {
        TableReadHold hold(FileTable.Lock());
        const FileColumns columns = ViewFileColumns(FileTable.Table());
        if (columns.slotCount < g_firstRowsThreshold.load() || wanted <= 0) return false;
        int32_t tested = 0;
        // 1 on a match, 0 on none, -1 once the walk ends (a newer search, or the budget spent).
        const auto test = [&](int32_t position, int32_t id) {
            const int32_t verdict = 搜索函数(&scan, nullptr, position, id, columns);
            if (verdict < 0) return -1;
            if (verdict == 1) out.push_back(id);
            if (static_cast<int32_t>(out.size()) == wanted) return -1;
            return ++tested < budget ? 0 : -1;
        };
        if (order.empty()) {
            const size_t words = (static_cast<size_t>(columns.slotCount) + 63) / 64;
            for (size_t w = 0; w < words; ++w) {
                uint64_t bits = columns.live[w];
                const int32_t rest = columns.slotCount - static_cast<int32_t>(w * 64);
                if (rest < 64) bits &= (uint64_t{1} << rest) - 1;
                bool done = false;
                for (; bits != 0 && !done; bits &= bits - 1) {
                    const int32_t id = static_cast<int32_t>(w * 64) + __builtin_ctzll(bits);
                    done = test(id, id) < 0;
                }
                if (done) break;
            }
        } else {
            for (size_t p = 0; p < order.size(); ++p) {
                const int32_t id = order[p];
                if (!columns.IsLive(id)) continue;
                if (test(static_cast<int32_t>(p), id) < 0) break;
            }
        }
        found = static_cast<int32_t>(out.size()) == wanted && QuerySerial.load() == scan.serial;
    }
    // The whole scan that follows finds and reports the same broken chain, if any.
    scan.broken = BrokenRecordChain{};
    scan.cachedRecordId = -1;
    if (!found) out.clear();
    return found;
}

int32_t FirstRowsThreshold() {
    return g_firstRowsThreshold.load();
}

void SetFirstRowsThreshold(int32_t slots) {
    g_firstRowsThreshold.store(slots);
}

bool LastScanNarrowed() {
    return g_lastNarrowed.load();
}

int32_t ListFileTable(const std::vector<int32_t>& order, std::vector<int32_t>& out) {
    TableReadHold hold(FileTable.Lock());
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    if (order.empty()) {
        if (columns.slotCount == 0) return 0;  // `out` as it was
        // Slot order is the live bitmap read off: one pass on this thread, a few milliseconds
        // for millions of records. Handed to the workers, the same pass costs as much work
        // plus two rounds of waiting for every worker, which on a busy machine is what takes
        // the time (each of them waits for a processor).
        const size_t words = (static_cast<size_t>(columns.slotCount) + 63) / 64;
        const auto wordBits = [&](size_t w) {
            uint64_t bits = columns.live[w];
            const int32_t rest = columns.slotCount - static_cast<int32_t>(w * 64);
            if (rest < 64) bits &= (uint64_t{1} << rest) - 1;
            return bits;
        };
        size_t live = 0;
        for (size_t w = 0; w < words; ++w)
            live += static_cast<size_t>(__builtin_popcountll(wordBits(w)));
        out.clear();
        ResultIdBuffers().Reserve(out, live);
        const int8_t filter = TypeFilter.load();
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t bits = wordBits(w); bits != 0; bits &= bits - 1) {
                const int32_t id = static_cast<int32_t>(w * 64) + __builtin_ctzll(bits);
                if (filter == 0 || columns.Type(id) == filter) out.push_back(id);
            }
        }
        return static_cast<int32_t>(out.size());
    }
    if (columns.slotCount < ParallelScanThreshold() || SharedWorkers().Width() < 2)
        return ScanRecordIds(order, out, &MatchTypeFilterOnly, nullptr, nullptr, u"");
    out.clear();
    // Never stale and never compiled: the scan object only carries the serial it answers.
    遍历查询函数 scan;
    scan.serial = QuerySerial.load();
    TableSearch search(scan, columns);
    search.MarkAll();
    search.ReadOff(order, out);
    return static_cast<int32_t>(out.size());
}

}  // namespace tolvane
