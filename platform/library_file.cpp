#include "platform/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

// The ELF form of the running program: a library must match it to be loadable here.
#if __ELF_NATIVE_CLASS == 64
constexpr unsigned char kNativeClass = ELFCLASS64;
#else
constexpr unsigned char kNativeClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kNativeData = ELFDATA2LSB;
#else
constexpr unsigned char kNativeData = ELFDATA2MSB;
#endif
#if defined(__x86_64__)
constexpr unsigned kNativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kNativeMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kNativeMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kNativeMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kNativeMachine = EM_PPC64;
#else
#error "the ELF machine of this processor is not known here"
#endif

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);

// How a read of a given number of bytes ended.
enum class Read { Whole, Short, Failed };

// Reads exactly `size` bytes at `offset`: Short when the file ends first (it shrank since it was
// measured), Failed on an error of the system (the file could not be read, which says nothing of
// its contents).
Read ReadAt(int fd, void* to, size_t size, uint64_t offset) {
    auto* bytes = static_cast<char*>(to);
    while (size > 0) {
        const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Read::Failed;
        if (n == 0) return Read::Short;
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return Read::Whole;
}

// Whether `length` bytes from `offset` lie inside a file of `fileSize` bytes (no sum may wrap);
// an empty range counts when its offset does.
bool RangeInside(uint64_t offset, uint64_t length, uint64_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

// Whether `count` entries of `entry` bytes from `offset` lie inside a file of `fileSize` bytes
// (no sum or product may wrap).
bool TableInside(uint64_t offset, uint64_t count, uint64_t entry, uint64_t fileSize) {
    if (offset > fileSize) return false;
    return count == 0 || (entry != 0 && count <= (fileSize - offset) / entry);
}

constexpr char16_t kDamaged[] = u"文件不完整或已损坏";
constexpr char16_t kUnreadable[] = u"无法读取文件";

}  // namespace

std::u16string UnloadableOpenLibraryReason(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return kUnreadable;
    if (!S_ISREG(info.st_mode)) return u"不是ELF库";
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    Ehdr header{};
    if (size < EI_NIDENT) return u"不是ELF库";
    Read read = ReadAt(fd, header.e_ident, EI_NIDENT, 0);
    if (read == Read::Failed) return kUnreadable;
    if (read == Read::Short || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return u"不是ELF库";
    if (header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != kNativeData ||
        header.e_ident[EI_VERSION] != EV_CURRENT)
        return u"不是本机的ELF库";
    if (size < sizeof header) return kDamaged;
    read = ReadAt(fd, &header, sizeof header, 0);
    if (read != Read::Whole) return read == Read::Failed ? kUnreadable : kDamaged;
    if (header.e_machine != kNativeMachine || header.e_version != EV_CURRENT)
        return u"不是本机的ELF库";
    if (header.e_type != ET_DYN) return u"不是共享库";
    if (header.e_ehsize != sizeof(Ehdr) || header.e_phentsize != sizeof(Phdr) ||
        header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        !TableInside(header.e_phoff, header.e_phnum, sizeof(Phdr), size))
        return kDamaged;
    // The section headers are not mapped, but a table past the end marks a file cut short
    // just as well (it is written last).
    if (header.e_shoff != 0 &&
        (header.e_shentsize != sizeof(Shdr) ||
         !TableInside(header.e_shoff, header.e_shnum == 0 ? 1 : header.e_shnum, sizeof(Shdr),
                      size)))
        return kDamaged;
    std::vector<Phdr> segments(header.e_phnum);
    read = ReadAt(fd, segments.data(), segments.size() * sizeof(Phdr), header.e_phoff);
    if (read != Read::Whole) return read == Read::Failed ? kUnreadable : kDamaged;
    bool loadable = false;
    for (const Phdr& segment : segments) {
        // What the loader maps or reads from the file: every loadable segment and the dynamic
        // table (read through its mapping).
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        if (segment.p_filesz > segment.p_memsz ||
            !RangeInside(segment.p_offset, segment.p_filesz, size))
            return kDamaged;
        loadable = loadable || segment.p_type == PT_LOAD;
    }
    if (!loadable) return kDamaged;
    return {};
}

std::u16string UnloadableLibraryReason(std::u16string_view path) {
    return CheckedLibraryFile(path).Reason();
}

CheckedLibraryFile::CheckedLibraryFile(std::u16string_view path)
    // O_NONBLOCK: a FIFO put in a library's place must not keep the start waiting.
    : fd_(open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    reason_ = fd_.get() < 0 ? kUnreadable : UnloadableOpenLibraryReason(fd_.get());
}

namespace {

// The device (major, minor) and inode of the file mapped at `address` in this process, from
// /proc/self/maps: the file the loader mapped, whatever its name is now.
bool MappedFileAt(uintptr_t address, unsigned& deviceMajor, unsigned& deviceMinor,
                  uint64_t& inode) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) return false;
    char line[4096 + 256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long begin = 0, end = 0, offset = 0;
        unsigned long long node = 0;
        unsigned devMajor = 0, devMinor = 0;
        char perms[8];
        if (std::sscanf(line, "%lx-%lx %7s %lx %x:%x %llu", &begin, &end, perms, &offset,
                        &devMajor, &devMinor, &node) != 7)
            continue;
        if (address < begin || address >= end) continue;
        found = node != 0;
        deviceMajor = devMajor;
        deviceMinor = devMinor;
        inode = node;
    }
    std::fclose(maps);
    return found;
}

}  // namespace

std::u16string CheckedLibraryFile::LoadedReason(void* handle) const {
    constexpr char16_t kUnknown[] = u"无法确认加载的文件";
    struct link_map* map = nullptr;
    if (handle == nullptr || fd_.get() < 0 || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 ||
        map == nullptr)
        return kUnknown;
    // The object's first loadable segment maps the start of its file, its ELF header.
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(map->l_addr);
    uintptr_t first = 0;
    const auto* segments =
        reinterpret_cast<const ElfW(Phdr)*>(map->l_addr + header->e_phoff);
    for (int i = 0; i < header->e_phnum && first == 0; ++i) {
        if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0)
            first = map->l_addr + segments[i].p_vaddr;
    }
    unsigned mappedMajor = 0, mappedMinor = 0;
    uint64_t inode = 0;
    struct stat info {};
    if (first == 0 || !MappedFileAt(first, mappedMajor, mappedMinor, inode) || fstat(fd_.get(), &info) != 0)
        return kUnknown;
    // An overlay file system (a container's) shows its own device to fstat and the layer's in
    // the map; the inode is the same in both.
    struct statfs system {};
    const bool overlay = fstatfs(fd_.get(), &system) == 0 && system.f_type == OVERLAYFS_SUPER_MAGIC;
    const bool sameDevice = mappedMajor == major(info.st_dev) && mappedMinor == minor(info.st_dev);
    if (inode != static_cast<uint64_t>(info.st_ino) || (!sameDevice && !overlay))
        return u"加载的不是检查过的文件";
    return {};
}

}  // namespace tolvane
