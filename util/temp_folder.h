// A folder of its own under the system's temporary folder, removed with everything in it when
// the object ends. For tests and benchmarks: each gets a fresh name (mkdtemp), so runs side by
// side never share one, and nothing is left behind.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane {

class TempFolder {
  public:
    // The folder is named `prefix`-XXXXXX, so one left by a killed run says whose it is.
    explicit TempFolder(std::string_view prefix = "tolvane") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `relative` inside the folder.
    std::string Path(std::string_view relative) const { return (path_ / relative).string(); }
    // Writes `bytes` to `relative` (its folders made as needed) and returns the file's path;
    // throws when the file cannot be written.
    std::string Write(std::string_view relative, std::string_view bytes) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + file.string());
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tolvane
