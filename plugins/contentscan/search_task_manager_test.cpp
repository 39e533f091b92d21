/*
 * Tests SearchTaskManager, mostly through SearchFile called directly on the test thread, with fake
 * matchers and a clock that can be held still. EventLog turns each event into one text line, so
 * whole runs compare as traces. Several tests run one query twice, with a matcher that gives
 * required texts and with one that gives none, and demand equal traces; this shows the first pass
 * over the bytes changes no result. Others cover NUL bytes and sparse holes, encodings, a long
 * line read in pieces, the progress interval, stopping, a file cut short while read, and the pool
 * with its waiter thread.
 */
#include "plugins/contentscan/search_task_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "plugins/contentscan/fake_query.h"
#include "plugins/contentscan/line_filter.h"
#include "platform/text_codec.h"
#include "resources/pinyin_data.h"
#include "plugins/contentscan/test_support.h"

namespace tolvane::contentscan {
namespace {

using namespace std::chrono_literals;

// Keeps what follows the last '/'. With no '/', rfind gives npos, npos + 1 wraps to 0, and the
// whole text is kept.
std::string Name(std::u16string_view path) {
    const std::string full = Utf16ToUtf8(path);
    return full.substr(full.rfind('/') + 1);
}

// Writes every event of a manager as one line of text, in the order they come.
class EventLog {
  public:
    // Each handler returns Add's 0, so no logged event ever asks the manager to end a file.
    explicit EventLog(SearchTaskManager& manager) {
        manager.TaskStarted.Bind([this](auto binding, auto path) {
            return Add("started " + Name(path) + " " + Utf16ToUtf8(binding));
        });
        manager.TaskFailed.Bind([this](auto, auto path, auto reason) {
            return Add("failed " + Name(path) + " (" + Utf16ToUtf8(reason) + ")");
        });
        manager.TaskProgress.Bind([this](auto, auto path, int64_t, double percent) {
            return Add("progress " + Name(path) + " " + std::to_string(static_cast<int>(percent)));
        });
        manager.LineMatched.Bind([this](auto, auto path, auto group, int64_t number, auto line,
                                        int64_t) {
            return Add("match " + Name(path) + " [" + Utf16ToUtf8(group) + "] " +
                       std::to_string(number) + " " + Utf16ToUtf8(line));
        });
        manager.AllTasksDone.Bind([this] { return Add("done"); });
    }
    // The returned 0 doubles as a handler's result; the notify wakes a WaitFor blocked on another
    // thread.
    int32_t Add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
        return 0;
    }
    // True only if, within 30 s, the given entry becomes the newest one; if later events have
    // already followed it, this waits until the timeout.
    bool WaitFor(const std::string& entry) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] {
            return !entries_.empty() && entries_.back() == entry;
        });
    }
    std::vector<std::string> Entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

using Trace = std::vector<std::string>;

// A clock that stands still, for the tests that compare whole event traces: on a busy machine
// the real one can pass the progress interval between two lines and add a progress event.
TickClock StillClock() {
    // With time standing still, the traces below hold no progress event but the final 100.
    return [] { return int64_t{1000}; };
}

TEST(SearchFile, MatchesEveryNonEmptyLineInOrder) {
    TempFolder folder;
    const std::u16string path = folder.Write(
        "notes.txt", "alpha\n\nbeta gamma\r\nalpha beta\n\r\nno match here\nlast beta");
    // FakeQuery::Compiler is given no required texts here, so this run has no first pass.
    SearchTaskManager manager(FakeQuery::Compiler(), StillClock());
    EventLog log(manager);
    EXPECT_EQ(manager.SearchFile(u"beta|alpha", path, u"bind", u"自动检测"), 1);
    EXPECT_EQ(log.Entries(), (Trace{
                                 "started notes.txt bind",
                                 "match notes.txt [alpha] 1 alpha",
                                 "match notes.txt [beta] 3 beta gamma",  // CR removed
                                 "match notes.txt [beta] 4 alpha beta",
                                 "match notes.txt [beta] 7 last beta",
                                 "progress notes.txt 100",
                             }));
}

