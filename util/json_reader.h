// JSON text reader of the key-value documents. Besides standard JSON it reads "//" and "/* */"
// comments, keywords in any letter case, numbers with an exponent, and in lenient mode the
// full-width brackets, colon and comma of the container being read, a trailing comma and a
// missing comma. A failure returns -1 and records "错误信息" (message), "错误位置" (position in
// UTF-16 units) and "代码位置" (where the check failed) in the caller's error table.
//
// The text, the target document and the error table belong to the caller during a parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/key_value_document.h"

namespace tolvane {

// The parser object. In text mode (the default) it parses the text it is given and keeps no
// state. In file mode (OpenFile) it reads the file in windows of kJsonReadWindow bytes: the
// parse drops the parsed prefix of the text and appends the next window whenever less than a
// window is left, so positions (and error positions) refer to the current window. Copies share
// the open file. Not thread-safe.
inline constexpr int32_t kJsonReadWindow = 0xA00000;

class JSON解析 {
  public:
    JSON解析() = default;

    // Reads the object starting at `position` (after blanks and comments) into `table`; returns
    // the position after its closing brace, or -1. `errors` may be null.
    int32_t 解析键值表(std::u16string_view text, int32_t position, KeyValueTable& table,
                       int32_t lenient, KeyValueTable* errors);
    // Reads an array into `list`, appending its items; the position after "]", or -1.
    int32_t 解析列表(std::u16string_view text, int32_t position, KeyValueList& list,
                     int32_t lenient, KeyValueTable* errors);
    // The same on a text the parser may refill in file mode.
    int32_t 解析键值表(std::u16string& text, int32_t position, KeyValueTable& table,
                       int32_t lenient, KeyValueTable* errors);
    int32_t 解析列表(std::u16string& text, int32_t position, KeyValueList& list, int32_t lenient,
                     KeyValueTable* errors);

    // Puts the parser into file mode on the file at `path` (UTF-8 bytes) with the encoding
    // (0 UTF-16LE, 1 UTF-8, 2 the locale's code set, which is UTF-8; others read as UTF-8) and
    // fills `text` with the first window. False when the file cannot be opened.
    bool OpenFile(const std::string& path, int32_t encoding, std::u16string& text);
    // In file mode, when at most one window of units is left after `position` and the file has
    // more: drops the text before `position`, appends the next window and returns the position
    // in the new text. Otherwise returns `position` unchanged.
    int32_t ReadMoreText(std::u16string& text, int32_t position);
    // Back to text mode, releasing this parser's reference to the file.
    void Reset();

    // Test hook: a smaller window (bytes) to exercise refills on small files.
    void SetReadWindowForTesting(int32_t bytes) { window_ = bytes; }

  private:
    struct FileSource;
    // Reads an object into a KeyValueTable or an array into a KeyValueList.
    template <class Doc>
    int32_t ParseContainer(std::u16string& text, int32_t position, Doc& doc, bool lenient,
                           KeyValueTable* errors, int depth);

    std::shared_ptr<FileSource> file_;
    int32_t encoding_ = 0;
    int64_t consumed_ = 0;
    int64_t fileSize_ = 0;
    int32_t fileMode_ = 0;
    int32_t window_ = kJsonReadWindow;
};

// Position of the next unit that is neither blank (TAB, LF, CR, space) nor inside a comment;
// -1 at the end of the text.
int32_t SkipJsonBlanks(std::u16string_view text, int32_t position);
// Position after a comment starting at `position` and the blanks after it; `position` itself when
// no comment starts there; -1 at the end of the text.
int32_t SkipJsonComment(std::u16string_view text, int32_t position);
// Whether a text the reader parsed holds a comment: one a document written back would lose.
// Strings are skipped as the reader reads them, so a "//" inside a text is no comment.
bool JsonTextHasComment(std::u16string_view text);
// Skips blanks (not comments) and tells the kind of value starting there; its position, or -1
// with kind kTagNone.
int32_t PeekJsonValueType(std::u16string_view text, int32_t position, uint8_t& kind);
// kTagInt32 (at most nine digits), kTagInt64 (longer, or malformed) or kTagDouble (a "." or an
// exponent).
uint8_t ClassifyJsonNumber(std::u16string_view text, int32_t position);
// Copies the number text at the position ("-", ".", digits and an exponent); the position after.
int32_t 解析辅助_取数值文本(std::u16string_view text, int32_t position, std::u16string& number);
// Reads a quoted text with its escapes; the position after the closing quote, or -1.
int32_t 解析辅助_获取文本内容(std::u16string_view text, int32_t position, std::u16string& out);
// Reads "true" or "false" in any letter case; the position after the word, or -1.
int32_t ReadJsonBool(std::u16string_view text, int32_t position, std::u16string& word);
// The code unit four hex digits spell, or 0 when one of them is not a hex digit.
char16_t HexToCodeUnit(const char16_t* units);

}  // namespace tolvane
