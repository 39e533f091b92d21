// tolvane-index: the index's own code paths run from the command line, one path per output line,
// so that a build, a load or a query can be timed and compared with the standard tools.
//
//   tolvane-index build ROOT... --db FILE
//   tolvane-index load --db FILE
//   tolvane-index query --db FILE [--sort COLUMN] [--descending] [--filter TYPE]
//                       [--switches CQSIFP] [--count] TEXT...
//   tolvane-index dump --db FILE
//   tolvane-index watch ROOT --db FILE --seconds N
//   tolvane-index catchup ROOT... --db FILE
//   tolvane-index synth --from ROOT --records N --db FILE [--names FILE]
//   tolvane-index floor --names FILE [--switches CQSIFP] TEXT...
//
// build runs the engine's own build thread (as "-newdb" does) and moves the database file it
// saved to FILE (leftovers of earlier builds and saves that were killed go first); query runs each text through the engine's RunQuery; watch runs the file-change
// manager on ROOT for N seconds or until standard input closes, then dumps the table (which,
// as in the program, is written back to FILE at exit); catchup starts the engine as a second
// start of the program does (load FILE, compare it with the disk below the ROOTs, apply what
// changed) and writes the table back to FILE. synth makes a database of N records from
// the names below ROOT, repeated under varied folders, and optionally writes those names one per
// line, for the benchmarks. floor times the plain search of each TEXT over those names read into
// one buffer (name_floor.h), without the table: the floor of a query.
//
// Results go to standard output; timings, counts and errors to standard error.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/query_globals.h"
#include "app/core/search_settings.h"
#include "app/index/build/database_build.h"
#include "app/index/live/file_change_manager.h"
#include "app/index/search_engine.h"
#include "app/index/table/file_filters.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "bench/harness_engine.h"
#include "bench/name_corpus.h"
#include "bench/name_floor.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/replacement_file.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

constexpr const char* kUsage =
    "usage: tolvane-index build ROOT... --db FILE\n"
    "       tolvane-index load --db FILE\n"
    "       tolvane-index query --db FILE [--sort COLUMN] [--descending] [--filter TYPE]\n"
    "                           [--switches CQSIFP] [--count] [--pause MS] TEXT...\n"
    "       tolvane-index dump --db FILE\n"
    "       tolvane-index watch ROOT --db FILE --seconds N\n"
    "       tolvane-index catchup ROOT... --db FILE\n"
    "       tolvane-index synth --from ROOT --records N --db FILE [--names FILE]\n"
    "       tolvane-index floor --names FILE [--switches CQSIFP] TEXT...\n"
    "--count: print the number of results of each text instead of their paths\n"
    "--pause: sleep MS milliseconds before each text, as between keystrokes\n"
    "--switches: six 0/1 digits: case-sensitive, '?', '*', pinyin initials, full pinyin,\n"
    "            complete pinyin\n"
    "Paths are printed one per line with \\, tab and newline written as \\\\, \\t and \\n;\n"
    "dump adds the type, size, modification time, priority and the modification time in\n"
    "seconds since 1970, separated by tabs.\n";

struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::string db, sort, filter, switches, from, names;
    bool descending = false;
    bool count = false;
    long records = 0;
    long seconds = 0;
    long pauseMs = 0;
};

// Reads a whole decimal number in [0, max] into `out`; false (with a message) otherwise.
bool ParseCount(const std::string& text, long max, long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size() || out < 0 || out > max) {
        std::fprintf(stderr, "tolvane-index: bad number \"%s\"\n", text.c_str());
        return false;
    }
    return true;
}

