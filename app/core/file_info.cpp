/*
 * Reads one path's size, type and times through a single statx lookup that leaves a final symbolic
 * link unfollowed, and turns them into the index's attribute bits and automation dates; each
 * output is written only when its pointer is not null and only after the lookup succeeded.
 */
#include "app/core/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/clock.h"
#include "platform/long_path.h"
#include "platform/text_codec.h"

namespace tolvane {

bool GetFileTimes(std::u16string_view path, int64_t* size, int32_t* attributes, double* created,
                  double* accessed, double* written) {
    if (path.empty()) return false;
    const std::string native = Utf16ToUtf8(path);
    struct statx sx {};
    if (StatxAnyLength(native, AT_SYMLINK_NOFOLLOW,
                       STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME |
                           STATX_CTIME | STATX_BTIME,
                       &sx) != 0)
        return false;
    if (size != nullptr) *size = static_cast<int64_t>(sx.stx_size);
    if (attributes != nullptr) {
        int32_t a = 0;
        if (S_ISDIR(sx.stx_mode)) a |= kFileAttributeDirectory;
        if (S_ISLNK(sx.stx_mode)) a |= kFileAttributeSymlink;
        if ((sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= kFileAttributeReadOnly;
        // The search starts one before the last character so that a trailing slash is skipped: in
        // "/a/.b/" the slash at index 2 is found, the name starts at ".b" and is hidden; "/" alone
        // gives a start past its end, so it is not.
        const size_t slash = path.find_last_of(u'/', path.size() > 1 ? path.size() - 2 : 0);
        const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
        if (nameStart < path.size() && path[nameStart] == u'.') a |= kFileAttributeHidden;
        // Normal stands only for a path with none of the other bits set.
        if (a == 0) a = kFileAttributeNormal;
        *attributes = a;
    }
    const auto date = [](const statx_timestamp& ts, double failure) {
        return TimeToAutomationDate(static_cast<time_t>(ts.tv_sec), ts.tv_nsec, failure);
    };
    if (created != nullptr)
        *created = date((sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime, 0.0);
    if (accessed != nullptr) *accessed = date(sx.stx_atime, 0.0);
    // A last write outside the years the form holds keeps the nearest time it can.
    if (written != nullptr)
        *written = TimeToNearestAutomationDate(static_cast<time_t>(sx.stx_mtime.tv_sec),
                                               sx.stx_mtime.tv_nsec);
    return true;
}

}  // namespace tolvane
