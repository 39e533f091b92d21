// The result tree's state of each searched file, keyed by its full path: the colour and length
// of its progress bar, the id of its node and how many matching lines it has. The worker writes
// it, the UI thread reads it while drawing.
// Thread-safe: every access goes through With() under the table's own lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvane::contentscan {

// Bar colours as the window kit stores them: 0x00BBGGRR.
inline constexpr uint32_t kPendingColour = 0x808000;  // waiting or being searched
inline constexpr uint32_t kDoneColour = 0x00E080;     // progress reached 100 %
inline constexpr uint32_t kFailedColour = 0x00D8D8;   // the file could not be read

struct FileState {
    uint32_t colour = 0;
    double progress = 0.0;  // percent, 0 to 100
    int32_t nodeId = 0;     // the file's node in the result tree
    int32_t matchCount = 0;  // its matching lines
    int32_t matchNodes = 0;  // the match nodes it got (at most kMaxMatchNodes)
};

class FileStateTable {
  public:
    // Runs f(state of path) under the lock, creating the state when missing; returns f's result.
    // f must not wait for another thread.
    template <class F>
    auto With(std::u16string_view path, F&& f) {
        std::lock_guard lock(mutex_);
        auto it = states_.find(path);
        if (it == states_.end()) it = states_.emplace(std::u16string(path), FileState{}).first;
        return f(it->second);
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        states_.clear();
    }
    // Every state back to `state`, in one pass (a search of many files starts them all afresh).
    void ResetAll(const FileState& state) {
        std::lock_guard lock(mutex_);
        for (auto& [path, s] : states_) s = state;
    }

  private:
    std::mutex mutex_;
    std::map<std::u16string, FileState, std::less<>> states_;
};

}  // namespace tolvane::contentscan