// Fills `args`; false (with a message) for an unknown option or a missing value.
bool ParseArguments(int argc, char** argv, Arguments& args) {
    if (argc < 2) return false;
    args.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tolvane-index: %s needs a value\n", argv[i]);
                return false;
            }
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--db") {
            ok = value(args.db);
        } else if (a == "--sort") {
            ok = value(args.sort);
        } else if (a == "--filter") {
            ok = value(args.filter);
        } else if (a == "--switches") {
            ok = value(args.switches);
        } else if (a == "--from") {
            ok = value(args.from);
        } else if (a == "--names") {
            ok = value(args.names);
        } else if (a == "--descending") {
            args.descending = true;
        } else if (a == "--count") {
            args.count = true;
        } else if (a == "--pause") {
            std::string text;
            ok = value(text) && ParseCount(text, 60'000, args.pauseMs);
        } else if (a == "--records" || a == "--seconds") {
            std::string text;
            ok = value(text) &&
                 ParseCount(text, INT32_MAX, a == "--records" ? args.records : args.seconds);
        } else if (a == "--") {
            for (++i; i < argc; ++i)
                args.positional.emplace_back(argv[i]);
        } else if (a.starts_with("--")) {
            std::fprintf(stderr, "tolvane-index: unknown option %s\n", argv[i]);
            ok = false;
        } else {
            args.positional.emplace_back(a);
        }
        if (!ok) return false;
    }
    if (args.db.empty() && args.command != "floor") {
        std::fprintf(stderr, "tolvane-index: --db FILE is required\n");
        return false;
    }
    return true;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

long PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// The resident memory now (VmRSS), or 0 when it cannot be read.
long ResidentBytes() {
    std::unique_ptr<FILE, int (*)(FILE*)> status(std::fopen("/proc/self/status", "r"),
                                                 &std::fclose);
    char line[256];
    long kib = 0;
    while (status && std::fgets(line, sizeof line, status.get()) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    return kib * 1024L;
}

// The filters the engine loads at start: the program's filter file, else the built-in text.
void LoadFilters() {
    LoadFileTypeFilters(Utf8ToUtf16(ProgramFolder() + "Config/筛选器.json"));
}

// Loads the database as the engine does at start; false (with a message) when it did not load.
// A database that did not load is never written: not at exit, not by the commands.
bool LoadDatabase(const std::string& db) {
    LoadFilters();
    TableLoadStatus status = TableLoadStatus::Missing;
    if (LoadOrCreateFileTable(Utf8ToUtf16Lossless(db), 0, &status) == 1) return true;
    const char* why = "is damaged or not a file database";
    if (status == TableLoadStatus::Missing) why = "does not exist";
    if (status == TableLoadStatus::Busy) why = "is held by another process for too long";
    if (status == TableLoadStatus::Unreadable) why = "cannot be opened for reading and writing";
    std::fprintf(stderr, "tolvane-index: %s %s; it was left as it is\n", db.c_str(), why);
    return false;
}

// The folders builds work in, beside their FILE: ".tolvane-build-<pid>-XXXXXX".
constexpr std::string_view kBuildFolderPrefix = ".tolvane-build-";

// Removes the work folders of builds whose process is gone (killed before it could clean up).
// Folders named without a process number come from older versions of this tool and go too.
void RemoveStaleBuildFolders(const std::filesystem::path& parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kBuildFolderPrefix) || !entry.is_directory(ec)) continue;
        const std::string_view rest = std::string_view(name).substr(kBuildFolderPrefix.size());
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        const bool numbered = error == std::errc() && end != rest.data() + rest.size() && *end == '-';
        if (numbered && !ProcessHasEnded(pid)) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// A fresh folder of this run beside the database file TARGET ("" when it cannot be made).
std::string MakeRunFolderBeside(const std::filesystem::path& target) {
    std::string folder = (target.parent_path() / (std::string(kBuildFolderPrefix) +
                                                  std::to_string(getpid()) + "-XXXXXX"))
                             .string();
    return mkdtemp(folder.data()) == nullptr ? std::string() : folder;
}

