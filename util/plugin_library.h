// PluginLibrary: the record of one loaded shared library: the file loaded, its handle, and
// whether destroying the record unloads it (off after construction and after every load, so a
// record normally leaves its library loaded until the owner unloads it explicitly).
//
// Owns its handle: movable, not copyable (two records of one handle could unload it twice).
// Not thread-safe: one owner.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

class PluginLibrary {
  public:
    PluginLibrary() = default;
    ~PluginLibrary() { Destroy(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;

    // Unloads the library held, if any (whatever freeOnDestroy says), then loads `path` (its
    // symbols resolved now, kept local to it). False for an empty path or when loading fails,
    // with the loader's own words in loadError(). Clears freeOnDestroy.
    bool Load(std::u16string_view path);

    // Unloads the library held, if any, and records `path` as a file that was not loaded (a
    // file refused before the loader saw it).
    void Skip(std::u16string_view path);

    // The address of an exported symbol; null without a library, for an empty name, or when
    // the library does not export it.
    void* GetFunction(std::u16string_view name) const;

    // Unloads the library held, if any.
    void Unload();

    // Unloads the library when freeOnDestroy is set; forgets the path. The destructor runs it.
    void Destroy();

    const std::u16string& path() const { return path_; }
    // Why the last Load failed, as the loader said it (a dependency not found, ...); empty after
    // a load that succeeded.
    const std::string& loadError() const { return loadError_; }
    void* module() const { return module_; }

    bool freeOnDestroy = false;

  private:
    std::u16string path_;
    std::string loadError_;
    void* module_ = nullptr;
};

}  // namespace tolvane
