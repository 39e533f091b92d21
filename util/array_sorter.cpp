/*
 * Quicksorts a slice of a key array in place and repeats each exchange on a companion. Each public
 * entry checks the range first. SortDirected or SortTexts then picks the ordering and passes it to
 * SortRange along with a swap callback. For int32 keys that callback is SwapParallel, which acts
 * according to the companion kind: an element width, a held vector, or the SwapRequested event.
 * For the other key types the callback exchanges an int32 id array directly. The callback runs for
 * every position pair a pass settles on, including a position paired with itself.
 */
#include "util/array_sorter.h"

#include <cstring>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// One pass partitions [left, right] around the value of its middle element (a value: it stays
// fixed even when its element moves). The right scan is guarded by position 0 rather than left;
// it never gets below left in practice, because everything left of a range orders before it.
//
// The two parts that a pass leaves are independent (no exchange leaves its range), so the
// order of processing them does not change the result. The smaller part is sorted by a nested
// call and the larger one by the loop, which keeps the stack depth logarithmic whatever the
// keys are.
template <typename T, typename Before, typename Swap>
void SortRange(int32_t left, int32_t right, T* keys, const Before& before, const Swap& swap) {
    for (;;) {
        int32_t i = left;
        int32_t j = right;
        // The sum is taken in 64 bits so that it cannot overflow int32 for indices near the top of
        // its range.
        const T pivot = keys[(static_cast<int64_t>(left) + right) / 2];
        for (;;) {
            // Both scans stop on an element equal to the pivot, so equal keys are exchanged with
            // each other; this fixes the order equal keys end in. The scans also stop at a NaN,
            // since both comparisons with it are false.
            while (i <= right && before(keys[i], pivot))
                ++i;
            while (j >= 0 && before(pivot, keys[j]))
                --j;
            if (i > j) break;
            // When both scans stop on the same position the key stays where it is, but the
            // callback still runs with i == j. That is why a kind 0 handler sees such calls.
            if (i != j) std::swap(keys[i], keys[j]);
            swap(i, j);
            ++i;
            --j;
            if (i > j) break;
        }
        // j is now the last position of the left part and i the first of the right one. Example:
        // for keys {5, 3, 5, 3} ascending, the first pass ends with j = 0 and i = 2, so only [2,
        // 3] is left and the loop continues with left = 2.
        const bool leftPart = left < j;
        const bool rightPart = i < right;
        if (leftPart && rightPart) {
            if (j - left < right - i) {
                SortRange(left, j, keys, before, swap);
                left = i;
            } else {
                SortRange(i, right, keys, before, swap);
                right = j;
            }
        } else if (leftPart) {
            right = j;
        } else if (rightPart) {
            left = i;
        } else {
            return;
        }
    }
}

template <typename T, typename Swap>
void SortDirected(bool ascending, int32_t left, int32_t right, T* keys, const Swap& swap) {
    // Descending uses a > b rather than a negated a < b, so a value that compares false both ways
    // still stops both scans in either direction.
    if (ascending) {
        SortRange(
            left, right, keys, [](const T& a, const T& b) { return a < b; }, swap);
    } else {
        SortRange(
            left, right, keys, [](const T& a, const T& b) { return a > b; }, swap);
    }
}

// The range is inclusive: with a count of 3, [0, 2] passes and right = 3 fails. A single element
// (left == right) passes and still runs one pass.
bool RangeValid(int32_t left, int32_t right, size_t count) {
    return left >= 0 && left <= right && static_cast<size_t>(right) < count;
}

// Sorts keys of any type other than int32 with an int32 companion.
template <typename T>
void SortWithIds(bool ascending, int32_t left, int32_t right, std::span<T> keys,
                 std::span<int32_t> ids) {
    if (!RangeValid(left, right, keys.size())) return;
    if (ids.empty()) {
        SortDirected(ascending, left, right, keys.data(), [](int32_t, int32_t) {});
    } else if (static_cast<size_t>(right) < ids.size()) {
        int32_t* id = ids.data();
        SortDirected(ascending, left, right, keys.data(),
                     [id](int32_t i, int32_t j) { std::swap(id[i], id[j]); });
    }
}

