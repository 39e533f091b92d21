#include "app/index/icon_cache.h"

#include "app/core/notice_channel.h"
#include "app/core/path_helpers.h"
#include "app/core/query_globals.h"
#include "app/index/table/file_table.h"
#include "app/index/table/record_path.h"
#include "platform/message_box.h"
#include "platform/out_of_memory.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "util/text_helpers.h"

namespace tolvane {

namespace {

// A name that no file has: the shell gives no icon for it, unless one exists.
constexpr std::u16string_view kPlaceholderName = u"aa@aa";

class NoIcons final : public IconProvider {
  public:
    FileIcon LoadIcon(const std::string&) override { return {}; }
};

std::u16string IconLocation(int line) {
    return u"<图标>, " + Utf8ToUtf16(std::to_string(line)) +
           u", Brask.图标缓存.图标缓存, 取文件图标";
}

// Extensions whose files carry icons of their own.
bool HasOwnIcon(std::u16string_view ext) {
    return ext == u"ico" || ext == u"exe" || ext == u"lnk";
}

// Only extensions of small letters and digits are shared; the empty one is among them.
bool IsShareableExtension(std::u16string_view ext) {
    for (char16_t c : ext) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<IconProvider> NoIconProvider() {
    static const std::shared_ptr<IconProvider> provider = std::make_shared<NoIcons>();
    return provider;
}

ByteBuffer 取文件图标(IconProvider& provider, std::u16string_view path) {
    const FileIcon icon = provider.LoadIcon(Utf16ToUtf8(path));
    switch (icon.status) {
        case FileIconStatus::Ok:
            break;
        case FileIconStatus::NoIcon:
            return {};
        case FileIconStatus::CreateFailed:
            ShowMessageBox(IconLocation(__LINE__), u"图标创建失败:" + std::u16string(path));
            return {};
        case FileIconStatus::SaveFailed:
            ShowMessageBox(IconLocation(__LINE__), u"图标保存失败:" + std::u16string(path));
            break;
    }
    return ByteBuffer(icon.png.begin(), icon.png.end());
}

图标缓存::图标缓存(std::shared_ptr<IconProvider> provider)
    : provider_(provider ? std::move(provider) : NoIconProvider()) {
    for (size_t i = 0; i < kShardCount; ++i)
        pathIcons_.shard(i).SetLifetime(kPathIconLifetime);
    worker_.Bind([this](EngineThread& thread) {
                     const MemoryActivity activity("loading file icons");
                     WorkerMain(thread);
                 },
                 [this] {
                     std::lock_guard hold(requestLock_);
                     requestAdded_.notify_all();
                 });
}

图标缓存::~图标缓存() {
    worker_.StopAndWait();
}

void 图标缓存::CreateDefaultIcons(std::u16string folder) {
    if (folder.empty()) folder = Utf8ToUtf16Lossless(ProgramFolder());
    StoreKindIcon(kFolderIconKey, ComputeAndStore(folder));
    StoreKindIcon(kPlaceholderIconKey, ComputeAndStore(folder + std::u16string(kPlaceholderName)));
    worker_.Start();
}

bool 图标缓存::FindKindIcon(std::u16string_view key, ByteBuffer& out) {
    std::lock_guard hold(kindLock_);
    const auto it = kindIcons_.find(key);
    if (it == kindIcons_.end()) return false;
    out = it->second;
    return true;
}

void 图标缓存::StoreKindIcon(std::u16string_view key, const ByteBuffer& icon) {
    std::lock_guard hold(kindLock_);
    kindIcons_[std::u16string(key)] = icon;
}

ByteBuffer 图标缓存::GetDefaultIcon(int32_t folder) {
    ByteBuffer icon;
    FindKindIcon(folder != 0 ? kFolderIconKey : kPlaceholderIconKey, icon);
    return icon;
}

bool 图标缓存::HasKindIcon(int32_t id) {
    const bool root = GetRecordType(id) == kFolderType && GetParentId(id) == -1;
    return HasKindIconOf(root, root ? std::u16string() : GetRecordPath(id));
}

bool 图标缓存::HasKindIconOf(bool root, std::u16string_view path) {
    ByteBuffer unused;
    return FindKindIcon(root ? std::u16string(kRootIconKey) : GetExtension(path, 1), unused);
}

ByteBuffer 图标缓存::ComputeAndStore(std::u16string_view path) {
    ByteBuffer icon = 取文件图标(*provider_, path);
    if (!icon.empty() && !path.empty()) pathIcons_.shard(ShardIndexOfText(path)).Set(path, icon);
    return icon;
}

ByteBuffer 图标缓存::GetRowIcon(int32_t id, int32_t row, int32_t queue) {
    // Only folders and index roots are folder-like: a file whose extension happens to carry
    // filter type 1 still gets a file icon. The kind is asked first: a path whose file became a
    // folder (a swap, a folder made again under the file's name) keeps no file icon.
    const bool folder = id >= 0 && GetRecordType(id) == kFolderType;
    const bool root = folder && GetParentId(id) == -1;
    if (folder && !root) return GetDefaultIcon(1);
    const std::u16string path = GetRecordPath(id);
    if (!path.empty()) {
        CacheShard& shard = pathIcons_.shard(ShardIndexOfText(path));
        ByteBuffer cached = shard.Get(path);
        if (!cached.empty()) return cached;
    }

    if (row != -1 && queue == 1 && !HasKindIconOf(root, path)) {
        {
            // The list draws its visible rows again and again before the worker gets to them;
            // a row already waiting moves to the newest place instead of being queued twice.
            std::lock_guard hold(requestLock_);
            std::erase_if(requests_, [&](const Request& r) { return r.id == id && r.row == row; });
            requests_.push_back({id, row, QuerySerial.load()});
        }
        requestAdded_.notify_all();
        return GetDefaultIcon(0);
    }

    ByteBuffer icon;
    if (root) {
        if (FindKindIcon(kRootIconKey, icon)) return icon;
        icon = ComputeAndStore(path);
        StoreKindIcon(kRootIconKey, icon);
        return icon;
    }
    const std::u16string ext = GetExtension(path, 1);
    if (HasOwnIcon(ext) || !IsShareableExtension(ext)) return ComputeAndStore(path);
    if (!FindKindIcon(ext, icon)) {
        icon = ComputeAndStore(path);
        if (!icon.empty()) StoreKindIcon(ext, icon);
    }
    return icon;
}

size_t 图标缓存::PendingRequests() const {
    std::lock_guard hold(requestLock_);
    return requests_.size();
}

void 图标缓存::WorkerMain(EngineThread& thread) {
    for (;;) {
        Request request{};
        {
            std::unique_lock hold(requestLock_);
            requestAdded_.wait(hold,
                               [&] { return thread.IsStopRequested() || !requests_.empty(); });
            if (thread.IsStopRequested()) return;
            // Newest first: the rows visible now come before those that scrolled away.
            request = requests_.back();
            requests_.pop_back();
        }
        const ByteBuffer icon = GetRowIcon(request.id, request.row, 0);
        PostIconNotice(icon, request.row, request.serial, request.id);
    }
}

}  // namespace tolvane
