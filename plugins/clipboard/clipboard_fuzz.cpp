// libFuzzer target for what the clipboard history reads from others: the content another program
// offers (MIME types and their bytes, bitmaps among them) through the format list, its
// classification, its stored binary form and back to MIME content; and query texts of the clip
// table's query language. Not part of ctest; run it with
//
//   scripts/fuzz.sh clipboard -max_len=4096 -dict=plugins/clipboard/clipboard_fuzz.dict
//
// The first byte picks the reader. Besides running without a fault:
//  - a bitmap's DIB comes back unchanged from the BMP file made of it;
//  - the stored binary form of a format list reads back to the same list;
//  - content put back on the clipboard and read again keeps its kind and its text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"
#include "plugins/clipboard/bitmap_file.h"
#include "plugins/clipboard/clip_formats.h"
#include "plugins/clipboard/clip_record_manager.h"
#include "plugins/clipboard/record_query.h"
#include "util/fuzz_input.h"

using namespace tolvane;
using namespace tolvane::clipboard;

namespace {

// The types content is offered in. Types are drawn from this list (plus a two-byte wildcard),
// since every new type name is registered for the life of the process.
constexpr const char* kTypes[] = {
    "text/plain",
    "text/plain;charset=utf-8",
    "text/plain;charset=UTF-16",
    "text/html",
    "text/uri-list",
    "image/bmp",
    "x-special/gnome-copied-files",
    "application/x-kde-cutselection",
    "x-kde-passwordManagerHint",
    "ExcludeClipboardContentFromMonitorProcessing",
    "HTML Format",
    "FileNameW",
    "image/png",
    "",
};
constexpr size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// The clip table's shape with a few records, one slot freed.
const MemTable& RecordTable() {
    static const MemTable* table = [] {
        auto* t = new MemTable;
        t->AddField(u"md5", FieldTypeFixedText, 32);
        t->AddField(u"string", FieldTypeText, 0);
        t->AddField(u"type", FieldTypeInt32, 0);
        t->AddField(u"data", FieldTypeBytes, 0);
        t->AddField(u"collection", FieldTypeBool, 0);
        t->AddField(u"time", FieldTypeDouble, 0);
        t->AddField(u"size", FieldTypeInt64, 0);
        t->AddField(u"utf8", FieldTypeUtf8Text, 0);
        const char16_t* texts[] = {u"Hello World", u"中文 and", u"", u"gone", u"a?b*c"};
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t id = t->NewRecordId();
            KeyValueTable values;
            values.SetText(u"md5", std::u16string(32, static_cast<char16_t>(u'A' + i)));
            values.SetText(u"string", texts[i]);
            values.SetInt(u"type", i - 1);
            values.SetBytes(u"data", ByteBuffer{static_cast<uint8_t>(i), 7});
            values.SetBool(u"collection", i % 2 == 1);
            values.SetDouble(u"time", 45000.5 * i);
            values.SetInt64(u"size", int64_t{1} << (10 * i));
            values.SetText(u"utf8", texts[4 - i]);
            t->SetRecordFromList(id, values);
        }
        t->DeleteRecord(3);
        return t;
    }();
    return *table;
}

void FuzzQuery(std::string_view bytes, uint8_t mode) {
    static constexpr const char16_t* kSortFields[] = {u"", u"time", u"md5", u"string", u"size",
                                                      u"collection", u"data", u"nosuch"};
    const std::u16string query = FuzzText(bytes, mode & 0x10);
    std::vector<int32_t> ids;
    const bool parsed =
        SelectRecords(RecordTable(), ids, query, kSortFields[mode >> 5], (mode >> 3) & 1);
    if (!parsed && !ids.empty()) abort();
    for (int32_t id : ids) {
        KeyValueTable values;
        if (!GetRecordAsTable(RecordTable(), id, values)) abort();
    }
}

// Parts: a type byte (an index into kTypes, or 0xFF and two bytes of type name), a length byte
// and that many bytes; the last part takes what is left.
MimeContent ContentOf(std::string_view bytes) {
    MimeContent content;
    size_t at = 0;
    while (at + 2 <= bytes.size() && content.size() < 8) {
        MimePart part;
        const uint8_t typeByte = static_cast<uint8_t>(bytes[at++]);
        if (typeByte == 0xFF) {
            part.type = std::string(bytes.substr(at, 2));
            at = std::min(at + 2, bytes.size());
        } else {
            part.type = kTypes[typeByte % kTypeCount];
        }
        if (at >= bytes.size()) break;
        size_t length = static_cast<uint8_t>(bytes[at++]);
        if (length == 0xFF) length = bytes.size() - at;
        const std::string_view data = bytes.substr(at, length);
        at += data.size();
        part.bytes.assign(data.begin(), data.end());
        content.push_back(std::move(part));
    }
    return content;
}

bool SameText(const std::u16string& text) {
    return Utf8ToUtf16(Utf16ToUtf8(text)) == text;
}

void FuzzContent(std::string_view bytes) {
    const ClipboardFormatList list = FormatListFromMime(ContentOf(bytes));
    const ClipClassification kind = ClassifyFormats(list, kExclusionFormatName);
    DescribeClipSource(list, u"program");

    const ByteBuffer stored = list.ToBinary();
    ClipboardFormatList loaded;
    if (!loaded.FromBinary(stored) || loaded.ToBinary() != stored) abort();
    Md5Text(stored);

    ClipboardFormatList again = FormatListFromMime(MimeFromFormatList(loaded));
    if (kind.kind == ClipKind::Text && SameText(kind.text)) {
        const ClipClassification back = ClassifyFormats(again, kExclusionFormatName);
        if (back.kind != ClipKind::Text || back.text != kind.text) abort();
    }
    if (kind.kind == ClipKind::Bitmap && !kind.bmp.empty() &&
        DibFromBmpFile(kind.bmp) != list.GetBytes(list.IndexOfText(u"8", kFormatIdKey),
                                                   kFormatDataKey)) {
        abort();
    }
    MarkClipboardExcluded(again);
    if (ClassifyFormats(again, kExclusionFormatName).kind != ClipKind::Excluded) abort();
}

void FuzzBitmap(std::string_view bytes) {
    const ByteBuffer buffer(bytes.begin(), bytes.end());
    const uint32_t offset = DibPixelOffset(buffer);
    if (offset > buffer.size()) abort();
    const ByteBuffer bmp = BmpFileFromDib(buffer);
    if ((offset == 0) != bmp.empty()) abort();
    if (!bmp.empty() && DibFromBmpFile(bmp) != buffer) abort();
    const ByteBuffer dib = DibFromBmpFile(buffer);
    if (!dib.empty()) DibPixelOffset(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (mode % 3) {
        case 0:
            FuzzQuery(bytes, mode);
            break;
        case 1:
            FuzzContent(bytes);
            break;
        default:
            FuzzBitmap(bytes);
            break;
    }
    return 0;
}
