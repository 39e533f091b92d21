/*
 * Drives ClipboardMonitor through a fake backend, a fake source lookup and a fake host. SetUp
 * binds each of the six events to a handler that appends a Fired record, gives the owner 0x2a00005
 * the program gedit and installs the monitor, so each test reads the events in the order they
 * fired. The tests check which event each kind of content fires, and that the source is taken
 * before the content is read. They also check how repeated, unreadable and oversized changes are
 * handled, how a paste is marked, what failed pastes return, and that an uninstalled monitor still
 * writes.
 */
#include "plugins/clipboard/clipboard_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/clipboard/bitmap_file.h"
#include "plugins/clipboard/test_support.h"

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;

// One event as the monitor fired it.
struct Fired {
    // Keeps only the list's format count, because the list is valid during the handler call only.
    Fired(std::string e, uint32_t n, ClipSource s, int32_t count)
        : event(std::move(e)), sequence(n), source(std::move(s)), formats(count) {}
    std::string event;
    uint32_t sequence = 0;
    ClipSource source;
    int32_t formats = 0;
    // Filled only by the event that carries them; isCopy stays -1 for every event but filesCopied.
    std::u16string text;
    ByteBuffer bmp;
    int32_t isCopy = -1;
    std::vector<std::u16string> files;
};

class ClipboardMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the handler for the three list-only events: object, monitor and tag are ignored,
        // and each call appends one Fired named after its event.
        auto list = [this](const char* name) {
            return [this, name](void*, void*, int32_t, uint32_t sequence, const ClipSource& source,
                                const ClipboardFormatList& formats) {
                fired_.emplace_back(name, sequence, source, static_cast<int32_t>(formats.Count()));
                return 0;
            };
        };
        monitor_.excludedCopied.Bind(receiver_, list("excluded"));
        monitor_.htmlCopied.Bind(receiver_, list("html"));
        monitor_.otherCopied.Bind(receiver_, list("other"));
        monitor_.textCopied.Bind(receiver_, [this](void*, void*, int32_t, uint32_t sequence,
                                                   const ClipSource& source,
                                                   const std::u16string& text,
                                                   const ClipboardFormatList& formats) {
            // The text is copied out here because the reference is valid only during the call.
            Fired f{"text", sequence, source, static_cast<int32_t>(formats.Count())};
            f.text = text;
            fired_.push_back(f);
            return 0;
        });
        monitor_.bitmapCopied.Bind(receiver_, [this](void*, void*, int32_t, uint32_t sequence,
                                                     const ClipSource& source, const ByteBuffer& bmp,
                                                     const ClipboardFormatList& formats) {
            Fired f{"bitmap", sequence, source, static_cast<int32_t>(formats.Count())};
            f.bmp = bmp;
            fired_.push_back(f);
            return 0;
        });
        monitor_.filesCopied.Bind(
            receiver_, [this](void*, void*, int32_t, uint32_t sequence, const ClipSource& source,
                              int32_t isCopy, const std::vector<std::u16string>& files,
                              const ClipboardFormatList& formats) {
                Fired f{"files", sequence, source, static_cast<int32_t>(formats.Count())};
                f.isCopy = isCopy;
                f.files = files;
                fired_.push_back(f);
                return 0;
            });
        // The owner every change gets until a test sets another one.
        sources_.Set(0x2a00005, u"gedit");
        // From here on each change the fake backend hands over reaches the bound handlers; the
        // tests read fired_ right after each Copy.
        monitor_.Install(&backend_, &sources_);
    }
    void TearDown() override { receiver_->TearDown(); }

    // Event names in firing order, for the ElementsAre checks.
    std::vector<std::string> Events() const {
        std::vector<std::string> names;
        for (const Fired& f : fired_) names.push_back(f.event);
        return names;
    }

    FakeClipboardBackend backend_;
    FakeClipSourceLookup sources_;
    FakeClipboardHost host_;
    ClipboardMonitor monitor_;
    std::vector<Fired> fired_;
    std::shared_ptr<EventReceiver> receiver_ = EventReceiver::Create(this);
};

