// Read-only byte sources of a volume: a block device or image file, or memory.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ntfs_format.h"
#include "platform/ntfs_volume.h"

namespace tolvane {
namespace {

// Reads a block device or image file by offset; it owns the descriptor and closes it on
// destruction, which is why copying is deleted.
class FileSource final : public NtfsSource {
  public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return size_; }

    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        // Checked as offset, then length in what remains, so offset + out.size() is never formed
        // and cannot wrap.
        if (offset > size_ || out.size() > size_ - offset) return false;
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                      static_cast<off_t>(offset + done));
            // pread may return fewer bytes than asked; the loop continues where it stopped and
            // retries after a signal interruption, while zero (end of file before the size) or an
            // error fails the read.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

  private:
    int fd_;
    uint64_t size_;
};

class MemorySource final : public NtfsSource {
  public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    uint64_t Size() const override { return bytes_.size(); }

    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
        // Nothing is copied for an empty read, which may sit at offset == size.
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<NtfsSource> OpenNtfsSourceFile(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    uint64_t size = 0;
    bool ok = ::fstat(fd, &st) == 0;
    // A block device's size comes from the BLKGETSIZE64 ioctl, a regular file's from st_size;
    // anything else, a directory for example, is rejected even though open succeeded.
    if (ok && S_ISBLK(st.st_mode)) {
        ok = ::ioctl(fd, BLKGETSIZE64, &size) == 0;
    } else if (ok && S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
    } else {
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        if (error) *error = path + " is neither a block device nor a readable image file";
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, size);
}

std::unique_ptr<NtfsSource> MakeNtfsMemorySource(std::vector<uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

bool HasNtfsBootSector(NtfsSource& source) {
    uint8_t boot[ntfs::kBootSectorSize];
    // A source shorter than 512 bytes fails the read and so is not NTFS; the OEM text at offset 3
    // and 0xAA55 at 0x1FE must both match.
    if (!source.ReadAt(0, boot)) return false;
    return std::memcmp(boot + ntfs::kBootOemId, ntfs::kBootOemText, 8) == 0 &&
           ntfs::Le16(boot + ntfs::kBootSignature) == ntfs::kBootSignatureValue;
}

}  // namespace tolvane
