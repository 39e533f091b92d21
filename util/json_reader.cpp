/*
 * Parses JSON-like text into KeyValueTable and KeyValueList documents, from text in memory or from
 * a file read one window at a time. ParseContainer drives the reading: it finds the opening
 * bracket, then loops over items, recursing for nested containers and handing scalars to
 * ReadScalar, which uses the 解析辅助_ helpers, ReadJsonBool and the number classifiers. Lenient mode
 * also accepts full-width brackets, colon and comma, a trailing comma, and items with no comma
 * between them. Every failure goes through Fail, which fills an optional error table and returns
 * -1; each enclosing level passes that -1 up unchanged. In file mode ReadMoreText drops text
 * already parsed and appends the next window before each item, so positions always refer to the
 * current buffer.
 */
#include "util/json_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

#include "platform/text_codec.h"
#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/number_text.h"
#include "util/text_helpers.h"

namespace tolvane {

namespace {

// A failure a container reader reports: its message and the line of the check, which the error
// table's "代码位置" names.
struct ParseError {
    // A view is enough here because every message used is a string literal, which has static
    // storage.
    std::u16string_view message;
    int line;
};

// What reading an object and reading an array differ in: the brackets, the method the errors
// name, and the errors of the steps both have.
struct ContainerSyntax {
    // The full-width forms are matched only in lenient mode.
    char16_t open, wideOpen, close, wideClose;
    std::u16string_view method;
    ParseError emptyText;      // the text is empty
    ParseError onlyBlanks;     // nothing but blanks and comments
    ParseError notOpened;      // the first unit is not the opening bracket
    bool notOpenedAtStart;     // ... reported at the start position instead of that unit
    ParseError noItem;         // the text ends where an item or the closing bracket belongs
    ParseError badKind;        // a value of no kind, or nested too deep
    ParseError badText;        // a text value without its closing quote
    ParseError badNull;        // a word that starts like null but is not
    ParseError unclosed;       // the text ends after an item
    ParseError commaUnclosed;  // the text ends after a comma
    ParseError trailingComma;  // a comma before the closing bracket (strict rules)
    ParseError noComma;        // two items without a comma between them (strict rules)
};

// The key and colon checks that only objects have are written inline in ParseContainer, not in
// this table.
constexpr ContainerSyntax kObjectSyntax = {
    .open = u'{',
    .wideOpen = u'｛',
    .close = u'}',
    .wideClose = u'｝',
    .method = u"解析键值表",
    .emptyText = {u"是空文本,不是JSON", 581},
    .onlyBlanks = {u"是空文本,或者是文本不足,无法继续解析", 588},
    .notOpened = {u"当前JSON数据非对象类型!通俗易懂的说就是开头不是\"{\"", 595},
    .notOpenedAtStart = true,
    .noItem = {u"数据不足 无法解答!", 608},
    .badKind = {u"获取值类型失败!", 646},
    .badText = {u"获取文本内容 失败!", 669},
    .badNull = {u"可能是null,但是null对不上...", 694},
    .unclosed = {u"文本不足,无法继续解析!并且缺少 \"}\"", 702},
    .commaUnclosed = {u"对象尾部多了一个逗号,并且缺少 \"}\"", 712},
    .trailingComma = {u"对象尾部多了一个逗号!", 717},
    .noComma = {u"缺少逗号!", 723},
};

constexpr ContainerSyntax kArraySyntax = {
    .open = u'[',
    .wideOpen = u'［',
    .close = u']',
    .wideClose = u'］',
    .method = u"解析列表",
    .emptyText = {u"是空文本,不是JSON", 742},
    .onlyBlanks = {u"是空文本,或者是文本不足,无法继续解析", 749},
    .notOpened = {u"不是以 \"[\" 开头!", 759},
    .notOpenedAtStart = false,
    .noItem = {u"数据不足 无法解答", 769},
    .badKind = {u"值的类型出错", 782},
    .badText = {u"解析辅助_获取文本内容", 804},
    .badNull = {u"可能是null,但是null对不上...", 829},
    .unclosed = {u"文本不足,无法继续解析!并且缺少 \"]\"", 836},
    .commaUnclosed = {u"数组尾部多了一个逗号,并且少了 \"]\"", 846},
    .trailingComma = {u"数组尾部多了一个逗号!", 851},
    .noComma = {u"缺少逗号!", 856},
};

// A new container item: under the item's key in an object, appended to an array.
KeyValueTable NewTableItem(KeyValueTable& parent, const std::u16string& key) {
    // Both overload pairs let ParseContainer add a child the same way for either parent. The list
    // forms ignore the key, which stays empty while an array is read.
    return parent.SetTable(key);
}
KeyValueTable NewTableItem(KeyValueList& parent, const std::u16string&) {
    return parent.AppendTable();
}
KeyValueList NewListItem(KeyValueTable& parent, const std::u16string& key) {
    return parent.SetList(key);
}
KeyValueList NewListItem(KeyValueList& parent, const std::u16string&) {
    return parent.AppendList();
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsNumberUnit(char16_t c) {
    return c == u'-' || c == u'.' || IsDigit(c);
}

// Returns the length as int32, the type every position in this reader uses.
int32_t Size(std::u16string_view text) {
    return static_cast<int32_t>(text.size());
}

// Records one failure in the error table; always returns -1.
int32_t Fail(KeyValueTable* errors, std::u16string_view message, int32_t position, int line,
             std::u16string_view method) {
    // Without an error table, the failure is signalled only by -1. The three entries are
    // overwritten on each call, but an enclosing container returns -1 without calling Fail again,
    // so the table ends up holding the innermost failure.
    if (errors) {
        std::u16string location = u"<util/json_reader.cpp>, ";
        location += DecimalText(line);
        location += u", Brask模块.键值列表.JSON解析, ";
        location += method;
        errors->SetText(u"错误信息", message);
        errors->SetInt(u"错误位置", position);
        errors->SetText(u"代码位置", location);
    }
    return -1;
}

// The end of the number run at `position`: "-", "." and digits, then an exponent when the run
// so far is a well-formed number.
int32_t NumberRunEnd(std::u16string_view text, int32_t position, bool& wellFormed, bool& hasPoint,
                     bool& hasExponent) {
    // The run is taken first, and an exponent only after it: with "1e" followed by a non-digit,
    // the exponent has no digit, so the run ends after "1" and hasExponent stays false.
    int32_t i = position;
    while (i < Size(text) && IsNumberUnit(text[i]))
        ++i;
    const std::u16string_view run = text.substr(position, i - position);
    wellFormed = IsPlainDecimal(run);
    hasPoint = run.find(u'.') != std::u16string_view::npos;
    hasExponent = false;
    if (wellFormed && i < Size(text) && (text[i] == u'e' || text[i] == u'E')) {
        int32_t j = i + 1;
        if (j < Size(text) && (text[j] == u'+' || text[j] == u'-')) ++j;
        if (j < Size(text) && IsDigit(text[j])) {
            while (j < Size(text) && IsDigit(text[j]))
                ++j;
            hasExponent = true;
            i = j;
        }
    }
    return i;
}

}  // namespace

int32_t SkipJsonBlanks(std::u16string_view text, int32_t position) {
    int32_t i = position < 0 ? 0 : position;
    while (true) {
        while (i < Size(text) && IsBlank(text[i]))
            ++i;
        if (i >= Size(text)) return -1;
        if (text[i] != u'/' || i + 1 >= Size(text)) return i;
        if (text[i + 1] == u'*') {
            const size_t end = text.find(u"*/", i + 2);
            if (end == std::u16string_view::npos) return -1;
            i = static_cast<int32_t>(end) + 2;
        } else if (text[i + 1] == u'/') {
            const size_t end = text.find(u'\n', i + 2);
            if (end == std::u16string_view::npos) return -1;
            i = static_cast<int32_t>(end) + 1;
        } else {
            return i;
        }
    }
}

int32_t SkipJsonComment(std::u16string_view text, int32_t position) {
    // Returns position unchanged unless a block or line comment starts exactly there. Otherwise
    // returns the position after that comment and any further blanks and comments, or -1 as
    // SkipJsonBlanks gives it.
    if (position < 0 || position + 1 >= Size(text) || text[position] != u'/') return position;
    if (text[position + 1] != u'*' && text[position + 1] != u'/') return position;
    return SkipJsonBlanks(text, position);
}

bool JsonTextHasComment(std::u16string_view text) {
    std::u16string ignored;
    int32_t i = 0;
    // Quoted texts are stepped over whole, so comment marks inside quotes do not count. An
    // unclosed comment still counts, since the -1 it gives differs from i.
    while (i < Size(text)) {
        const char16_t c = text[i];
        if (c == u'/' && SkipJsonComment(text, i) != i) return true;
        if (c != u'"') {
            ++i;
            continue;
        }
        i = 解析辅助_获取文本内容(text, i, ignored);
        if (i < 0) return false;  // no text the reader parsed
    }
    return false;
}

int32_t PeekJsonValueType(std::u16string_view text, int32_t position, uint8_t& kind) {
    // The kind comes from the first non-blank unit alone: 't', 'f' and 'n' in either case are
    // taken as bool or null until ReadScalar checks the whole word. At the end of the text, or on
    // any other unit, this returns -1 with kind set to kTagNone.
    int32_t i = position < 0 ? 0 : position;
    while (i < Size(text) && IsBlank(text[i]))
        ++i;
    kind = kTagNone;
    if (i >= Size(text)) return -1;
    const char16_t c = text[i];
    if (c == u'"') {
        kind = kTagText;
    } else if (c == u'-' || IsDigit(c)) {
        kind = ClassifyJsonNumber(text, i);
    } else if (c == u'[') {
        kind = kTagList;
    } else if (c == u'{') {
        kind = kTagTable;
    } else if (c == u't' || c == u'T' || c == u'f' || c == u'F') {
        kind = kTagBool;
    } else if (c == u'n' || c == u'N') {
        kind = kTagNull;
    } else {
        return -1;
    }
    return i;
}

uint8_t ClassifyJsonNumber(std::u16string_view text, int32_t position) {
    const int32_t start = SkipJsonBlanks(text, position);
    // When only blanks remain, or IsPlainDecimal rejects the run, the answer falls back to
    // kTagInt64.
    if (start < 0) return kTagInt64;
    bool wellFormed, hasPoint, hasExponent;
    const int32_t end = NumberRunEnd(text, start, wellFormed, hasPoint, hasExponent);
    if (!wellFormed) return kTagInt64;
    if (hasPoint || hasExponent) return kTagDouble;
    const int32_t length = end - start;
    // Worked example: "123456789" has 9 units, below 10, so it is kTagInt32. "1234567890" has 10
    // units and becomes kTagInt64 although it fits 32 bits. With a minus sign the limit is 11, so
    // "-123456789", 10 units, stays kTagInt32.
    const int32_t limit = text[start] == u'-' ? 11 : 10;
    return length < limit ? kTagInt32 : kTagInt64;
}

// Collects the same run the classifier measured. It starts exactly at position, with no blanks
// skipped, and returns the position after the run.
int32_t 解析辅助_取数值文本(std::u16string_view text, int32_t position, std::u16string& number) {
    bool wellFormed, hasPoint, hasExponent;
    const int32_t end = NumberRunEnd(text, position, wellFormed, hasPoint, hasExponent);
    number.assign(text.substr(position, end - position));
    return end;
}

// Reads exactly four units, which the caller must provide. Returns 0 as soon as one unit is not a
// hex digit, so 0 doubles as the failure signal.
char16_t HexToCodeUnit(const char16_t* units) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t c = units[i];
        uint32_t digit;
        if (IsDigit(c)) {
            digit = c - u'0';
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else {
            return 0;
        }
        value = value * 16 + digit;
    }
    return static_cast<char16_t>(value);
}

int32_t 解析辅助_获取文本内容(std::u16string_view text, int32_t position, std::u16string& out) {
    // Returns the position after the closing quote. Returns -1 when no quote starts the value
    // after blanks and comments, or when the text ends before the closing quote.
    out.clear();
    int32_t i = SkipJsonBlanks(text, position);
    if (i < 0 || text[i] != u'"') return -1;
    bool escape = false;  // the previous unit was a backslash that starts an escape
    for (++i; i < Size(text); ++i) {
        const char16_t c = text[i];
        if (!escape) {
            if (c == u'"') return i + 1;
            out.push_back(c);
            // A backslash is appended at once and later replaced by what its escape stands for.
            // Escapes the switch does not rewrite therefore keep the backslash.
            escape = c == u'\\';
            continue;
        }
        // `out` ends with the escape's backslash.
        escape = false;
        // Example: for a, backslash, n, b, the unit 'n' turns the stored backslash into a line
        // feed. After a doubled backslash the escape flag is cleared, so a quote right after it
        // ends the text.
        switch (c) {
            case u'\\':
                break;  // the backslash already appended stands for both
            case u'r':
            case u'R':
                out.back() = u'\r';
                break;
            case u'n':
            case u'N':
                out.back() = u'\n';
                break;
            case u't':
            case u'T':
                out.back() = u'\t';
                break;
            case u'"':
                out.back() = u'"';
                break;
            case u'/':
                out.back() = u'/';
                break;
            case u'u':
                if (i + 4 < Size(text)) {
                    const char16_t unit = HexToCodeUnit(text.data() + i + 1);
                    // On success, the backslash becomes the decoded unit and the loop steps past
                    // the four hex units.
                    if (unit != 0) {
                        out.back() = unit;
                        i += 4;
                    } else {
                        out.push_back(u'u');  // the four units follow as ordinary ones
                    }
                }
                break;
            default:
                out.push_back(c);
                break;  // unknown escapes are kept as written
        }
    }
    return -1;
}

int32_t ReadJsonBool(std::u16string_view text, int32_t position, std::u16string& word) {
    // Returns the position after the word, or -1 when neither word matches; word is left unchanged
    // on failure.
    const int32_t i = SkipJsonBlanks(text, position);
    if (i < 0) return -1;
    if (MatchWordAtIgnoreCase(text, i, u"true")) {
        word = u"true";
        return i + 4;
    }
    if (MatchWordAtIgnoreCase(text, i, u"false")) {
        word = u"false";
        return i + 5;
    }
    return -1;
}

// Stores one scalar found at `o` of kind `kind` through the setter family of the target and
// returns the position after it; -1 when it is malformed (the caller reports the error).
template <class Store>
static int32_t ReadScalar(std::u16string_view text, int32_t o, uint8_t kind, Store store,
                          bool& badText, bool& badNull) {
    // Both flags are cleared first, so the caller can tell a bad text or a bad null apart from
    // other failures such as a bad bool.
    badText = badNull = false;
    switch (kind) {
        case kTagInt32:
        case kTagInt64:
        case kTagDouble: {
            std::u16string number;
            // The kind chosen by ClassifyJsonNumber selects the conversion. The returned position
            // is the run's end, whatever value the conversion produces.
            const int32_t q = 解析辅助_取数值文本(text, o, number);
            if (kind == kTagInt32) {
                store(TaggedValue::NewInt32(ParseSaturatingInt32(number)));
            } else if (kind == kTagInt64) {
                store(TaggedValue::NewInt64(ParseSaturatingInt64(number)));
            } else {
                store(TaggedValue::NewDouble(ParseLeadingDouble(number)));
            }
            return q;
        }
        case kTagText: {
            std::u16string value;
            const int32_t q = 解析辅助_获取文本内容(text, o, value);
            if (q < 0) {
                badText = true;
                return -1;
            }
            store(TaggedValue::NewText(value));
            return q;
        }
        case kTagBool: {
            std::u16string word;
            const int32_t q = ReadJsonBool(text, o, word);
            if (q < 0) return -1;
            store(TaggedValue::NewBool(TextToBool(word) != 0));
            return q;
        }
        default:  // null
            if (!MatchWordAtIgnoreCase(text, o, u"null")) {
                badNull = true;
                return -1;
            }
            store(TaggedValue::NewNull());
            // The word "null" has four units, so the value ends at o + 4.
            return o + 4;
    }
}

// The open file of a parser in file mode; copies of the parser share it.
struct JSON解析::FileSource {
    // Owns the descriptor and closes it in the destructor, so the file is closed when the last
    // parser copy holding this source lets go of it.
    explicit FileSource(int descriptor) : fd(descriptor) {}
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() { ::close(fd); }
    int fd;
};

bool JSON解析::OpenFile(const std::string& path, int32_t encoding, std::u16string& text) {
    // Reset drops any earlier file first, so a failed open leaves the parser out of file mode.
    Reset();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    file_ = std::make_shared<FileSource>(fd);
    struct stat info;
    // If fstat fails, the size is 0 and ReadMoreText reads nothing.
    fileSize_ = ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    encoding_ = encoding;
    fileMode_ = 1;
    text.clear();
    // The first window is read at once, and parsing then starts at position 0 of text.
    ReadMoreText(text, 0);
    return true;
}

void JSON解析::Reset() {
    file_.reset();
    encoding_ = 0;
    consumed_ = 0;
    fileSize_ = 0;
    fileMode_ = 0;
}

// Reads up to `size` bytes, retrying short reads; the count read (0 at the end or on an error).
static size_t ReadFully(int fd, uint8_t* buffer, size_t size) {
    // Stops early at end of file or on a read error; a read interrupted by EINTR is retried.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int32_t JSON解析::ReadMoreText(std::u16string& text, int32_t position) {
    // Does nothing outside file mode, once the whole file is consumed, or while more than a window
    // of unread text remains after position.
    if (!fileMode_ || !file_ || consumed_ >= fileSize_) return position;
    if (static_cast<int64_t>(text.size()) - position > window_) return position;
    // Text before position is already parsed, so it is dropped and the returned position is
    // shifted to match. For example, position 300 in a 400-unit buffer becomes 0 in a 100-unit
    // buffer before the new window is appended.
    if (position > 0 && !text.empty()) {
        const size_t drop = std::min(text.size(), static_cast<size_t>(position));
        text.erase(0, drop);
        position -= static_cast<int32_t>(drop);
    }
    std::string chunk(static_cast<size_t>(window_), '\0');
    chunk.resize(ReadFully(file_->fd, reinterpret_cast<uint8_t*>(chunk.data()), chunk.size()));
    consumed_ += static_cast<int64_t>(chunk.size());
    if (encoding_ != 0) {
        // Complete a character split at the end of the window: read on up to an ASCII byte.
        while (consumed_ < fileSize_ && !chunk.empty() &&
               !(static_cast<uint8_t>(chunk.back()) >= 0x01 &&
                 static_cast<uint8_t>(chunk.back()) <= 0x7F)) {
            uint8_t byte;
            // A failed read moves the file offset to its end and stops extending the chunk. Bytes
            // 0x01 to 0x7F cannot occur inside a UTF-8 multi-byte sequence, which is why they mark
            // a safe cut.
            if (ReadFully(file_->fd, &byte, 1) != 1) {
                ::lseek(file_->fd, 0, SEEK_END);
                break;
            }
            chunk.push_back(static_cast<char>(byte));
            ++consumed_;
        }
    }
    if (chunk.empty()) consumed_ = fileSize_;  // the file ended early: nothing more to read
    // Encoding 0 means UTF-16LE: byte pairs become units, low byte first.
    if (encoding_ == 0) {
        for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(chunk[i]) |
                                                 (static_cast<uint8_t>(chunk[i + 1]) << 8)));
        }
    } else {
        text += Utf8ToUtf16(chunk);
    }
    return position;
}

