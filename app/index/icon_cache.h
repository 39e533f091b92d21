// 图标缓存: the icons of the result rows, as PNG bytes. The result list asks for the icon of every
// visible row each time it draws, so the cache answers from memory whenever it can and otherwise
// queues the row for its worker thread and answers with the placeholder; the worker computes the
// icon and posts a RowIconReady notice carrying the row and the search serial.
//
// Icons are shared where that is safe: one folder icon for every folder, one icon per index root
// kind, one per extension (made of letters and digits); files that carry their own icon (ico, exe,
// lnk) and files with unusual extensions are looked up by path, and such an icon stays cached for
// 60 seconds after its last use.
//
// Thread-safe: GetRowIcon runs on the UI thread and the worker, 取文件图标 on any thread. Not
// copyable. Only the icon file form is known here (platform/icons/file_icon.h): making icons
// from the desktop's theme is the provider's work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/index/engine_thread.h"
#include "platform/icons/file_icon.h"
#include "util/expiring_cache.h"
#include "util/tagged_value.h"

namespace tolvane {

// Kind keys of the shared icons.
inline constexpr std::u16string_view kFolderIconKey = u"<目录>";
inline constexpr std::u16string_view kPlaceholderIconKey = u"<未知>";
inline constexpr std::u16string_view kRootIconKey = u"<驱动器>";
// How long a path's icon stays cached after its last use, in seconds.
inline constexpr int32_t kPathIconLifetime = 60;

// Where icons come from: the desktop's icon theme in the program (app/icons, which alone links
// the image libraries), a counting fake in tests.
class IconProvider {
  public:
    virtual ~IconProvider() = default;
    // The icon of a UTF-8 path; must be safe to call from any thread.
    virtual FileIcon LoadIcon(const std::string& path) = 0;
};

// A provider that has no icon for any path: the engine's without a desktop.
std::shared_ptr<IconProvider> NoIconProvider();

// The PNG bytes of a path's icon; empty when there is none. A failure to create or to encode the
// image is reported in a message box ("图标创建失败:" / "图标保存失败:" and the path).
ByteBuffer 取文件图标(IconProvider& provider, std::u16string_view path);

class 图标缓存 {
  public:
    // A null provider is NoIconProvider().
    explicit 图标缓存(std::shared_ptr<IconProvider> provider);
    // Stops the worker.
    ~图标缓存();
    图标缓存(const 图标缓存&) = delete;
    图标缓存& operator=(const 图标缓存&) = delete;

    // Computes the folder icon (of the program's folder) and the placeholder, then starts the
    // worker. `folder` replaces the program's folder (for tests); it ends in "/".
    void CreateDefaultIcons(std::u16string folder = {});

    // The icon of a file record. With queue 1 and a row index other than -1, an icon that is not
    // known yet is queued for the worker and the placeholder returned; otherwise it is computed
    // now. Empty when no icon could be made.
    ByteBuffer GetRowIcon(int32_t id, int32_t row, int32_t queue);

    // The folder icon (folder != 0) or the placeholder.
    ByteBuffer GetDefaultIcon(int32_t folder);

    // Whether the shared icon the record would use is known already.
    bool HasKindIcon(int32_t id);

    // The icon of a path; a non-empty one is also cached under the path.
    ByteBuffer ComputeAndStore(std::u16string_view path);

    // Requests waiting for the worker.
    size_t PendingRequests() const;

    // Stops the worker and waits for it (also done by the destructor).
    void StopWorker() { worker_.StopAndWait(); }

  private:
    struct Request {
        int32_t id;
        int32_t row;
        int32_t serial;
    };

    void WorkerMain(EngineThread& thread);
    // HasKindIcon for a record whose root-ness and full path are already known.
    bool HasKindIconOf(bool root, std::u16string_view path);
    bool FindKindIcon(std::u16string_view key, ByteBuffer& out);
    void StoreKindIcon(std::u16string_view key, const ByteBuffer& icon);

    std::shared_ptr<IconProvider> provider_;
    std::mutex kindLock_;
    std::map<std::u16string, ByteBuffer, std::less<>> kindIcons_;
    ExpiringCache pathIcons_;
    mutable std::mutex requestLock_;
    std::condition_variable requestAdded_;
    std::vector<Request> requests_;  // oldest first; the worker takes the newest
    EngineThread worker_;
};

}  // namespace tolvane
