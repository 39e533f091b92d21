#include "plugins/procops/process_control.h"

#include <signal.h>
#include <unistd.h>
// This glibc's header declares its functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <climits>

#include "platform/process_identity.h"
#include "platform/text_codec.h"
#include "platform/x11/process_image.h"

namespace tolvane::procops {

namespace {

// Closes a file descriptor when it goes. Not copyable.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::u16string ProgramOfProcess(int64_t processId) {
    // The same naming the host records the source program by, Wine's Windows programs included.
    return Utf8ToUtf16(ProcessImagePath(processId));
}

bool TerminateProgram(int64_t processId, uint64_t startTime, std::u16string_view program) {
    if (processId <= 0 || processId > INT_MAX || processId == getpid() || startTime == 0 ||
        program.empty())
        return false;
    const auto pid = static_cast<pid_t>(processId);
    // Held from before the check: if the process ends and its id is reused, the signal below
    // goes to the ended process (and fails), never to the newcomer.
    const FileDescriptor handle(pidfd_open(pid, 0));
    if (handle.get() < 0 && errno != ENOSYS) return false;
    if (ProcessStartTime(processId) != startTime || ProgramOfProcess(processId) != program)
        return false;
    if (handle.get() < 0) return kill(pid, SIGKILL) == 0;  // a kernel older than 5.3
    return pidfd_send_signal(handle.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace tolvane::procops