// The fake query that also tells the longest term of each group, so that the first pass over
// the bytes picks the lines it matches.
class FilteredQuery : public FakeQuery {
  public:
    using FakeQuery::FakeQuery;
    // The loop ends at the first group whose text is empty, and each group's required text is
    // taken with the blank as the only character that splits terms.
    std::optional<std::vector<std::u16string>> RequiredTexts() override {
        std::vector<std::u16string> texts;
        for (int32_t g = 0; !GroupText(g).empty(); ++g) {
            const std::u16string group = GroupText(g);
            texts.push_back(*RequiredGroupText(group, [](char16_t c) { return c == u' '; }));
        }
        return texts;
    }
};

TEST(SearchFile, TheFirstPassOverTheBytesChangesNoResult) {
    // Lines and line numbers as without the first pass, in every encoding: empty lines, CR LF,
    // a last line without a line break, stretches of several windows without a match, matches
    // on neighbouring lines and across a window's end.
    std::u16string text = u"\xFEFF中文 first\n\nno\r\n";
    // A matching CRLF line falls on i = 5, 9978, 19951 and 29924. The other 29996 lines do not
    // match, which leaves long stretches of several read windows with nothing to find.
    for (int i = 0; i < 30000; ++i) {
        text += i % 9973 == 5 ? u"x 中文 y\r\n" : u"line " + Utf8ToUtf16(std::to_string(i)) + u"\n";
    }
    text += u"中文\n中文 too\n\n中文 last";
    TempFolder folder;
    // One text, written in three encodings, each to its own file.
    for (const auto& [encoding, name] : {std::pair(u"UTF-8", "u8.txt"), std::pair(u"GBK", "gbk.txt"),
                                         std::pair(u"UTF-16", "u16.txt")}) {
        std::string bytes;
        if (name == std::string("u8.txt")) bytes = Utf16ToUtf8(text);
        if (name == std::string("gbk.txt")) bytes = Utf16ToGbk(text);
        // UTF-16 is written by hand, low byte first. The leading U+FEFF therefore becomes the
        // bytes FF FE, which mark the file as UTF-16LE.
        if (name == std::string("u16.txt")) {
            for (const char16_t u : text) {
                bytes += static_cast<char>(u & 0xFF);
                bytes += static_cast<char>(u >> 8);
            }
        }
        const std::u16string path = folder.Write(name, bytes);
        // One Chinese term, two groups (one of them found inside the x 中文 y lines), and a query of
        // two terms.
        for (const std::u16string query : {u"中文", u"文 y|line 2999", u"99 line"}) {
            Trace traces[2];
            // The same query and file run without the first pass and then with it; the traces are
            // stored in that order.
            for (const bool filtered : {false, true}) {
                SearchTaskManager manager(
                    [filtered](std::u16string_view q) -> std::unique_ptr<CompiledQuery> {
                        if (filtered) return std::make_unique<FilteredQuery>(q);
                        return std::make_unique<FakeQuery>(q);
                    },
                    StillClock());
                EventLog log(manager);
                EXPECT_EQ(manager.SearchFile(query, path, u"b", encoding), 1);
                traces[filtered ? 1 : 0] = log.Entries();
            }
            // Besides started and the final progress, at least two more events, so the equality
            // below is not between two nearly empty runs.
            EXPECT_GT(traces[0].size(), 3u) << name;
            // Any line the first pass wrongly skipped would be a missing match entry here.
            EXPECT_EQ(traces[0], traces[1]) << name << " " << Utf16ToUtf8(query);
        }
    }
}

// A stand-in for the host's matcher where an ASCII letter of a term may also stand for a
// Chinese character, by any beginning of any of its readings (as the host's matcher does with
// initials and full pinyin, complete or not: this one lets through at least what it does).
class ReadingQuery : public FilteredQuery {
  public:
    using FilteredQuery::FilteredQuery;
    // Groups are tried in order, and the first group all of whose blank-separated terms occur
    // somewhere in the line is returned; -1 if none matches. Empty terms from doubled blanks are
    // skipped.
    int32_t Match(std::u16string_view line) override {
        for (int32_t g = 0; !GroupText(g).empty(); ++g) {
            const std::u16string group = GroupText(g);
            bool all = true;
            size_t start = 0;
            while (all && start < group.size()) {
                // No further blank means the term runs to the group's end.
                size_t blank = group.find(u' ', start);
                if (blank == std::u16string::npos) blank = group.size();
                const std::u16string_view term = std::u16string_view(group).substr(start, blank - start);
                if (!term.empty()) {
                    bool found = false;
                    for (size_t i = 0; i < line.size() && !found; ++i) found = MatchesAt(line, i, term);
                    all = found;
                }
                // Moves past the blank; after the last term start exceeds the size and the loop
                // ends.
                start = blank + 1;
            }
            if (all) return g;
        }
        return -1;
    }