int32_t JSON解析::解析键值表(std::u16string_view text, int32_t position, KeyValueTable& table,
                             int32_t lenient, KeyValueTable* errors) {
    // ParseContainer needs a mutable string because ReadMoreText may edit it, so the view is
    // copied and the caller's text is left as it is. Outside file mode, positions in the copy
    // equal positions in the view.
    std::u16string copy(text);
    return ParseContainer(copy, position, table, lenient != 0, errors, 0);
}

int32_t JSON解析::解析列表(std::u16string_view text, int32_t position, KeyValueList& list,
                           int32_t lenient, KeyValueTable* errors) {
    std::u16string copy(text);
    return ParseContainer(copy, position, list, lenient != 0, errors, 0);
}

// These overloads parse the caller's own string; in file mode, that string is the buffer
// ReadMoreText trims and extends.
int32_t JSON解析::解析键值表(std::u16string& text, int32_t position, KeyValueTable& table,
                             int32_t lenient, KeyValueTable* errors) {
    return ParseContainer(text, position, table, lenient != 0, errors, 0);
}

int32_t JSON解析::解析列表(std::u16string& text, int32_t position, KeyValueList& list,
                           int32_t lenient, KeyValueTable* errors) {
    return ParseContainer(text, position, list, lenient != 0, errors, 0);
}

