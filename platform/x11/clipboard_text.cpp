#include "platform/x11/clipboard_text.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/x11/clipboard_watch.h"
#include "platform/x11/display_loss.h"
#include "platform/x11/selection_transfer.h"
#include "platform/x11/x11_keys.h"

namespace tolvane {

using x11::SteadyClock;

namespace x11 {
namespace {

// A list of types is never this long.
constexpr size_t kMaxTargetsBytes = size_t{1} << 20;
// The caller's deadline bounds each answer: no step of its own.
constexpr std::chrono::milliseconds kNoStep = std::chrono::hours(24);

// Asks the clipboard's owner for its list of types (TARGETS); once answered, `types` holds the
// text types it lists, best first.
TransferEnd ListClipboardTextTypes(X11Connection& x, RequestorWindow& requestor, ::Time time,
                                   const WaitBounds& bounds, std::vector<const TextType*>& types,
                                   const char* selection = "CLIPBOARD") {
    SelectionAnswer listed;
    const TransferEnd end = TransferSelection(x, requestor, x.Intern(selection),
                                              x.Intern("TARGETS"), time,
                                              {kNoStep, kMaxTargetsBytes}, bounds, listed);
    if (end != TransferEnd::Done) return end;
    const std::vector<::Atom> atoms = ListedAtoms(listed);
    for (const TextType& type : kTextTypes) {
        if (std::find(atoms.begin(), atoms.end(), x.Intern(type.name)) != atoms.end()) {
            types.push_back(&type);
        }
    }
    return end;
}

}  // namespace

bool ReadClipboardTextAt(X11Connection& x, RequestorWindow& requestor, ::Time time,
                         const WaitBounds& bounds, size_t maxBytes, std::string& utf8,
                         const char* selection) {
    const ::Atom clipboard = x.Intern(selection);
    SelectionAnswer answer;
    std::vector<const TextType*> asked;
    const TransferEnd listed =
        ListClipboardTextTypes(x, requestor, time, bounds, asked, selection);
    if (listed == TransferEnd::Refused) {  // an owner that cannot list its types
        asked = {&kTextTypes[0], &kTextTypes[std::size(kTextTypes) - 1]};
    }
    for (const TextType* type : asked) {
        const TransferEnd end = TransferSelection(x, requestor, clipboard, x.Intern(type->name),
                                                  time, {kNoStep, maxBytes}, bounds, answer);
        if (end == TransferEnd::Refused) continue;
        if (end != TransferEnd::Done) return false;
        utf8 = type->latin1 ? Latin1ToUtf8(answer.bytes) : std::move(answer.bytes);
        return true;
    }
    return false;
}

}  // namespace x11

namespace {

using x11::RequestorWindow;
using x11::WaitBounds;
using x11::X11Connection;

// One thread, and one X connection with one requestor window kept as long as a read given up may
// still be answered: reads run there one at a time, the latest wins, and while no read runs the
// thread still takes the late answers of reads given up.
class SelectionReader {
  public:
    using Read =
        std::function<bool(X11Connection&, RequestorWindow&, const WaitBounds&, std::string&)>;
    using Done = std::function<void(bool read, std::string&& text)>;

    // `helper` names the reader's X connection on the error output should it break.
    explicit SelectionReader(const char* helper)
        : helper_(helper), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~SelectionReader() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
            Wake();
        }
        // A lost display ends the process with exit() on whichever thread found it, possibly
        // this reader's own.
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else if (thread_.joinable()) {
            thread_.join();
        }
        if (wake_ >= 0) close(wake_);
    }
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // Runs `read` within `deadline`; the read running is given up, and its `done` gets false.
    void Start(SteadyClock::time_point deadline, Read read, Done done) {
        if (!thread_.joinable()) return done(false, {});
        std::optional<Job> replaced;
        {
            std::lock_guard<std::mutex> hold(lock_);
            replaced = std::exchange(next_, Job{deadline, std::move(read), std::move(done)});
            Wake();
        }
        if (replaced) replaced->done(false, {});
    }

  private:
    struct Job {
        SteadyClock::time_point deadline;
        Read read;
        Done done;
    };

    // Under lock_, as the worker clears it under lock_ when it takes a job: a wake seen while a
    // job runs is always a newer job's (or the end's).
    void Wake() {
        const uint64_t one = 1;
        if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    }