  private:
    static char16_t Fold(char16_t c) {
        // Only ASCII capitals are lowered; other characters are left as they are.
        c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c | 0x20) : c;
        // The letters v and u compare equal after folding.
        return c == u'v' ? u'u' : c;
    }
    // Whether the term matches the line's characters from `i` on.
    static bool MatchesAt(std::u16string_view line, size_t i, std::u16string_view term) {
        // The whole term was consumed, so it matched from where it started.
        if (term.empty()) return true;
        if (i >= line.size()) return false;
        const char16_t c = line[i];
        const bool letter = (term[0] | 0x20) >= u'a' && (term[0] | 0x20) <= u'z';
        // First the character is tried as itself, letters folded and anything else exact; on
        // failure the reading branch below is still tried.
        if (letter ? Fold(c) == Fold(term[0]) : c == term[0]) {
            if (MatchesAt(line, i + 1, term.substr(1))) return true;
        }
        // Non-letters, and characters outside the table's range, can match only as themselves.
        if (!letter || c < kPinyinFirstCode || c > kPinyinLastCode) return false;
        const uint8_t* record = GetPinyinRecord(c);
        // Any non-empty prefix of any reading may take the term's next letters. Example: "xinxi"
        // on 信息 lets 信 take "xin" and 息 "xi"; "xx" lets each take one "x".
        for (size_t slot = 0; slot < kPinyinSlots; ++slot) {
            const uint8_t* reading = record + slot * kPinyinSlotBytes;
            // The prefix ends at the slot's end, at the reading's first zero byte, or at the
            // term's end, whichever comes first.
            for (size_t k = 0; k < kPinyinSlotBytes && reading[k] != 0 && k < term.size(); ++k) {
                if (Fold(reading[k]) != Fold(term[k])) break;
                if (MatchesAt(line, i + 1, term.substr(k + 1))) return true;
            }
        }
        return false;
    }
};

// The same matcher without the first pass.
class UnfilteredReadingQuery final : public ReadingQuery {
  public:
    using ReadingQuery::ReadingQuery;
    // No required texts, so SearchFile builds no filter; its trace is the reference the filtered
    // run must equal.
    std::optional<std::vector<std::u16string>> RequiredTexts() override { return std::nullopt; }
};

// A matcher that reads its subject up to the first NUL, as the host's matchers do.
template <class Query>
class NulEndedQuery : public Query {
  public:
    using Query::Query;
    int32_t Match(std::u16string_view line) override {
        // With no NUL, find gives npos and the whole line is matched. With one, only the part
        // before it is matched, so a line passed with its NULs would be cut short.
        return Query::Match(line.substr(0, line.find(u'\0')));
    }
    static QueryCompiler Compiler() {
        return [](std::u16string_view query) -> std::unique_ptr<CompiledQuery> {
            return std::make_unique<NulEndedQuery>(query);
        };
    }
};

// Writes `head`, then a hole of `holeBytes` (zero bytes the file system does not store), then
// `tail`.
std::u16string WriteWithHole(TempFolder& folder, std::string_view name, std::string_view head,
                             int64_t holeBytes, std::string_view tail) {
    // The head is written first; truncate then extends the file with zero bytes to head + hole.
    const std::u16string path = folder.Write(name, head);
    const std::string native = Utf16ToUtf8(path);
    EXPECT_EQ(truncate(native.c_str(), static_cast<off_t>(head.size() + holeBytes)), 0);
    // O_APPEND puts the tail after the hole. Example: "first line\n" is 11 bytes, so with a 40 MiB
    // hole the tail starts at byte 11 + 41943040.
    const int fd = open(native.c_str(), O_WRONLY | O_APPEND);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    close(fd);
    return path;
}

