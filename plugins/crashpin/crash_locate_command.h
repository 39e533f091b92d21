// The command behind the plug-in's two process rows: take the source text the host copied from
// the source window's selection, instrument every method in it, put the result on the clipboard
// and have the host paste it back over the selection.
//
// The copy runs on the host's UI thread (the thread that raises row-opened events); the
// rewriting, the clipboard hand-over and the paste run on a thread of the command's own, so the
// window keeps answering whatever the selection holds. A selection the command will not rewrite
// whole is refused with a notification and never pasted: the paste replaces the selection, so it
// must never carry a part of it or braces and line ends the user did not write, and it goes only
// into the window the selection was copied from.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "plugins/crashpin/crashpin_host.h"

namespace tolvane::crashpin {

// The plug-in's unique mark: rows bearing it are the plug-in's own.
inline constexpr char16_t kCrashPinMark[] = u"32E3E839-CD79-D8CA-B622-D8C156A8B182";

// The largest selection rewritten, in UTF-16 units (a source file of tens of thousands of lines),
// and the largest text pasted back: marks add a few lines to every statement (up to fourteen times
// the text for methods of one statement), and the source program takes a paste far larger than a
// real file poorly.
inline constexpr size_t kMaxSelectionUnits = size_t{1} << 20;
inline constexpr size_t kMaxPasteUnits = size_t{4} << 20;

// The instrumented text of a copied selection, or why it is refused; exactly one is not empty.
struct InstrumentedSelection {
    std::u16string text;     // in the line-end form of the copy
    std::u16string refusal;  // the notification's text
};

// Instruments every method of `copied` with the command's settings and the position mark
// `positionMode`. Pure; any thread.
InstrumentedSelection InstrumentSelection(std::u16string_view copied, int32_t positionMode);

// Runs the command for opened rows, one run at a time. Thread-safe; not copyable.
class CrashLocateCommand {
  public:
    explicit CrashLocateCommand(CrashPinHost& host);
    // Waits for a run still going (which stops before its next host call).
    ~CrashLocateCommand();
    CrashLocateCommand(const CrashLocateCommand&) = delete;
    CrashLocateCommand& operator=(const CrashLocateCommand&) = delete;

    // Handles an opened row on the host's UI thread. Rows of other marks are ignored; for the
    // plug-in's own rows the key "0" or "1" selects the kind of position mark. The copy is made
    // here; the rest runs on the command's thread. Always 0.
    int32_t OnRowOpened(const std::u16string& mark, const std::u16string& key);

    // True from an accepted row until its run has ended (its paste or refusal included).
    bool Running() const { return running_.load(std::memory_order_acquire); }

  private:
    // Rewrites `copied` and pastes it into `source`, the window it was copied from, only while
    // that window is still the host's source; otherwise tells the user why nothing was pasted.
    void Run(const std::u16string& copied, int32_t positionMode, intptr_t source);

    CrashPinHost& host_;
    std::mutex lock_;  // guards worker_
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
};

// Puts a text on the clipboard (on the UI thread, through the host's UI-thread call from any
// other) and reads it back: false when there is no GUI application or the clipboard did not take
// the text.
bool WriteClipboardText(CrashPinHost& host, const std::u16string& text);

// Replaces the clipboard writer the command uses (tests make it fail); returns the previous one.
using ClipboardWriter = bool (*)(CrashPinHost& host, const std::u16string& text);
ClipboardWriter SetClipboardWriterForTesting(ClipboardWriter writer);

}  // namespace tolvane::crashpin
