#include "platform/user_rights.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolvane {

bool IsUserAnAdmin() {
    return geteuid() == 0;
}

std::optional<FileOwner> ElevatingUser() {
    if (geteuid() != 0) return std::nullopt;
    const char* text = std::getenv("PKEXEC_UID");
    if (text == nullptr) return std::nullopt;
    uid_t uid = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, uid);
    if (error != std::errc() || stop != end || stop == text) return std::nullopt;
    FileOwner owner;
    owner.uid = uid;
    owner.gid = uid;  // when the user is not in the password database
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        owner.gid = found->pw_gid;
    return owner;
}

bool GiveTo(const std::string& path, const std::optional<FileOwner>& owner) {
    if (!owner) return true;
    return fchownat(AT_FDCWD, path.c_str(), owner->uid, owner->gid, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tolvane