TEST(SearchFile, TextAfterZeroBytesAndInEveryDetectedEncodingIsFound) {
    // As grep -c -a finds them, whether the first pass over the bytes runs or not: a block of
    // zero bytes before the text (detected as 8-bit text), a sparse file's hole before it, a
    // UTF-16 file with its mark, GBK.
    TempFolder folder;
    struct Case {
        const char* name;
        std::u16string path;
        int32_t line;
        std::u16string lineEnd;
    };
    const Case cases[] = {
        {"nul block", folder.Write("nul", std::string(4096, '\0') + "needle after nul block\n"),
         1, u"\uFFFDneedle after nul block"},
        {"hole", WriteWithHole(folder, "hole", "first line\n", 40 << 20, "needle at end"), 2,
         u"\uFFFDneedle at end"},
        {"utf-16", folder.Write("u16", "\xFF\xFE" + Utf16LeBytes(u"第一行\r\n有 needle 了\r\n")),
         2, u"有 needle 了"},
        {"gbk", folder.Write("gbk", Utf16ToGbk(u"第一行\n有needle的第二行\n第三行")), 2,
         u"有needle的第二行"},
    };
    // Once with the first pass and once without, for each case.
    for (const QueryCompiler& compiler :
         {NulEndedQuery<FilteredQuery>::Compiler(), NulEndedQuery<FakeQuery>::Compiler()}) {
        for (const Case& c : cases) {
            // A fresh manager per case, so no query compiled for one file is reused for the next.
            SearchTaskManager manager(compiler, StillClock());
            std::vector<std::pair<int32_t, std::u16string>> found;
            manager.LineMatched.Bind([&](auto, auto, auto, int64_t n, auto line, int64_t) {
                found.emplace_back(n, std::u16string(line));
                return 0;
            });
            EXPECT_EQ(manager.SearchFile(u"needle", c.path, u"", u"自动检测"), 1) << c.name;
            // Exactly one match; a second report of the same line would fail here.
            ASSERT_EQ(found.size(), 1u) << c.name;
            EXPECT_EQ(found[0].first, c.line) << c.name;
            EXPECT_TRUE(found[0].second.ends_with(c.lineEnd)) << c.name;
        }
    }
}

TEST(SearchFile, TheFirstPassKeepsEveryLineThatLettersMayMatchByReadings) {
    // Lines of Chinese and ASCII; the queries' letters match some of them only through the
    // readings of their Chinese characters (信息 xinxi, 打开 dakai, 任务 renwu, 路径 lujing),
    // some through ASCII letters and readings together (打开K for "kk"), some not at all.
    std::u16string text;
    // Since 1001 = 7 × 143, i % 1001 == 3 implies i % 7 == 3. The four 打开K lines, at i = 3, 1004,
    // 2005 and 3006, therefore replace path lines.
    for (int i = 0; i < 4000; ++i) {
        const std::u16string n = Utf8ToUtf16(std::to_string(i));
        switch (i % 7) {
            case 0: text += u"信息 " + n + u" ok\n"; break;
            case 1: text += u"任务 " + n + u" 完成\n"; break;
            case 2: text += u"line " + n + u"\n"; break;
            case 3: text += i % 1001 == 3 ? u"打开K " + n + u"\n" : u"路径 /srv/数据/f_" + n + u"\n"; break;
            case 4: text += u"DaKai " + n + u"\n"; break;
            default: text += u"用时 " + n + u" ms\n"; break;
        }
    }
    TempFolder folder;
    for (const auto& [encoding, name] : {std::pair(u"UTF-8", "u8.txt"), std::pair(u"GBK", "gbk.txt")}) {
        const std::u16string path = folder.Write(
            name, name == std::string("u8.txt") ? Utf16ToUtf8(text) : Utf16ToGbk(text));
        // "diskfull" is meant to match no line, which is why it alone is spared the size check
        // below.
        for (const std::u16string query :
             {u"xx", u"xinxi ok", u"dk|rw", u"kk", u"diskfull", u"信息 xx", u"lj"}) {
            Trace traces[2];
            for (const bool filtered : {false, true}) {
                // Same matcher twice; only the unfiltered one withholds required texts.
                SearchTaskManager manager(
                    [filtered](std::u16string_view q) -> std::unique_ptr<CompiledQuery> {
                        if (filtered) return std::make_unique<ReadingQuery>(q);
                        return std::make_unique<UnfilteredReadingQuery>(q);
                    },
                    StillClock());
                EventLog log(manager);
                EXPECT_EQ(manager.SearchFile(query, path, u"b", encoding), 1);
                traces[filtered ? 1 : 0] = log.Entries();
            }
            // A line reachable only through readings must survive the first pass, or its match
            // entry is missing from the filtered trace.
            EXPECT_EQ(traces[0], traces[1]) << name << " " << Utf16ToUtf8(query);
            if (query != u"diskfull") {
                EXPECT_GT(traces[0].size(), 3u) << Utf16ToUtf8(query);
            }
        }
    }
}

