// Named icons of the desktop's icon theme (freedesktop icon theme lookup: the theme, the
// themes it inherits, then hicolor and the pixmaps folder).
// Thread-safe: the theme indexes are read once and lookups are cached under a lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class IconTheme {
  public:
    // The theme the program uses: "Adwaita" when installed, else "hicolor".
    static const IconTheme& Default();

    // Builds the lookup over the given base folders (each holding theme folders) for the theme
    // `name`; used by tests with a folder of their own.
    IconTheme(std::vector<std::string> baseDirs, std::string name);
    ~IconTheme();
    IconTheme(const IconTheme&) = delete;
    IconTheme& operator=(const IconTheme&) = delete;

    // The file (png or svg) of the first of `names` the theme chain has, nearest to `size`
    // pixels; empty when none has one.
    std::string Find(const std::vector<std::string>& names, int size) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane
