/*
 * Turns queued clipboard captures into records of an in-memory table, keyed by the upper-case MD5
 * of their serialized format list, trims old records to a count and byte budget, and pastes
 * records back on request. Callers on any thread push onto two blob queues and raise outstanding_.
 * One worker thread, woken by Wake or a 10 ms poll, runs RunWorkerPass, which takes paste requests
 * before captures and lowers outstanding_ once per item taken. workerLock_ guards the thread
 * object and flags, and the table's readers/writer lock guards the records, weights_ and
 * storedBytes_.
 */
#include "plugins/clipboard/clip_record_manager.h"

#include <QCryptographicHash>
#include <cmath>
#include <system_error>

#include "platform/message_box.h"
#include "plugins/clipboard/record_query.h"
#include "util/letter_mask.h"
#include "util/number_text.h"
#include "util/text_helpers.h"

namespace tolvane::clipboard {
namespace {

// The capture message a monitor event queues for the worker.
constexpr char16_t kCopyTypeKey[] = u"复制类型";
constexpr char16_t kSourceWindowKey[] = u"来自窗口句柄";
constexpr char16_t kCopyDataKey[] = u"复制数据";
constexpr char16_t kSourceProgramKey[] = u"来源程序";

constexpr uint8_t kPasteBlob = 2;    // a record's stored format list
constexpr uint8_t kCaptureBlob = 7;  // a capture message

constexpr uint32_t kPasteRetryPause = 50;       // ms between two tries to write the clipboard
constexpr int64_t kPasteGiveUpSeconds = 30;
constexpr int64_t kRecordOverhead = 128;        // bytes a record costs besides its contents

constexpr char16_t kPasteFailed[] = u"粘贴失败!";
constexpr char16_t kActivateFailed[] = u"激活来源窗口失败!";

}  // namespace

// Either letter case passes. The check matters because FindRecordByMd5 puts the key inside a
// quoted query text, where a quote could widen the match.
bool IsRecordKey(std::u16string_view key) {
    if (key.size() != 32) return false;
    for (char16_t c : key) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        if (!hex) return false;
    }
    return true;
}

std::u16string Md5Text(const ByteBuffer& bytes) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        QCryptographicHash::Md5);
    // Upper-case hex, 32 units: the bytes "abc" give 900150983CD24FB0D6963F7D28E17F72, which
    // IsRecordKey accepts.
    const QByteArray hex = digest.toHex().toUpper();
    return std::u16string(hex.begin(), hex.end());
}

std::u16string DescribeClipSource(const ClipboardFormatList& list, std::u16string_view program) {
    const int32_t html = list.IndexOfText(kHtmlFormatName, kFormatNameKey);
    if (html >= 0) {
        constexpr std::u16string_view kSourceUrl = u"SourceURL:";
        const std::u16string data = list.GetText(html, kFormatDataKey);
        SplitSource lines(data);
        std::u16string line;
        while (NextSplitPart(line, lines, u"\r\n")) {
            if (line.size() > kSourceUrl.size() && line.starts_with(kSourceUrl)) {
                return line.substr(kSourceUrl.size());
            }
        }
    }
    return std::u16string(program);
}

ClipRecordManager::ClipRecordManager(ClipboardHost& host, ClipboardMonitor& monitor,
                                     RecordClock& clock, RecordStoreLimits limits)
    : host_(host), monitor_(monitor), clock_(clock), limits_(limits) {
    // The table must have its fields before any record is written, so it is built before the
    // thread can start.
    CreateRecordTable();
    if (limits_.startWorker) StartWorker();
}

ClipRecordManager::~ClipRecordManager() { Shutdown(); }

void ClipRecordManager::CreateRecordTable() {
    MemTable& table = table_.Table();
    table.AddField(kFieldMd5, FieldTypeFixedText, 32);
    table.AddField(kFieldString, FieldTypeText, 0);
    table.AddField(kFieldStringBit, FieldTypeInt32, 0);
    table.AddField(kFieldType, FieldTypeInt32, 0);
    dataField_ = table.AddField(kFieldData, FieldTypeBytes, 0);
    table.AddField(kFieldSource, FieldTypeText, 0);
    table.AddField(kFieldSourceBit, FieldTypeInt32, 0);
    table.AddField(kFieldCollection, FieldTypeBool, 0);
    table.AddField(kFieldTime, FieldTypeDouble, 0);
}