// The line length shows this test works on every encoding. The filler is 80 UTF-16 units; each
// repeat of 中a文b字 is 11 bytes in UTF-8, 8 in GBK and 10 in UTF-16. So the line alone is 176, 128
// or 160 bytes, and pieces of 64 cut it more than once in each encoding.
TEST(SearchFile, AMatchInAnOverlongLineIsFoundOnceWhereverTheCutsFall) {
    // A line read in pieces of 64 bytes: the text is put at every place in it, so that it lies
    // inside a piece, across each cut and wholly in what two pieces share; it is found, once,
    // in every encoding, by its characters and by the readings of 信息 (xx, xinxi), with the
    // first pass over the bytes in front. A text at each end of the line is found twice.
    const std::u16string filler = [] {
        std::u16string text;
        for (int i = 0; i < 16; ++i) text += u"中a文b字";
        return text;
    }();
    struct Case {
        std::u16string_view query;
        std::u16string_view placed;
    };
    const Case cases[] = {{u"需要的词", u"需要的词"}, {u"Needle", u"Needle"}, {u"xx", u"信息"},
                          {u"xinxi", u"信息"}};
    TempFolder folder;
    for (const auto& [encoding, name] :
         {std::pair(u"UTF-8", "u8"), std::pair(u"GBK", "gbk"), std::pair(u"UTF-16", "u16")}) {
        const auto write = [&, name = std::string(name)](const std::u16string& line) {
            const std::u16string text = u"head\n" + line + u"\ntail\n";
            return folder.Write(name, name == "u8"    ? Utf16ToUtf8(text)
                                      : name == "gbk" ? Utf16ToGbk(text)
                                                      : Utf16LeBytes(text));
        };
        const auto matches = [&](std::u16string_view query, const std::u16string& path) {
            SearchTaskManager manager(
                [](std::u16string_view q) { return std::make_unique<ReadingQuery>(q); },
                StillClock(), {}, 64);
            EventLog log(manager);
            EXPECT_EQ(manager.SearchFile(query, path, u"b", encoding), 1);
            Trace found;
            for (const std::string& entry : log.Entries()) {
                // Each entry is cut after "] " plus one character, which keeps the line number 2
                // and drops the piece's text, which differs from cut to cut.
                if (entry.starts_with("match ")) found.push_back(entry.substr(0, entry.find(']') + 3));
            }
            return found;
        };
        for (const Case& c : cases) {
            const std::string label = std::string(name) + " " + Utf16ToUtf8(c.query);
            const std::string once = "match " + std::string(name) + " [" + Utf16ToUtf8(c.query) + "] 2";
            // at runs from 0 to 80, so the text is also placed at the very start and the very end;
            // each placement must still give exactly one report.
            for (size_t at = 0; at <= filler.size(); ++at) {
                std::u16string line = filler;
                line.insert(at, c.placed);
                EXPECT_EQ(matches(c.query, write(line)), Trace{once}) << label << " at " << at;
            }
            // Two copies, one at each end of the line; each must give its own match entry.
            const std::u16string ends = std::u16string(c.placed) + filler + std::u16string(c.placed);
            EXPECT_EQ(matches(c.query, write(ends)), (Trace{once, once})) << label;
        }
    }
}

TEST(SearchFile, ProgressAtMostEveryFiftyMilliseconds) {
    // Five matching lines of 3 bytes; the clock moves by `step` at each match.
    struct Case {
        int64_t step;
        Trace progress;
    };
    // Progress goes by line starts: 0, 3, 6, 9 and 12 of 15 bytes. With step 49 the clock reads
    // 1049, 1098, 1147, 1196 and 1245 at the checks after each match. Counting from 1000, only
    // 1098 and 1196 are 50 or more past the last report, which gives 20 and 60; the final 100
    // follows because 60 is not 100. With step 0 only the final 100 appears.
    const Case cases[] = {
        {50, {"0", "20", "40", "60", "80", "100"}},
        {49, {"20", "60", "100"}},
        {0, {"100"}},
    };
    TempFolder folder;
    const std::u16string path = folder.Write("five", "x1\nx2\nx3\nx4\nx5\n");
    for (const Case& c : cases) {
        int64_t now = 1000;
        // The clock reads the captured variable, which the match handler moves forward.
        SearchTaskManager manager(FakeQuery::Compiler(), [&now] { return now; });
        Trace progress;
        manager.LineMatched.Bind([&](auto, auto, auto, int64_t, auto, int64_t) {
            now += c.step;
            return 0;
        });
        manager.TaskProgress.Bind([&](auto, auto, int64_t start, double percent) {
            // The start tick is the clock read once when SearchFile began, so every progress of
            // the file carries 1000.
            EXPECT_EQ(start, 1000);
            progress.push_back(std::to_string(static_cast<int>(percent)));
            return 0;
        });
        manager.SearchFile(u"x", path, u"", u"UTF-8");
        EXPECT_EQ(progress, c.progress) << c.step;
    }
}

