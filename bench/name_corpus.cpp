/*
 * Gathers a real folder tree's records once through the index build and replays them into the file
 * table at any size. GatherCorpus points the build's record sink at a CorpusRecorder, which turns
 * each record into UTF-16 and returns its corpus position as its id. FillFileTable empties the
 * table and then inserts the corpus copy after copy through a FileTableRecordSink, remapping
 * corpus parent indices to table ids. WriteRecordNames then dumps the names of the filled table,
 * read under its lock.
 */
#include "bench/name_corpus.h"

#include <array>
#include <cstdio>
#include <memory>

#include "app/index/build/database_build.h"
#include "app/index/table/file_table.h"
#include "platform/text_codec.h"

namespace tolvane {
namespace {

// Keeps what the build hands over instead of storing it.
class CorpusRecorder final : public IndexRecordSink {
  public:
    explicit CorpusRecorder(std::vector<CorpusRecord>& out) : out_(out) {}
    int32_t InsertRecord(const IndexRecord& record) override {
        out_.push_back(CorpusRecord{Utf8ToUtf16Lossless(record.name),
                                    Utf8ToUtf16Lossless(record.fullPath), record.parentId,
                                    record.isDirectory, record.size, record.time});
        // The id handed back is the record's position in `out_`, which is what makes
        // CorpusRecord::parentId an index into the corpus.
        return static_cast<int32_t>(out_.size()) - 1;
    }

  private:
    std::vector<CorpusRecord>& out_;
};

// Folder names of the copies: what a user's disk holds besides system files.
constexpr std::array<std::u16string_view, 8> kCopyFolders = {
    u"backup", u"备份", u"projects", u"项目资料", u"archive", u"下载", u"work", u"文档"};

}  // namespace

std::vector<CorpusRecord> GatherCorpus(const std::u16string& root) {
    std::vector<CorpusRecord> corpus;
    CorpusRecorder recorder(corpus);
    IndexBuildOptions options;
    options.isAdministrator = false;  // always the folder walk: the corpus is about names
    IndexBuildContext context(std::move(options));
    context.SetFileTable(recorder);
    context.SetIndexRoots({root});
    context.IndexDrive(root);
    return corpus;
}

int32_t FillFileTable(const std::vector<CorpusRecord>& corpus, int32_t count) {
    // The table is emptied before the empty-corpus check, so an empty corpus still leaves an empty
    // table.
    LoadOrCreateFileTable(u"", 1);
    if (corpus.empty()) return 0;
    FileTableRecordSink sink(FileTable);
    // Maps corpus index to table id for the copy being written; a parent's entry must already be
    // set, so this relies on parents coming before their children in the corpus.
    std::vector<int32_t> ids(corpus.size(), -1);
    std::u16string path;
    std::string name8;
    std::string path8;
    int32_t stored = 0;
    // Copies repeat until `count` records are stored; with `count` of zero or less nothing is
    // inserted.
    for (int32_t copy = 0; stored < count; ++copy) {
        // Copy 0 is the tree itself; copy N sits below /srv/<folder>N/.
        std::u16string prefix;
        if (copy > 0) {
            prefix = u"/srv/";
            // For example, copy 1 gets "/srv/备份1" and copy 9 gets "/srv/备份9", since 9 % 8 is 1.
            prefix += kCopyFolders[copy % kCopyFolders.size()];
            prefix += Utf8ToUtf16(std::to_string(copy));
        }
        for (size_t i = 0; i < corpus.size() && stored < count; ++i) {
            const CorpusRecord& r = corpus[i];
            path = prefix + r.fullPath;
            path8 = Utf16ToUtf8(path);
            name8 = Utf16ToUtf8(r.name);
            IndexRecord record;
            // Only the root record carries the prefix in its name, so each copy becomes a separate
            // tree. The views point into `path8` and `name8`, which stay unchanged until
            // InsertRecord returns.
            record.name = r.parentId < 0 ? std::string_view(path8) : std::string_view(name8);
            record.parentId = r.parentId < 0 ? -1 : ids[r.parentId];
            record.isDirectory = r.isDirectory;
            record.size = r.size;
            record.time = r.time;
            record.fullPath = path8;
            ids[i] = sink.InsertRecord(record);
            // Only records the sink accepted (non-negative id) count towards `count`.
            if (ids[i] >= 0) ++stored;
        }
    }
    return stored;
}

bool WriteRecordNames(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    TableReadHold hold(FileTable.Lock());
    const MemTable& table = FileTable.Table();
    // Slot ids include freed slots, which IsLive skips.
    for (int32_t id = 0; id < table.SlotCount(); ++id) {
        if (!table.IsLive(id)) continue;
        const std::string name = Utf16ToUtf8(table.GetText(id, FileFieldIndex.名称));
        std::fwrite(name.data(), 1, name.size(), file.get());
        std::fputc('\n', file.get());
    }
    return std::fflush(file.get()) == 0;
}

}  // namespace tolvane
