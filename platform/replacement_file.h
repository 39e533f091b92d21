// ReplacementFile: new contents for a file, written beside it and put in its place only once they
// are complete. Open creates an unused file in the target's folder; the caller writes through
// Descriptor(); Commit flushes the file to the disk, closes it, renames it over the target and
// makes the rename durable, so that a crash or a full disk leaves either the old file or the new
// one, whole. A new file that was not committed is removed when the object goes.
//
// Not copyable; one owner.
#pragma once

#include <sys/types.h>

#include <string>

namespace tolvane {

class ReplacementFile {
  public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file beside `target`. It takes the permissions of the target when that is
    // a regular file already, with `addToOld` added; otherwise `firstMode` (less the umask).
    // False when the folder cannot take a new file.
    bool Open(const std::string& target, mode_t firstMode, mode_t addToOld);
    // The new file's descriptor; -1 before a successful Open and after Commit.
    int Descriptor() const { return fd_; }
    // Puts the new file in the target's place. False, with the target untouched and the new file
    // removed, when flushing, closing or renaming failed; `written` false (the caller's writes
    // failed) gives up the same way.
    bool Commit(bool written = true);

  private:
    void Discard();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace tolvane
