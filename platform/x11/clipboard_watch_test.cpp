// The clipboard watch against owners of the CLIPBOARD selection on the test run's X display: one
// that lists its types and never sends them, one that answers nothing at all, one that sends a
// large text in increments, and one that changes the content as fast as it can.
#include "platform/x11/clipboard_watch.h"

// GoogleTest comes before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <thread>

#include "platform/x11/clipboard_text.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_test_session.h"

namespace tolvane {
namespace {

using testing_util::Eventually;
using x11::X11Connection;

// A virtual display refuses a connection now and then when many come at once; such a refusal is
// tried again.
std::unique_ptr<X11Connection> OpenConnection() {
    std::unique_ptr<X11Connection> x;
    for (int attempt = 0; attempt < 100 && x == nullptr; ++attempt) x = X11Connection::Open();
    return x;
}

// How a test owner answers a request for its content.
enum class Answers {
    Everything,
    TypesOnly,
    Nothing,
    InIncrements,
    Late,             // everything, each answer a second after its request
    Dribbling,        // the text in increments: 64 kB, then a byte every 30 ms, never ending
    DribblingTypes,   // its types in increments: over 1 MB, then an atom every 30 ms, never ending
    Untyped,          // refuses TARGETS (it cannot list its types) and gives everything else
};

// An owner of the clipboard on a connection and a thread of its own. It offers `textType` and
// text/html, both holding `text`, and answers as `answers` says; increments are 64 kB.
class TestOwner {
  public:
    TestOwner(Answers answers, std::string text, const char* textType = "UTF8_STRING")
        : answers_(answers), textType_(textType), text_(std::move(text)) {
        x_ = OpenConnection();
        if (!x_) return;
        window_ = XCreateSimpleWindow(x_->display(), x_->root(), 0, 0, 1, 1, 0, 0, 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TestOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return x_ != nullptr; }
    ::Window window() const { return window_; }

    // Takes the clipboard with this text, `times` times in a row (each is a change).
    void Take(std::string text, int times = 1) {
        std::lock_guard<std::mutex> hold(lock_);
        text_ = std::move(text);
        takes_ += times;
    }

    // Transfers in increments sent to their end.
    int TransfersEnded() const { return transfersEnded_.load(); }
    // Requests received, answers written, and errors those answers met (a requestor window
    // that was gone).
    int Requests() const { return requests_.load(); }
    int Answered() const { return answered_.load(); }
    int AnswerErrors() const { return answerErrors_.load(); }

  private:
    void Serve() {
        using Clock = std::chrono::steady_clock;
        Display* d = x_->display();
        const ::Atom clipboard = x_->Intern("CLIPBOARD");
        const ::Atom targets = x_->Intern("TARGETS");
        const ::Atom text = x_->Intern(textType_);
        const ::Atom html = x_->Intern("text/html");
        const ::Atom incr = x_->Intern("INCR");
        const long list[] = {static_cast<long>(targets), static_cast<long>(text),
                             static_cast<long>(html)};
        struct Sending {
            ::Window requestor;
            ::Atom property;
            ::Atom type;
            int format;
            std::string bytes;  // what is left to send (format 32: longs)
            bool dribble;       // after the first piece, one item every 30 ms, for ever
            bool first = true;
            Clock::time_point due = Clock::time_point::max();  // the next piece, once asked for
        };
        std::vector<Sending> sending;
        struct Due {
            Clock::time_point at;
            XSelectionRequestEvent request;
        };
        std::vector<Due> late;
        const auto countError = [&] {
            // A requestor that gave up may have destroyed its window. Xlib lets a connection's
            // error hook see only the errors read while it waits for a reply, so the answer is
            // waited for here, and its error caught, rather than met among the events.
            if (x_->TakeError() != 0) ++answerErrors_;
        };
        const auto sendPiece = [&](Sending& s) {
            const size_t item = s.format == 32 ? sizeof(long) : 1;
            const size_t n = std::min(s.bytes.size(), s.dribble && !s.first ? item : 65536);
            const size_t firstDribble = s.format == 32 ? 300'000 * item : 65536;
            const size_t take = s.dribble && s.first ? std::min(s.bytes.size(), firstDribble) : n;
            XChangeProperty(d, s.requestor, s.property, s.type, s.format, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(s.bytes.data()),
                            static_cast<int>(take / item));
            countError();
            s.first = false;
            if (!s.dribble) s.bytes.erase(0, take);
            return take == 0;
        };
        const auto answer = [&](const XSelectionRequestEvent& r) {
            XEvent reply{};
            reply.xselection = {SelectionNotify, 0, True, d, r.requestor, r.selection,
                                r.target, r.property, r.time};
            std::string content;
            {
                std::lock_guard<std::mutex> hold(lock_);
                content = text_;
            }
            if (answers_ == Answers::Untyped && r.target == targets) {
                reply.xselection.property = 0;
                XSendEvent(d, r.requestor, False, 0, &reply);
                countError();
                ++answered_;
                return;
            }
            const bool dribble = (answers_ == Answers::Dribbling && r.target != targets) ||
                                 (answers_ == Answers::DribblingTypes && r.target == targets);
            if (r.target == targets && !dribble) {
                XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 3);
            } else if (r.target == targets) {
                std::string atoms;
                for (int k = 0; k < 400'000; ++k) {
                    atoms.append(reinterpret_cast<const char*>(&list[k % 3]), sizeof(long));
                }
                const long size = static_cast<long>(atoms.size() / sizeof(long) * 4);
                XSelectInput(d, r.requestor, PropertyChangeMask);
                XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                sending.push_back({r.requestor, r.property, XA_ATOM, 32, atoms, true});
            } else if (answers_ == Answers::TypesOnly) {
                return;
            } else if (answers_ == Answers::InIncrements || dribble) {
                if (dribble) content.resize(100'000, 'x');
                const long size = static_cast<long>(content.size());
                XSelectInput(d, r.requestor, PropertyChangeMask);
                XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                sending.push_back({r.requestor, r.property, text, 8, content, dribble});
            } else {
                XChangeProperty(d, r.requestor, r.property, text, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(content.data()),
                                static_cast<int>(content.size()));
            }
            countError();
            XSendEvent(d, r.requestor, False, 0, &reply);
            countError();
            ++answered_;
        };
        while (!stop_.load()) {
            int takes = 0;
            {
                std::lock_guard<std::mutex> hold(lock_);
                std::swap(takes, takes_);
            }
            for (; takes > 0; --takes) XSetSelectionOwner(d, clipboard, window_, CurrentTime);
            XFlush(d);
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
                    for (Sending& s : sending) {
                        if (s.requestor == e.xproperty.window && s.property == e.xproperty.atom) {
                            s.due = s.dribble && !s.first
                                        ? Clock::now() + std::chrono::milliseconds(30)
                                        : Clock::now();
                            break;
                        }
                    }
                }
                if (e.type != SelectionRequest) continue;
                ++requests_;
                if (answers_ == Answers::Nothing) continue;
                if (answers_ == Answers::Late) {
                    late.push_back({Clock::now() + std::chrono::seconds(1), e.xselectionrequest});
                } else {
                    answer(e.xselectionrequest);
                }
            }
            const Clock::time_point now = Clock::now();
            for (auto it = late.begin(); it != late.end();) {
                if (it->at > now) {
                    ++it;
                    continue;
                }
                answer(it->request);
                it = late.erase(it);
            }
            for (auto it = sending.begin(); it != sending.end();) {
                if (it->due > now) {
                    ++it;
                    continue;
                }
                it->due = Clock::time_point::max();
                if (!sendPiece(*it)) {
                    ++it;
                    continue;
                }
                it = sending.erase(it);
                ++transfersEnded_;
            }
            XFlush(d);
            pollfd fd{x_->fd(), POLLIN, 0};
            poll(&fd, 1, 5);
        }
    }