TEST_F(ClipboardMonitorTest, FiresOneEventPerChangeWithTheOwnerOfThatMoment) {
    // A 44-byte DIB with header size 40 at offset 0 and bit count 24 at offset 14, every other
    // byte zero; BmpFileFromDib wraps it as the BMP file that bitmapCopied is expected to carry.
    ByteBuffer dib(44, 0);
    dib[0] = 40;
    dib[14] = 24;
    const ByteBuffer bmp = BmpFileFromDib(dib);

    backend_.Copy(TextContent("hello"));
    // From the second copy on the owner is firefox, so only the first event reports gedit.
    sources_.Set(0x3c00001, u"firefox");
    backend_.Copy({{"text/html", Bytes("<i>x</i>")}, {"text/plain", Bytes("x")}});
    backend_.Copy({{"image/bmp", bmp}});
    // A copied-files list whose first line is cut, so filesCopied reports isCopy 0 and the path
    // /tmp/a taken from the file URI.
    backend_.Copy({{"text/uri-list", Bytes("file:///tmp/a\n")},
                   {"x-special/gnome-copied-files", Bytes("cut\nfile:///tmp/a")}});
    // A uri-list holding only a web address is expected as other, not files.
    backend_.Copy({{"text/uri-list", Bytes("https://example.org/\n")}});
    // The password-manager hint makes the change excluded even though it carries plain text.
    backend_.Copy({{"text/plain", Bytes("pw")}, {"x-kde-passwordManagerHint", Bytes("secret")}});
    // Empty content still fires one event: otherCopied.
    backend_.Copy({});

    EXPECT_THAT(Events(), ElementsAre("text", "html", "bitmap", "files", "other", "excluded", "other"));
    ASSERT_EQ(fired_.size(), 7u);
    EXPECT_EQ(fired_[0].text, u"hello");
    EXPECT_EQ(fired_[0].formats, 4);
    EXPECT_EQ(fired_[0].source.program, u"gedit");
    EXPECT_EQ(fired_[0].source.window, 0x2a00005);
    EXPECT_EQ(fired_[1].source.program, u"firefox");
    EXPECT_EQ(fired_[2].bmp, bmp);
    EXPECT_EQ(fired_[3].isCopy, 0);
    EXPECT_THAT(fired_[3].files, ElementsAre(u"/tmp/a"));
    // The fake numbers its copies from 1 and all seven changes were taken, so event k carries
    // sequence k + 1.
    for (size_t k = 0; k < fired_.size(); ++k) EXPECT_EQ(fired_[k].sequence, k + 1);
}

TEST_F(ClipboardMonitorTest, TheOwnerIsTakenBeforeTheContentIsRead) {
    // A program that serves one request and ends is gone once its content has been read.
    sources_.Set(0x1e00001, u"xclip");
    // Clears the lookup while the content is being read, as a program that exits after serving
    // would; the expected source can only have been taken in OnClipboardReading.
    backend_.onRead = [this] { sources_.Set(0, kUnknownSource); };
    backend_.Copy(TextContent("once"));
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0].source.program, u"xclip");
}