template <class Doc>
int32_t JSON解析::ParseContainer(std::u16string& text, int32_t a, Doc& doc, bool lenient,
                                 KeyValueTable* errors, int depth) {
    // One template reads both objects and arrays. Doc selects the syntax table and, through if
    // constexpr, the key-and-colon step and the way scalars are stored.
    constexpr bool kObject = std::is_same_v<Doc, KeyValueTable>;
    const ContainerSyntax& syntax = kObject ? kObjectSyntax : kArraySyntax;
    const auto fail = [&](const ParseError& error, int32_t at) {
        return Fail(errors, error.message, at, error.line, syntax.method);
    };
    if (text.empty()) return fail(syntax.emptyText, a);
    const int32_t i = SkipJsonBlanks(text, a);
    if (i < 0) return fail(syntax.onlyBlanks, a);
    if (!(text[i] == syntax.open || (lenient && text[i] == syntax.wideOpen))) {
        return fail(syntax.notOpened, syntax.notOpenedAtStart ? a : i);
    }
    int32_t p = i + 1;
    std::u16string key;
    while (true) {
        // Each item begins with a refill, which may shift p; every later position in this
        // iteration comes from the refreshed text.
        p = ReadMoreText(text, p);
        const int32_t k = SkipJsonBlanks(text, p);
        if (k < 0) return fail(syntax.noItem, p);
        // A closing bracket is accepted right after the opening one, so {} and [] are empty
        // containers. Example: for {"a":1}, the key is read at 1, the colon is found at 4, the
        // value runs from 5 to 6, and the next pass finds the bracket at 6 and returns 7.
        if (text[k] == syntax.close || (lenient && text[k] == syntax.wideClose)) return k + 1;
        int32_t v = k;  // where the item's value starts: after the key and colon in an object
        if constexpr (kObject) {
            // In strict and lenient mode alike, the key must be a quoted text.
            const int32_t q = 解析辅助_获取文本内容(text, k, key);
            if (q < 0) return fail({u"获取 {对象} 主键名称失败..", 622}, k);
            const int32_t e = SkipJsonBlanks(text, q);
            if (e < 0) return fail({u"数据不足 无法解答!", 629}, q);
            if (!(text[e] == u':' || (lenient && text[e] == u'：'))) {
                return fail({u"缺少 \":\"", 639}, e);
            }
            v = e + 1;
        }
        uint8_t kind;
        const int32_t o = PeekJsonValueType(text, v, kind);
        if (o < 0) return fail(syntax.badKind, v);
        int32_t q;
        // Depth counts the containers above this one, with the outermost at 0, so at most
        // kMaxDocumentDepth levels are read in all.
        if (kind == kTagTable || kind == kTagList) {
            // Too deep a nesting is refused like an unreadable value, before the stack suffers.
            if (depth + 1 >= kMaxDocumentDepth) return fail(syntax.badKind, o);
            if (kind == kTagTable) {
                KeyValueTable child = NewTableItem(doc, key);
                q = ParseContainer(text, o, child, lenient, errors, depth + 1);
            } else {
                KeyValueList child = NewListItem(doc, key);
                q = ParseContainer(text, o, child, lenient, errors, depth + 1);
            }
            // The child has already reported its error, so this level only passes -1 up. The child
            // item stays in doc as far as it was read.
            if (q < 0) return -1;
        } else {
            bool badText, badNull;
            q = ReadScalar(
                text, o, kind,
                [&](TaggedValue* cell) {
                    if constexpr (kObject) {
                        // Objects store the scalar under the key read for this item; arrays append
                        // it.
                        doc.StoreNew(key, cell);
                    } else {
                        doc.AppendCell(cell);
                    }
                },
                badText, badNull);
            if (q < 0) {
                if (badText) return fail(syntax.badText, o);
                if (badNull) return fail(syntax.badNull, o);
                // When neither flag is set, the word after 't' or 'f' was not true or false, and
                // it is reported like a value of no kind.
                return fail(syntax.badKind, o);
            }
        }
        const int32_t e = SkipJsonBlanks(text, q);
        if (e < 0) return fail(syntax.unclosed, q);
        // After a comma another item must follow. In strict mode a closing bracket there is a
        // trailing comma, so strict [1,] fails at position 3, just after the comma; in lenient
        // mode the next pass accepts the bracket.
        if (text[e] == u',' || (lenient && text[e] == u'，')) {
            const int32_t f = SkipJsonBlanks(text, e + 1);
            if (f < 0) return fail(syntax.commaUnclosed, e + 1);
            if (!lenient && text[f] == syntax.close) return fail(syntax.trailingComma, e + 1);
            p = f;
        } else if (!lenient && text[e] != syntax.close) {
            return fail(syntax.noComma, e);
        } else {
            p = e;
        }
    }
}

bool KeyValueTable::ParseText(std::u16string_view text, KeyValueTable* errors) {
    // A null root from EnsureRoot means there is no table to fill, so nothing is parsed.
    TableNode* root = EnsureRoot();
    if (!root) return false;
    ClearTableNode(root);
    // Parses leniently with a fresh parser that is not in file mode. On failure the root is
    // cleared again, so no partly read items remain.
    if (JSON解析().解析键值表(text, 0, *this, 1, errors) == -1) {
        ClearTableNode(root);
        return false;
    }
    return true;
}

}  // namespace tolvane
