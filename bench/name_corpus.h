// Name corpora for the benchmarks: the records of a real folder tree, gathered once by the index
// build itself, and a file table of any size made by repeating that tree under varied folders,
// so that scans meet the names, name lengths and folder depths of a real disk.
//
// Not thread-safe: used by one benchmark thread, which owns the file table while it fills it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// One record of the tree as the build made it; parentId is an index into the corpus (-1 for the
// tree's root record).
struct CorpusRecord {
    std::u16string name;
    std::u16string fullPath;
    int32_t parentId = -1;
    bool isDirectory = false;
    int64_t size = 0;
    double time = 0;
};

// Every record the index build makes of `root`, in id order. Empty when the root cannot be read.
std::vector<CorpusRecord> GatherCorpus(const std::u16string& root);

// Empties the file table and fills it with `count` records: the corpus as it is, then copies of
// it whose root record is moved below "/srv/<folder>N" (the folder names vary and some are
// Chinese), cut off at `count`. Returns the number of records stored.
int32_t FillFileTable(const std::vector<CorpusRecord>& corpus, int32_t count);

// Writes the name of every live record of the file table, one per line, to `path` (the input of
// the line-oriented peers). False when the file cannot be written.
bool WriteRecordNames(const std::string& path);

}  // namespace tolvane
