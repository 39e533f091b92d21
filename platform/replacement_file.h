// ReplacementFile: new contents for a file, written beside it and put in its place only once they
// are complete. Open creates an unused file in the target's folder; the caller writes through
// Descriptor(); Commit flushes the file to the disk, closes it, renames it over the target and
// makes the rename durable, so that a crash or a full disk leaves either the old file or the new
// one, whole. A new file that was not committed is removed when the object goes.
//
// Where the file system allows, the new file has no name until Commit gives it one, so that a
// process that ends while it writes leaves nothing behind. Otherwise, and between naming and
// renaming, it is "<target>.tmp.<pid>.<n>": a process killed then leaves such a file behind, and
// Open removes those of the target whose process is gone.
//
// Not copyable; one owner. Objects of different targets or threads are independent.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// True when no process with the number `pid` runs any more (one that runs under another user
// counts as running). Leftovers named by their process are removed only once it has ended.
bool ProcessHasEnded(pid_t pid);

// Replaces the file `target` with `bytes` through a ReplacementFile (firstMode for a new file).
// False, with the old file as it was, when anything fails.
bool ReplaceFileContents(const std::string& target, std::string_view bytes, mode_t firstMode);

// Removes the new files of `target` that processes which have ended left behind (Open does this
// itself; a caller that puts a file in place by other means calls it).
void RemoveStaleReplacements(const std::string& target);

// Bytes that the writers of replacement files (AddReplacementProgress) and their commits have
// moved toward the disk in this process so far: a count that only grows, which a save that
// still makes progress moves on, however slow the disk.
uint64_t ReplacementProgress();
void AddReplacementProgress(uint64_t bytes);

class ReplacementFile {
  public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file beside `target`. It takes the permissions (and, for root, the owner)
    // of the target when that is a regular file already, with `addToOld` added; otherwise
    // `firstMode` (less the umask).
    // False when the folder cannot take a new file.
    bool Open(const std::string& target, mode_t firstMode, mode_t addToOld);
    // The new file's descriptor; -1 before a successful Open and after Commit.
    int Descriptor() const { return fd_; }
    // Puts the new file in the target's place. The flush to the disk goes in steps, each one
    // counted in ReplacementProgress. False, with the target untouched and the new file
    // removed, when flushing, closing or renaming failed; `written` false (the caller's writes
    // failed) gives up the same way.
    bool Commit(bool written = true);
    // Why Open or Commit failed: the errno value of the call that failed (0 when the caller's
    // writes were what failed, or nothing did).
    int Error() const { return error_; }

  private:
    void Discard();
    // Gives the new file a name of its own beside the target through `make` (false, errno set,
    // when it could not be made under that name); false when no name could be had.
    bool Name(const std::function<bool(const std::string& temporary)>& make);
    // Gives the new file the mode (and for root the owner) of the target when it is a file.
    void TakeOldMode(mode_t addToOld);

    std::string target_;
    std::string temporary_;
    std::string activeKey_;  // the new file's name among those this process is writing
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace tolvane
