// HarnessEngine: the search engine wired for a command-line run or a benchmark. Builds go through
// the engine's own build thread and queries through its RunQuery and SetSortOrder, so that what
// is measured is what the program runs. What a desktop session would add is left out: icons are
// never looked up, a rebuild never offers to restart with rights (the question is answered No),
// and nothing is watched.
//
// Not thread-safe: one owner drives it from one thread. Not copyable (it owns the engine).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/index/search_engine.h"
#include "platform/message_box.h"

namespace tolvane {

class HarnessEngine {
  public:
    // `roots` are the index roots a rebuild indexes; `databaseFolder` (ending in "/") is where a
    // rebuild saves its database file.
    // With `changes`, a load is caught up with the disk through that manager (which watches
    // nothing); it must outlive the engine.
    explicit HarnessEngine(std::vector<std::u16string> roots = {},
                           std::u16string databaseFolder = {}, 文件变化管理* changes = nullptr);
    ~HarnessEngine();
    HarnessEngine(const HarnessEngine&) = delete;
    HarnessEngine& operator=(const HarnessEngine&) = delete;

    // Starts the engine as the program does with "-newdb" (the build thread rebuilds the
    // database from the roots and saves it) and waits for the build thread. Returns the
    // milliseconds from the first root to the last root indexed (before the save), or -1 when
    // the build did not report its end. Once per engine.
    double Rebuild();

    // Starts the engine as a second start of the program does (the build thread loads the
    // database and, with a manager, catches up with the disk until every change is applied) and
    // waits for the build thread. Returns the milliseconds that took, or -1 when the database
    // did not load or the catch-up did not end. Once per engine.
    double LoadAndCatchUp();

    // Orders the scans by a sort button's caption; the current caption again reverses the order.
    // False for a caption that is neither a column nor "不排序".
    bool SetSortOrder(std::u16string_view column, bool ascending);

    // The record ids matching `text` in result order, from one RunQuery for a new serial.
    std::vector<int32_t> Query(std::u16string_view text);

    SearchEngine& Engine() { return *engine_; }

  private:
    std::shared_ptr<MessageBoxService> previousMessages_;
    std::unique_ptr<SearchEngine> engine_;
    std::vector<int32_t> results_;  // written by SearchFinished on the calling thread
};

}  // namespace tolvane