bool ClipRecordManager::StartWorker() {
    std::lock_guard<std::mutex> hold(workerLock_);
    if (closed_ || running_.load()) return false;
    // Assigning to a std::thread that is still joinable calls std::terminate, so a worker that has
    // left its loop is joined first.
    if (worker_.joinable()) worker_.join();  // a thread that has ended
    stop_ = false;
    // running_ is raised before the thread exists, so a second StartWorker, for example the one in
    // QueuePasteRequest, sees it and returns false instead of starting a second thread.
    running_ = true;
    try {
        worker_ = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // No thread was made. running_ is lowered again so a later StartWorker can retry; queued
        // work stays in its queues until then.
        running_ = false;
        return false;
    }
    return true;
}

void ClipRecordManager::Shutdown() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(workerLock_);
        // closed_ makes every later StartWorker return false. stop_ is set under workerLock_, so a
        // worker either sees it in its wait predicate or is already waiting and gets the notify.
        closed_ = true;
        stop_ = true;
        // The thread is joined only after the lock is released, because the worker takes
        // workerLock_ in WaitForWork and again before it ends. A second Shutdown finds an empty
        // thread and skips the join.
        worker = std::move(worker_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
}

void ClipRecordManager::Wake() {
    {
        std::lock_guard<std::mutex> hold(workerLock_);
        // Setting pending_ under the lock means a wake cannot fall between the worker's predicate
        // check and its wait.
        pending_ = true;
    }
    wake_.notify_all();
}

void ClipRecordManager::WaitForWork() {
    std::unique_lock<std::mutex> hold(workerLock_);
    // Waits at most 10 ms, so the queues are polled even without a wake. pending_ is cleared
    // either way.
    wake_.wait_for(hold, std::chrono::milliseconds(10), [this] { return stop_.load() || pending_; });
    pending_ = false;
}

void ClipRecordManager::WorkerLoop() {
    while (!StopRequested()) {
        // Waits only after a pass found nothing, so a backlog is worked through with no pause
        // between items.
        if (!RunWorkerPass()) WaitForWork();
    }
    std::lock_guard<std::mutex> hold(workerLock_);
    running_ = false;
    idle_.notify_all();
}

bool ClipRecordManager::WaitForIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(workerLock_);
    // Reaches 0 only after the worker has finished the pass that took the last queued item.
    return idle_.wait_for(hold, timeout, [this] { return outstanding_ == 0; });
}

int32_t ClipRecordManager::QueueCapturedClip(int32_t copyType, const ClipSource& source,
                                             const ClipboardFormatList& list) {
    KeyValueTable message;
    message.SetInt(kCopyTypeKey, copyType);
    message.SetPointer(kSourceWindowKey, source.window);
    message.SetList(kCopyDataKey, &list);
    message.SetText(kSourceProgramKey, source.program);
    {
        std::lock_guard<std::mutex> hold(workerLock_);
        // The count rises before the push, so a worker that pops the item at once cannot lower it
        // first and let WaitForIdle return early.
        ++outstanding_;
    }
    // A failed push takes the count back and wakes idle waiters, since no pass will ever finish
    // this item.
    if (!captureQueue_.PushBlob(kCaptureBlob, message.ToBinary())) {
        std::lock_guard<std::mutex> hold(workerLock_);
        --outstanding_;
        idle_.notify_all();
    }
    Wake();
    return 0;
}

void ClipRecordManager::NoteLeftOut() { host_.ShowNotification(kLeftOutTitle, kLeftOutText); }

