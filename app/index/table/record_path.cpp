#include "app/index/table/record_path.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/index/table/file_table.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace tolvane {

namespace {

// Room for the longest path the kernel hands out (PATH_MAX) and then some.
constexpr size_t kLongPathEnd = 64 * 1024;

enum class PathStatus { Built, FreeId, Broken, TooLong };

struct PathResult {
    PathStatus status = PathStatus::Built;
    const char* start = nullptr;  // the path, or for a broken chain the part built so far
    int32_t brokenId = -1;        // the record at which the chain broke
};

// Builds the path so that it ends at `end` (where four zero bytes are written), never writing
// before `begin`.
PathResult BuildBackwards(const FileColumns& columns, int32_t id, char* begin, char* end) {
    std::memset(end, 0, 4);
    char* start = end;
    const int32_t slots = columns.slotCount;
    int32_t current = id;
    for (int32_t steps = 0;; ++steps) {
        const bool live = columns.IsLive(current);
        if (!live && steps == 0) return {PathStatus::FreeId, end, id};
        const char* name = live ? columns.Name(current) : nullptr;
        // A free slot above the record, a nameless record, or more steps than records (a cycle).
        if (name == nullptr || steps > slots) return {PathStatus::Broken, start, current};
        const size_t length = std::strlen(name);
        // The root "/" already ends in the separator: "/" and "etc" make "/etc".
        const bool separator = start != end && (length == 0 || name[length - 1] != '/');
        if (static_cast<size_t>(start - begin) < length + (separator ? 1 : 0))
            return {PathStatus::TooLong, start, current};
        if (separator) *--start = '/';
        start -= length;
        std::memcpy(start, name, length);

        const int32_t parent = columns.Parent(current);
        if (parent == -1) return {PathStatus::Built, start, -1};
        if (parent < 0 || parent >= slots) return {PathStatus::Broken, start, current};
        current = parent;
    }
}

void ReportBrokenChain(int32_t brokenId, std::u16string builtSoFar) {
    ShowMessageBox(u"我在这里..请搜索源码..ID:" + Utf8ToUtf16(std::to_string(brokenId)),
                   std::move(builtSoFar));
}

}  // namespace

const char* BuildRecordPath(int32_t id, char* buffer, BrokenRecordChain& broken) {
    return BuildRecordPath(ViewFileColumns(FileTable.Table()), id, buffer, broken);
}

const char* BuildRecordPath(const FileColumns& columns, int32_t id, char* buffer,
                            BrokenRecordChain& broken) {
    char* end = buffer + kRecordPathEnd;
    std::memset(end, 0, 4);
    if (id < 0 || id >= columns.slotCount) return end;
    const PathResult result = BuildBackwards(columns, id, buffer, end);
    if (result.status == PathStatus::Built) return result.start;
    if (result.status == PathStatus::Broken && broken.id == -1) {
        broken.id = result.brokenId;
        broken.partial = result.start;
    }
    std::memset(end, 0, 4);
    return end;
}

void ReportBrokenRecordChain(const BrokenRecordChain& broken) {
    if (broken.id != -1) ReportBrokenChain(broken.id, ShowableText(Utf8ToUtf16Lossless(broken.partial)));
}

const char* BuildRecordPath(int32_t id, char* buffer) {
    BrokenRecordChain broken;
    const char* path = BuildRecordPath(id, buffer, broken);
    ReportBrokenRecordChain(broken);
    return path;
}

std::string RecordPathUtf8(int32_t id) {
    const FileColumns columns = ViewFileColumns(FileTable.Table());
    if (id < 0 || id >= columns.slotCount) return {};
    // Most paths fit the short block; a longer one is built again in the large one.
    char shortBlock[kRecordPathEnd + 4];
    PathResult result = BuildBackwards(columns, id, shortBlock, shortBlock + kRecordPathEnd);
    if (result.status == PathStatus::Built) return result.start;
    if (result.status != PathStatus::TooLong) return {};
    auto block = std::make_unique_for_overwrite<char[]>(kLongPathEnd + 4);
    result = BuildBackwards(columns, id, block.get(), block.get() + kLongPathEnd);
    return result.status == PathStatus::Built ? std::string(result.start) : std::string();
}

std::u16string GetRecordPath(int32_t id) {
    if (id < 0) return {};
    // Not zeroed: the path is written backwards into it and ends where it starts.
    auto block = std::make_unique_for_overwrite<char[]>(kLongPathEnd + 4);
    PathResult result;
    std::u16string partial;
    {
        TableReadHold hold(FileTable.Lock());
        const FileColumns columns = ViewFileColumns(FileTable.Table());
        if (id >= columns.slotCount) return {};
        result = BuildBackwards(columns, id, block.get(), block.get() + kLongPathEnd);
        if (result.status == PathStatus::Built) return Utf8ToUtf16Lossless(result.start);
        if (result.status != PathStatus::Broken) return {};
        partial = ShowableText(Utf8ToUtf16Lossless(result.start));
    }
    // Reported after the lock is released, so that the box does not hold up the table's writers.
    ReportBrokenChain(result.brokenId, std::move(partial));
    return {};
}

}  // namespace tolvane
