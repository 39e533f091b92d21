#include "platform/x11/clipboard_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/x11/selection_transfer.h"

// After Xlib (selection_transfer.h): the extension's header does not include it itself.
#include <X11/extensions/Xfixes.h>

namespace tolvane {

using x11::RequestorWindow;
using x11::SelectionAnswer;
using x11::TransferEnd;
using x11::WaitBounds;
using x11::X11Connection;

namespace {

// No owner lists more types than this; the rest of a longer list is not looked at.
constexpr size_t kMaxOfferedTypes = 256;

struct OwnerChange {
    uint64_t number = 0;
    ::Window owner = 0;
    ::Time time = 0;
};

// The names of the atoms of a TARGETS answer; atoms that name nothing are left out.
std::vector<std::pair<std::string, ::Atom>> OfferedTypes(X11Connection& x,
                                                         const SelectionAnswer& answer) {
    const std::vector<::Atom> atoms = x11::ListedAtoms(answer, kMaxOfferedTypes);
    std::vector<std::pair<std::string, ::Atom>> types;
    for (const ::Atom atom : atoms) {
        if (atom == 0) continue;
        char* name = XGetAtomName(x.display(), atom);  // null for an atom that names nothing
        if (name == nullptr) continue;
        types.emplace_back(name, atom);
        XFree(name);
    }
    x.TakeError();
    return types;
}

class X11ClipboardWatch final : public ClipboardWatch {
  public:
    explicit X11ClipboardWatch(ClipboardWatchLimits limits) : limits_(limits) {}
    ~X11ClipboardWatch() override { Stop(); }
    X11ClipboardWatch(const X11ClipboardWatch&) = delete;
    X11ClipboardWatch& operator=(const X11ClipboardWatch&) = delete;

    bool Start(Handlers handlers) override {
        if (thread_.joinable()) return false;
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return false;
        handlers_ = std::move(handlers);
        stop_ = false;
        std::promise<bool> started;
        std::future<bool> ready = started.get_future();
        try {
            thread_ = std::thread([this, &started] { Run(started); });
        } catch (const std::system_error&) {  // no thread to be had
            CloseWake();
            handlers_ = {};
            return false;
        }
        if (ready.get()) return true;
        thread_.join();
        CloseWake();
        return false;
    }

    void Stop() override {
        if (!thread_.joinable()) return;
        stop_ = true;
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
        CloseWake();
        handlers_ = {};
    }

  private:
    void CloseWake() {
        if (wake_ >= 0) close(wake_);
        wake_ = -1;
    }

    void Run(std::promise<bool>& started) {
        std::unique_ptr<X11Connection> x = X11Connection::Open("the clipboard watch");
        int fixesEvent = 0, fixesError = 0;
        if (!x || !XFixesQueryExtension(x->display(), &fixesEvent, &fixesError)) {
            started.set_value(false);
            return;
        }
        // Also the requestor of every read: a window that lives as long as the connection, so
        // that an owner's late answer never meets a window that is gone.
        RequestorWindow watchWindow(*x);
        const ::Atom clipboard = x->Intern("CLIPBOARD");
        XFixesSelectSelectionInput(x->display(), watchWindow.id(), clipboard,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        x->TakeError();  // the watch is in place before Start returns
        started.set_value(true);

        uint64_t changes = 0;
        std::optional<OwnerChange> pending;
        // Every owner change replaces the one waiting to be read.
        const auto noteChange = [&](const XEvent& e) {
            if (e.type != fixesEvent + XFixesSelectionNotify) return false;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
            if (notify.selection != clipboard) return false;
            pending = OwnerChange{++changes, notify.owner, notify.selection_timestamp};
            return true;
        };
        // Between reads, the late answers of reads given up are taken and dropped.
        const auto idleEvent = [&](const XEvent& e) {
            return !watchWindow.TakeLate(e) && noteChange(e);
        };
        WaitBounds idle;
        idle.wakeFd = wake_;
        // A broken connection ends the watch alone (display_loss.h).
        while (!stop_.load() && !x->Broken()) {
            if (pending) {
                const OwnerChange change = *pending;
                pending.reset();
                WaitBounds bounds;
                bounds.deadline = x11::SteadyClock::now() + limits_.perChange;
                bounds.wakeFd = wake_;
                bounds.onOther = noteChange;  // a newer change ends this read
                ReadChange(*x, watchWindow, clipboard, change, bounds);
                continue;
            }
            XEvent event{};
            x11::WaitForEvent(*x, idle, event, idleEvent);
        }
    }

    void ReadChange(X11Connection& x, RequestorWindow& requestor, ::Atom clipboard,
                    const OwnerChange& change, const WaitBounds& bounds) {
        SelectionContent content;
        content.change = change.number;
        content.owner = change.owner;
        if (handlers_.reading) handlers_.reading(change.number, change.owner);
        if (change.owner == 0) return Deliver(std::move(content));

        x11::TransferLimits limits{limits_.step, limits_.maxBytes};
        SelectionAnswer answer;
        const TransferEnd listed = x11::TransferSelection(x, requestor, clipboard,
                                                          x.Intern("TARGETS"), change.time,
                                                          limits, bounds, answer);
        if (listed == TransferEnd::GaveUp) return;
        if (listed != TransferEnd::Done && listed != TransferEnd::Refused) {
            content.outcome = listed == TransferEnd::TooLarge
                                  ? SelectionContent::Outcome::TooLarge
                                  : SelectionContent::Outcome::Unanswered;
            content.failedType = "TARGETS";
            return Deliver(std::move(content));
        }
        const std::vector<std::pair<std::string, ::Atom>> offered = OfferedTypes(x, answer);
        std::vector<std::string> names;
        for (const auto& type : offered) names.push_back(type.first);
        const std::vector<std::string> chosen = handlers_.choose ? handlers_.choose(names) : names;

        size_t used = 0;
        for (const std::string& type : chosen) {
            ::Atom atom = 0;
            for (const auto& known : offered) {
                if (known.first == type) atom = known.second;
            }
            if (atom == 0) continue;  // not offered
            limits.maxBytes = limits_.maxBytes - used;
            const TransferEnd end = x11::TransferSelection(x, requestor, clipboard, atom,
                                                           change.time, limits, bounds, answer);
            if (end == TransferEnd::GaveUp) return;
            if (end == TransferEnd::Refused) continue;
            if (end != TransferEnd::Done) {
                content.outcome = end == TransferEnd::TooLarge
                                      ? SelectionContent::Outcome::TooLarge
                                      : SelectionContent::Outcome::Unanswered;
                content.failedType = type;
                content.parts.clear();
                break;
            }
            used += answer.bytes.size();
            content.parts.push_back({type, std::move(answer.bytes)});
        }
        Deliver(std::move(content));
    }

    void Deliver(SelectionContent&& content) {
        if (handlers_.read) handlers_.read(std::move(content));
    }

    const ClipboardWatchLimits limits_;
    Handlers handlers_;  // the watch's thread while it runs
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_ = -1;  // eventfd: written once to stop the thread
};

}  // namespace

std::unique_ptr<ClipboardWatch> MakeX11ClipboardWatch(ClipboardWatchLimits limits) {
    return std::make_unique<X11ClipboardWatch>(limits);
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace tolvane