TEST(SearchFile, AHandlerAskingToStopEndsTheFileAtHundred) {
    TempFolder folder;
    const std::u16string path = folder.Write("f", "hit\nhit\nhit\n");
    SearchTaskManager manager(FakeQuery::Compiler(), StillClock());
    EventLog log(manager);
    // This Bind takes the place of the log's own LineMatched handler, as the plain "match 1" in
    // the trace shows. It returns 1, asking to end the file at once.
    manager.LineMatched.Bind([&](auto, auto, auto, int64_t n, auto, int64_t) {
        log.Add("match " + std::to_string(n));
        return 1;
    });
    // Ending early is not a failure: the result is 1 and the final progress of 100 still comes.
    EXPECT_EQ(manager.SearchFile(u"hit", path, u"", u"UTF-8"), 1);
    EXPECT_EQ(log.Entries(), (Trace{"started f ", "match 1", "progress f 100"}));
}

TEST(SearchFile, ReadingThatBreaksOffFailsTheFile) {
    TempFolder folder;
    std::string bytes = "first\n";
    // Far more than one read chunk of bytes, so the truncation happens while most of the file is
    // still unread.
    for (int i = 0; i < 200000; ++i) bytes += "row " + std::to_string(i) + "\n";
    const std::u16string path = folder.Write("shrinking", bytes);
    // A clock fixed at 0 adds no intermediate progress to the trace.
    SearchTaskManager manager(FakeQuery::Compiler(), [] { return int64_t{0}; });
    EventLog log(manager);
    bool cut = false;
    manager.LineMatched.Bind([&](auto, auto, auto, int64_t, auto, int64_t) {
        // Another program cuts the file short while it is read.
        EXPECT_FALSE(cut);
        cut = true;
        // Cuts the file to 10 bytes after the first chunk was read; the next read finds it shorter
        // than its size.
        EXPECT_EQ(truncate(Utf16ToUtf8(path).c_str(), 10), 0);
        return log.Add("match");
    });
    // A file whose reading broke off returns 0 and ends with failed, not with progress 100. The
    // reason names the chunk size as the byte reached and the original length as the total.
    EXPECT_EQ(manager.SearchFile(u"first", path, u"", u"UTF-8"), 0);
    EXPECT_EQ(log.Entries(), (Trace{"started shrinking ", "match",
                                    "failed shrinking (文件在读取时变短,未能读完(读到第" +
                                        std::to_string(kReadChunkBytes) + "字节,共" +
                                        std::to_string(bytes.size()) + "字节))"}));
}

TEST(SearchTaskManager, LeftOutAndFailedFilesThroughThePool) {
    TempFolder folder;
    // The outcomes differ by file. a.DOC, b.doc and c.Doc are left out as Word files whatever
    // their case. d.docx and the file named just "doc" are searched. The empty e.txt and the
    // missing gone.txt are left out without an event. The folder is started, then failed. f.txt
    // has no match, so it gives only started and the final 100.
    const std::u16string files[] = {
        folder.Write("a.DOC", "find me\n"),  folder.Write("b.doc", "find me\n"),
        folder.Write("c.Doc", "find me\n"),  folder.Write("d.docx", "find me\n"),
        folder.Write("doc", "find me\n"),    folder.Write("e.txt", ""),
        folder.PathOf("gone.txt"),           Utf8ToUtf16(folder.path()),  // a folder
        folder.Write("f.txt", "nothing\n"),
    };
    SearchTaskManager manager(FakeQuery::Compiler(), StillClock());
    EventLog log(manager);
    for (const std::u16string& path : files) {
        manager.AddSearchTask(u"find", path, u"暂无绑定信息", u"自动检测");
    }
    ASSERT_EQ(manager.StartSearch(), 1);
    ASSERT_TRUE(log.WaitFor("done"));
    // The waiter has raised done; joining lets its thread object go before the checks.
    manager.JoinWaiter(false);
    const std::string folderName = Name(Utf8ToUtf16(folder.path()));
    // One worker takes the files in queue order, and done comes only after the last one.
    EXPECT_EQ(log.Entries(), (Trace{
                                 "started d.docx 暂无绑定信息",
                                 "match d.docx [find] 1 find me",
                                 "progress d.docx 100",
                                 "started doc 暂无绑定信息",
                                 "match doc [find] 1 find me",
                                 "progress doc 100",
                                 "started " + folderName + " 暂无绑定信息",
                                 "failed " + folderName + " (不是普通文件,未搜索)",
                                 "started f.txt 暂无绑定信息",
                                 "progress f.txt 100",
                                 "done",
                             }));
    // The waiter has already stopped the pool, so no worker remains.
    EXPECT_FALSE(manager.IsBusy());  // the waiter stopped the pool
    EXPECT_FALSE(manager.IsWaiterRunning());
}

