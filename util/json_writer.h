// JSON text writer of the key-value documents: turns a table or list node into compact text
// (level -1, one line) or pretty text (level >= 0: CR LF and four blanks per level). Keys come
// out in the node's order; texts are quoted with \r \n \t \\ \" escapes only; a double that is
// NaN or infinite is written as null, every other double in its "%.15G" cell form.
//
// Output is appended to a caller's UTF-16 text; a writer with a file target moves the text into
// the file in chunks whenever it grows past kJsonFlushThreshold units, always at an entry
// boundary. Not thread-safe: one writing run per writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/tagged_value.h"

namespace tolvane {

// JsonTextEncoding: how text reaches a file. The locale's code set ("system ANSI") is UTF-8 here,
// so kJsonAnsi writes UTF-8 as well.
inline constexpr int32_t kJsonUtf16 = 0;
inline constexpr int32_t kJsonUtf8 = 1;
inline constexpr int32_t kJsonAnsi = 2;

inline constexpr size_t kJsonFlushThreshold = 0x500000;  // pending UTF-16 units

class JsonWriter {
  public:
    // A text-only writer: never touches a file, never empties the output text.
    JsonWriter() = default;
    // A writer with a file target; the descriptor stays the caller's.
    explicit JsonWriter(int fd) : fd_(fd) {}

    bool textOnly() const { return fd_ < 0; }
    int fd() const { return fd_; }
    // True once any write to the file failed or was short.
    bool failed() const { return failed_; }
    void MarkFailed() { failed_ = true; }

  private:
    int fd_ = -1;
    bool failed_ = false;
};

void WriteJsonTable(JsonWriter& writer, int32_t encoding, std::u16string& out,
                    const TableNode* node, int32_t level);
void WriteJsonList(JsonWriter& writer, int32_t encoding, std::u16string& out, const ListNode* node,
                   int32_t level);
// One value that is not a table or list (those are written as "null" here).
void WriteJsonScalar(std::u16string& out, const TaggedValue* value);
std::u16string QuoteJsonText(std::u16string_view text);
// Writes the pending text to the file target when it is longer than the threshold or when
// forced, then empties it. Nothing for a text-only writer.
void FlushJsonText(JsonWriter& writer, int32_t encoding, std::u16string& out, bool force);

}  // namespace tolvane
