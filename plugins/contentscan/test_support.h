// Test helpers: a temporary folder removed with everything in it and files written into it,
// and a bounded wait for a condition another thread makes true.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/text_codec.h"

namespace tolvane::contentscan {

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/tolvane_contentscan_XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes `bytes` to `name` in the folder and returns the file's full path as UTF-16.
    std::u16string Write(std::string_view name, std::string_view bytes) const {
        const std::string full = path_ + "/" + std::string(name);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << full;
        return Utf8ToUtf16(full);
    }
    std::u16string PathOf(std::string_view name) const {
        return Utf8ToUtf16(path_ + "/" + std::string(name));
    }

  private:
    std::string path_;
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
