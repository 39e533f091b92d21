// Reading the data section of a large table file on several threads.
//
// The file form has no record lengths, so a reader must walk every value to reach the next
// record; a thread that starts in the middle of the file cannot know where a record begins. A
// table that keeps one UTF-8 text per record together with the text's hash ("名称哈希值", as the
// file index does) lets it find out: a place where a slot byte, a text and the stored hash of
// that text agree is taken for a record's start. Each thread takes one stretch of the file from
// such a place; the stretches must join exactly where the next one begins (so together they are
// the walk of the validating reader), hold exactly the slot count, and pass every check that
// reader makes. Anything else, damage included, leaves the file to the validating reader, which
// reports it; so the table read here is always the table that reader would give. Stretches are
// read from the file into buffers that go round the threads rather than through a mapping of the
// file, so the load holds a few stretches of the file at a time, never the file's own pages.
//
// Internal to the table database; called by MemTable::LoadFile under the caller's writer hold.
#pragma once

#include <cstdint>

namespace tolvane {

class MemTable;

class ParallelTableLoad {
  public:
    // Reads the data section at `start` of the file open at `fd` (of `size` bytes) into `table`
    // (its fields laid out, no slots). True when read whole; false when it is not read this way
    // (a schema without names and hashes, a small file, or anything out of the ordinary), the
    // table's slots then to be emptied by the caller.
    static bool Load(MemTable& table, int fd, int64_t size, int64_t start);
};

// The size of data section from which a load uses several threads (4 MiB unless set; tests lower
// it), and how many loads of this process were read that way. Thread-safe.
int64_t ParallelLoadThreshold();
void SetParallelLoadThreshold(int64_t bytes);
int64_t ParallelLoadsDone();

}  // namespace tolvane