int32_t ClipRecordManager::QueuePasteRequest(std::u16string_view md5) {
    bool found = false;
    ByteBuffer data;
    {
        // The read lock covers both the lookup and the copy of the stored bytes, so a writer
        // cannot change the record in between.
        TableReadHold hold(table_.Lock());
        const int32_t id = FindRecordByMd5(md5);
        found = id != -1;
        if (found) data = GetRecordBytes(table_.Table(), id, dataField_);
    }
    // The host is called with no lock held.
    if (!found) {
        host_.ShowNotification(u"记录不存在", u"当前记录可能已经被删除!");
        return 0;
    }
    if (data.empty()) {
        host_.ShowNotification(u"记录为空", u"??????" u"!");  // split: no trigraph
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(workerLock_);
        ++outstanding_;
    }
    if (!pasteQueue_.PushBlob(kPasteBlob, data)) {
        std::lock_guard<std::mutex> hold(workerLock_);
        --outstanding_;
        idle_.notify_all();
        return 0;
    }
    Wake();
    // A worker that is not running, for instance one whose thread could not be made, is started
    // again so the request does not wait forever.
    if (!IsWorkerRunning() && limits_.startWorker) StartWorker();
    return 1;
}

bool ClipRecordManager::RunWorkerPass() {
    bool worked = false;
    ByteBuffer data;
    // A result of 1 means a paste request was popped; only when there was none does a capture get
    // its turn.
    if (DecodeQueueBlob(pasteQueue_.PopBlob(), data) == 1) {
        PasteRecord(data);  // paste requests go before captures
        worked = true;
    } else {
        worked = IngestCapturedClip();
    }
    // Only a pass that took an item lowers outstanding_. An ingest that dropped its capture still
    // returns true, because it removed one item.
    if (worked) {
        std::lock_guard<std::mutex> hold(workerLock_);
        --outstanding_;
        idle_.notify_all();
    }
    return worked;
}

void ClipRecordManager::PasteRecord(const ByteBuffer& data) {
    if (host_.ActivateSourceWindow() != 1) {
        host_.ShowNotification(kPasteFailed, kActivateFailed);
        return;
    }
    ClipboardFormatList list;
    list.FromBinary(data);  // an unreadable buffer gives an empty list
    const uint64_t start = clock_.Tick();
    for (;;) {
        const int32_t result = monitor_.PasteToSourceWindow(list, host_);
        // 1 ends the paste, and -1 ends it with the activation-failure text. Any other result is
        // retried after a pause.
        if (result == 1) return;
        if (result == -1) {
            host_.ShowNotification(kPasteFailed, kActivateFailed);
            return;
        }
        if (StopRequested()) return;  // unloading: give up at once
        // Tick counts milliseconds, and llround rounds to the nearest second. So 29,500 ms already
        // gives 30, and with 50 ms pauses the give-up comes after about 590 retries.
        const int64_t elapsed =
            std::llround(static_cast<double>(clock_.Tick() - start) / 1000.0);
        if (elapsed >= kPasteGiveUpSeconds) {
            host_.ShowNotification(kPasteFailed,
                                   u"连续" + DecimalText(elapsed) + u"无法打开剪贴板!!");
            return;
        }
        clock_.Pause(kPasteRetryPause);
    }
}