    void Run() {
        std::unique_ptr<X11Connection> x;
        std::unique_ptr<RequestorWindow> requestor;
        for (;;) {
            std::optional<Job> job;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (stop_) break;
                job = std::exchange(next_, std::nullopt);
                uint64_t count = 0;
                (void)!read(wake_, &count, sizeof count);
            }
            if (job) {
                if (!x) {
                    x = X11Connection::Open(helper_);
                    if (x) requestor = std::make_unique<RequestorWindow>(*x);
                }
                std::string text;
                WaitBounds bounds;
                bounds.deadline = job->deadline;
                bounds.wakeFd = wake_;  // a newer read or the end
                const bool read = x && job->read(*x, *requestor, bounds, text);
                job->done(read, std::move(text));
            } else if (x && (x->Broken() || DisplayConnectionClosed(x->fd()))) {
                // The display is gone: nothing more will come, and closing the connection
                // would only end the process.
                (void)requestor.release();
                (void)x.release();
            } else if (x) {
                WaitBounds idle;
                idle.wakeFd = wake_;
                XEvent event{};
                x11::WaitForEvent(*x, idle, event, [&](const XEvent& e) {
                    requestor->TakeLate(e);
                    return false;
                });
            } else {
                pollfd fd{wake_, POLLIN, 0};
                poll(&fd, 1, -1);
            }
            // The connection is kept only while an owner may still answer into its window.
            if (requestor && requestor->Settled()) {
                requestor.reset();
                x.reset();
            }
        }
        std::optional<Job> left;
        {
            std::lock_guard<std::mutex> hold(lock_);
            left = std::exchange(next_, std::nullopt);
        }
        if (left) left->done(false, {});
        requestor.reset();
        x.reset();
    }

    const char* const helper_;
    std::mutex lock_;
    std::optional<Job> next_;  // under lock_
    bool stop_ = false;        // under lock_
    const int wake_;           // eventfd: a new job or the end
    std::thread thread_;
};

// The menu's question, the paste and the copy after Ctrl+C have a reader each, so that a paste
// that waits for its owner never holds the menu up. Never destroyed: an exit() must not wait for
// a reader's thread, which ends with the process.
SelectionReader& OfferReader() {
    static SelectionReader* const reader = new SelectionReader("the search box's clipboard check");
    return *reader;
}

SelectionReader& PasteReader() {
    static SelectionReader* const reader = new SelectionReader("a paste of the clipboard");
    return *reader;
}

SelectionReader& CopyReader() {
    static SelectionReader* const reader = new SelectionReader("a copy of the selection");
    return *reader;
}

// Runs `read` on `reader` and waits for it, at most until the deadline; false when it did not
// read in time.
bool ReadAndWait(SelectionReader& reader, std::chrono::milliseconds limit,
                 SelectionReader::Read read, std::string& text) {
    const SteadyClock::time_point deadline = SteadyClock::now() + limit;
    struct Outcome {
        std::mutex lock;
        std::condition_variable came;
        bool ended = false;
        bool read = false;
        std::string text;
    };
    const auto outcome = std::make_shared<Outcome>();
    reader.Start(deadline, std::move(read), [outcome](bool read, std::string&& text) {
        std::lock_guard<std::mutex> hold(outcome->lock);
        outcome->ended = true;
        outcome->read = read;
        outcome->text = std::move(text);
        outcome->came.notify_all();
    });
    std::unique_lock<std::mutex> hold(outcome->lock);
    outcome->came.wait_until(hold, deadline, [&] { return outcome->ended; });
    if (!outcome->read) return false;
    text = std::move(outcome->text);
    return true;
}

}  // namespace

bool ClipboardOffersText(std::chrono::milliseconds limit) {
    std::string unused;
    return ReadAndWait(
        OfferReader(), limit,
        [](X11Connection& x, RequestorWindow& requestor, const WaitBounds& bounds, std::string&) {
            std::vector<const x11::TextType*> types;
            return x11::ListClipboardTextTypes(x, requestor, CurrentTime, bounds, types) ==
                       x11::TransferEnd::Done &&
                   !types.empty();
        },
        unused);
}

bool CopyTextAfterKeys(std::chrono::milliseconds limit, CopyChord keys, std::string& utf8) {
    if (keys == CopyChord::ReadPrimary) {
        return ReadAndWait(CopyReader(), limit,
                           [](X11Connection& x, RequestorWindow& requestor,
                              const WaitBounds& bounds, std::string& text) {
                               return x11::ReadClipboardTextAt(x, requestor, CurrentTime, bounds,
                                                               x11::kMaxCopiedText, text,
                                                               "PRIMARY");
                           },
                           utf8);
    }
    const bool withShift = keys == CopyChord::ControlShiftC;
    return ReadAndWait(CopyReader(), limit,
                       [withShift](X11Connection& x, RequestorWindow& requestor,
                                   const WaitBounds& bounds, std::string& text) {
                           return x11::CopyClipboardAfterKeys(x, requestor, bounds, withShift,
                                                              text);
                       },
                       utf8);
}

void ReadClipboardTextLater(std::chrono::milliseconds limit, size_t maxBytes,
                            std::function<void(bool read, std::string&& utf8)> done) {
    PasteReader().Start(
        SteadyClock::now() + limit,
        [maxBytes](X11Connection& x, RequestorWindow& requestor, const WaitBounds& bounds,
                   std::string& text) {
            return x11::ReadClipboardTextAt(x, requestor, CurrentTime, bounds, maxBytes, text);
        },
        std::move(done));
}

}  // namespace tolvane
