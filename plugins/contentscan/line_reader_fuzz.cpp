// libFuzzer target for the content search's reading of arbitrary files: the input becomes a
// file, which the line reader detects the encoding of and hands out line by line, split at a
// separator the search window offers; the matched line is shortened as the result list shows it.
// Not part of ctest; run it with
//
//   scripts/fuzz.sh lines -max_len=4096
//
// Input: a mode byte (separator, encoding, size), a limit byte (the longest piece of a line, when
// small), then the file's bytes; a "large" mode repeats them after more than one of the reader's
// chunks, so that its buffer is refilled and trimmed. Besides running without a fault, the lines
// must be those of a plain split of the whole file at the separator's bytes (the pieces of a cut
// line joined, without what each repeats of the one before, when the file is valid text), and a
// piece read again from its start must be the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"
#include "plugins/contentscan/line_reader.h"
#include "plugins/contentscan/text_tools.h"
#include "util/fuzz_input.h"

using namespace tolvane;
using namespace tolvane::contentscan;

namespace {

constexpr const char16_t* kSeparators[] = {u"\n", u"\r", u"\r\n", u",", u"。", u"ab", u"\n\n",
                                           u"\u00e9"};
// The reader is made with small reads, so that a file a little larger than one read crosses its
// buffer's refills and trims as a large file crosses the real reads.
constexpr int64_t kFuzzChunkBytes = 4096;
constexpr size_t kLargeBytes = kFuzzChunkBytes + 512;

const std::string& ScratchPath() {
    static const std::string path = "/tmp/tolvane-lines-fuzz-" + std::to_string(getpid());
    return path;
}

std::u16string Decode(std::string_view bytes, EncodingCode encoding) {
    if (encoding == kEncodingUtf16Le) return FuzzUnits(bytes);
    return encoding == kEncodingGbk ? GbkToUtf16(bytes) : Utf8ToUtf16(bytes);
}

std::string SeparatorBytes(std::u16string_view separator, EncodingCode encoding) {
    if (encoding == kEncodingUtf8) return Utf16ToUtf8(separator);
    if (encoding == kEncodingGbk) return Utf16ToGbk(separator);
    std::string bytes;
    for (char16_t u : separator) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

bool IsValidUtf8(std::string_view bytes) {
    return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
}

// Compared with memcmp: the lines of the large mode are long, and a unit-by-unit loop built with
// coverage instrumentation would cost more than the reading itself.
bool SameUnits(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The lines of a plain split: the separator is looked for at every byte (every second one in
// UTF-16), left to right; an empty piece at the very end is no line.
std::vector<std::u16string> ReferenceLines(std::string_view file, std::u16string_view separator,
                                           EncodingCode encoding) {
    const std::string sep = SeparatorBytes(separator, encoding);
    const size_t step = encoding == kEncodingUtf16Le ? 2 : 1;
    const bool singleBreak = separator == u"\n" || separator == u"\r";
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < file.size()) {
        size_t p = file.find(sep, start);
        while (p != file.npos && (p - start) % step != 0)
            p = file.find(sep, p + 1);
        const bool found = p != file.npos;
        std::u16string line = Decode(file.substr(start, (found ? p : file.size()) - start),
                                     encoding);
        if (singleBreak) {
            while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n')) line.pop_back();
        }
        lines.push_back(std::move(line));
        if (!found) break;
        start = p + sep.size();
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    // A small limit cuts long lines into pieces; most inputs keep the reader's own.
    const int64_t maxLineBytes = data[1] < 0x40 ? 4 + data[1] : kMaxLineBytes;
    const std::string_view input = FuzzBytes(data + 2, size - 2);
    std::string file(input);
    // Rare (one input in 128 or so): a large file costs thousands of small ones.
    if ((mode & 0xE0) == 0xE0 && input.size() % 16 == 0) {
        // The input again after more than a chunk of bytes that hold no separator.
        file += std::string(kLargeBytes, 'x');
        file += input;
    }
    {
        std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }

    const std::u16string separator = kSeparators[mode & 7];
    const EncodingCode asked = static_cast<EncodingCode>((mode >> 3) & 3) - 1;  // -1 to 2
    int64_t tick = 0;
    w_文件分割类 reader([&tick] { return tick += 37; }, maxLineBytes, kFuzzChunkBytes);
    // Pieces that repeat up to 8 bytes of the one before, or none.
    reader.SetPieceOverlap(static_cast<int64_t>(input.size() % 9));
    int32_t reports = 0;
    reader.ReadProgress.Bind([&reports](double percent, int64_t, int64_t) {
        if (percent < 0 || percent > 100) abort();
        ++reports;
        return 0;
    });
    const std::u16string path = Utf8ToUtf16(ScratchPath());
    if (!reader.Open(path, separator, asked)) {
        if (asked != kDetectEncoding) abort();  // a readable non-empty file opens
        return 0;
    }
    const EncodingCode encoding = reader.encoding();
    if (asked != kDetectEncoding && encoding != asked) abort();

    std::vector<std::u16string> lines;  // the pieces handed out
    std::vector<int64_t> starts;
    std::vector<std::u16string> joined;  // the pieces of each numbered line, joined
    std::u16string line;
    while (reader.ReadLine(line)) {
        lines.push_back(line);
        starts.push_back(reader.lineStart());
        const auto number = static_cast<size_t>(reader.linesRead());
        if (number < joined.size() || number > joined.size() + 1 || number == 0) abort();
        joined.resize(number);
        if (reader.sharedUnits() > line.size()) abort();
        joined.back() += std::u16string_view(line).substr(reader.sharedUnits());
        TruncateText(line, u"...");
    }
    if (reader.Failed()) abort();
    std::vector<std::u16string> expected = ReferenceLines(file, separator, encoding);
    if (joined.size() != expected.size()) abort();
    // Pieces are cut between characters, so they join to the line when the file is valid text
    // (a piece's line breaks at its end are trimmed like a line's).
    const bool pieces = lines.size() != joined.size();
    const bool comparable = !pieces || encoding == kEncodingUtf16Le ||
                            (encoding == kEncodingUtf8 && IsValidUtf8(file)) ||
                            (encoding == kEncodingGbk && Utf16ToGbk(GbkToUtf16(file)) == file);
    for (size_t i = 0; comparable && i < joined.size(); ++i) {
        if (pieces && reader.singleBreakSeparator()) {
            std::erase_if(joined[i], [](char16_t u) { return u == u'\r' || u == u'\n'; });
            std::erase_if(expected[i], [](char16_t u) { return u == u'\r' || u == u'\n'; });
        }
        if (!SameUnits(joined[i], expected[i])) abort();
    }

    // The result list reads a matched line again from where it starts.
    for (size_t i : {size_t{0}, lines.size() / 2, lines.size() - 1}) {
        if (i >= lines.size()) continue;
        std::u16string again;
        if (!reader._读入一行(again, starts[i])) abort();
        if (reader.singleBreakSeparator()) {
            while (!again.empty() && (again.back() == u'\r' || again.back() == u'\n'))
                again.pop_back();
        }
        if (!SameUnits(again, lines[i])) abort();
    }
    ParseEncodingName(Decode(input.substr(0, 16), kEncodingUtf8));
    GetFileExtension(Decode(input.substr(0, 64), kEncodingUtf8));
    return 0;
}