// Texts compare unit by unit; the first difference decides and the terminator is 0, so a
// proper prefix comes first unless the longer text continues with a negative unit.
template <typename Unit>
int CompareTexts(const void* a, const void* b) {
    // A null text orders before any non-null one, and two nulls are equal: a null a against a
    // non-null b gives 0 - 1 = -1.
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    const Unit* x = static_cast<const Unit*>(a);
    const Unit* y = static_cast<const Unit*>(b);
    // The loop stops at the first differing unit or at a shared terminator. As signed char, a unit
    // of 0x80 or more is negative and compares below the 0 that ends a shorter text.
    while (*x == *y && *x != 0) {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

void SortTexts(bool ascending, int32_t left, int32_t right, std::span<const void*> keys, bool wide,
               std::span<int32_t> ids) {
    if (!RangeValid(left, right, keys.size())) return;
    if (!ids.empty() && static_cast<size_t>(right) >= ids.size()) return;
    int32_t* id = ids.empty() ? nullptr : ids.data();
    auto swap = [id](int32_t i, int32_t j) {
        if (id != nullptr) std::swap(id[i], id[j]);
    };
    auto compare = wide ? &CompareTexts<char16_t> : &CompareTexts<signed char>;
    // Descending flips the sign of the three-way result, so null texts come last there.
    const int sign = ascending ? 1 : -1;
    SortRange(
        left, right, keys.data(),
        [compare, sign](const void* a, const void* b) { return sign * compare(a, b) < 0; }, swap);
}

template <typename T>
void SwapElements(void* companion, int32_t i, int32_t j) {
    // The companion is read as an array of T with no bounds check.
    T* a = static_cast<T*>(companion);
    std::swap(a[i], a[j]);
}

}  // namespace

void ArraySorter::SortAscending(int32_t left, int32_t right, std::span<int32_t> keys,
                                void* companion, int32_t kind) {
    if (!RangeValid(left, right, keys.size())) return;
    SortDirected(true, left, right, keys.data(),
                 [&](int32_t i, int32_t j) { SwapParallel(companion, i, j, kind); });
}

void ArraySorter::SortDescending(int32_t left, int32_t right, std::span<int32_t> keys,
                                 void* companion, int32_t kind) {
    if (!RangeValid(left, right, keys.size())) return;
    SortDirected(false, left, right, keys.data(),
                 [&](int32_t i, int32_t j) { SwapParallel(companion, i, j, kind); });
}

void ArraySorter::SortInt64Ascending(int32_t left, int32_t right, std::span<int64_t> keys,
                                     std::span<int32_t> ids) {
    SortWithIds(true, left, right, keys, ids);
}
void ArraySorter::SortInt64Descending(int32_t left, int32_t right, std::span<int64_t> keys,
                                      std::span<int32_t> ids) {
    SortWithIds(false, left, right, keys, ids);
}
void ArraySorter::SortInt16Ascending(int32_t left, int32_t right, std::span<int16_t> keys,
                                     std::span<int32_t> ids) {
    SortWithIds(true, left, right, keys, ids);
}
void ArraySorter::SortInt16Descending(int32_t left, int32_t right, std::span<int16_t> keys,
                                      std::span<int32_t> ids) {
    SortWithIds(false, left, right, keys, ids);
}
void ArraySorter::SortByteAscending(int32_t left, int32_t right, std::span<int8_t> keys,
                                    std::span<int32_t> ids) {
    SortWithIds(true, left, right, keys, ids);
}
void ArraySorter::SortByteDescending(int32_t left, int32_t right, std::span<int8_t> keys,
                                     std::span<int32_t> ids) {
    SortWithIds(false, left, right, keys, ids);
}
void ArraySorter::SortDoubleAscending(int32_t left, int32_t right, std::span<double> keys,
                                      std::span<int32_t> ids) {
    SortWithIds(true, left, right, keys, ids);
}
void ArraySorter::SortDoubleDescending(int32_t left, int32_t right, std::span<double> keys,
                                       std::span<int32_t> ids) {
    SortWithIds(false, left, right, keys, ids);
}
void ArraySorter::SortTextAscending(int32_t left, int32_t right, std::span<const void*> keys,
                                    bool wide, std::span<int32_t> ids) {
    SortTexts(true, left, right, keys, wide, ids);
}
void ArraySorter::SortTextDescending(int32_t left, int32_t right, std::span<const void*> keys,
                                     bool wide, std::span<int32_t> ids) {
    SortTexts(false, left, right, keys, wide, ids);
}

void ArraySorter::SwapParallel(void* companion, int32_t i, int32_t j, int32_t kind) {
    // The event is raised before the i == j and null checks, so the handler gets every pair the
    // partition makes, self-pairs included.
    if (kind == kCompanionEvent) {
        InvokeSwapHandler(companion, i, j);
        return;
    }
    if (i == j || companion == nullptr) return;
    switch (kind) {
        // Kinds 2 and 3 share the 16-bit width, and kinds 5 to 8, 10 and 11 share the 64-bit
        // width. Kind 9, -1 and any other number fall to default and exchange nothing.
        case 1:
            SwapElements<int8_t>(companion, i, j);
            break;
        case 2:
        case 3:
            SwapElements<int16_t>(companion, i, j);
            break;
        case 4:
            SwapElements<int32_t>(companion, i, j);
            break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
            SwapElements<int64_t>(companion, i, j);
            break;
        // Only this kind checks bounds. An index outside the vector skips the companion exchange,
        // while the keys are still exchanged.
        case kCompanionHeldList: {
            auto& list = *static_cast<std::vector<int64_t>*>(companion);
            const auto count = static_cast<int64_t>(list.size());
            if (i >= 0 && i < count && j >= 0 && j < count) std::swap(list[i], list[j]);
            break;
        }
        default:
            break;
    }
}

int32_t ArraySorter::InvokeSwapHandler(void* companion, int32_t i, int32_t j) {
    return SwapRequested.Raise(*this, swapBindingNumber, companion, i, j);
}

}  // namespace tolvane