    const Answers answers_;
    const char* const textType_;
    std::unique_ptr<X11Connection> x_;
    ::Window window_ = 0;
    std::mutex lock_;
    std::string text_;
    int takes_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> transfersEnded_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> answered_{0};
    std::atomic<int> answerErrors_{0};
    std::thread thread_;
};

// What a watch handed over, waited for on the test's thread.
class Reads {
  public:
    ClipboardWatch::Handlers Handlers() {
        ClipboardWatch::Handlers handlers;
        handlers.read = [this](SelectionContent&& content) {
            std::lock_guard<std::mutex> hold(lock_);
            all_.push_back(std::move(content));
            changed_.notify_all();
        };
        return handlers;
    }
    // The first content read for which `wanted` says yes, waiting up to 30 s.
    template <class Wanted>
    std::optional<SelectionContent> WaitFor(Wanted wanted) {
        std::unique_lock<std::mutex> hold(lock_);
        std::optional<SelectionContent> found;
        changed_.wait_for(hold, std::chrono::seconds(30), [&] {
            for (const SelectionContent& c : all_) {
                if (wanted(c)) found = c;
            }
            return found.has_value();
        });
        return found;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SelectionContent> all_;
};

std::string PartText(const SelectionContent& content, std::string_view type) {
    for (const SelectionPart& part : content.parts) {
        if (part.type == type) return part.bytes;
    }
    return "(none)";
}

// Needs the X display that the test run starts; skipped without one.
class ClipboardWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OpenConnection()) GTEST_SKIP() << "no X display";
    }
};

