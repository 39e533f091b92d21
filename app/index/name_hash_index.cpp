#include "app/index/name_hash_index.h"

#include <algorithm>

#include "platform/message_box.h"
#include "util/array_sorter.h"
#include "util/nearest_value.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

// Position of value in the ascending values, or of the nearest element the search touched.
bool Nearest(const std::vector<int32_t>& values, int32_t value, int32_t& index) {
    return FindNearestInt(values, value, index);
}

}  // namespace

int32_t NameHashOf(std::u16string_view name) {
    return static_cast<int32_t>(TextCrc32(name));
}

bool SortedIntArray::FindRange(int32_t value, std::vector<int32_t>& positions) const {
    int32_t found = 0;
    if (!Nearest(values_, value, found)) return false;
    positions.clear();
    const int32_t length = static_cast<int32_t>(values_.size());
    int32_t down = found;
    int32_t up = found + 1;
    bool downOpen = true;
    bool upOpen = true;
    while (downOpen || upOpen) {
        if (downOpen) {
            if (down >= 0 && values_[down] == value) {
                positions.push_back(down--);
            } else {
                downOpen = false;
            }
        }
        if (upOpen) {
            if (up < length && values_[up] == value) {
                positions.push_back(up++);
            } else {
                upOpen = false;
            }
        }
    }
    return true;
}

void SortedIntArray::Insert(int32_t passThrough, int32_t hint, int32_t value) {
    if (values_.empty()) {
        InsertAt(passThrough, 0, value);
        return;
    }
    // "a before b" in the array's order.
    const auto before = [this](int32_t a, int32_t b) { return ascending_ ? a < b : a > b; };
    const int32_t last = static_cast<int32_t>(values_.size()) - 1;
    if (!before(value, values_[last])) {
        InsertAt(passThrough, last + 1, value);
        return;
    }
    if (!before(values_[0], value)) {
        InsertAt(passThrough, 0, value);
        return;
    }
    int32_t at = std::clamp(hint, 0, last);
    if (before(values_[at], value)) {
        // Up to the first element not before the value; the last element stops the walk.
        while (before(values_[at], value))
            ++at;
        InsertAt(passThrough, at, value);
    } else {
        // Down to the last element not after the value; the first element stops the walk.
        while (before(value, values_[at]))
            --at;
        InsertAt(passThrough, at + 1, value);
    }
}

void SortedIntArray::InsertAt(int32_t passThrough, int32_t index, int32_t value) {
    index = std::clamp(index, 0, static_cast<int32_t>(values_.size()));
    inserting_.Raise(passThrough, index, value);
    values_.insert(values_.begin() + index, value);
}

哈希值二分查找::哈希值二分查找() {
    hashes_.ValueInserting().Bind([this](int32_t recordId, int32_t index, int32_t) {
        index = std::clamp(index, 0, static_cast<int32_t>(ids_.size()));
        ids_.insert(ids_.begin() + index, recordId);
        return 0;
    });
    hashes_.ValueRemoving().Bind([](int32_t, int32_t, int32_t) { return 0; });
}

void 哈希值二分查找::Fill(std::vector<int32_t> ids, const std::vector<int32_t>& hashes) {
    // The table's collection pads the ids with one entry per slot; only the first one per hash
    // belongs to a record.
    ids.resize(hashes.size(), 0);
    ids_ = std::move(ids);
    hashes_.Values() = hashes;
    if (hashes.size() >= 2) {
        ArraySorter sorter;
        const int32_t last = static_cast<int32_t>(hashes.size()) - 1;
        if (hashes_.Ascending()) {
            sorter.SortAscending(0, last, hashes_.Values(), ids_.data(), kCompanionInt32);
        } else {
            sorter.SortDescending(0, last, hashes_.Values(), ids_.data(), kCompanionInt32);
        }
    }
}

void 哈希值二分查找::Insert(int32_t hash, int32_t recordId) {
    if (recordId == -1) return;
    if (hashes_.Values().empty()) {
        hashes_.InsertAt(recordId, 0, hash);
        return;
    }
    int32_t position = 0;
    if (Nearest(hashes_.Values(), hash, position)) {
        hashes_.InsertAt(recordId, position, hash);
    } else {
        hashes_.Insert(recordId, position, hash);
    }
}

bool 哈希值二分查找::FindAll(int32_t hash, std::vector<int32_t>& ids) const {
    std::vector<int32_t> positions;
    if (!hashes_.FindRange(hash, positions)) return false;
    for (const int32_t p : positions) {
        if (p >= 0 && static_cast<size_t>(p) < ids_.size()) ids.push_back(ids_[p]);
    }
    return true;
}

bool 哈希值二分查找::Remove(std::u16string_view name, int32_t recordId) {
    return RemoveHash(NameHashOf(name), recordId);
}

bool 哈希值二分查找::RemoveHash(int32_t hash, int32_t recordId) {
    std::vector<int32_t> positions;
    if (!hashes_.FindRange(hash, positions)) return false;
    for (const int32_t p : positions) {
        if (p < 0 || static_cast<size_t>(p) >= ids_.size()) {
            ShowMessageBox(u"信息:", u"我擦?在这里崩溃; ");
            continue;
        }
        if (ids_[p] != recordId) continue;
        hashes_.NotifyRemoving(p, hash);
        hashes_.Values().erase(hashes_.Values().begin() + p);
        ids_.erase(ids_.begin() + p);
        return true;
    }
    return false;
}

size_t 哈希值二分查找::RemovePairs(std::vector<std::pair<int32_t, int32_t>> pairs) {
    // The positions of the pairs, found as RemoveHash finds them, then the arrays closed up once.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<int32_t> gone;
    std::vector<int32_t> positions;
    for (const auto& [hash, recordId] : pairs) {
        if (!hashes_.FindRange(hash, positions)) continue;
        for (const int32_t p : positions) {
            if (p >= 0 && static_cast<size_t>(p) < ids_.size() && ids_[p] == recordId) {
                gone.push_back(p);
                break;
            }
        }
    }
    if (gone.empty()) return 0;
    std::sort(gone.begin(), gone.end());
    std::vector<int32_t>& values = hashes_.Values();
    auto kept = static_cast<size_t>(gone.front());
    size_t next = 0;  // the next entry of `gone`
    for (size_t p = kept; p < values.size(); ++p) {
        if (next < gone.size() && static_cast<size_t>(gone[next]) == p) {
            // Where it stands once those before it are gone, as a removal one by one would say.
            hashes_.NotifyRemoving(static_cast<int32_t>(p - next), values[p]);
            ++next;
            continue;
        }
        values[kept] = values[p];
        ids_[kept] = ids_[p];
        ++kept;
    }
    values.resize(kept);
    ids_.resize(kept);
    return gone.size();
}

}  // namespace tolvane
