// Test helpers: a temporary folder whose files are named by UTF-16 paths,
// and a bounded wait for a condition another thread makes true.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/text_codec.h"
#include "util/temp_folder.h"

namespace tolvane::contentscan {

// A temporary folder whose files the tests name by their UTF-16 paths.
class TempFolder {
  public:
    std::string path() const { return folder_.path().string(); }
    // Writes `bytes` to `name` in the folder and returns the file's full path.
    std::u16string Write(std::string_view name, std::string_view bytes) const {
        return Utf8ToUtf16(folder_.Write(name, bytes));
    }
    std::u16string PathOf(std::string_view name) const { return Utf8ToUtf16(folder_.Path(name)); }

  private:
    tolvane::TempFolder folder_{"tolvane_contentscan"};
};

// UTF-16LE bytes of a text.
inline std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// Waits until `condition` holds, giving the processor away in between; false after 30 s.
template <class Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace tolvane::contentscan
