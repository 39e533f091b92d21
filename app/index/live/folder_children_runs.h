// The packed form of one folder's children, as FolderChildren keeps it: the ids, ascending, as
// runs of consecutive ids. Each run is a number, twice its distance from the run before (the ids
// between them; for the first run, its first id less the folder's own, signed: 0, -1, 1, -2, ...
// as 0, 1, 2, 3, ...) plus 1 when it holds more than one id, and then, for such a run, a second
// number: its length less 2. Numbers are base-128, 7 bits a byte, low bits first, the top bit set
// on every byte but the last. A folder whose children were walked together takes a byte or
// three; any ids in [0, INT32_MAX] pack, a run's number taking at most 5 bytes.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane::folder_runs {

// The bytes of value as a base-128 number (1 to 10).
inline size_t NumberBytes(uint64_t value) {
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

// Writes value as a base-128 number at out; returns the byte after it.
inline uint8_t* PutNumber(uint8_t* out, uint64_t value) {
    for (; value >= 0x80; value >>= 7)
        *out++ = static_cast<uint8_t>(value | 0x80);
    *out++ = static_cast<uint8_t>(value);
    return out;
}

// Reads the base-128 number at in (written by PutNumber) into value; returns the byte after it.
inline const uint8_t* GetNumber(const uint8_t* in, uint64_t& value) {
    if (*in < 0x80) {
        value = *in;
        return in + 1;
    }
    uint64_t result = 0;
    int shift = 0;
    uint8_t byte = 0;
    do {
        byte = *in++;
        result |= static_cast<uint64_t>(byte & 0x7f) << shift;
        shift += 7;
    } while ((byte & 0x80) != 0 && shift < 64);
    value = result;
    return in;
}

// Packs the children ids of folder (ascending; an id repeated counts once, ids in [0,
// INT32_MAX]) into out, or only counts the bytes when out is null; returns the byte count.
inline size_t Pack(int32_t folder, std::span<const int32_t> ids, uint8_t* out) {
    size_t bytes = 0;
    const auto put = [&bytes, &out](uint64_t value) {
        bytes += NumberBytes(value);
        if (out != nullptr) out = PutNumber(out, value);
    };
    int64_t next = folder;
    bool first = true;
    for (size_t k = 0; k < ids.size();) {
        const int64_t start = ids[k];
        size_t end = k + 1;
        while (end < ids.size() && int64_t{ids[end]} <= int64_t{ids[end - 1]} + 1)
            ++end;
        const int64_t length = int64_t{ids[end - 1]} + 1 - start;  // repeated ids count once
        const int64_t distance = start - next;
        const uint64_t head =
            first ? (distance < 0 ? static_cast<uint64_t>(-distance) * 2 - 1
                                  : static_cast<uint64_t>(distance) * 2)
                  : static_cast<uint64_t>(distance);
        put(head * 2 + (length > 1 ? 1 : 0));
        if (length > 1) put(static_cast<uint64_t>(length - 2));
        next = start + length;
        first = false;
        k = end;
    }
    return bytes;
}


// Calls visit(id) for every id that Pack(folder, ...) wrote into [in, end), ascending.
template <typename Visit>
void Unpack(int32_t folder, const uint8_t* in, const uint8_t* end, const Visit& visit) {
    int64_t next = folder;  // the first id a distance counts from
    bool first = true;
    while (in < end) {
        uint64_t head = 0;
        in = GetNumber(in, head);
        uint64_t length = 1;
        if ((head & 1) != 0) {
            in = GetNumber(in, length);
            length += 2;
        }
        const uint64_t distance = head >> 1;
        const int64_t start =
            first ? next + ((distance & 1) != 0 ? -static_cast<int64_t>((distance + 1) / 2)
                                                : static_cast<int64_t>(distance / 2))
                  : next + static_cast<int64_t>(distance);
        for (int64_t id = start; id < start + static_cast<int64_t>(length); ++id)
            visit(static_cast<int32_t>(id));
        next = start + static_cast<int64_t>(length);
        first = false;
    }
}

}  // namespace tolvane::folder_runs
