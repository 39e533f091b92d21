// KeyValueTable::SaveFile: the settings file is replaced atomically. The text goes to a new file
// beside the target, every write is checked and the file is flushed to disk before it is renamed
// over the old one, so a full disk or a crash leaves either the old file or the new one, whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/text_codec.h"
#include "util/json_writer.h"
#include "util/key_value_document.h"

namespace tolvane {

namespace {

// An open descriptor, closed once.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int get() const { return fd_; }
    // True when the descriptor was closed without error.
    bool Close() {
        if (fd_ < 0) return true;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new, unused file beside `path`; -1 when the folder cannot take one.
int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".tmp." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool KeyValueTable::SaveFile(std::u16string_view path) const {
    if (path.empty()) return false;
    const std::string target = Utf16ToUtf8(path);
    std::string temporary;
    FileDescriptor file(CreateTemporaryBeside(target, temporary));
    if (file.get() < 0) return false;

    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(file.get(), old.st_mode & 07777);  // the settings keep their permissions
    }
    JsonWriter writer(file.get());
    std::u16string text;
    WriteJsonTable(writer, kJsonUtf8, text, root_.get(), 0);
    FlushJsonText(writer, kJsonUtf8, text, true);
    bool ok = !writer.failed() && ::fsync(file.get()) == 0;
    ok = file.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace tolvane
