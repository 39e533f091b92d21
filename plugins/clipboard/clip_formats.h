// The clipboard format list: what the clipboard history stores of one clipboard content, and how
// the content of the desktop's clipboard (MIME types and their bytes) maps to it and back.
//
// A ClipboardFormatList is a KeyValueList with one table per format, in the order the content
// offers them: "数据类型" (the format id), "格式名称" (the format's name, for named formats) and
// "数据" (its data: a text for the text and HTML formats, bytes for the others). Formats map so:
//   text/plain (any charset)  -> four entries 13, 16, 1, 7; only 13 holds the text, the others
//                                stand for the same text and hold nothing
//   text/html                 -> "HTML Format" with the text
//   text/uri-list of files    -> 15 with the list's bytes, then "FileNameW" with the first path
//   image/bmp                 -> 8 with the image's DIB (stored once; the BMP file is made from it)
//   any other type            -> an entry named by the type with its bytes (the exclusion
//                                marker, the password-manager hint and the file managers' copy
//                                or cut markers among them)
// Named formats get ids from 0xC000 to 0xFFFF, the same id for the same name for the life of the
// process: the first 4,096 names of up to 256 units one each, any other name one from its hash
// (which other such names may share), so that the names kept stay few whatever owners offer.
//
// Pure functions (RegisterFormatName keeps its table under a lock); thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/key_value_document.h"

namespace tolvane::clipboard {

using ClipboardFormatList = KeyValueList;

inline constexpr char16_t kFormatIdKey[] = u"数据类型";
inline constexpr char16_t kFormatNameKey[] = u"格式名称";
inline constexpr char16_t kFormatDataKey[] = u"数据";

inline constexpr int32_t kFormatText = 1;
inline constexpr int32_t kFormatOemText = 7;
inline constexpr int32_t kFormatDib = 8;
inline constexpr int32_t kFormatUnicodeText = 13;
inline constexpr int32_t kFormatFileDrop = 15;
inline constexpr int32_t kFormatLocale = 16;
inline constexpr int32_t kFirstNamedFormat = 0xC000;

inline constexpr char16_t kHtmlFormatName[] = u"HTML Format";
inline constexpr char16_t kFileNameFormatName[] = u"FileNameW";
// Put on every paste of our own, so that the change it makes is not recorded again.
inline constexpr char16_t kExclusionFormatName[] = u"ExcludeClipboardContentFromMonitorProcessing";
// Password managers mark their copies with this type holding "secret".
inline constexpr char kPasswordHintType[] = "x-kde-passwordManagerHint";

// The types our own copies are offered in: UTF-8 text and a BMP file.
inline constexpr char kWriteTextType[] = "text/plain;charset=utf-8";
inline constexpr char kBmpType[] = "image/bmp";

// One MIME type of clipboard content with its bytes.
struct MimePart {
    std::string type;
    ByteBuffer bytes;
    friend bool operator==(const MimePart&, const MimePart&) = default;
};
using MimeContent = std::vector<MimePart>;

// The id of a named format: the same id for the same name for the life of the process.
// Thread-safe; what it keeps is bounded.
int32_t RegisterFormatName(std::u16string_view name);

// The format list of clipboard content.
ClipboardFormatList FormatListFromMime(const MimeContent& content);

// The content that puts a stored list back on the clipboard: only formats that carry data, and
// none of the entries that merely stand for another one (16, 1, 7, "FileNameW").
MimeContent MimeFromFormatList(const ClipboardFormatList& list);

// The texts of the entries of format 13, joined.
std::u16string FormatListToText(const ClipboardFormatList& list);

// Exactly four entries, each of format 1, 7, 13 or 16: nothing but text.
bool IsPlainTextFormats(const ClipboardFormatList& list);

// The paths of the file list (format 15) into `files` (emptied first): 0 none, 1 copied, 2 cut.
int32_t ReadDroppedFiles(const ClipboardFormatList& list, std::vector<std::u16string>& files);

// Appends the exclusion marker (the name, and its UTF-16LE text with the NUL unit as data) unless
// an entry of that name is there: 1 appended, 0 already marked.
int32_t MarkClipboardExcluded(ClipboardFormatList& list);

// What a content is, in the order the checks are made; the first that applies wins.
enum class ClipKind {
    Excluded,  // marked with `exclusionName`, or a password manager's copy
    Html,
    Files,     // a file list that could be read
    NoReport,  // a file list that could not: nothing is reported
    Bitmap,
    Text,
    Other,
};

struct ClipClassification {
    ClipKind kind = ClipKind::Other;
    std::u16string text;               // Text: FormatListToText
    ByteBuffer bmp;                    // Bitmap: the BMP file (empty when the DIB is unreadable)
    int32_t isCopy = 0;                // Files: 1 copied, 0 cut
    std::vector<std::u16string> files; // Files
};

ClipClassification ClassifyFormats(const ClipboardFormatList& list,
                                   std::u16string_view exclusionName);

}  // namespace tolvane::clipboard
