// ArraySorter: an in-place quicksort of a key array between two inclusive positions, ascending
// or descending, that applies each of its exchanges to a companion array too (typically the
// record ids that must follow their keys).
//
// The sort is not stable, and the order in which it leaves equal keys is part of its contract:
// every result list with equal sort values shows it. Do not change the partition scheme.
// Not thread-safe: a sorter is built on the stack for one sort; the caller guards the arrays.
#pragma once

#include <cstdint>
#include <span>

#include "util/event_slot.h"

namespace tolvane {

// How ArraySorter::SwapParallel exchanges two elements of a companion.
enum SortCompanionKind : int32_t {
    kCompanionNone = -1,     // no companion
    kCompanionEvent = 0,     // SwapRequested is raised; its handler exchanges
    kCompanionInt8 = 1,      // 8-bit elements
    kCompanionInt16 = 2,     // 16-bit elements (also 3)
    kCompanionInt32 = 4,     // 32-bit elements, e.g. record ids
    kCompanionInt64 = 5,     // 64-bit elements (also 6, 7, 10, 11)
    kCompanionObjects = 8,   // 64-bit elements: the pointers of an object list
    kCompanionHeldList = 20  // a std::vector<int64_t>; only indices inside it are exchanged
};

class ArraySorter {
  public:
    // Raised for companions of kind 0 with (sorter, binding number, companion, i, j).
    using SwapEvent = EventSlot<ArraySorter&, int32_t, void*, int32_t, int32_t>;

    ArraySorter() = default;
    // A copy gets no binding; all sorters compare equal.
    ArraySorter(const ArraySorter&) {}
    ArraySorter& operator=(const ArraySorter&) { return *this; }
    bool operator==(const ArraySorter&) const { return true; }

    // int32 keys. `companion` points at the companion's first element (a std::vector<int64_t>
    // for kind 20, anything for kind 0) and must hold at least right + 1 elements.
    // A range outside the keys, or left > right, sorts nothing.
    void SortAscending(int32_t left, int32_t right, std::span<int32_t> keys, void* companion,
                       int32_t kind);
    void SortDescending(int32_t left, int32_t right, std::span<int32_t> keys, void* companion,
                        int32_t kind);

    // Other key types, with an int32 companion (kind 4): `ids` is empty (no companion) or holds
    // at least right + 1 elements; a shorter one makes the call sort nothing.
    void SortInt64Ascending(int32_t left, int32_t right, std::span<int64_t> keys,
                            std::span<int32_t> ids);
    void SortInt64Descending(int32_t left, int32_t right, std::span<int64_t> keys,
                             std::span<int32_t> ids);
    void SortInt16Ascending(int32_t left, int32_t right, std::span<int16_t> keys,
                            std::span<int32_t> ids);
    void SortInt16Descending(int32_t left, int32_t right, std::span<int16_t> keys,
                             std::span<int32_t> ids);
    void SortByteAscending(int32_t left, int32_t right, std::span<int8_t> keys,
                           std::span<int32_t> ids);
    void SortByteDescending(int32_t left, int32_t right, std::span<int8_t> keys,
                            std::span<int32_t> ids);
    // Doubles: a NaN is neither before nor after anything.
    void SortDoubleAscending(int32_t left, int32_t right, std::span<double> keys,
                             std::span<int32_t> ids);
    void SortDoubleDescending(int32_t left, int32_t right, std::span<double> keys,
                              std::span<int32_t> ids);
    // Text keys: NUL-terminated texts or null (null orders first). Wide texts are
    // const char16_t* compared as unsigned units; byte texts are const char* compared as
    // signed bytes, so a byte of 0x80 or more orders before the end of a text.
    void SortTextAscending(int32_t left, int32_t right, std::span<const void*> keys, bool wide,
                           std::span<int32_t> ids);
    void SortTextDescending(int32_t left, int32_t right, std::span<const void*> keys, bool wide,
                            std::span<int32_t> ids);

    // Exchanges elements i and j of the companion according to its kind (see SortCompanionKind).
    // Only kind 0 does anything when i == j.
    void SwapParallel(void* companion, int32_t i, int32_t j, int32_t kind);

    // Raises SwapRequested; the handler's result, or 0 when no handler ran.
    int32_t InvokeSwapHandler(void* companion, int32_t i, int32_t j);

    SwapEvent SwapRequested;
    // Passed to the SwapRequested handler; set by whoever binds it.
    int32_t swapBindingNumber = 0;
};

}  // namespace tolvane
