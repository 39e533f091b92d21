/*
 * Turns key-value nodes into JSON text in a caller's UTF-16 buffer and, for a writer with a
 * descriptor, streams that buffer into the file. WriteJsonTable and WriteJsonList share
 * WriteContainer, which recurses through WriteValue for nested nodes and calls FlushJsonText
 * before each entry. As a result, the file receives text only at entry boundaries, once the buffer
 * has passed the threshold. Scalars go through WriteJsonScalar and texts through QuoteJsonText. A
 * failed write sets the writer's failed flag instead of stopping the run, and the rest of the
 * document is still produced.
 */
#include "util/json_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/text_codec.h"
#include "util/base64.h"
#include "util/number_text.h"

namespace tolvane {

namespace {

void AppendIndent(std::u16string& out, int32_t level) {
    for (int32_t i = 0; i < level; ++i)
        out += u"    ";
}

// Repeats partial writes until all bytes are out and retries on EINTR. Any other error, or a write
// of zero bytes, marks the writer failed and drops the rest of this chunk.
void WriteAll(JsonWriter& writer, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(writer.fd(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writer.MarkFailed();
            return;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void WriteValue(JsonWriter& writer, int32_t encoding, std::u16string& out, const TaggedValue* value,
                int32_t level) {
    const uint8_t tag = TaggedValue::Tag(value);
    if (tag == kTagTable) {
        WriteJsonTable(writer, encoding, out, TaggedValue::TableOf(value), level);
    } else if (tag == kTagList) {
        WriteJsonList(writer, encoding, out, TaggedValue::ListOf(value), level);
    } else {
        WriteJsonScalar(out, value);
    }
}

// The shared shape of objects and arrays; `writeKey` appends a member's key (nothing for items).
template <class Range, class KeyFn, class ValueFn>
void WriteContainer(JsonWriter& writer, int32_t encoding, std::u16string& out, int32_t level,
                    char16_t open, char16_t close, const Range& range, KeyFn writeKey,
                    ValueFn valueOf) {
    // Level -1 means compact. Otherwise entries are indented one level deeper and the closing
    // bracket at the caller's level: from level 0, entries get four blanks and the brace none.
    const bool pretty = level != -1;
    if (pretty) ++level;
    out.push_back(open);
    // An empty container stays "{}" or "[]" on one line even in pretty mode.
    if (range.empty()) {
        out.push_back(close);
        return;
    }
    for (const auto& entry : range) {
        // Flushing before each entry means a file receives only whole entries of this container.
        FlushJsonText(writer, encoding, out, false);
        if (pretty) {
            out += u"\r\n";
            AppendIndent(out, level);
        }
        writeKey(entry);
        WriteValue(writer, encoding, out, valueOf(entry), pretty ? level : -1);
        // Every entry gets a comma; the non-empty range guarantees there is a last one for
        // pop_back to remove.
        out.push_back(u',');
    }
    out.pop_back();
    if (pretty) {
        out += u"\r\n";
        AppendIndent(out, level - 1);
    }
    out.push_back(close);
}

}  // namespace

void WriteJsonTable(JsonWriter& writer, int32_t encoding, std::u16string& out,
                    const TableNode* node, int32_t level) {
    // A null node is written as an empty object.
    static const TableNode::Map kEmpty;
    const TableNode::Map& entries = node ? node->entries : kEmpty;
    WriteContainer(
        writer, encoding, out, level, u'{', u'}', entries,
        [&](const auto& entry) {
            out += QuoteJsonText(entry.first);
            out += u": ";
        },
        [](const auto& entry) { return entry.second; });
}

void WriteJsonList(JsonWriter& writer, int32_t encoding, std::u16string& out, const ListNode* node,
                   int32_t level) {
    static const std::vector<TaggedValue*> kEmpty;
    const std::vector<TaggedValue*>& items = node ? node->items : kEmpty;
    WriteContainer(
        writer, encoding, out, level, u'[', u']', items, [](const auto&) {},
        [](TaggedValue* item) { return item; });
}

void WriteJsonScalar(std::u16string& out, const TaggedValue* value) {
    switch (TaggedValue::Tag(value)) {
        case kTagText:
            out += QuoteJsonText(TaggedValue::TextOf(value));
            return;
        case kTagBytes:
            out.push_back(u'"');
            // The payload holds the byte count in its first four bytes and the bytes after it;
            // they are written as a quoted Base64 text, so {1, 2, 3} gives "AQID".
            out += Base64Encode(TaggedValue::Payload(value) + 4, TaggedValue::Int32Of(value));
            out.push_back(u'"');
            return;
        case kTagDouble:
            // NaN and infinities have no JSON number form; null keeps the text readable.
            if (!std::isfinite(TaggedValue::DoubleOf(value))) {
                out += u"null";
                return;
            }
            out += TaggedValue::ToText(value);
            return;
        case kTagBool:
        case kTagInt32:
        case kTagPointer:
        case kTagInt64:
            out += TaggedValue::ToText(value);
            return;
        // Null, and any table or list passed here directly, is written as null.
        default:
            out += u"null";
            return;
    }
}

namespace {

// A high surrogate without a low one after it, or a low surrogate without a high one before it.
bool IsLoneSurrogateAt(std::u16string_view text, size_t i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF)
        return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
    return false;
}

}  // namespace

std::u16string QuoteJsonText(std::u16string_view text) {
    std::u16string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back(u'"');
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        switch (unit) {
            case u'\r':
                quoted += u"\\r";
                break;
            case u'\n':
                quoted += u"\\n";
                break;
            case u'\t':
                quoted += u"\\t";
                break;
            case u'\\':
                quoted += u"\\\\";
                break;
            case u'"':
                quoted += u"\\\"";
                break;
            default:
                // A surrogate without its partner has no UTF-8 form: written as an escape, it
                // reads back as it was.
                if (IsLoneSurrogateAt(text, i)) {
                    constexpr char16_t kHex[] = u"0123456789abcdef";
                    quoted += u"\\u";
                    for (int shift = 12; shift >= 0; shift -= 4)
                        quoted.push_back(kHex[(unit >> shift) & 0xF]);
                } else {
                    // Other control units such as backspace, and "/", are written as they are.
                    quoted.push_back(unit);
                }
        }
    }
    quoted.push_back(u'"');
    return quoted;
}

void FlushJsonText(JsonWriter& writer, int32_t encoding, std::u16string& out, bool force) {
    // A text-only writer keeps everything in the buffer.
    if (writer.textOnly()) return;
    if (out.size() <= kJsonFlushThreshold && !force) return;
    if (encoding == kJsonUtf16) {
        if (!out.empty()) {
            std::string bytes;
            // UTF-16LE: low byte first, with no byte order mark.
            bytes.reserve(out.size() * 2);
            for (char16_t unit : out) {
                bytes.push_back(static_cast<char>(unit & 0xFF));
                bytes.push_back(static_cast<char>(unit >> 8));
            }
            WriteAll(writer, bytes.data(), bytes.size());
        }
    } else {
        // Both UTF-8 and the locale code set go through UTF-8 conversion; an empty buffer writes
        // nothing.
        const std::string bytes = Utf16ToUtf8(out);
        WriteAll(writer, bytes.data(), bytes.size());
    }
    // The buffer is emptied even when the write failed.
    out.clear();
}

}  // namespace tolvane
