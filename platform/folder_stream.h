// FolderStream: the entries of one folder, one at a time, and why the listing ended. A listing
// that ends in an error (EIO, EBADMSG, ENOMEM, ...) is not the folder's end: Error() tells the
// two apart, and whoever lists a folder must keep what it knew of the entries it did not get.
//
// Every folder the system refused to list, or listed only in part, is said on the error output
// with the system's cause, once per folder for the life of the process (a dying disk does not
// flood the output: past a few hundred folders the rest are counted in one last line).
//
// A stream is used by one thread; streams of different threads are independent. The fault
// seam is set by tests while no stream is open.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

class FolderStream {
  public:
    // Opens the folder at `path` (any length). `followFinalLink` lets `path` itself be a symbolic
    // link to a folder. Out of descriptors (EMFILE, ENFILE) while other streams are open, it
    // waits a little for one of them to close and tries again. A folder that cannot be opened is
    // said on the error output unless it is simply not there as a folder (FolderIsGone).
    FolderStream(const std::string& path, bool followFinalLink);
    ~FolderStream();
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;

    bool IsOpen() const { return dir_ != nullptr; }
    // The open folder's descriptor, for lookups relative to it; -1 when not open.
    int Descriptor() const;
    // The next entry other than "." and "..", or null once the listing ended: Error() is then 0
    // when the folder's end was reached, else the system's cause (said on the error output).
    const dirent* Next();
    // Why the folder could not be opened, or why its listing was cut short; 0 when neither.
    int Error() const { return error_; }

  private:
    std::string path_;
    DIR* dir_ = nullptr;
    int error_ = 0;
    int64_t handedOut_ = 0;
};

// True for the errors of a folder that is not there as a folder (removed, renamed, replaced by
// a file or a link): nothing was lost by not reading it.
bool FolderIsGone(int error);

// Says on the error output that the folder at `path` could not be read (in full), with the
// system's cause: once per folder (with or without its final "/") for the life of the process.
// Thread-safe.
void ReportUnreadFolder(const std::string& path, int error);

// For tests: a listing fault, asked at each opening (entriesRead -1) and before each entry a
// stream would hand out; a non-zero errno value makes the opening fail, or the listing end, with
// that cause. Null removes it. Set only while no stream is open.
using ListingFault = std::function<int(const std::string& path, int64_t entriesRead)>;
void SetListingFaultForTests(ListingFault fault);

}  // namespace tolvane
