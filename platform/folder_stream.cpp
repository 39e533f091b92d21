#include "platform/folder_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/long_path.h"

namespace tolvane {
namespace {

// Folders named one by one on the error output; those past it are only counted once.
constexpr size_t kNamedFolders = 256;

std::mutex g_reportLock;
std::unordered_set<std::string>* g_reported = nullptr;  // made at the first report, never freed
bool g_moreSaid = false;

// Streams open now, and the openings waiting for one of them to close.
std::atomic<int> g_openStreams{0};
std::atomic<int> g_waitingOpenings{0};
std::mutex g_closedLock;
std::condition_variable g_closed;
// How often, and how long each time, an opening refused for want of descriptors waits for
// another stream to close.
constexpr int kDescriptorWaits = 8;
constexpr auto kDescriptorWait = std::chrono::milliseconds(50);

// The folder opened, waiting a little when the process is out of descriptors while other
// streams are open: the listings on the program's other threads give theirs back in a moment,
// and a build on several threads under a low limit would otherwise miss folders it could read.
int OpenFolder(const std::string& path, int flags) {
    for (int wait = 0;; ++wait) {
        const int fd = OpenAnyLength(path, flags);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || wait == kDescriptorWaits) return fd;
        const int error = errno;
        std::unique_lock hold(g_closedLock);
        g_waitingOpenings.fetch_add(1);
        const bool others = g_openStreams.load() != 0;
        if (others) g_closed.wait_for(hold, kDescriptorWait);
        g_waitingOpenings.fetch_sub(1);
        if (!others) {
            errno = error;
            return -1;
        }
    }
}

std::atomic<bool> g_faultSet{false};
std::shared_ptr<const ListingFault> g_fault;  // read only while g_faultSet holds

int FaultAt(const std::string& path, int64_t entriesRead) {
    if (!g_faultSet.load(std::memory_order_acquire)) return 0;
    return (*g_fault)(path, entriesRead);
}

}  // namespace

bool FolderIsGone(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

void ReportUnreadFolder(const std::string& folder, int error) {
    // One folder, however its path was given.
    const std::string path =
        folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    std::lock_guard hold(g_reportLock);
    if (g_reported == nullptr) g_reported = new std::unordered_set<std::string>;
    if (g_reported->contains(path)) return;
    if (g_reported->size() >= kNamedFolders) {
        if (!std::exchange(g_moreSaid, true)) {
            std::fprintf(stderr,
                         "tolvane: more folders could not be read; they are not named one by "
                         "one\n");
        }
        return;
    }
    g_reported->insert(path);
    std::fprintf(stderr, "tolvane: could not read the folder %s: %s\n", path.c_str(),
                 std::strerror(error));
}

void SetListingFaultForTests(ListingFault fault) {
    g_faultSet.store(false, std::memory_order_release);
    g_fault = fault ? std::make_shared<const ListingFault>(std::move(fault)) : nullptr;
    if (g_fault) g_faultSet.store(true, std::memory_order_release);
}

FolderStream::FolderStream(const std::string& path, bool followFinalLink) : path_(path) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followFinalLink ? 0 : O_NOFOLLOW);
    int fd = -1;
    if (const int fault = FaultAt(path_, -1); fault != 0) {
        errno = fault;
    } else {
        fd = OpenFolder(path_, flags);
    }
    if (fd >= 0) {
        dir_ = fdopendir(fd);
        if (dir_ == nullptr) {
            const int error = errno;
            close(fd);
            errno = error;
        } else {
            g_openStreams.fetch_add(1);
        }
    }
    if (dir_ == nullptr) {
        error_ = errno;
        if (!FolderIsGone(error_)) ReportUnreadFolder(path_, error_);
    }
}

FolderStream::~FolderStream() {
    if (dir_ == nullptr) return;
    closedir(dir_);
    g_openStreams.fetch_sub(1);
    if (g_waitingOpenings.load() != 0) {
        std::lock_guard hold(g_closedLock);
        g_closed.notify_all();
    }
}

int FolderStream::Descriptor() const {
    return dir_ != nullptr ? dirfd(dir_) : -1;
}

const dirent* FolderStream::Next() {
    if (dir_ == nullptr || error_ != 0) return nullptr;
    for (;;) {
        if (const int fault = FaultAt(path_, handedOut_); fault != 0) {
            error_ = fault;
            break;
        }
        // readdir says an error only through errno: null with errno unchanged is the end.
        errno = 0;
        const dirent* d = readdir(dir_);
        if (d == nullptr) {
            error_ = errno;
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        ++handedOut_;
        return d;
    }
    if (error_ != 0) ReportUnreadFolder(path_, error_);
    return nullptr;
}

}  // namespace tolvane
