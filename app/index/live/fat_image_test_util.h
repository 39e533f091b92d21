// Test support: a small image of a FAT-family file system (letter case kept but ignored in
// lookups, no change time) mounted at a folder, through the kernel ("vfat") or FUSE
// ("exfat-fuse", "fusefat"), for as long as the object lives. Mounting needs root, the tools and
// (for FUSE) /dev/fuse; where any is missing, Why() says so and the test skips.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tolvane::testing {

class FatImageMount {
  public:
    // Makes a 32 MB image of that kind at `image` and mounts it at `mountPoint` (made when
    // missing). A FUSE mount lets other users in (allow_other), so that a check run by
    // RunUnprivileged may use it.
    FatImageMount(const std::string& kind, const std::string& image, const std::string& mountPoint)
        : mountPoint_(mountPoint) {
        if (geteuid() != 0) {
            why_ = "mounting an image needs root";
            return;
        }
        const bool fuse = kind != "vfat";
        const std::string make = kind == "exfat-fuse" ? "mkfs.exfat" : "mkfs.fat";
        const std::string tool =
            kind == "exfat-fuse" ? "mount.exfat-fuse" : kind == "fusefat" ? "fusefat" : "mount";
        for (const std::string& needed : {make, tool}) {
            if (Run("command -v " + needed + " >/dev/null") != 0) {
                why_ = needed + " is not installed";
                return;
            }
        }
        if (fuse && access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse here";
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(mountPoint, ec);
        if (Run("truncate -s 32M '" + image + "' && " + make + " '" + image + "'") != 0) {
            why_ = "cannot make a " + kind + " image here";
            return;
        }
        if (kind == "exfat-fuse") {
            // It mounts block devices only.
            if (FILE* out = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r")) {
                char line[256] = {};
                if (std::fgets(line, sizeof line, out) != nullptr) loop_ = line;
                pclose(out);
            }
            while (!loop_.empty() && loop_.back() == '\n')
                loop_.pop_back();
            if (loop_.empty()) {
                why_ = "no loop device can be had here";
                return;
            }
        }
        command_ = kind == "exfat-fuse"
                       ? "mount.exfat-fuse -o allow_other " + loop_ + " '" + mountPoint + "'"
                   : kind == "fusefat"
                       ? "fusefat -o rw+,allow_other '" + image + "' '" + mountPoint + "'"
                       : "mount -o loop '" + image + "' '" + mountPoint + "'";
        if (!Mount()) why_ = kind + " cannot be mounted here";
    }
    ~FatImageMount() {
        if (mounted_) Run("umount '" + mountPoint_ + "'");
        if (!loop_.empty()) Run("losetup -d " + loop_);
    }
    FatImageMount(const FatImageMount&) = delete;
    FatImageMount& operator=(const FatImageMount&) = delete;

    // Empty once mounted; else why it is not.
    const std::string& Why() const { return why_; }

    // Unmounted and mounted again: what the file system kept on the image is all there is.
    bool Remount() {
        if (Run("umount '" + mountPoint_ + "'") != 0) return false;
        mounted_ = false;
        return Mount();
    }

  private:
    static int Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str());
    }
    bool Mount() {
        mounted_ = Run(command_) == 0;
        return mounted_;
    }

    std::string mountPoint_;
    std::string command_;
    std::string loop_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace tolvane::testing