TEST_F(ClipboardWatchTest, OwnersThatDoNotAnswerEndTheReadAtTheTimeLimit) {
    ClipboardWatchLimits limits;
    limits.step = std::chrono::milliseconds(200);
    for (const Answers answers : {Answers::TypesOnly, Answers::Nothing}) {
        Reads reads;  // outlives the watch, whose thread hands it what it read
        std::unique_ptr<ClipboardWatch> watch = MakeX11ClipboardWatch(limits);
        ASSERT_TRUE(watch->Start(reads.Handlers()));
        TestOwner owner(answers, "never sent");
        ASSERT_TRUE(owner.ok());
        owner.Take("never sent");
        const auto read = reads.WaitFor([](const SelectionContent&) { return true; });
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->outcome, SelectionContent::Outcome::Unanswered);
        EXPECT_EQ(read->failedType, answers == Answers::TypesOnly ? "UTF8_STRING" : "TARGETS");
        EXPECT_TRUE(read->parts.empty());
        EXPECT_NE(read->owner, 0u);
    }
}

TEST_F(ClipboardWatchTest, ContentInIncrementsIsReadWholeOrLeftOutAboveTheCap) {
    std::string text(3'000'000, 'x');
    for (size_t k = 0; k < text.size(); k += 1000) text[k] = static_cast<char>('a' + k / 1000 % 26);
    for (const size_t cap : {size_t{32} << 20, size_t{1} << 20}) {
        ClipboardWatchLimits limits;
        limits.maxBytes = cap;
        Reads reads;  // outlives the watch, whose thread hands it what it read
        std::unique_ptr<ClipboardWatch> watch = MakeX11ClipboardWatch(limits);
        ClipboardWatch::Handlers handlers = reads.Handlers();
        handlers.choose = [](const std::vector<std::string>& offered) {
            EXPECT_EQ(offered, (std::vector<std::string>{"TARGETS", "UTF8_STRING", "text/html"}));
            return std::vector<std::string>{"UTF8_STRING"};
        };
        ASSERT_TRUE(watch->Start(std::move(handlers)));
        TestOwner owner(Answers::InIncrements, text);
        ASSERT_TRUE(owner.ok());
        owner.Take(text);
        const auto read = reads.WaitFor([](const SelectionContent&) { return true; });
        ASSERT_TRUE(read.has_value());
        if (cap > text.size()) {
            EXPECT_EQ(read->outcome, SelectionContent::Outcome::Read);
            ASSERT_EQ(read->parts.size(), 1u);
            EXPECT_TRUE(PartText(*read, "UTF8_STRING") == text);
        } else {
            EXPECT_EQ(read->outcome, SelectionContent::Outcome::TooLarge);
            EXPECT_EQ(read->failedType, "UTF8_STRING");
            EXPECT_TRUE(read->parts.empty());
        }
        // Over the cap or not, the owner was taken to the end of its transfer: one that serves
        // a request at a time would otherwise wait for the reader for ever.
        EXPECT_TRUE(Eventually([&] { return owner.TransfersEnded() == 1; }));
    }
}

