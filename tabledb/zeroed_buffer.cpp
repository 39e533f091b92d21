#include "tabledb/zeroed_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/out_of_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_LEAK_CHECKED 1
#endif
#if defined(TOLVANE_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace tolvane {
namespace {

// The leak checker looks for pointers in the heap, stacks and globals, not in mappings of our
// own: the blocks a table's cells point to would all be taken for leaks. Each mapping is shown
// to it as a place that holds pointers, for as long as it exists.
void ShowToLeakChecker(void* data, size_t size) {
#if defined(TOLVANE_LEAK_CHECKED)
    __lsan_register_root_region(data, size);
#else
    (void)data;
    (void)size;
#endif
}

void HideFromLeakChecker(void* data, size_t size) {
#if defined(TOLVANE_LEAK_CHECKED)
    __lsan_unregister_root_region(data, size);
#else
    (void)data;
    (void)size;
#endif
}

size_t PageSize() {
    static const size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<size_t>(size) : size_t{4096};
    }();
    return page;
}

size_t RoundUpToPages(size_t bytes) {
    const size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

// The size of a transparent huge page: what the kernel says, else the usual 2 MiB.
size_t HugePageSize() {
    static const size_t huge = [] {
        size_t size = 0;
        constexpr char kHugePageFile[] = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
        if (std::FILE* file = std::fopen(kHugePageFile, "re")) {
            unsigned long long read = 0;
            if (std::fscanf(file, "%llu", &read) == 1) size = static_cast<size_t>(read);
            std::fclose(file);
        }
        const size_t page = PageSize();
        // Anything but a power-of-two multiple of the page is not a size a mapping can align to.
        const bool usable = size >= page && (size & (size - 1)) == 0;
        return usable ? size : size_t{2} << 20;
    }();
    return huge;
}

// New blocks from kHugePagesFrom on ask for transparent huge pages: a column of millions of
// records is written in 2 MiB steps instead of one page fault per 4 KiB. Only the whole aligned
// huge pages inside the block can be given one, but a block's partly written end may hold up to
// one huge page more than it would in ordinary pages: smaller blocks, where that would be a
// noticeable share, keep ordinary pages unless they are filled whole at once (WillFill), and so
// does what a block gains by growing.
constexpr size_t kHugePagesFrom = size_t{16} << 20;

// The advice always covers the whole block: advice on a part would split the mapping in two or
// three, and a split mapping can no longer be grown by remapping it.
void Advise(uint8_t* data, size_t size, int advice) {
    // Advice only: a kernel without huge pages refuses it and the block keeps ordinary ones.
    if (data != nullptr && size != 0) ::madvise(data, size, advice);
}

void AskForHugePages(uint8_t* data, size_t size) {
#if defined(MADV_HUGEPAGE)
    if (size >= kHugePagesFrom) Advise(data, size, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// A mapping the system refused: counted as memory that could not be had when that was the
// reason (out_of_memory.h); false in every case.
bool Refused() {
    if (errno == ENOMEM) OnAllocationRefused();
    return false;
}

}  // namespace

ZeroedBuffer& ZeroedBuffer::operator=(ZeroedBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

bool ZeroedBuffer::MapTogether(std::span<ZeroedBuffer* const> blocks,
                               std::span<const size_t> sizes) {
    if (blocks.empty() || blocks.size() != sizes.size()) return false;
    size_t total = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (blocks[k]->data_ != nullptr) return false;
        const size_t size = RoundUpToPages(sizes[k]);
        if (size < sizes[k] || total + size < total) return false;  // overflow
        total += size;
    }
    const size_t huge = HugePageSize();
    const size_t mapped = (total + huge - 1) / huge * huge;
    // One huge page more than needed, so that a boundary lies inside; the ends are cut off.
    if (mapped < total || mapped + huge < mapped) return false;
    void* block = ::mmap(nullptr, mapped + huge, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return Refused();
    auto* raw = static_cast<uint8_t*>(block);
    const auto at = reinterpret_cast<uintptr_t>(raw);
    uint8_t* start = raw + ((at + huge - 1) / huge * huge - at);
    if (start != raw) ::munmap(raw, static_cast<size_t>(start - raw));
    if (start + mapped != raw + mapped + huge)
        ::munmap(start + mapped, static_cast<size_t>(raw + mapped + huge - (start + mapped)));
#if defined(MADV_HUGEPAGE)
    Advise(start, mapped, MADV_HUGEPAGE);
#endif
    uint8_t* next = start;
    for (size_t k = 0; k < blocks.size(); ++k) {
        ZeroedBuffer& b = *blocks[k];
        b.data_ = next;
        b.size_ = k + 1 == blocks.size() ? static_cast<size_t>(start + mapped - next)
                                         : RoundUpToPages(sizes[k]);
        ShowToLeakChecker(b.data_, b.size_);
        next += b.size_;
    }
    return true;
}

void ZeroedBuffer::ReleaseTogether(std::span<ZeroedBuffer* const> blocks) {
    std::vector<ZeroedBuffer*> held;
    for (ZeroedBuffer* b : blocks) {
        if (b->data_ != nullptr) held.push_back(b);
    }
    std::sort(held.begin(), held.end(),
              [](const ZeroedBuffer* a, const ZeroedBuffer* b) { return a->data_ < b->data_; });
    uint8_t* run = nullptr;  // the run of adjacent blocks not yet given back
    size_t runSize = 0;
    for (ZeroedBuffer* b : held) {
        HideFromLeakChecker(b->data_, b->size_);
        if (run != nullptr && run + runSize != b->data_) {
            ::munmap(run, runSize);
            run = nullptr;
        }
        if (run == nullptr) {
            run = b->data_;
            runSize = 0;
        }
        runSize += b->size_;
        b->data_ = nullptr;
        b->size_ = 0;
    }
    if (run != nullptr) ::munmap(run, runSize);
}

bool ZeroedBuffer::Grow(size_t bytes) {
    if (bytes <= size_) return true;
    const size_t size = RoundUpToPages(bytes);
    if (size < bytes) return false;  // overflow
    void* block = nullptr;
    if (data_ == nullptr) {
        block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) AskForHugePages(static_cast<uint8_t*>(block), size);
    } else {
#if defined(MADV_NOHUGEPAGE)
        // A grown block fills its new end one record at a time: ordinary pages there, so that
        // no partly used huge page stands at the end of each column. (The huge pages it has
        // stay.)
        Advise(data_, size_, MADV_NOHUGEPAGE);
#endif
        // The kernel moves the pages themselves: nothing is copied, and the added pages are zero.
        block = ::mremap(data_, size_, size, MREMAP_MAYMOVE);
    }
    if (block == MAP_FAILED) return Refused();
    if (data_ != nullptr) HideFromLeakChecker(data_, size_);
    ShowToLeakChecker(block, size);
    data_ = static_cast<uint8_t*>(block);
    size_ = size;
    return true;
}

void ZeroedBuffer::WillFill() {
#if defined(MADV_HUGEPAGE)
    Advise(data_, size_, MADV_HUGEPAGE);
#endif
}

bool ZeroedBuffer::FaultIn(size_t from, size_t to) {
    to = to < size_ ? to : size_;
    const size_t first = from / PageSize() * PageSize();
    if (first >= to) return true;
#if defined(MADV_POPULATE_WRITE)
    return ::madvise(data_ + first, RoundUpToPages(to) - first, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

void ZeroedBuffer::ZeroFrom(size_t from) {
    if (from >= size_) return;
    const size_t firstWholePage = RoundUpToPages(from);
    std::memset(data_ + from, 0, (firstWholePage < size_ ? firstWholePage : size_) - from);
    if (firstWholePage >= size_) return;
    // Dropped pages of a private anonymous mapping read zero when they are touched again.
    ::madvise(data_ + firstWholePage, size_ - firstWholePage, MADV_DONTNEED);
#if defined(MADV_NOHUGEPAGE)
    // The kernel's background collapsing would otherwise gather the dropped pages of the huge
    // page the kept bytes end in back into a whole one: up to 2 MiB resident again, a while
    // after a load. What the block gains from now on keeps ordinary pages, as after a Grow.
    Advise(data_, size_, MADV_NOHUGEPAGE);
#endif
}

void ZeroedBuffer::Release() {
    if (data_ != nullptr) {
        HideFromLeakChecker(data_, size_);
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tolvane
