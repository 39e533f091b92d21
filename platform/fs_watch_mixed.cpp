// The watch CreateFsWatch gives: each root with the backend that can watch it, fanotify and
// inotify side by side. fanotify marks a whole file system at the cost of one mark, but the
// kernel refuses some (FUSE file systems give no handles or no id; a btrfs subvolume other than
// the top one has an id of its own): such a root, and every root of an ordinary user, gets
// inotify, so that no root goes unwatched because another cannot be marked.
//
// Root indexes are ours; each backend numbers the roots given to it, and the changes it reports
// are renumbered on the way out.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs_watch.h"

namespace tolvane {
namespace {

// How long a wait on both backends lasts at most: inotify looks for missing roots and unwatched
// folders on its own clock, in its Wait.
constexpr int kMixedWaitSliceMs = 100;

// Why the kernel would not mark a root's file system, in words a user can act on.
std::string WhyNotMarked(int error) {
    std::string why = std::strerror(error);
    if (error == EXDEV) return "a btrfs subvolume, not its file system's top (" + why + ")";
    if (error == ENODEV || error == EOPNOTSUPP)
        return "its file system gives fanotify no file handles (" + why + ")";
    return why;
}

class MixedWatch final : public FsWatchBackend {
  public:
    MixedWatch(std::unique_ptr<FsWatchBackend> fan, std::string fanWhy,
               std::unique_ptr<FsWatchBackend> ino)
        : fanWhy_(std::move(fanWhy)) {
        fan_.backend = std::move(fan);
        ino_.backend = std::move(ino);
    }

    bool AddRoot(const std::string& root) override {
        slots_.push_back({});
        RootWatchNote note{root, "", fanWhy_};
        if (fan_.backend && Add(fan_, root)) {
            note.how = fan_.backend->Name();
            notes_.push_back(std::move(note));
            return true;
        }
        if (fan_.backend) note.why = "fanotify cannot mark it: " + WhyNotMarked(errno);
        if (!ino_.backend && !inotifyRefused_) {
            std::string error;
            ino_.backend = CreateInotifyWatch(&error);
            if (ino_.backend) {
                ino_.backend->SetStopToken(stop_);
            } else {
                inotifyRefused_ = true;
                inotifyWhy_ = error;
            }
        }
        int error = 0;
        if (ino_.backend) {
            if (Add(ino_, root)) {
                note.how = ino_.backend->Name();
                notes_.push_back(std::move(note));
                return true;
            }
            error = errno;
            note.why += (note.why.empty() ? "" : "; ") + std::string(std::strerror(error));
        } else {
            note.why += (note.why.empty() ? "" : "; ") + inotifyWhy_;
            error = ENOSYS;
        }
        notes_.push_back(std::move(note));
        errno = error;
        return false;
    }

    void RemoveRoot(size_t root) override {
        if (root >= slots_.size() || slots_[root].side == nullptr) return;
        slots_[root].side->backend->RemoveRoot(slots_[root].inner);
        slots_[root].side = nullptr;
    }

    bool Wait(int timeoutMs, std::vector<FsChange>& out) override {
        Side* const sides[] = {&fan_, &ino_};
        size_t present = 0;
        Side* only = nullptr;
        for (Side* side : sides) {
            if (side->backend) {
                ++present;
                only = side;
            }
        }
        if (present == 0) {
            pollfd none{-1, 0, 0};
            PollUnlessStopped(none, timeoutMs);
            return true;
        }
        if (present == 1) return Read(*only, timeoutMs, out);
        // Both: what either holds now is read, or else both are waited on for a while.
        for (Side* side : sides) {
            if (!Read(*side, 0, out)) return false;
        }
        if (!out.empty() || timeoutMs == 0) return true;
        pollfd fds[2] = {{fan_.backend->PollDescriptor(), POLLIN, 0},
                         {ino_.backend->PollDescriptor(), POLLIN, 0}};
        const int slice = timeoutMs < 0 ? kMixedWaitSliceMs : std::min(timeoutMs, kMixedWaitSliceMs);
        if (PollUnlessStopped(fds, 2, slice) <= 0) return true;
        for (Side* side : sides) {
            if (!Read(*side, 0, out)) return false;
        }
        return true;
    }

    bool TakeLimitNotice() override {
        const bool fan = fan_.backend && fan_.backend->TakeLimitNotice();
        const bool ino = ino_.backend && ino_.backend->TakeLimitNotice();
        return fan || ino;
    }

    bool TakeUnmountNotice() override {
        const bool fan = fan_.backend && fan_.backend->TakeUnmountNotice();
        const bool ino = ino_.backend && ino_.backend->TakeUnmountNotice();
        return fan || ino;
    }

    const char* Name() const override {
        if (fan_.backend && ino_.backend) return "fanotify+inotify";
        if (fan_.backend) return fan_.backend->Name();
        return ino_.backend ? ino_.backend->Name() : "none";
    }

    std::vector<RootWatchNote> TakeRootNotes() override { return std::exchange(notes_, {}); }

    void SetStopToken(std::stop_token stop) override {
        FsWatchBackend::SetStopToken(stop);
        for (Side* side : {&fan_, &ino_}) {
            if (side->backend) side->backend->SetStopToken(stop);
        }
    }

  private:
    // One backend, and our index of each root it numbers.
    struct Side {
        std::unique_ptr<FsWatchBackend> backend;
        std::vector<size_t> outer;
    };
    struct Slot {
        Side* side = nullptr;  // null: not watched
        size_t inner = 0;
    };

    // Gives the root that slots_.back() stands for to one backend.
    bool Add(Side& side, const std::string& root) {
        const size_t inner = side.outer.size();
        side.outer.push_back(slots_.size() - 1);
        if (!side.backend->AddRoot(root)) return false;  // errno says why
        slots_.back() = {&side, inner};
        return true;
    }

    bool Read(Side& side, int timeoutMs, std::vector<FsChange>& out) {
        const size_t before = out.size();
        const bool ok = side.backend->Wait(timeoutMs, out);
        for (size_t i = before; i < out.size(); ++i)
            out[i].root = side.outer[out[i].root];
        return ok;
    }

    Side fan_;
    Side ino_;
    std::string fanWhy_;  // why fanotify is not used at all ("" when it is)
    bool inotifyRefused_ = false;
    std::string inotifyWhy_;
    std::vector<Slot> slots_;
    std::vector<RootWatchNote> notes_;
};

}  // namespace

std::unique_ptr<FsWatchBackend> CreateFsWatch(bool privileged,
                                              const std::vector<std::string>& roots,
                                              std::string* error) {
    std::unique_ptr<FsWatchBackend> fan;
    std::string fanWhy = "fanotify needs administrator rights";
    if (privileged) {
        fanWhy.clear();
        fan = CreateFanotifyWatch(&fanWhy);
    }
    // inotify is made at once only where fanotify cannot serve at all: an inotify instance is a
    // scarce thing of the user's, taken only by a root that needs it.
    std::unique_ptr<FsWatchBackend> ino;
    if (!fan) {
        std::string inoWhy;
        ino = CreateInotifyWatch(&inoWhy);
        if (!ino) {
            if (error) *error = privileged ? fanWhy + "; " + inoWhy : inoWhy;
            return nullptr;
        }
    }
    auto watch = std::make_unique<MixedWatch>(std::move(fan), std::move(fanWhy), std::move(ino));
    for (const std::string& root : roots)
        watch->AddRoot(root);
    return watch;
}

}  // namespace tolvane