int Build(const Arguments& args) {
    if (args.positional.empty()) {
        std::fprintf(stderr, "tolvane-index: build needs at least one ROOT\n");
        return 2;
    }
    // The engine saves under its own file name in its database folder: a fresh folder beside
    // FILE, so that the finished file moves into place with one rename.
    const std::filesystem::path target = std::filesystem::absolute(args.db);
    RemoveStaleBuildFolders(target.parent_path());
    RemoveStaleReplacements(target.string());
    const std::string folder = MakeRunFolderBeside(target);
    if (folder.empty()) {
        std::fprintf(stderr, "tolvane-index: cannot make a folder beside %s\n", args.db.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    LoadFilters();
    std::vector<std::u16string> roots;
    for (const std::string& root : args.positional)
        roots.push_back(Utf8ToUtf16Lossless(root));
    double built = -1;
    {
        HarnessEngine engine(roots, Utf8ToUtf16Lossless(folder + "/"));
        built = engine.Rebuild();
    }
    const std::string saved = folder + "/" + Utf16ToUtf8(kDatabaseFileName);
    const bool moved = std::rename(saved.c_str(), target.c_str()) == 0;
    std::remove(saved.c_str());
    rmdir(folder.c_str());
    if (built < 0 || !moved) {
        std::fprintf(stderr, "tolvane-index: the build saved no database to move to %s\n",
                     args.db.c_str());
        return 1;
    }
    std::printf("%d\n", GetRecordCount());
    std::fprintf(stderr, "build: %d records, %.1f ms walk and insert, %.1f ms in all\n",
                 GetRecordCount(), built, MillisecondsSince(start));
    return 0;
}

int Load(const Arguments& args) {
    const long before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    if (!LoadDatabase(args.db)) return 1;
    const double ms = MillisecondsSince(start);
    const int32_t count = GetRecordCount();
    const long peak = PeakResidentBytes();
    const long now = ResidentBytes();
    const double records = count > 0 ? count : 1;
    std::printf("%d\n", count);
    std::fprintf(stderr,
                 "load: %.1f ms, peak RSS %ld bytes, %.1f bytes per record; "
                 "RSS after the load %ld bytes, %.1f bytes per record; "
                 "RSS before the load %ld bytes\n",
                 ms, peak, peak / records, now, now / records, before);
    return 0;
}

// A record's path with "\", tab and newline written as "\\", "\t" and "\n", so that a name
// holding them can neither add fields nor start a line of its own. Every other byte is written as
// the file system has it.
void PrintPath(int32_t id) {
    const std::string path = Utf16ToUtf8(GetRecordPath(id));
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    std::fwrite(escaped.data(), 1, escaped.size(), stdout);
}

// Sets the six matching switches from their digits; false for anything but six 0/1 digits.
bool ApplySwitches(std::string_view digits) {
    if (digits.size() != 6 || digits.find_first_not_of("01") != std::string_view::npos)
        return false;
    SearchSettingsValues& s = SearchSettings;
    s.CaseSensitive = digits[0] - '0';
    s.QuestionWildcard = digits[1] - '0';
    s.StarWildcard = digits[2] - '0';
    s.MatchInitials = digits[3] - '0';
    s.MatchFullPinyin = digits[4] - '0';
    s.CompletePinyin = digits[5] - '0';
    return true;
}

int Query(const Arguments& args) {
    if (!args.switches.empty() && !ApplySwitches(args.switches)) {
        std::fprintf(stderr, "tolvane-index: --switches takes six 0/1 digits\n");
        return 2;
    }
    if (!LoadDatabase(args.db)) return 1;
    HarnessEngine engine;
    if (!args.filter.empty()) TypeFilter = GetFilterType(Utf8ToUtf16(args.filter));
    if (!args.sort.empty() && !engine.SetSortOrder(Utf8ToUtf16(args.sort), !args.descending)) {
        std::fprintf(stderr, "tolvane-index: no column \"%s\"\n", args.sort.c_str());
        return 2;
    }
    // The processor time of all the process's threads: a query's own work, which a busy machine
    // stretches far less than the time it takes.
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    for (const std::string& text : args.positional) {
        if (args.pauseMs > 0) usleep(static_cast<useconds_t>(args.pauseMs) * 1000);
        const double cpuStart = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        const std::vector<int32_t> ids = engine.Query(Utf8ToUtf16(text));
        const double ms = MillisecondsSince(start);
        const double cpu = cpuMs() - cpuStart;
        if (args.count) std::printf("%zu\n", ids.size());
        for (size_t i = 0; i < ids.size() && !args.count; ++i) {
            PrintPath(ids[i]);
            std::fputc('\n', stdout);
        }
        std::fprintf(stderr, "query \"%s\": %zu results, %.3f ms\n", text.c_str(), ids.size(), ms);
        std::fprintf(stderr, "processor time \"%s\": %.3f ms\n", text.c_str(), cpu);
    }
    return 0;
}

// Every record: full path, type, size, modification time, priority and the modification time
// read back as whole seconds since 1970 (empty when it does not convert), separated by tabs.
void DumpTable() {
    std::vector<int32_t> ids;
    ListAllRecordIds(ids, u"", 1);
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    const FileFieldIndexes& f = FileFieldIndex;
    for (int32_t id : ids) {
        PrintPath(id);
        char number[32];
        const double time = table.GetDouble(id, f.修改时间);
        const auto end = std::to_chars(number, number + sizeof number, time).ptr;
        std::printf("\t%d\t%lld\t%.*s\t%d\t", GetRecordType(id),
                    static_cast<long long>(table.GetInt64(id, f.文件大小)),
                    static_cast<int>(end - number), number, table.GetInt32(id, f.优先级));
        time_t seconds = 0;
        if (AutomationDateToTime(time, seconds))
            std::printf("%lld", static_cast<long long>(seconds));
        std::fputc('\n', stdout);
    }
}

int Dump(const Arguments& args) {
    if (!LoadDatabase(args.db)) return 1;
    DumpTable();
    return 0;
}

// Waits until `seconds` have passed or standard input is closed, whichever comes first.
void WaitForEndOfWatch(long seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd input{0, POLLIN, 0};
        const int ready = poll(&input, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            if ((input.revents & POLLNVAL) != 0) return;
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

int Watch(const Arguments& args) {
    if (args.positional.size() != 1 || args.seconds <= 0) {
        std::fprintf(stderr, "tolvane-index: watch needs one ROOT and --seconds N\n");
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(args.positional[0], ec)) {
        std::fprintf(stderr, "tolvane-index: %s is not a folder\n", args.positional[0].c_str());
        return 1;
    }
    if (!LoadDatabase(args.db)) return 1;
    文件变化管理 manager;
    // ROOT is the harness's listing of index roots, whatever is mounted there: unmounted, it is
    // the folder under the mount; mounted again, the file system on top (as the program's
    // listing names a mount point that comes back).
    const std::u16string root = Utf8ToUtf16Lossless(args.positional[0]);
    manager.Watcher().FollowMounts([root] { return std::vector<std::u16string>{root}; });
    if (manager.Start({root}) != 1) {
        std::fprintf(stderr, "tolvane-index: cannot watch %s\n", args.positional[0].c_str());
        return 1;
    }
    std::fprintf(stderr, "watching %s\n", args.positional[0].c_str());
    WaitForEndOfWatch(args.seconds);
    // Changes that happened are applied before the table is dumped.
    manager.WaitUntilDrained(10000);
    manager.Stop();
    DumpTable();
    // Saved as the program saves at its end: the file table lives until the process ends.
    if (SaveFileTable(Utf8ToUtf16Lossless(args.db)) != 1) {
        std::fprintf(stderr, "tolvane-index: cannot write %s\n", args.db.c_str());
        return 1;
    }
    return 0;
}

int CatchUp(const Arguments& args) {
    if (args.positional.empty()) {
        std::fprintf(stderr, "tolvane-index: catchup needs at least one ROOT\n");
        return 2;
    }
    // The engine loads its own file name in its database folder: FILE moves into a fresh
    // folder beside it for the run and back once written.
    const std::filesystem::path target = std::filesystem::absolute(args.db);
    const std::string folder = MakeRunFolderBeside(target);
    if (folder.empty()) {
        std::fprintf(stderr, "tolvane-index: cannot make a folder beside %s\n", args.db.c_str());
        return 1;
    }
    const std::string inside = folder + "/" + Utf16ToUtf8(kDatabaseFileName);
    if (std::rename(target.c_str(), inside.c_str()) != 0) {
        std::fprintf(stderr, "tolvane-index: cannot read %s\n", args.db.c_str());
        rmdir(folder.c_str());
        return 1;
    }
    LoadFilters();
    std::vector<std::u16string> roots;
    for (const std::string& root : args.positional)
        roots.push_back(Utf8ToUtf16Lossless(root));
    double ms = -1;
    {
        文件变化管理 changes;
        HarnessEngine engine(roots, Utf8ToUtf16Lossless(folder + "/"), &changes);
        ms = engine.LoadAndCatchUp();
    }
    // As at the program's exit: the table is written back to its file when it changed since its
    // last save (the catch-up saves what it changed at once).
    bool dirty = true;
    {
        TableReadHold hold(FileTable.Lock());
        dirty = FileTable.Table().IsDirty();
    }
    const bool saved = ms >= 0 && (!dirty || SaveFileTable(Utf8ToUtf16Lossless(inside)) == 1);
    const bool moved = std::rename(inside.c_str(), target.c_str()) == 0;
    rmdir(folder.c_str());
    if (!saved || !moved) {
        std::fprintf(stderr, "tolvane-index: %s did not load or catch up\n", args.db.c_str());
        return 1;
    }
    std::printf("%d\n", GetRecordCount());
    std::fprintf(stderr, "catchup: %d records, %.1f ms load and catch-up\n", GetRecordCount(), ms);
    return 0;
}

int Synth(const Arguments& args) {
    if (args.from.empty() || args.records <= 0) {
        std::fprintf(stderr, "tolvane-index: synth needs --from ROOT and --records N\n");
        return 2;
    }
    LoadFilters();
    const std::vector<CorpusRecord> corpus = GatherCorpus(Utf8ToUtf16Lossless(args.from));
    if (corpus.empty()) {
        std::fprintf(stderr, "tolvane-index: nothing to read below %s\n", args.from.c_str());
        return 1;
    }
    const int32_t stored = FillFileTable(corpus, static_cast<int32_t>(args.records));
    if (SaveFileTable(Utf8ToUtf16Lossless(args.db)) != 1) {
        std::fprintf(stderr, "tolvane-index: cannot save %s\n", args.db.c_str());
        return 1;
    }
    if (!args.names.empty() && !WriteRecordNames(args.names)) {
        std::fprintf(stderr, "tolvane-index: cannot write %s\n", args.names.c_str());
        return 1;
    }
    std::printf("%d\n", stored);
    return 0;
}

int Floor(const Arguments& args) {
    if (args.names.empty()) {
        std::fprintf(stderr, "tolvane-index: floor needs --names FILE\n");
        return 2;
    }
    if (!args.switches.empty() && !ApplySwitches(args.switches)) {
        std::fprintf(stderr, "tolvane-index: --switches takes six 0/1 digits\n");
        return 2;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(args.names.c_str(), "rb"), &std::fclose);
    if (!file) {
        std::fprintf(stderr, "tolvane-index: cannot read %s\n", args.names.c_str());
        return 1;
    }
    std::string lines;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        lines.append(chunk, n);
    const size_t size = lines.size();
    lines.resize(size + 64, '\0');  // the room the search may read past the end
    const std::string_view names(lines.data(), size);
    for (const std::string& text : args.positional) {
        if (text.empty() || text.find('\n') != std::string::npos) continue;
        const auto start = std::chrono::steady_clock::now();
        const int64_t count = CountLinesHolding(names, text, SearchSettings.CaseSensitive != 0);
        std::fprintf(stderr, "floor \"%s\": %lld lines, %.3f ms\n", text.c_str(),
                     static_cast<long long>(count), MillisecondsSince(start));
    }
    return 0;
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    using namespace tolvane;
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    Arguments args;
    if (!ParseArguments(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int status = 2;
    if (args.command == "build") {
        status = Build(args);
    } else if (args.command == "load") {
        status = Load(args);
    } else if (args.command == "query") {
        status = Query(args);
    } else if (args.command == "dump") {
        status = Dump(args);
    } else if (args.command == "watch") {
        status = Watch(args);
    } else if (args.command == "catchup") {
        status = CatchUp(args);
    } else if (args.command == "synth") {
        status = Synth(args);
    } else if (args.command == "floor") {
        status = Floor(args);
    } else {
        std::fputs(kUsage, stderr);
    }
    std::fflush(stdout);
    return status;
}