TEST_F(ClipboardMonitorTest, EachChangeIsTakenOnceAndUnreadableOrOversizedOnesFireNothing) {
    using Outcome = ClipboardChange::Outcome;
    std::vector<uint32_t> leftOut;
    monitor_.leftOut = [&](uint32_t sequence) { leftOut.push_back(sequence); };
    ClipboardChange again;
    again.sequence = 1;
    again.content = TextContent("a");
    backend_.Copy(TextContent("a"));
    // Sequence 1 is not above LastSequenceNumber 1, so it is ignored and the count stays 1.
    monitor_.OnClipboardChange(again);  // the same change handed over again
    EXPECT_EQ(fired_.size(), 1u);

    // A change the owner did not give in time is dropped and its number kept: the same number
    // read later is taken.
    backend_.Copy(TextContent("b"), 7, Outcome::Unreadable);
    EXPECT_EQ(monitor_.LastSequenceNumber, 1u);
    again.sequence = 2;
    again.content = TextContent("b");
    // Number 2 handed over again, now with content, is above 1 and fires text b.
    monitor_.OnClipboardChange(again);
    // One over the cap is taken (never read again) but fires nothing and is named.
    backend_.Copy(TextContent("c"), 7, Outcome::TooLarge);
    backend_.Copy(TextContent("d"));
    ASSERT_EQ(fired_.size(), 3u);
    EXPECT_EQ(fired_[1].text, u"b");
    EXPECT_EQ(fired_[2].text, u"d");
    EXPECT_THAT(leftOut, ElementsAre(3u));
    EXPECT_EQ(monitor_.LastSequenceNumber, 4u);
    EXPECT_EQ(sources_.lastOwner, 1);  // the owner the backend named for that change
}

TEST_F(ClipboardMonitorTest, APasteIsMarkedAndNotRecordedAgain) {
    const ClipboardFormatList list = FormatListFromMime(TextContent("stored"));
    // The write's own change comes back through the backend and fires only excludedCopied, and the
    // host's paste is pressed once.
    EXPECT_EQ(monitor_.PasteToSourceWindow(list, host_), 1);
    EXPECT_EQ(host_.pastes, 1);
    EXPECT_EQ(list.Count(), 4);  // the caller's list is left as it was
    const MimeContent written = backend_.Content();
    // Two parts are written: the text under the type shown, then the marker.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (MimePart{"text/plain;charset=utf-8", Bytes("stored")}));
    EXPECT_EQ(written[1].type, "ExcludeClipboardContentFromMonitorProcessing");
    EXPECT_THAT(Events(), ElementsAre("excluded"));  // the change the paste made

    // Pasting a list that carries the marker already writes it once.
    ClipboardFormatList marked = list;
    // The list now carries the marker itself; the write still has two parts, so the marker is not
    // doubled.
    MarkClipboardExcluded(marked);
    EXPECT_EQ(monitor_.PasteToSourceWindow(marked, host_), 1);
    EXPECT_EQ(backend_.Content().size(), 2u);
}

TEST_F(ClipboardMonitorTest, APasteThatCannotWriteOrActivatePressesNothing) {
    const ClipboardFormatList list = FormatListFromMime(TextContent("stored"));
    // The next write fails, so the result is 0 and nothing is pressed.
    backend_.FailWrites(1);
    EXPECT_EQ(monitor_.PasteToSourceWindow(list, host_), 0);
    host_.refuseUiCalls = true;  // the host's loop has ended
    // With UI calls refused the clipboard cannot be written either, so the result is again 0;
    // neither call pressed a key.
    EXPECT_EQ(monitor_.PasteToSourceWindow(list, host_), 0);
    EXPECT_EQ(host_.pastes, 0);

    host_.refuseUiCalls = false;
    host_.pasteResult = 0;  // the source window never came to the front
    // Written, but the host reports that the window did not come to the front: -1.
    EXPECT_EQ(monitor_.PasteToSourceWindow(list, host_), -1);
}

TEST_F(ClipboardMonitorTest, AnUninstalledMonitorHearsNothingButStillWrites) {
    // Uninstall stops the backend listening, so the copy below fires nothing.
    monitor_.Uninstall();
    EXPECT_FALSE(backend_.Listening());
    backend_.Copy(TextContent("a"));
    EXPECT_TRUE(fired_.empty());
    // Writing goes through the host, not the listening, and still puts the content on the
    // clipboard.
    EXPECT_EQ(monitor_.WriteClipboardFormats(FormatListFromMime(TextContent("b")), host_), 1);
    EXPECT_EQ(backend_.Content(), TextContent("b"));
}

}  // namespace
}  // namespace tolvane::clipboard
