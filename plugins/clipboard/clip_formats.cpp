/*
 * Maps desktop clipboard content, a list of MIME types with their bytes, to the stored format list
 * and back, and classifies a stored list for the history. FormatListFromMime decodes text and HTML
 * to UTF-16, keeps file lists with an extra first-path entry, keeps images as their DIB, and
 * stores any other type as a named entry. MimeFromFormatList reverses this and writes only entries
 * that hold data. ClassifyFormats checks exclusion, HTML, files, bitmap and plain text in that
 * order. RegisterFormatName's id table is the only state shared between calls, and a lock guards
 * it.
 */
#include "plugins/clipboard/clip_formats.h"

#include <functional>
#include <map>
#include <mutex>

#include "platform/text_codec.h"
#include "plugins/clipboard/bitmap_file.h"

namespace tolvane::clipboard {
namespace {

constexpr std::string_view kTextType = "text/plain";
constexpr std::string_view kHtmlType = "text/html";
constexpr std::string_view kUriListType = "text/uri-list";
// The file managers' markers of a copy or a cut of the listed files.
constexpr std::u16string_view kGnomeCopiedFiles = u"x-special/gnome-copied-files";
constexpr std::u16string_view kKdeCutSelection = u"application/x-kde-cutselection";

bool IsTextType(std::string_view type) {
    // A charset or other parameters after the type still count as plain text, while "text/plainx"
    // does not.
    return type == kTextType || type.starts_with("text/plain;");
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII letters are folded; other bytes, UTF-8 ones included, pass unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::u16string UpToNul(std::u16string text) {
    // Everything from the first NUL on is dropped, so "ab\0cd" becomes "ab".
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
    return text;
}

std::u16string DecodeUtf16Le(const ByteBuffer& bytes, size_t from) {
    std::u16string text;
    // Reads little-endian pairs starting at `from`; an odd trailing byte is ignored.
    for (size_t k = from; k + 1 < bytes.size(); k += 2) {
        text.push_back(static_cast<char16_t>(bytes[k] | (bytes[k + 1] << 8)));
    }
    return text;
}

// A text type's bytes: UTF-16 when its charset or a byte-order mark says so, else UTF-8.
std::u16string DecodeText(std::string_view type, const ByteBuffer& bytes) {
    // An FF FE byte-order mark wins over the type's charset and is not kept in the text.
    const bool bom = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (bom) return UpToNul(DecodeUtf16Le(bytes, 2));
    // The charset match ignores case, so "charset=UTF-16" counts; without a mark the bytes are
    // read little-endian.
    if (LowerAscii(type).find("charset=utf-16") != std::string::npos) {
        return UpToNul(DecodeUtf16Le(bytes, 0));
    }
    const std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return UpToNul(Utf8ToUtf16(utf8));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local paths of a URI list: its file: lines on this machine, percent-decoded.
std::vector<std::u16string> LocalPathsOf(const ByteBuffer& uriList) {
    std::vector<std::u16string> paths;
    const std::string_view all(reinterpret_cast<const char*>(uriList.data()), uriList.size());
    size_t start = 0;
    // Lines are split on LF, and a CR or NUL at a line's end is trimmed, so CRLF lists and
    // NUL-ended lists read the same.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (LowerAscii(line.substr(0, 7)) != "file://") continue;
        line.remove_prefix(7);
        if (line.starts_with("localhost/")) line.remove_prefix(9);
        if (!line.starts_with("/")) continue;  // another host's file
        std::string path;
        for (size_t k = 0; k < line.size(); ++k) {
            // A "%" is decoded only with two hex digits after it, so "a%20b" becomes "a b", while
            // "%zz" or a "%2" at the end is kept as written.
            if (line[k] == '%' && k + 2 < line.size() && HexValue(line[k + 1]) >= 0 &&
                HexValue(line[k + 2]) >= 0) {
                path.push_back(static_cast<char>(HexValue(line[k + 1]) * 16 + HexValue(line[k + 2])));
                k += 2;
            } else {
                path.push_back(line[k]);
            }
        }
        // The decoded bytes are read as UTF-8.
        paths.push_back(Utf8ToUtf16(path));
    }
    return paths;
}

std::string_view BytesView(const ByteBuffer& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes of a marker, without trailing NULs and line breaks.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

void AppendEntry(ClipboardFormatList& list, int32_t id, std::u16string_view name) {
    // Unnamed entries are the numbered formats; the name key is set only for a named one.
    KeyValueTable entry = list.AppendTable();
    entry.SetInt(kFormatIdKey, id);
    if (!name.empty()) entry.SetText(kFormatNameKey, name);
}

void AppendNamed(ClipboardFormatList& list, std::u16string_view name, const ByteBuffer& bytes) {
    KeyValueTable entry = list.AppendTable();
    entry.SetInt(kFormatIdKey, RegisterFormatName(name));
    entry.SetText(kFormatNameKey, name);
    entry.SetBytes(kFormatDataKey, bytes);
}

int32_t IndexOfName(const ClipboardFormatList& list, std::u16string_view name) {
    return list.IndexOfText(name, kFormatNameKey);
}

bool IsPasswordManagerCopy(const ClipboardFormatList& list) {
    const int32_t at = IndexOfName(list, Utf8ToUtf16(kPasswordHintType));
    if (at < 0) return false;
    const ByteBuffer hint = list.GetBytes(at, kFormatDataKey);
    // A trailing NUL or line break is ignored, so "secret\n" also counts.
    return Trimmed(BytesView(hint)) == "secret";
}

}  // namespace

int32_t RegisterFormatName(std::u16string_view name) {
    // The first names seen, when short, get ids of their own; any other name gets an id from
    // its hash. Owners offer what names they like: the table stays small whatever they offer.
    constexpr size_t kMaxOwnNames = 4096;
    constexpr size_t kMaxOwnNameLength = 256;
    // Hashed ids start at 0xC000 + 4096 = 0xD000, which leaves 0x10000 - 0xD000 = 0x3000 of them,
    // so every id falls in 0xC000..0xFFFF.
    constexpr int32_t kFirstHashedFormat = kFirstNamedFormat + static_cast<int32_t>(kMaxOwnNames);
    constexpr int32_t kHashedFormats = 0x10000 - kFirstHashedFormat;
    static std::mutex lock;
    // Being static, the table lasts for the process; std::less<> lets a string_view look a name up
    // without building a string.
    static std::map<std::u16string, int32_t, std::less<>> ids;
    std::lock_guard<std::mutex> hold(lock);
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    // Names longer than 256 units, and any new name once the table is full, are never stored;
    // hashing gives them the same id on every call within the process.
    if (ids.size() < kMaxOwnNames && name.size() <= kMaxOwnNameLength) {
        // Ids go in order of first sight: the first name gets 0xC000, the second 0xC001.
        const int32_t id = kFirstNamedFormat + static_cast<int32_t>(ids.size());
        ids.emplace(std::u16string(name), id);
        return id;
    }
    return kFirstHashedFormat +
           static_cast<int32_t>(std::hash<std::u16string_view>{}(name) % kHashedFormats);
}

ClipboardFormatList FormatListFromMime(const MimeContent& content) {
    ClipboardFormatList list;
    bool haveText = false, haveHtml = false;
    for (const MimePart& part : content) {
        if (IsTextType(part.type)) {
            // Only the first text part is kept; later plain-text parts are skipped, whatever their
            // charset.
            if (haveText) continue;
            haveText = true;
            // Format 13 holds the text; 16, 1 and 7 follow without data, which is the shape
            // IsPlainTextFormats looks for.
            KeyValueTable unicode = list.AppendTable();
            unicode.SetInt(kFormatIdKey, kFormatUnicodeText);
            unicode.SetText(kFormatDataKey, DecodeText(part.type, part.bytes));
            AppendEntry(list, kFormatLocale, {});
            AppendEntry(list, kFormatText, {});
            AppendEntry(list, kFormatOemText, {});
        } else if (part.type == kHtmlType) {
            if (haveHtml) continue;
            haveHtml = true;
            KeyValueTable html = list.AppendTable();
            html.SetInt(kFormatIdKey, RegisterFormatName(kHtmlFormatName));
            html.SetText(kFormatNameKey, kHtmlFormatName);
            html.SetText(kFormatDataKey, DecodeText(part.type, part.bytes));
        } else if (part.type == kUriListType && !LocalPathsOf(part.bytes).empty()) {
            KeyValueTable drop = list.AppendTable();
            drop.SetInt(kFormatIdKey, kFormatFileDrop);
            drop.SetBytes(kFormatDataKey, part.bytes);
            // FileNameW holds only the first path; its presence is what ClassifyFormats uses to
            // find a file list.
            KeyValueTable first = list.AppendTable();
            first.SetInt(kFormatIdKey, RegisterFormatName(kFileNameFormatName));
            first.SetText(kFormatNameKey, kFileNameFormatName);
            first.SetText(kFormatDataKey, LocalPathsOf(part.bytes).front());
        } else if (part.type == kBmpType && !DibFromBmpFile(part.bytes).empty()) {
            KeyValueTable bitmap = list.AppendTable();
            bitmap.SetInt(kFormatIdKey, kFormatDib);
            bitmap.SetBytes(kFormatDataKey, DibFromBmpFile(part.bytes));
        } else {
            // Every other type, markers and hints included, is kept byte for byte under its type
            // name.
            AppendNamed(list, Utf8ToUtf16(part.type), part.bytes);
        }
    }
    return list;
}

MimeContent MimeFromFormatList(const ClipboardFormatList& list) {
    MimeContent content;
    bool haveText = false;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TaggedValue* data = list.GetValue(i, kFormatDataKey);
        if (data == nullptr) continue;  // a format without data is not written back
        const std::u16string name = list.GetText(i, kFormatNameKey);
        const int32_t id = list.GetInt(i, kFormatIdKey);
        // Of the unnamed entries only the first 13, and any 8 or 15, are written; 16, 1, 7 and
        // other numbers are dropped.
        if (name.empty()) {
            if (id == kFormatUnicodeText && !haveText) {
                haveText = true;
                const std::string utf8 = Utf16ToUtf8(TaggedValue::ToText(data));
                content.push_back({std::string(kWriteTextType), ByteBuffer(utf8.begin(), utf8.end())});
            } else if (id == kFormatDib) {
                ByteBuffer bmp = BmpFileFromDib(TaggedValue::ToBytes(data));
                // A DIB whose pixel offset cannot be found writes nothing.
                if (!bmp.empty()) content.push_back({std::string(kBmpType), std::move(bmp)});
            } else if (id == kFormatFileDrop) {
                content.push_back({std::string(kUriListType), TaggedValue::ToBytes(data)});
            }
            continue;
        }
        // FileNameW only repeats the first path of 15, so it is not written back.
        if (name == kFileNameFormatName) continue;
        if (name == kHtmlFormatName) {
            const std::string utf8 = Utf16ToUtf8(TaggedValue::ToText(data));
            content.push_back({std::string(kHtmlType), ByteBuffer(utf8.begin(), utf8.end())});
            continue;
        }
        ByteBuffer bytes;
        // A named text is written as UTF-8, while named bytes go back as they are.
        if (TaggedValue::Tag(data) == kTagText) {
            const std::string utf8 = Utf16ToUtf8(TaggedValue::ToText(data));
            bytes.assign(utf8.begin(), utf8.end());
        } else {
            bytes = TaggedValue::ToBytes(data);
        }
        content.push_back({Utf16ToUtf8(name), std::move(bytes)});
    }
    return content;
}

std::u16string FormatListToText(const ClipboardFormatList& list) {
    std::u16string text;
    for (int32_t i = 0; i < list.Count(); ++i) {
        // Entries 16, 1 and 7 hold no text and are passed over by their id.
        if (list.GetInt(i, kFormatIdKey) == kFormatUnicodeText) {
            text += list.GetText(i, kFormatDataKey);
        }
    }
    return text;
}

bool IsPlainTextFormats(const ClipboardFormatList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        const int32_t id = list.GetInt(i, kFormatIdKey);
        if (id != kFormatText && id != kFormatOemText && id != kFormatUnicodeText &&
            id != kFormatLocale) {
            return false;
        }
    }
    // An empty list passes the loop but fails here; nothing checks that the four ids differ.
    return list.Count() == 4;
}

int32_t ReadDroppedFiles(const ClipboardFormatList& list, std::vector<std::u16string>& files) {
    files.clear();
    const int32_t drop = list.IndexOfText(u"15", kFormatIdKey);
    if (drop < 0) return 0;
    files = LocalPathsOf(list.GetBytes(drop, kFormatDataKey));
    if (files.empty()) return 0;
    bool cut = false;
    // When the GNOME marker is there it decides alone, and the KDE marker is not read.
    if (const int32_t gnome = IndexOfName(list, kGnomeCopiedFiles); gnome >= 0) {
        const ByteBuffer bytes = list.GetBytes(gnome, kFormatDataKey);
        const std::string_view marker = BytesView(bytes);
        // Only a first line of exactly "cut" counts as a cut; "copy" or anything else reads as a
        // copy.
        cut = marker.substr(0, marker.find('\n')) == "cut";
    } else if (const int32_t kde = IndexOfName(list, kKdeCutSelection); kde >= 0) {
        const ByteBuffer bytes = list.GetBytes(kde, kFormatDataKey);
        // A cut is only "1", once trailing NULs and line breaks are gone; any other value is a
        // copy.
        cut = Trimmed(BytesView(bytes)) == "1";
    }
    // With no marker at all the files count as copied.
    return cut ? 2 : 1;
}

int32_t MarkClipboardExcluded(ClipboardFormatList& list) {
    if (IndexOfName(list, kExclusionFormatName) >= 0) return 0;
    const std::u16string_view name = kExclusionFormatName;
    ByteBuffer data;
    // The data is the name's UTF-16LE units followed by a two-byte NUL: 44 units give 90 bytes.
    for (char16_t unit : name) {
        data.push_back(static_cast<uint8_t>(unit & 0xFF));
        data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    // The marker has no id key; MimeFromFormatList writes it back under its name as a MIME type.
    KeyValueTable marker = list.AppendTable();
    marker.SetText(kFormatNameKey, name);
    marker.SetBytes(kFormatDataKey, data);
    return 1;
}

ClipClassification ClassifyFormats(const ClipboardFormatList& list,
                                   std::u16string_view exclusionName) {
    ClipClassification result;
    // An empty exclusionName skips that test, but the password-manager hint is checked in any
    // case.
    if ((!exclusionName.empty() && IndexOfName(list, exclusionName) >= 0) ||
        IsPasswordManagerCopy(list)) {
        result.kind = ClipKind::Excluded;
    } else if (IndexOfName(list, kHtmlFormatName) >= 0) {
        result.kind = ClipKind::Html;
    } else if (IndexOfName(list, kFileNameFormatName) >= 0) {
        const int32_t effect = ReadDroppedFiles(list, result.files);
        // A FileNameW entry whose format 15 yields no local path is reported as nothing, not as
        // Other.
        result.kind = effect == 0 ? ClipKind::NoReport : ClipKind::Files;
        // ReadDroppedFiles returns 2 for a cut, which maps to 0 here.
        result.isCopy = effect == 1 ? 1 : 0;
    } else if (const int32_t dib = list.IndexOfText(u"8", kFormatIdKey); dib >= 0) {
        result.kind = ClipKind::Bitmap;
        // An unreadable DIB leaves bmp empty, yet the content still counts as Bitmap.
        result.bmp = BmpFileFromDib(list.GetBytes(dib, kFormatDataKey));
    } else if (IsPlainTextFormats(list)) {
        result.kind = ClipKind::Text;
        result.text = FormatListToText(list);
    }
    return result;
}

}  // namespace tolvane::clipboard