bool ClipRecordManager::IngestCapturedClip() {
    ByteBuffer bytes;
    if (DecodeQueueBlob(captureQueue_.PopBlob(), bytes) == 0) return false;
    KeyValueTable message;
    message.FromBinary(bytes);
    const int32_t copyType = TaggedValue::ToInteger(message.GetValue(kCopyTypeKey));
    const std::u16string program =
        message.HasKey(kSourceProgramKey) ? message.GetText(kSourceProgramKey) : kUnknownSource;
    const ClipboardFormatList list = message.GetList(kCopyDataKey, false);
    // An empty capture is used up without a record; returning true still lets the pass lower
    // outstanding_.
    if (list.Count() == 0) return true;
    const std::u16string text = FormatListToText(list);
    // kMaxClipText is 0x500000, which is 5,242,880 UTF-16 units; a text of exactly that length is
    // still recorded.
    if (text.size() > kMaxClipText) {
        NoteLeftOut();
        return true;
    }
    const ByteBuffer data = list.ToBinary();
    const std::u16string source = DescribeClipSource(list, program);
    // Text and source cost two bytes per UTF-16 unit, plus 128 per record. A 3-unit text from
    // "gedit" costs 128 + 16 + the serialized list's size.
    const int64_t weight = kRecordOverhead + static_cast<int64_t>(data.size()) +
                           2 * static_cast<int64_t>(text.size() + source.size());
    if (weight > limits_.bytes) {  // could never be kept
        NoteLeftOut();
        return true;
    }

    KeyValueTable record;
    record.SetText(kFieldString, text);
    record.SetInt(kFieldStringBit, ComputeLetterMask(text));
    record.SetText(kFieldSource, source);
    record.SetInt(kFieldSourceBit, ComputeLetterMask(source));
    record.SetBytes(kFieldData, data);
    record.SetText(kFieldMd5, Md5Text(data));
    record.SetInt(kFieldType, copyType);
    record.SetBool(kFieldCollection, false);
    record.SetDouble(kFieldTime, clock_.Now());

    std::u16string error;
    {
        TableWriteHold hold(table_.Lock());
        MemTable& table = table_.Table();
        // The key is looked up again under the write lock. A known content overwrites its record
        // in place, taking the new source and time, instead of adding a second record.
        int32_t id = FindRecordByMd5(record.GetText(kFieldMd5));
        const bool known = id != -1;
        if (!known) id = table.NewRecordId();
        if (table.SetRecordFromList(id, record, &error) == 1) {
            if (static_cast<size_t>(id) >= weights_.size()) weights_.resize(static_cast<size_t>(id) + 1, 0);
            // Adding the difference from the old weight keeps storedBytes_ right when a record is
            // overwritten. A new id starts from a weight of 0.
            storedBytes_ += weight - weights_[static_cast<size_t>(id)];
            weights_[static_cast<size_t>(id)] = weight;
            Trim(id);
        } else if (!known) {
            table.DeleteRecord(id);  // no half-written record stays
        }
    }
    if (!error.empty()) ShowMessageBox(u"信息:", error);
    return true;
}

int32_t ClipRecordManager::FindRecordByMd5(std::u16string_view md5) const {
    if (!IsRecordKey(md5)) return -1;
    std::vector<int32_t> ids;
    // The key is quoted inside the query text, which is why IsRecordKey must pass first. When
    // several ids match, the first one is used.
    const std::u16string query = ConcatTexts(kFieldMd5, u"=\"", md5, u"\"");
    if (!SelectRecords(table_.Table(), ids, query) || ids.empty()) return -1;
    return ids.front();
}

bool ClipRecordManager::DeleteRecordByMd5(std::u16string_view md5) {
    TableWriteHold hold(table_.Lock());
    const int32_t id = FindRecordByMd5(md5);
    if (id < 0 || table_.Table().DeleteRecord(id) == 0) return false;
    Forget(id);
    return true;
}

void ClipRecordManager::Forget(int32_t id) {
    if (static_cast<size_t>(id) < weights_.size()) {
        storedBytes_ -= weights_[static_cast<size_t>(id)];
        // Zeroing the slot means a second Forget, or a later reuse of the id, starts from nothing.
        weights_[static_cast<size_t>(id)] = 0;
    }
}

void ClipRecordManager::Trim(int32_t keep) {
    std::vector<int32_t> ids;
    // Only non-favourites are selected, sorted by time with the oldest first. Favourites are never
    // removed here, though their bytes stay in storedBytes_.
    SelectRecords(table_.Table(), ids, ConcatTexts(kFieldCollection, u"=假"), kFieldTime, 1);
    size_t count = ids.size();
    for (const int32_t id : ids) {
        // Stops once both limits hold. With a limit of 3 and four records, the oldest goes, count
        // falls to 3, and the loop ends.
        if (count <= static_cast<size_t>(limits_.count) && storedBytes_ <= limits_.bytes) break;
        // The kept id still counts toward count and storedBytes_, so older records around it are
        // removed instead.
        if (id == keep) continue;
        if (table_.Table().DeleteRecord(id) == 1) {
            Forget(id);
            --count;
        }
    }
}

int32_t ClipRecordManager::RecordCount() const {
    TableReadHold hold(table_.Lock());
    return table_.Table().RecordCount();
}

int64_t ClipRecordManager::StoredBytes() const {
    TableReadHold hold(table_.Lock());
    return storedBytes_;
}

}  // namespace tolvane::clipboard