TEST_F(ClipboardWatchTest, AFloodOfChangesEndsWithTheLatestContentRead) {
    Reads reads;
    std::atomic<uint64_t> lastNoticed{0};
    std::unique_ptr<ClipboardWatch> watch = MakeX11ClipboardWatch();
    ClipboardWatch::Handlers handlers = reads.Handlers();
    handlers.reading = [&](uint64_t change, uint64_t) { lastNoticed = change; };
    ASSERT_TRUE(watch->Start(std::move(handlers)));
    TestOwner owner(Answers::Everything, "");
    ASSERT_TRUE(owner.ok());
    constexpr int kChanges = 2000;
    for (int k = 1; k < kChanges; ++k) owner.Take("change " + std::to_string(k));
    owner.Take("the last change");
    const auto last = reads.WaitFor([](const SelectionContent& c) {
        return c.change == kChanges;
    });
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(PartText(*last, "UTF8_STRING"), "the last change");
    EXPECT_EQ(PartText(*last, "text/html"), "the last change");
    EXPECT_EQ(lastNoticed.load(), uint64_t{kChanges});
}

// What one read of the window's own paste gave, waited for on the test's thread. The read's
// `done` shares the state it writes: a read the test stopped waiting for (a time-out, a failed
// assertion) may still end, on the reader's thread or in a later test's paste.
class PasteResult {
  public:
    std::function<void(bool, std::string&&)> Done() {
        return [state = state_](bool read, std::string&& text) {
            std::lock_guard<std::mutex> hold(state->lock);
            state->result = read ? std::optional<std::string>(std::move(text)) : std::nullopt;
            state->ended = true;
            state->came.notify_all();
        };
    }
    // Whether the read ended within 30 s; `text` is what it read, if anything.
    bool Wait(std::optional<std::string>& text) {
        std::unique_lock<std::mutex> hold(state_->lock);
        const bool ended =
            state_->came.wait_for(hold, std::chrono::seconds(30), [&] { return state_->ended; });
        text = state_->result;
        return ended;
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable came;
        bool ended = false;
        std::optional<std::string> result;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::optional<std::string> PastedText(std::chrono::milliseconds limit, size_t maxBytes = 1000) {
    PasteResult result;
    ReadClipboardTextLater(limit, maxBytes, result.Done());
    std::optional<std::string> text;
    EXPECT_TRUE(result.Wait(text));
    return text;
}

// Waits until `owner` holds the clipboard.
bool ClipboardOwnedBy(const TestOwner& owner) {
    return Eventually([&] {
        std::unique_ptr<X11Connection> x = OpenConnection();
        return x && XGetSelectionOwner(x->display(), x->Intern("CLIPBOARD")) == owner.window();
    });
}

TEST_F(ClipboardWatchTest, TheTextForTheWindowsOwnPasteIsAskedForWithATimeLimit) {
    struct Case {
        Answers answers;
        const char* textType;
        bool offered;
        bool read;
    };
    for (const Case& c : {Case{Answers::Everything, "UTF8_STRING", true, true},
                          Case{Answers::Everything, "text/plain;charset=utf-8", true, true},
                          Case{Answers::Everything, "text/plain", true, true},
                          Case{Answers::Everything, "image/png", false, false},
                          Case{Answers::TypesOnly, "UTF8_STRING", true, false},
                          Case{Answers::Nothing, "UTF8_STRING", false, false}}) {
        SCOPED_TRACE(c.textType);
        TestOwner owner(c.answers, "to paste", c.textType);
        ASSERT_TRUE(owner.ok());
        owner.Take("to paste");
        ASSERT_TRUE(ClipboardOwnedBy(owner));
        // A limit that an answer that comes meets on a loaded machine too (the first read also
        // opens the reader's connection); a short one where none is to come.
        const auto limit = [](bool answered) {
            return answered ? std::chrono::milliseconds(10'000) : std::chrono::milliseconds(500);
        };
        EXPECT_EQ(ClipboardOffersText(limit(c.offered)), c.offered);
        const std::optional<std::string> text = PastedText(limit(c.read));
        EXPECT_EQ(text.has_value(), c.read);
        if (c.read && text) {
            EXPECT_EQ(*text, "to paste");
        }
    }
}

// An owner that sends its answer in increments for ever holds neither the menu's question nor a
// paste past its limit, whether it is over the cap (the types) or not (the text).
TEST_F(ClipboardWatchTest, AnOwnerThatNeverEndsItsIncrementsHoldsNoReadPastItsLimit) {
    {
        auto owner = std::make_unique<TestOwner>(Answers::DribblingTypes, "x");
        ASSERT_TRUE(owner->ok());
        owner->Take("x");
        ASSERT_TRUE(ClipboardOwnedBy(*owner));
        std::atomic<int> offered{-1};
        std::thread asker([&] { offered = ClipboardOffersText(std::chrono::milliseconds(300)); });
        EXPECT_TRUE(Eventually([&] { return offered.load() >= 0; }));
        owner.reset();  // which ends the increments, should the question still wait
        asker.join();
        EXPECT_EQ(offered.load(), 0);
    }
    TestOwner owner(Answers::Dribbling, "x");
    ASSERT_TRUE(owner.ok());
    owner.Take("x");
    ASSERT_TRUE(ClipboardOwnedBy(owner));
    EXPECT_FALSE(PastedText(std::chrono::milliseconds(300), size_t{1} << 20).has_value());
}

// A paste that waits for an owner in increments is given up by a newer paste, which reads the
// newer copy at once: the latest paste wins.
TEST_F(ClipboardWatchTest, ANewerPasteNeverWaitsBehindAnOlderOne) {
    TestOwner dribbling(Answers::Dribbling, "x");
    ASSERT_TRUE(dribbling.ok());
    dribbling.Take("x");
    ASSERT_TRUE(ClipboardOwnedBy(dribbling));
    PasteResult older;
    ReadClipboardTextLater(std::chrono::minutes(10), size_t{1} << 20, older.Done());
    ASSERT_TRUE(Eventually([&] { return dribbling.Requests() >= 2; }));  // the types, the text

    TestOwner next(Answers::Everything, "the new copy");
    ASSERT_TRUE(next.ok());
    next.Take("the new copy");
    ASSERT_TRUE(ClipboardOwnedBy(next));
    EXPECT_EQ(PastedText(std::chrono::minutes(10)), std::optional<std::string>("the new copy"));
    std::optional<std::string> text;
    ASSERT_TRUE(older.Wait(text));
    EXPECT_FALSE(text.has_value());
}

// A paste that gave up asks nothing more, and its window stays for the answers it asked for: an
// owner that answers late, or a new owner, never writes into a window that is gone (a program
// that dies of such an error takes its clipboard with it).
TEST_F(ClipboardWatchTest, APasteThatGaveUpNeverCostsAnOwnerItsClipboard) {
    {
        TestOwner late(Answers::Late, "late");
        ASSERT_TRUE(late.ok());
        late.Take("late");
        ASSERT_TRUE(ClipboardOwnedBy(late));
        EXPECT_FALSE(PastedText(std::chrono::milliseconds(200)).has_value());
        EXPECT_TRUE(Eventually(
            [&] { return late.Requests() > 0 && late.Answered() == late.Requests(); }));
        EXPECT_EQ(late.AnswerErrors(), 0);
    }
    TestOwner silent(Answers::Nothing, "");
    ASSERT_TRUE(silent.ok());
    silent.Take("");
    ASSERT_TRUE(ClipboardOwnedBy(silent));
    PasteResult gaveUp;
    ReadClipboardTextLater(std::chrono::milliseconds(500), 1000, gaveUp.Done());
    ASSERT_TRUE(Eventually([&] { return silent.Requests() > 0; }));
    TestOwner next(Answers::Everything, "the new copy");
    ASSERT_TRUE(next.ok());
    next.Take("the new copy");
    std::optional<std::string> text;
    ASSERT_TRUE(gaveUp.Wait(text));
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(next.Requests(), 0);
    ASSERT_TRUE(ClipboardOwnedBy(next));
    EXPECT_EQ(PastedText(std::chrono::seconds(5)), std::optional<std::string>("the new copy"));
    EXPECT_EQ(next.AnswerErrors(), 0);
}

// A request given up that its owner never answered takes none of a later owner's refusals for
// its own: an owner that cannot list its types is asked for its text, paste after paste.
TEST_F(ClipboardWatchTest, ARefusalIsTakenByTheRequestItAnswers) {
    TestOwner silent(Answers::Nothing, "");
    ASSERT_TRUE(silent.ok());
    silent.Take("");
    ASSERT_TRUE(ClipboardOwnedBy(silent));
    EXPECT_FALSE(PastedText(std::chrono::milliseconds(200)).has_value());
    TestOwner untyped(Answers::Untyped, "without a list");
    ASSERT_TRUE(untyped.ok());
    untyped.Take("without a list");
    ASSERT_TRUE(ClipboardOwnedBy(untyped));
    for (int paste = 0; paste < 3; ++paste) {
        EXPECT_EQ(PastedText(std::chrono::seconds(10)), std::optional<std::string>("without a list"))
            << paste;
    }
}

// Pastes given up while an owner sends its text in increments for ever leave it to send on; once
// another program holds the clipboard, a paste still reads that program's text, however many
// such transfers the former owner, still running, keeps going.
TEST_F(ClipboardWatchTest, TransfersLeftToAFormerOwnerNeverStopAPaste) {
    TestOwner dribbling(Answers::Dribbling, "x");
    ASSERT_TRUE(dribbling.ok());
    dribbling.Take("x");
    ASSERT_TRUE(ClipboardOwnedBy(dribbling));
    for (int paste = 0; paste < 12; ++paste) {
        EXPECT_FALSE(PastedText(std::chrono::milliseconds(300), size_t{1} << 20).has_value());
    }
    TestOwner next(Answers::Everything, "the new copy");
    ASSERT_TRUE(next.ok());
    next.Take("the new copy");
    ASSERT_TRUE(ClipboardOwnedBy(next));
    EXPECT_EQ(PastedText(std::chrono::seconds(10)), std::optional<std::string>("the new copy"));
}

TEST_F(ClipboardWatchTest, StopGivesUpAReadThatWouldWaitLong) {
    ClipboardWatchLimits limits;
    limits.step = std::chrono::minutes(10);
    limits.perChange = std::chrono::minutes(10);
    std::atomic<bool> reading{false};
    std::unique_ptr<ClipboardWatch> watch = MakeX11ClipboardWatch(limits);
    ClipboardWatch::Handlers handlers;
    handlers.reading = [&](uint64_t, uint64_t) { reading = true; };
    ASSERT_TRUE(watch->Start(std::move(handlers)));
    TestOwner owner(Answers::Nothing, "");
    ASSERT_TRUE(owner.ok());
    owner.Take("x");
    ASSERT_TRUE(Eventually([&] { return reading.load(); }));
    watch->Stop();  // returns although the owner would keep it waiting for ten minutes
    EXPECT_TRUE(watch->Start({}));  // and the watch can be started again
    watch->Stop();
}

}  // namespace
}  // namespace tolvane
