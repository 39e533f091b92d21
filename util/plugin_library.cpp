/*
 * Wraps dlopen, dlsym and dlclose around one handle, together with the loaded path and the last
 * loader error. Load and Skip both call Unload first, so a record never holds two handles.
 * Destroy, which the destructor and move assignment run, unloads only when freeOnDestroy is set.
 */
#include "util/plugin_library.h"

#include <dlfcn.h>

#include <utility>

#include "platform/text_codec.h"

namespace tolvane {

// The source gives up its handle and its freeOnDestroy, so its own destructor neither closes the
// moved handle nor acts on the flag.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : freeOnDestroy(std::exchange(other.freeOnDestroy, false)),
      path_(std::move(other.path_)),
      loadError_(std::move(other.loadError_)),
      module_(std::exchange(other.module_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        // This record's current library is disposed of under the same freeOnDestroy rule as in the
        // destructor, before the other record's handle is taken.
        Destroy();
        freeOnDestroy = std::exchange(other.freeOnDestroy, false);
        path_ = std::move(other.path_);
        loadError_ = std::move(other.loadError_);
        module_ = std::exchange(other.module_, nullptr);
    }
    return *this;
}

bool PluginLibrary::Load(std::u16string_view path) {
    Unload();
    loadError_.clear();
    if (path.empty()) return false;
    module_ = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        // dlerror describes the failed dlopen. The text is copied at once because a later dl call
        // may replace it.
        const char* error = dlerror();
        loadError_ = error != nullptr ? error : "the loader gave no reason";
    }
    // This runs after success and failure alike, so a failed load still records its path for
    // path().
    freeOnDestroy = false;
    path_.assign(path);
    return module_ != nullptr;
}

void PluginLibrary::Skip(std::u16string_view path) {
    Unload();
    freeOnDestroy = false;
    path_.assign(path);
}

void* PluginLibrary::GetFunction(std::u16string_view name) const {
    if (module_ == nullptr || name.empty()) return nullptr;
    return dlsym(module_, Utf16ToUtf8(name).c_str());
}

void PluginLibrary::Unload() {
    // module_ is reset so that GetFunction returns null and a later Unload or Destroy does not
    // close the same handle again.
    if (module_ != nullptr) dlclose(module_);
    module_ = nullptr;
}

void PluginLibrary::Destroy() {
    if (freeOnDestroy) Unload();
    path_.clear();
}

}  // namespace tolvane
