// The notice channel: how worker threads tell the search window that something is ready. A
// notice is a kind and an optional payload table; posting hands the payload over to the receiver,
// which runs it later on the UI thread (the window installs a receiver that queues an event).
// While no receiver is installed, posting drops the notice and its payload.
//
// Thread-safe: posting and installing may happen on any thread at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "util/key_value_document.h"
#include "util/tagged_value.h"

namespace tolvane {

// Notice kinds and the keys of their payloads.
enum class NoticeKind : int32_t {
    Searching = 0,  // a scan has run for half a second; no payload
    ResultsReady = 2,  // "成员数" int32, "回到顶部" bool, "搜索耗时" int64, "搜索指纹" int64;
                       // "首屏" bool: only the first rows, the whole answer follows; "续接" bool:
                       // the whole answer behind first rows shown, which it keeps as they are
    RowIconReady = 3,  // "图标" bytes (PNG), "表项索引" int32 row, "搜索指纹" int32 serial,
                       // "记录索引" int32 the record the icon was made for
    Hints = 7,         // "左下角提示" text
    Title = 8,         // "修改为程序标题" text
    ClearList = 9,     // no payload
    Popup = 10,        // a notification popup in the window, which takes no focus: "标题" text,
                       // "内容" text, "消息类型" int32 (2 warning, 3 information, 4 error),
                       // "自动关闭" bool: it closes by itself (absent: it stays until closed)
};

constexpr int32_t kPopupWarning = 2;
constexpr int32_t kPopupInformation = 3;

// A notice on its way: its kind and its payload (null for kinds without one).
struct PostedNotice {
    NoticeKind kind;
    std::unique_ptr<KeyValueTable> payload;
};

class NoticeReceiver {
  public:
    virtual ~NoticeReceiver() = default;
    // Takes over the payload (null for kinds without one). Called on the posting thread; a
    // receiver that must act on another thread queues the notice there.
    virtual void Receive(NoticeKind kind, std::unique_ptr<KeyValueTable> payload) = 0;
    // Takes over notices that must be acted on together, in order, with nothing else (a paint)
    // in between. This one hands them to Receive one by one.
    virtual void ReceiveTogether(std::vector<PostedNotice> notices);
};

// Installs the receiver (null: none); returns the previous one.
std::shared_ptr<NoticeReceiver> SetNoticeReceiver(std::shared_ptr<NoticeReceiver> receiver);

// Hands the notice to the installed receiver; without one the payload is released here.
void PostNotice(NoticeKind kind, std::unique_ptr<KeyValueTable> payload = nullptr);

// How a popup goes: a plain notice closes by itself after a while; one that reports something the
// user must know (data not saved, changes not watched, a file refused, a limit reached) stays,
// with its close button, until the user closes it.
enum class PopupClosing { ByItself, ByUser };

// Posts Popup: the window shows the notice without taking the keyboard focus.
void PostPopupNotice(std::u16string_view title, std::u16string_view content, int32_t messageType,
                     PopupClosing closing);

// Posts ClearList, then ResultsReady with the list's new row count, whether it goes back to its
// top (a new search), the search's time in milliseconds and its serial. The two go together
// (NoticeReceiver::ReceiveTogether): the emptied list is never drawn before the new one.
void PostResultsNotice(int32_t count, int32_t scrollToTop, int64_t elapsedMs, int32_t serial);
// The same for the first rows of a search shown ahead of its whole answer (marked "首屏").
void PostFirstResultsNotice(int32_t count, int64_t elapsedMs, int32_t serial);
// ResultsReady alone (marked "续接") for a whole answer that begins with the rows its first
// results notice showed: the list grows behind them and keeps its place and selection.
void PostMoreResultsNotice(int32_t count, int64_t elapsedMs, int32_t serial);

// Posts RowIconReady with the icon's PNG bytes (possibly empty), the row index and the serial of
// the search that asked for it, and the record the row showed then: rows may move within one
// search (plug-in rows come and go), so the window checks the row still shows that record.
void PostIconNotice(const ByteBuffer& icon, int32_t row, int32_t serial, int32_t id);

// A receiver that keeps every notice, for tests. Installed for its lifetime; the previous
// receiver comes back when it is destroyed. Not copyable.
class NoticeRecorder {
  public:
    struct Notice {
        NoticeKind kind;
        std::shared_ptr<KeyValueTable> payload;  // null when none was posted
    };

    NoticeRecorder();
    ~NoticeRecorder();
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    std::vector<Notice> Notices() const;
    size_t Count(NoticeKind kind) const;
    // Waits until at least `count` notices of the kind arrived; false after `timeoutMs`.
    bool WaitFor(NoticeKind kind, size_t count, int timeoutMs) const;

  private:
    class Receiver;
    std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<NoticeReceiver> previous_;
};

}  // namespace tolvane
