/*
 * Runs the program's SearchEngine without a window. The constructor swaps in a console message
 * service and fills EngineServices with no-op watching, or with calls into a 文件变化管理 when one is
 * given, and binds SearchFinished to copy each result list into results_. Rebuild and
 * LoadAndCatchUp bind temporary handlers to time a build started through SetDatabaseLocation and
 * unbind them before returning. Query and SetSortOrder forward to the engine, and the destructor
 * unbinds the handler and restores the previous message service.
 */
#include "bench/harness_engine.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "app/core/query_globals.h"
#include "app/core/settings.h"
#include "app/index/icon_cache.h"
#include "app/results/result_list.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

class NoIcons final : public IconProvider {
  public:
    // Every path gets an empty FileIcon, so nothing is looked up.
    FileIcon LoadIcon(const std::string&) override { return {}; }
};

// Tells the user's messages on standard error and answers every question No, so that a run
// never waits for a dialog.
class ConsoleMessages final : public MessageBoxService {
  public:
    MessageAnswer Show(const MessageBoxRequest& request) override {
        // Yes/No and Yes/No/Cancel questions get No without printing anything; any other button
        // set is printed as caption then text and gets DefaultAnswer for its buttons.
        if (request.buttons == MessageButtons::YesNo ||
            request.buttons == MessageButtons::YesNoCancel) {
            return MessageAnswer::No;
        }
        std::fprintf(stderr, "%s %s\n", Utf16ToUtf8(request.caption).c_str(),
                     Utf16ToUtf8(request.text).c_str());
        return DefaultAnswer(request.buttons);
    }
};

constexpr std::array<std::u16string_view, 7> kSortCaptions = {
    u"不排序", u"名称", u"目录", u"修改时间", u"文件大小", u"文件类型", u"优先级"};

}  // namespace

HarnessEngine::HarnessEngine(std::vector<std::u16string> roots, std::u16string databaseFolder,
                             文件变化管理* changes)
    : previousMessages_(SetMessageBoxService(std::make_shared<ConsoleMessages>())) {
    EngineServices services;
    services.databaseFolder = std::move(databaseFolder);
    services.listRoots = [roots = std::move(roots)] { return roots; };
    // A request to restart with rights does nothing here and returns 0.
    services.restartElevated = [](std::u16string_view, std::u16string_view) { return 0; };
    // Without a manager, starting and stopping the watch are no-ops and applyChange and the other
    // change callbacks stay unset.
    services.startWatching = [](const std::vector<std::u16string>&) {};
    services.stopWatching = [] {};
    // With a manager, each change callback forwards to it; the lambdas hold the raw pointer, so
    // the manager must outlive engine_.
    if (changes != nullptr) {
        services.startWatching = [changes](const std::vector<std::u16string>& roots) {
            changes->Start(roots, false);
        };
        services.stopWatching = [changes] { changes->Stop(); };
        services.applyChange = [changes](int32_t action, bool isDirectory,
                                         const std::u16string& path) {
            changes->QueueEvent(action, isDirectory ? 1 : 0, path, u"");
        };
        services.waitChangesApplied = [changes](std::stop_token stop) {
            return changes->WaitUntilApplied(std::move(stop));
        };
        services.applyModifiedFiles = [changes](const std::u16string& folder,
                                                const std::vector<ModifiedFile>& files,
                                                uint64_t watchEventsBefore) {
            changes->QueueModifiedFiles(folder, files, watchEventsBefore);
        };
        services.watchEvents = [changes] { return changes->WatchEvents(); };
    }
    services.iconProvider = std::make_shared<NoIcons>();
    engine_ = std::make_unique<SearchEngine>(std::move(services));
    // The handler captures this, which is why the destructor unbinds it before the engine is
    // reset.
    engine_->SearchFinished.Bind(
        [this](int32_t, std::u16string_view, const IdList& ids, const Stopwatch&) {
            // The ids may borrow the column order's, which its edits change under this lock.
            std::lock_guard shown(VisibleResultIdsLock);
            results_.assign(ids.begin(), ids.end());
            return 0;
        });
}

HarnessEngine::~HarnessEngine() {
    // Unbinding first keeps SearchFinished from writing into results_ while this object is being
    // destroyed; the engine is reset before the message service is restored, so messages raised
    // during its shutdown still go to the console.
    engine_->SearchFinished.Unbind();
    engine_.reset();
    SetMessageBoxService(previousMessages_);
}

double HarnessEngine::Rebuild() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start{}, built{};
    engine_->DriveIndexing.Bind([&](std::u16string_view) {
        // Only the first DriveIndexing call sets start, so the time covers every root; a default
        // time_point means not set yet.
        if (start == Clock::time_point{}) start = Clock::now();
        return 0;
    });
    engine_->IndexBuilt.Bind([&](const Stopwatch&) {
        built = Clock::now();
        return 0;
    });
    // The flag is set only around this start and cleared afterwards, so a later start on the same
    // globals does not rebuild.
    CommandLineTable.SetBool(u"-newdb", true);
    engine_->SetDatabaseLocation();
    engine_->WaitForBuild();
    // The handlers capture start and built by reference, so they must be unbound before this frame
    // ends.
    engine_->DriveIndexing.Unbind();
    engine_->IndexBuilt.Unbind();
    CommandLineTable.SetBool(u"-newdb", false);
    // Returns -1 when IndexBuilt never fired; for example, a first root at 100 ms and IndexBuilt
    // at 350 ms give 250.
    if (built == Clock::time_point{}) return -1;
    return std::chrono::duration<double, std::milli>(built - start).count();
}

double HarnessEngine::LoadAndCatchUp() {
    const auto start = std::chrono::steady_clock::now();
    bool loaded = false;
    // RecordCount marks a load; an IndexBuilt afterwards means the build thread rebuilt instead,
    // so that handler resets loaded.
    engine_->RecordCount.Bind([&](int32_t) {
        loaded = true;
        return 0;
    });
    engine_->IndexBuilt.Bind([&](const Stopwatch&) {
        loaded = false;  // the file did not load: this is a rebuild
        return 0;
    });
    CommandLineTable.SetBool(u"-newdb", false);
    engine_->SetDatabaseLocation();
    engine_->WaitForBuild();
    engine_->RecordCount.Unbind();
    engine_->IndexBuilt.Unbind();
    // Returns -1 unless a load happened and the engine reports it is caught up; the time runs from
    // before SetDatabaseLocation to after WaitForBuild.
    if (!loaded || !engine_->IsCaughtUp()) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

bool HarnessEngine::SetSortOrder(std::u16string_view column, bool ascending) {
    // An unknown caption returns false before reaching the engine.
    bool known = false;
    for (std::u16string_view caption : kSortCaptions)
        known = known || caption == column;
    if (!known) return false;
    engine_->SetSortOrder(column, ascending ? 1 : 0, 0);
    return true;
}

std::vector<int32_t> HarnessEngine::Query(std::u16string_view text) {
    // A new serial, as the search box gives each new text; the scan checks it for staleness.
    SetQueryText(text);
    // Cleared because the vector moved out by the previous call is left in an unspecified state,
    // and so that a query that finishes without SearchFinished returns an empty list.
    results_.clear();
    engine_->RunQuery(text, QuerySerial.load(), 1, 0);
    return std::move(results_);
}

}  // namespace tolvane
