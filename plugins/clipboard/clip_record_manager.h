// ClipRecordManager: the clipboard history's records and its one worker thread.
//
// Every distinct clipboard content is one record of an in-memory table (never saved), keyed by
// the MD5 of its stored format list. The records that are not favourites are kept to at most
// `limits.count` and, together with the favourites, to at most `limits.bytes` of stored data:
// the oldest of them go first (the record just captured always stays; a content larger than the
// whole byte budget is not recorded at all).
//
// The worker takes two queues: paste requests first (bring the source window to the front, put
// the record back on the clipboard, press Ctrl+V, retrying for up to 30 seconds while the
// clipboard cannot be written) and captures (turn one captured content into a record).
// Shutdown stops it: the stop is never lost, the worker notices it between two steps (a paste
// being retried gives up), and Shutdown returns once the thread has ended.
//
// Thread-safe: queueing runs on the host's threads, records are written by the worker, and the
// table is guarded by its readers/writer lock (readers: paste lookups and the row listing).
// Not copyable.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugins/clipboard/clip_formats.h"
#include "plugins/clipboard/clip_source.h"
#include "plugins/clipboard/clipboard_host.h"
#include "plugins/clipboard/clipboard_monitor.h"
#include "plugins/clipboard/record_clock.h"
#include "sdk/plugin_events.h"
#include "tabledb/locked_mem_table.h"
#include "util/blob_queue.h"

namespace tolvane::clipboard {

// The fields of a clip record, in the order they are defined.
inline constexpr char16_t kFieldMd5[] = u"md5";               // fixed text of 32 units
inline constexpr char16_t kFieldString[] = u"string";         // the clip's text
inline constexpr char16_t kFieldStringBit[] = u"string_bit";  // letter mask of the text
inline constexpr char16_t kFieldType[] = u"type";             // CopyType
inline constexpr char16_t kFieldData[] = u"data";             // the format list's binary form
inline constexpr char16_t kFieldSource[] = u"source";         // where it came from
inline constexpr char16_t kFieldSourceBit[] = u"source_bit";  // letter mask of the source
inline constexpr char16_t kFieldCollection[] = u"collection"; // favourite
inline constexpr char16_t kFieldTime[] = u"time";             // last capture, automation date

enum CopyType : int32_t {
    CopyTypeOther = -1,
    CopyTypeText = 1,
    CopyTypeBitmap = 2,
    CopyTypeHtml = 3,
    CopyTypeFiles = 4,
};

// The longest clip text that is recorded, in UTF-16 units.
inline constexpr size_t kMaxClipText = 0x500000;
// What a notification says of a copy too large to record.
inline constexpr char16_t kLeftOutTitle[] = u"剪贴板记录";
inline constexpr char16_t kLeftOutText[] =
    u"复制的内容太大,没有记录(一次复制最多 32 MB,文字最多 5242880 个字符)";

struct RecordStoreLimits {
    int32_t count = 5000;                // records that are not favourites
    int64_t bytes = int64_t{256} << 20;  // stored bytes of all records
    bool startWorker = true;             // tests drive the worker's passes themselves
};

// One record row for the result list: serial, append, icon, title, subtitle, size text, time
// text, key.
using AddItemEntry =
    PluginEventEntry<int32_t, int32_t, std::span<const uint8_t>, const std::u16string&,
                     const std::u16string&, const std::u16string&, const std::u16string&,
                     const std::u16string&>;

// Whether a text is a record key: exactly 32 hexadecimal digits.
bool IsRecordKey(std::u16string_view key);

// The MD5 of bytes as 32 upper-case hexadecimal digits.
std::u16string Md5Text(const ByteBuffer& bytes);

// What a record names as its source: the address after "SourceURL:" in the HTML format, else the
// program the clip came from.
std::u16string DescribeClipSource(const ClipboardFormatList& list, std::u16string_view program);

class ClipRecordManager {
  public:
    ClipRecordManager(ClipboardHost& host, ClipboardMonitor& monitor, RecordClock& clock,
                      RecordStoreLimits limits = {});
    // Shuts the worker down.
    ~ClipRecordManager();
    ClipRecordManager(const ClipRecordManager&) = delete;
    ClipRecordManager& operator=(const ClipRecordManager&) = delete;

    // Starts the worker; false when it runs already, after Shutdown, or when no thread could be
    // made (queued work then waits for a later start).
    bool StartWorker();
    // Stops the worker for good and waits for its thread to end.
    void Shutdown();
    bool IsWorkerRunning() const { return running_.load(); }

    // Queues one captured content for the worker (no record work on the calling thread).
    int32_t QueueCapturedClip(int32_t copyType, const ClipSource& source,
                              const ClipboardFormatList& list);
    // Tells the user, in a notification, that a copy was too large to record. Any thread.
    void NoteLeftOut();
    // Queues a paste of the record with this key: 1 queued; 0 with a notification when there is
    // no such record ("记录不存在") or it holds nothing ("记录为空"). Restarts a stopped worker.
    int32_t QueuePasteRequest(std::u16string_view md5);

    // One pass of the worker: a paste request if one waits, else one capture. False when there
    // was nothing to do.
    bool RunWorkerPass();

    // The id of the record with this key, -1 when none (and for anything but a record key). The
    // caller holds the table lock.
    int32_t FindRecordByMd5(std::u16string_view md5) const;
    // Deletes the record with this key under the write lock; false when there is none.
    bool DeleteRecordByMd5(std::u16string_view md5);

    LockedMemTable& Table() { return table_; }
    // Under the read lock: live records, and the bytes they hold.
    int32_t RecordCount() const;
    int64_t StoredBytes() const;

    // Waits until both queues are empty and the worker is between passes; false on time-out.
    bool WaitForIdle(std::chrono::milliseconds timeout);

    AddItemEntry AddItemEvent{this};

  private:
    void CreateRecordTable();
    void WorkerLoop();
    void WaitForWork();
    void Wake();
    bool IngestCapturedClip();
    void PasteRecord(const ByteBuffer& data);
    bool StopRequested() const { return stop_.load(); }
    // Under the write lock.
    void Forget(int32_t id);
    void Trim(int32_t keep);

    ClipboardHost& host_;
    ClipboardMonitor& monitor_;
    RecordClock& clock_;
    const RecordStoreLimits limits_;

    LockedMemTable table_;
    int32_t dataField_ = -1;
    std::vector<int64_t> weights_;  // stored bytes per record id (write lock)
    int64_t storedBytes_ = 0;

    BlobQueue pasteQueue_;
    BlobQueue captureQueue_;

    std::mutex workerLock_;  // the thread object, the stop and wake flags, the idle count
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    bool closed_ = false;
    bool pending_ = false;
    int32_t outstanding_ = 0;  // queued items not yet done
};

}  // namespace tolvane::clipboard
