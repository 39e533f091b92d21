#include "uikit/resource_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tolvane {
namespace {

constexpr uint16_t kZlib = 0x01;
constexpr uint16_t kFolder = 0x02;

class Reader {
  public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    uint64_t size() const { return static_cast<uint64_t>(data_.size()); }
    // Whether `length` bytes from `offset` lie inside the data.
    bool Inside(uint64_t offset, uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }
    // The big-endian number of `bytes` bytes at `offset`, which the caller checked is inside.
    uint32_t At(uint64_t offset, int bytes) const {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<uint8_t>(data_[static_cast<qsizetype>(offset) + i]);
        return value;
    }

  private:
    const QByteArray& data_;
};

// Whether the name at `at` (inside the file) names one entry: not empty, no "/", not "." or
// "..", any of which would make a path lead back into its own folder.
bool UsableName(const Reader& file, uint64_t at) {
    const uint32_t length = file.At(at, 2);
    if (length == 0) return false;
    bool dots = length <= 2;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t unit = file.At(at + 6 + 2 * i, 2);
        if (unit == u'/') return false;
        dots = dots && unit == u'.';
    }
    return !dots;
}

}  // namespace

QString ResourceProblem(const QByteArray& data) {
    const Reader file(data);
    if (!file.Inside(0, 20) || std::memcmp(data.constData(), "qres", 4) != 0)
        return QStringLiteral("it is no binary Qt resource");
    const uint32_t version = file.At(4, 4);
    if (version < 1 || version > 3)
        return QStringLiteral("its form version %1 is not known").arg(version);
    if (version >= 3 && !file.Inside(0, 24)) return QStringLiteral("its header is cut short");
    const uint64_t tree = file.At(8, 4);
    const uint64_t blocks = file.At(12, 4);
    const uint64_t names = file.At(16, 4);
    const uint64_t nodeSize = version >= 2 ? 22 : 14;
    if (!file.Inside(tree, nodeSize) || blocks > file.size() || names > file.size())
        return QStringLiteral("its header points outside the file");
    const uint64_t nodes = (file.size() - tree) / nodeSize;  // the most the file can hold

    // Every node reachable from the root.
    std::vector<bool> seen(nodes, false);
    std::vector<uint64_t> pending = {0};
    seen[0] = true;
    while (!pending.empty()) {
        const uint64_t node = pending.back();
        pending.pop_back();
        const uint64_t at = tree + node * nodeSize;
        const uint64_t name = names + file.At(at, 4);
        if (!file.Inside(name, 6) || !file.Inside(name + 6, uint64_t{2} * file.At(name, 2)))
            return QStringLiteral("the name of its node %1 lies outside the file").arg(node);
        if (node != 0 && !UsableName(file, name))
            return QStringLiteral("the name of its node %1 is empty or a path").arg(node);
        const uint32_t flags = file.At(at + 4, 2);
        if (node == 0 && (flags & kFolder) == 0) return QStringLiteral("its root is no folder");
        if ((flags & kFolder) != 0) {
            const uint64_t count = file.At(at + 6, 4);
            const uint64_t first = file.At(at + 10, 4);
            if (first > nodes || count > nodes - first)
                return QStringLiteral("the children of its node %1 lie outside the file").arg(node);
            for (uint64_t child = first; child < first + count; ++child) {
                // Each node has one parent: a tree that links back would make every walk of
                // the folders endless.
                if (seen[child])
                    return QStringLiteral("its node %1 is reached twice").arg(child);
                seen[child] = true;
                pending.push_back(child);
            }
            continue;
        }
        const uint64_t block = blocks + file.At(at + 10, 4);
        if (!file.Inside(block, 4) || !file.Inside(block + 4, file.At(block, 4)))
            return QStringLiteral("the data of its node %1 lies outside the file").arg(node);
        // Unpacking allocates what the block says it unpacks to.
        if ((flags & kZlib) != 0 &&
            (file.At(block, 4) < 4 || file.At(block + 4, 4) > kMaxResourceBytes))
            return QStringLiteral("the packed data of its node %1 is damaged").arg(node);
    }
    return {};
}

}  // namespace tolvane