TEST(SearchTaskManager, StopDuringTheSecondOfFiveFiles) {
    TempFolder folder;
    std::vector<std::u16string> files;
    for (int i = 1; i <= 5; ++i) {
        files.push_back(folder.Write("f" + std::to_string(i), "hit one\nhit two\nhit three\n"));
    }
    SearchTaskManager manager(FakeQuery::Compiler(), StillClock());
    EventLog log(manager);
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The worker blocks inside the first match of f2, which holds it there while the test looks at
    // the status and starts the stop.
    manager.LineMatched.Bind([&](auto, auto path, auto, int64_t n, auto, int64_t) {
        log.Add("match " + Name(path) + " " + std::to_string(n));
        if (Name(path) == "f2" && n == 1) {
            arrived.set_value();
            released.wait();
        }
        return 0;
    });
    for (const std::u16string& path : files) manager.AddSearchTask(u"hit", path, u"", u"GBK");
    ASSERT_EQ(manager.StartSearch(), 1);
    ASSERT_EQ(arrived.get_future().wait_for(30s), std::future_status::ready);

    // One of five tasks done gives 20 %, drawn as 4 filled squares of 20 followed by the
    // percentage.
    EXPECT_EQ(manager.GetSearchStatusText(),
              u"状态:运行中 \\ 剩余任务:4 \\ 已执行:1 \\  进度:" + std::u16string(4, u'\u25A0') +
                  std::u16string(16, u'\u25A1') + u" 20%");
    EXPECT_EQ(kSearchStatusTemplate.size(), 48u);

    // Run on another thread, since StopSearch may not return until the blocked worker lets go.
    auto stop = std::async(std::launch::async, [&] { return manager.StopSearch(false); });
    // Only once the stop has begun is the worker released, so it sees the stop at its next line
    // and reads no "hit two" in f2.
    ASSERT_TRUE(WaitUntil([&] { return manager.StopCounter() != 0; }));
    release.set_value();
    ASSERT_EQ(stop.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(stop.get(), 1);
    // Files f3 to f5 are dropped, yet the waiter still raises done.
    ASSERT_TRUE(log.WaitFor("done"));
    manager.JoinWaiter(false);
    EXPECT_EQ(log.Entries(), (Trace{
                                 "started f1 ",
                                 "match f1 1",
                                 "match f1 2",
                                 "match f1 3",
                                 "progress f1 100",
                                 "started f2 ",
                                 "match f2 1",
                                 "progress f2 100",
                                 "done",
                             }));
}

TEST(SearchTaskManager, AStartWhoseThreadCannotBeCreatedDropsTheFiles) {
    // Every attempt to start a thread throws, as when the system has no thread to spare.
    SearchTaskManager manager(FakeQuery::Compiler(), SystemTickClock(),
                              [](std::function<void()>) -> std::thread {
                                  throw std::system_error(std::make_error_code(
                                      std::errc::resource_unavailable_try_again));
                              });
    // The file is never opened; the task only has to be queued and then dropped.
    manager.AddSearchTask(u"x", u"/nonexistent", u"", u"UTF-8");
    EXPECT_EQ(manager.StartSearch(), 0);
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_FALSE(manager.IsWaiterRunning());
    // Zero remaining tasks shows the queued file was dropped along with the failed start.
    EXPECT_NE(manager.GetSearchStatusText().find(u"剩余任务:0"), std::u16string::npos);
}

}  // namespace
}  // namespace tolvane::contentscan
