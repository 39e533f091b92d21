/*
 * Tests the MIME/format-list mapping end to end: content is built as the desktop offers it, turned
 * into a format list, and then checked by its classification, by the ids and entries stored, and
 * by writing it back as MIME. The cases cover plain and rich text, HTML, local and remote file
 * lists with copy and cut markers, BMP images, the exclusion and password-manager markers, round
 * trips of UTF-8 and UTF-16 texts, entries that are not written back, and the bounded id table of
 * named formats.
 */
#include "plugins/clipboard/clip_formats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text_codec.h"
#include "plugins/clipboard/bitmap_file.h"
#include "plugins/clipboard/test_support.h"

namespace tolvane::clipboard {
namespace {

using ::testing::ElementsAre;

// Builds UTF-16LE bytes behind the FF FE mark, which DecodeText honours before any charset.
ByteBuffer Utf16LeWithBom(std::u16string_view text) {
    ByteBuffer bytes{0xFF, 0xFE};
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// A 1x1 24-bit image: the 40-byte header plus one row of 3 pixel bytes padded to 4, so its file is
// 14 + 44 = 58 bytes with the pixels at 54.
ByteBuffer SmallBmp() {
    ByteBuffer dib(40 + 4, 0);
    const uint32_t header = 40;
    const int32_t one = 1;
    const uint16_t planes = 1, bits = 24;
    std::memcpy(dib.data(), &header, 4);
    std::memcpy(dib.data() + 4, &one, 4);
    std::memcpy(dib.data() + 8, &one, 4);
    std::memcpy(dib.data() + 12, &planes, 2);
    std::memcpy(dib.data() + 14, &bits, 2);
    dib[40] = 0x10;  // one blue-ish pixel, padded to four bytes
    return BmpFileFromDib(dib);
}

std::vector<int32_t> FormatIds(const ClipboardFormatList& list) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i)
        ids.push_back(list.GetInt(i, kFormatIdKey));
    return ids;
}

TEST(ClipFormats, ClassifiesWhatTheDesktopCopies) {
    // CRLF line ends, and %20 must decode to a space.
    const std::string uri = "file:///home/u/a%20b.txt\r\nfile:///tmp/c\r\n";
    const struct {
        const char* what;
        MimeContent content;
        ClipKind kind;
    } cases[] = {
        {"plain text", {{"text/plain;charset=utf-8", Bytes("hi")}}, ClipKind::Text},
        {"text and a rich format", {{"text/plain", Bytes("hi")}, {"text/rtf", Bytes("{\\rtf}")}},
         ClipKind::Other},
        {"a browser's copy", {{"text/html", Bytes("<b>hi</b>")}, {"text/plain", Bytes("hi")}},
         ClipKind::Html},
        {"files", {{"text/uri-list", Bytes(uri)}}, ClipKind::Files},
        {"links are no files", {{"text/uri-list", Bytes("https://example.org/\r\n")}},
         ClipKind::Other},
        {"a screenshot", {{"image/bmp", SmallBmp()}}, ClipKind::Bitmap},
        {"an image of another type", {{"image/png", Bytes("\x89PNG")}}, ClipKind::Other},
        {"our own paste",
         {{"text/html", Bytes("x")}, {"ExcludeClipboardContentFromMonitorProcessing", {}}},
         ClipKind::Excluded},
        {"a password manager's copy",
         {{"text/plain", Bytes("hunter2")}, {"x-kde-passwordManagerHint", Bytes("secret")}},
         ClipKind::Excluded},
        {"another hint",
         {{"text/plain", Bytes("hunter2")}, {"x-kde-passwordManagerHint", Bytes("other")}},
         ClipKind::Other},
        {"nothing", {}, ClipKind::Other},
    };
    // "Text and a rich format" is Other because text/rtf adds a fifth, named entry and
    // IsPlainTextFormats then fails; "links are no files" keeps the URI list as a named entry with
    // no FileNameW.
    for (const auto& c : cases) {
        const ClipboardFormatList list = FormatListFromMime(c.content);
        EXPECT_EQ(ClassifyFormats(list, kExclusionFormatName).kind, c.kind) << c.what;
    }
}

TEST(ClipFormats, PlainTextIsTheFourTextFormats) {
    const ClipboardFormatList list = FormatListFromMime({{"text/plain", Bytes("中文 text")}});
    // The order matters: 13 holds the text and the three empty entries follow it.
    EXPECT_THAT(FormatIds(list), ElementsAre(13, 16, 1, 7));
    const ClipClassification clip = ClassifyFormats(list, kExclusionFormatName);
    EXPECT_EQ(clip.kind, ClipKind::Text);
    EXPECT_EQ(clip.text, u"中文 text");
    // Only format 13 holds the text; the others stand for it and are never written back.
    EXPECT_EQ(MimeFromFormatList(list),
              (MimeContent{{"text/plain;charset=utf-8", Bytes("中文 text")}}));
}

TEST(ClipFormats, FileListsAreCopiesOrCuts) {
    // A comment, a local file, a localhost file, another host's file and a web link: only the
    // second and third yield paths.
    const ByteBuffer uri = Bytes("# comment\nfile:///home/u/a%20b.txt\nfile://localhost/tmp/c\n"
                                 "file://otherhost/x\nhttps://example.org/\n");
    const struct {
        MimeContent markers;
        int32_t isCopy;
    } cases[] = {
        {{}, 1},
        {{{"x-special/gnome-copied-files", Bytes("copy\nfile:///home/u/a%20b.txt")}}, 1},
        {{{"x-special/gnome-copied-files", Bytes("cut\nfile:///home/u/a%20b.txt")}}, 0},
        {{{"application/x-kde-cutselection", Bytes("1")}}, 0},
        {{{"application/x-kde-cutselection", Bytes("0")}}, 1},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels each failure with the case's marker type.
        SCOPED_TRACE(c.markers.empty() ? std::string("none") : c.markers[0].type);
        MimeContent content{{"text/uri-list", uri}};
        content.insert(content.end(), c.markers.begin(), c.markers.end());
        const ClipboardFormatList list = FormatListFromMime(content);
        const ClipClassification clip = ClassifyFormats(list, kExclusionFormatName);
        EXPECT_EQ(clip.kind, ClipKind::Files);
        EXPECT_EQ(clip.isCopy, c.isCopy);
        EXPECT_THAT(clip.files, ElementsAre(u"/home/u/a b.txt", u"/tmp/c"));
        // FileNameW sits at index 1 because format 15 is appended first, at 0.
        EXPECT_EQ(list.GetText(1, kFormatNameKey), u"FileNameW");
        EXPECT_EQ(list.GetText(1, kFormatDataKey), u"/home/u/a b.txt");
        // The list and the markers go back as they came; the first-file entry does not.
        EXPECT_EQ(MimeFromFormatList(list), content);
    }
}

TEST(ClipFormats, TextsSurviveWritingAndReadingBack) {
    const std::u16string text = u"中文, English, \U0001F600";
    const struct {
        const char* what;
        MimePart part;
    } cases[] = {
        {"UTF-8 text", {"text/plain;charset=utf-8", Bytes(Utf16ToUtf8(text))}},
        {"UTF-16 text", {"text/plain;charset=UTF-16", Utf16LeWithBom(text)}},
        {"UTF-8 HTML", {"text/html", Bytes(Utf16ToUtf8(text))}},
        {"UTF-16 HTML with a byte-order mark", {"text/html", Utf16LeWithBom(text)}},
    };
    for (const auto& c : cases) {
        // Writing back and reading again must give the same binary list, so UTF-16 input that goes
        // back as UTF-8 must decode to the same text, surrogate pair included.
        const ClipboardFormatList first = FormatListFromMime({c.part});
        const ClipboardFormatList again = FormatListFromMime(MimeFromFormatList(first));
        EXPECT_EQ(again.ToBinary(), first.ToBinary()) << c.what;
        const bool html = c.part.type == "text/html";
        EXPECT_EQ(again.GetText(0, kFormatDataKey), text) << c.what;
        EXPECT_EQ(again.GetText(0, kFormatNameKey), html ? u"HTML Format" : u"") << c.what;
    }
    // Text data ends at its first NUL.
    const ClipboardFormatList cut = FormatListFromMime({{"text/plain", Bytes({"ab\0cd", 5})}});
    EXPECT_EQ(FormatListToText(cut), u"ab");
}

TEST(ClipFormats, ImagesAreKeptOnceAsTheirDib) {
    const ByteBuffer bmp = SmallBmp();
    const ClipboardFormatList list = FormatListFromMime({{"image/bmp", bmp}});
    // A single entry: the image is not kept as both BMP and DIB.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetInt(0, kFormatIdKey), 8);
    EXPECT_EQ(list.GetBytes(0, kFormatDataKey), DibFromBmpFile(bmp));
    // Classification rebuilds the same BMP file from the stored DIB.
    EXPECT_EQ(ClassifyFormats(list, kExclusionFormatName).bmp, bmp);
    EXPECT_EQ(MimeFromFormatList(list), (MimeContent{{"image/bmp", bmp}}));
}

TEST(ClipFormats, OnlyFormatsWithDataAreWrittenBack) {
    ClipboardFormatList list;
    // Only the last of the four entries is written: the first two have no data, id 3 has no MIME
    // form, and empty bytes still count as data.
    list.AppendTable().SetInt(kFormatIdKey, 2);  // a format whose data could not be read
    KeyValueTable named = list.AppendTable();
    named.SetInt(kFormatIdKey, RegisterFormatName(u"application/x-thing"));
    named.SetText(kFormatNameKey, u"application/x-thing");  // no data either
    KeyValueTable other = list.AppendTable();
    other.SetInt(kFormatIdKey, 3);  // data, but no type it could be written as
    other.SetBytes(kFormatDataKey, Bytes("x"));
    KeyValueTable empty = list.AppendTable();
    empty.SetText(kFormatNameKey, u"application/x-empty");
    empty.SetBytes(kFormatDataKey, ByteBuffer{});
    EXPECT_EQ(MimeFromFormatList(list), (MimeContent{{"application/x-empty", {}}}));
}

TEST(ClipFormats, TheMarkerIsAppendedOnce) {
    ClipboardFormatList list = FormatListFromMime({{"text/plain", Bytes("x")}});
    EXPECT_EQ(MarkClipboardExcluded(list), 1);
    // The second call finds the marker by name and adds nothing.
    EXPECT_EQ(MarkClipboardExcluded(list), 0);
    ASSERT_EQ(list.Count(), 5);
    // The marker has a name and data but no id.
    EXPECT_FALSE(list.GetTableAt(4).HasKey(kFormatIdKey));
    const ByteBuffer marker = list.GetBytes(4, kFormatDataKey);
    // 44 units take 88 bytes, and the NUL unit takes 2 more.
    ASSERT_EQ(marker.size(), 90u);  // the name in UTF-16LE and its NUL unit
    EXPECT_EQ(marker[0], 'E');
    EXPECT_EQ(marker[1], 0);
    EXPECT_EQ(marker[88], 0);

    // What goes to the clipboard carries it, and reading that back is recognised.
    const MimeContent written = MimeFromFormatList(list);
    EXPECT_EQ(written.back(), (MimePart{"ExcludeClipboardContentFromMonitorProcessing", marker}));
    // Reading the written content back gives a list that classifies as excluded.
    EXPECT_EQ(ClassifyFormats(FormatListFromMime(written), kExclusionFormatName).kind,
              ClipKind::Excluded);
}

TEST(ClipFormats, NamedFormatsKeepTheirIdsWhateverOwnersOffer) {
    // The table is process-wide, so names registered by other tests in the same process also count
    // toward the 4096.
    const int32_t id = RegisterFormatName(u"application/x-one");
    EXPECT_GE(id, kFirstNamedFormat);
    EXPECT_NE(RegisterFormatName(u"application/x-two"), id);
    // Past the names that get ids of their own (and for long names at any time), a name still
    // gets the same id each time, and the names seen first keep theirs.
    const auto nameOf = [](int k, size_t length) {
        std::u16string name = u"application/x-" + Utf8ToUtf16(std::to_string(k));
        // Pads with 'n' up to the given length; a name already longer stays as it is.
        name.resize(std::max(name.size(), length), u'n');
        return name;
    };
    std::vector<int32_t> given;
    // 6000 names exceed the 4096 own ids, and each even k gives a name of 2000 units, over the
    // 256-unit limit, so both hashed paths are exercised.
    for (int k = 0; k < 6000; ++k) given.push_back(RegisterFormatName(nameOf(k, k % 2 ? 20 : 2000)));
    for (int k = 0; k < 6000; ++k) {
        const int32_t again = RegisterFormatName(nameOf(k, k % 2 ? 20 : 2000));
        EXPECT_EQ(again, given[static_cast<size_t>(k)]) << k;
        EXPECT_GE(again, kFirstNamedFormat);
        EXPECT_LE(again, 0xFFFF);
    }
    // The first name keeps its own id after the table has filled.
    EXPECT_EQ(RegisterFormatName(u"application/x-one"), id);
}

}  // namespace
}  // namespace tolvane::clipboard
