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
#include <mutex>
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
enum class Answers { Everything, TypesOnly, Nothing, InIncrements };

// An owner of the clipboard on a connection and a thread of its own. It offers UTF8_STRING and
// text/html, both holding `text`, and answers as `answers` says; increments are 64 kB.
class TestOwner {
  public:
    TestOwner(Answers answers, std::string text) : answers_(answers), text_(std::move(text)) {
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

    // Takes the clipboard with this text, `times` times in a row (each is a change).
    void Take(std::string text, int times = 1) {
        std::lock_guard<std::mutex> hold(lock_);
        text_ = std::move(text);
        takes_ += times;
    }

    // Transfers in increments sent to their end.
    int TransfersEnded() const { return transfersEnded_.load(); }

  private:
    void Serve() {
        Display* d = x_->display();
        const ::Atom clipboard = x_->Intern("CLIPBOARD");
        const ::Atom targets = x_->Intern("TARGETS");
        const ::Atom utf8 = x_->Intern("UTF8_STRING");
        const ::Atom html = x_->Intern("text/html");
        const ::Atom incr = x_->Intern("INCR");
        struct Sending {
            ::Window requestor;
            ::Atom property;
            size_t at;
            std::string text;
        };
        std::vector<Sending> sending;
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
                    for (auto it = sending.begin(); it != sending.end(); ++it) {
                        if (it->requestor != e.xproperty.window || it->property != e.xproperty.atom)
                            continue;
                        const size_t n = std::min<size_t>(65536, it->text.size() - it->at);
                        const auto* from =
                            reinterpret_cast<const unsigned char*>(it->text.data() + it->at);
                        XChangeProperty(d, it->requestor, it->property, utf8, 8, PropModeReplace,
                                        from, static_cast<int>(n));
                        x_->TakeError();  // the requestor may have gone: see below
                        it->at += n;
                        if (n == 0) {
                            sending.erase(it);
                            ++transfersEnded_;
                        }
                        break;
                    }
                }
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                if (answers_ == Answers::Nothing) continue;
                XEvent reply{};
                reply.xselection = {SelectionNotify, 0, True, d, r.requestor, r.selection,
                                    r.target, r.property, r.time};
                std::string text;
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    text = text_;
                }
                if (r.target == targets) {
                    const long list[] = {static_cast<long>(targets), static_cast<long>(utf8),
                                         static_cast<long>(html)};
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 3);
                } else if (answers_ == Answers::TypesOnly) {
                    continue;
                } else if (answers_ == Answers::InIncrements) {
                    XSelectInput(d, r.requestor, PropertyChangeMask);
                    const long size = static_cast<long>(text.size());
                    XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    sending.push_back({r.requestor, r.property, 0, text});
                } else {
                    XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
                }
                XSendEvent(d, r.requestor, False, 0, &reply);
                // A requestor that gave up has destroyed its window. Xlib lets a connection's
                // error hook see only the errors read while it waits for a reply, so the answer
                // is waited for here, and its error caught, rather than met among the events.
                x_->TakeError();
            }
            XFlush(d);
            pollfd fd{x_->fd(), POLLIN, 0};
            poll(&fd, 1, 5);
        }
    }

    const Answers answers_;
    std::unique_ptr<X11Connection> x_;
    ::Window window_ = 0;
    std::mutex lock_;
    std::string text_;
    int takes_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> transfersEnded_{0};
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

TEST_F(ClipboardWatchTest, TheTextForTheWindowsOwnPasteIsAskedForWithATimeLimit) {
    struct Case {
        Answers answers;
        bool offered;
        bool read;
    };
    for (const Case& c : {Case{Answers::Everything, true, true},
                          Case{Answers::TypesOnly, true, false},
                          Case{Answers::Nothing, false, false}}) {
        TestOwner owner(c.answers, "to paste");
        ASSERT_TRUE(owner.ok());
        owner.Take("to paste");
        ASSERT_TRUE(Eventually([] {
            std::unique_ptr<X11Connection> x = OpenConnection();
            return x && XGetSelectionOwner(x->display(), x->Intern("CLIPBOARD")) != 0;
        }));
        EXPECT_EQ(ClipboardOffersText(std::chrono::milliseconds(500)), c.offered);
        std::string text;
        EXPECT_EQ(ReadClipboardText(std::chrono::milliseconds(500), 1000, text), c.read);
        if (c.read) {
            EXPECT_EQ(text, "to paste");
        }
    }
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
