#include "plugins/contentscan/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/text_codec.h"
#include "plugins/contentscan/test_support.h"

namespace tolvane::contentscan {
namespace {

// A clock the test moves by hand.
struct FakeClock {
    int64_t now = 5000;
    TickClock Source() {
        return [this] { return now; };
    }
};

std::vector<std::u16string> ReadAll(w_文件分割类& reader) {
    std::vector<std::u16string> lines;
    std::u16string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    return lines;
}

using Lines = std::vector<std::u16string>;

TEST(LineReader, SplitsInEveryEncoding) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        EncodingCode code;
        std::u16string_view separator;
        Lines expected;
    };
    const Case cases[] = {
        {"lf", "one\ntwo\nthree", kEncodingUtf8, u"\n", {u"one", u"two", u"three"}},
        {"crlf", "one\r\ntwo\r\n", kEncodingUtf8, u"\n", {u"one", u"two"}},
        {"blank lines", "a\n\n\r\nb\n", kEncodingUtf8, u"\n", {u"a", u"", u"", u"b"}},
        {"cr only", "a\rb\r", kEncodingUtf8, u"\r", {u"a", u"b"}},
        {"utf8", "中文\n第二行", kEncodingUtf8, u"\n", {u"中文", u"第二行"}},
        {"invalid utf8", "a\xFF" "b\n", kEncodingUtf8, u"\n", {u"a\uFFFDb"}},
        {"gbk", "\xD6\xD0\xCE\xC4\n\xB5\xDA\xB6\xFE", kEncodingGbk, u"\n", {u"中文", u"第二"}},
        // The mark stays on the first line; an odd last byte is dropped.
        {"utf16 bom", "\xFF\xFE" + Utf16LeBytes(u"ab\r\ncd") + "x", kEncodingUtf16Le, u"\n",
         {u"\uFEFFab", u"cd"}},
        // 41 0A 00 41: the bytes 0A 00 at an odd offset are not a line break.
        {"utf16 aligned", Utf16LeBytes(u"\u0A41\u4100\nz"), kEncodingUtf16Le, u"\n",
         {u"\u0A41\u4100", u"z"}},
        // A separator of several units, not a single break: nothing is trimmed.
        {"long separator", "a\r--b--\n--", kEncodingUtf8, u"--", {u"a\r", u"b", u"\n"}},
    };
    for (const Case& c : cases) {
        const std::u16string path = folder.Write(c.name, c.bytes);
        w_文件分割类 reader;
        ASSERT_EQ(reader.Open(path, c.separator, c.code), 1) << c.name;
        EXPECT_EQ(ReadAll(reader), c.expected) << c.name;
        EXPECT_FALSE(reader.Failed()) << c.name;
    }
}

TEST(LineReader, LinesAcrossReadChunksAreWhole) {
    // The file is read a mebibyte at a time: the first separator straddles the first chunk's
    // edge, and the second line is longer than two chunks.
    TempFolder folder;
    const size_t chunk = 1 << 20;
    const Lines expected = {std::u16string(chunk - 1, u'a'), std::u16string(chunk * 5 / 2, u'b'),
                            u"", u"c"};
    std::string bytes;
    for (const std::u16string& line : expected) bytes += Utf16ToUtf8(line) + "\r\n";
    const std::u16string path = folder.Write("big", bytes);
    w_文件分割类 reader;
    ASSERT_EQ(reader.Open(path, u"\r\n", kEncodingUtf8), 1);
    EXPECT_EQ(ReadAll(reader), expected);
    EXPECT_FALSE(reader.Failed());
}

TEST(LineReader, OverlongLinesComeInBoundedPiecesWithTheirLineNumber) {
    // A file without line breaks (a disk image, a one-line dump) was held and decoded whole: a
    // gigabyte took gigabytes of memory and the search stood still on it. Pieces of at most 6
    // bytes here, cut between characters, numbered as the line they belong to.
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        EncodingCode code;
        Lines pieces;
        std::vector<int32_t> numbers;
    };
    const Case cases[] = {
        {"ascii", "0123456789abcdefgh\nxy\n0123456", kEncodingUtf8,
         {u"012345", u"6789ab", u"cdefgh", u"xy", u"012345", u"6"}, {1, 1, 1, 2, 3, 3}},
        // "中" is three bytes: a cut never splits it.
        {"utf8", "ab中文字\nz", kEncodingUtf8, {u"ab中", u"文字", u"z"}, {1, 1, 2}},
        // Two-byte GBK characters after one ASCII byte: "a中文字".
        {"gbk", "a\xD6\xD0\xCE\xC4\xD7\xD6\n", kEncodingGbk, {u"a中文", u"字"}, {1, 1}},
        {"utf16", Utf16LeBytes(u"abcdefg\nh"), kEncodingUtf16Le, {u"abc", u"def", u"g", u"h"},
         {1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        const std::u16string path = folder.Write(c.name, c.bytes);
        w_文件分割类 reader(SystemTickClock(), 6);
        ASSERT_EQ(reader.Open(path, u"\n", c.code), 1) << c.name;
        Lines pieces;
        std::vector<int32_t> numbers;
        std::u16string line;
        while (reader.ReadLine(line)) {
            pieces.push_back(line);
            numbers.push_back(reader.linesRead());
        }
        EXPECT_EQ(pieces, c.pieces) << c.name;
        EXPECT_EQ(numbers, c.numbers) << c.name;
        EXPECT_FALSE(reader.Failed()) << c.name;
    }
}

TEST(LineReader, PiecesOfAnOverlongLineRepeatTheEndOfTheOneBefore) {
    // With an overlap, each piece after the first starts with at least that many bytes of the
    // one before, on a character (never inside a UTF-8 or GBK character or a UTF-16 pair), and
    // says how many of its units those are: without them the pieces join to the line.
    TempFolder folder;
    const std::u16string line = u"ab中文字c\U0001F600d需要的词ef信息gh中文ij字k\U0001F600lmn中文字opq";
    struct Case {
        const char* name;
        std::string bytes;
        EncodingCode code;
    };
    const std::u16string gbkLine = u"ab中文字cd需要的词ef信息gh中文ij字klmn中文字opq";
    const Case cases[] = {
        {"utf8", Utf16ToUtf8(line) + "\nz", kEncodingUtf8},
        {"gbk", Utf16ToGbk(gbkLine) + "\nz", kEncodingGbk},
        {"utf16", Utf16LeBytes(line + u"\nz"), kEncodingUtf16Le},
    };
    for (const Case& c : cases) {
        const std::u16string whole = c.code == kEncodingGbk ? gbkLine : line;
        const std::u16string path = folder.Write(c.name, c.bytes);
        for (const int64_t overlap : {0, 1, 5, 6, 40}) {
            const std::string label = std::string(c.name) + " " + std::to_string(overlap);
            w_文件分割类 reader(SystemTickClock(), 14);
            reader.SetPieceOverlap(overlap);
            EXPECT_EQ(reader.pieceOverlap(), std::min<int64_t>(overlap, 7)) << label;
            ASSERT_EQ(reader.Open(path, u"\n", c.code), 1) << label;
            std::u16string piece, previous, joined;
            int32_t pieces = 0;
            while (reader.ReadLine(piece) && reader.linesRead() == 1) {
                ++pieces;
                const size_t shared = reader.sharedUnits();
                ASSERT_LE(shared, piece.size()) << label;
                ASSERT_LE(shared, previous.size()) << label;
                const std::u16string head = piece.substr(0, shared);
                EXPECT_EQ(head, previous.substr(previous.size() - shared)) << label;
                // Whole characters: no replaced byte, no lone half of a pair.
                EXPECT_EQ(piece.find(u'\uFFFD'), std::u16string::npos) << label;
                EXPECT_FALSE(piece.front() >= 0xDC00 && piece.front() <= 0xDFFF) << label;
                EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF) << label;
                const size_t bytes = c.code == kEncodingUtf8  ? Utf16ToUtf8(head).size()
                                     : c.code == kEncodingGbk ? Utf16ToGbk(head).size()
                                                              : head.size() * 2;
                if (pieces > 1) {
                    EXPECT_GE(bytes, static_cast<size_t>(reader.pieceOverlap())) << label;
                    EXPECT_LT(bytes, static_cast<size_t>(reader.pieceOverlap()) + 4) << label;
                }
                joined += piece.substr(shared);
                previous = piece;
            }
            EXPECT_GT(pieces, 3) << label;
            EXPECT_EQ(joined, whole) << label;
            EXPECT_EQ(piece, u"z") << label;
            EXPECT_EQ(reader.sharedUnits(), 0u) << label;
            EXPECT_FALSE(reader.Failed()) << label;
        }
    }
}

// (line number, line) of every line the reader gives, skipping with the filter when it has one.
std::vector<std::pair<int64_t, std::u16string>> Numbered(w_文件分割类& reader,
                                                         const LineFilter* filter, int64_t window) {
    std::vector<std::pair<int64_t, std::u16string>> lines;
    std::u16string line;
    while (true) {
        if (filter != nullptr && !reader.SkipToCandidate(*filter, window)) continue;
        if (!reader.ReadLine(line)) break;
        lines.emplace_back(reader.linesRead(), line);
    }
    return lines;
}

TEST(LineReader, LineNumbersGoPastThe32BitLimit) {
    // A file of a few GB of short lines: its count starts just below 2^31 - 1 here.
    TempFolder folder;
    const std::u16string path = folder.Write("many", "a\nneedle\nb\nc needle\n");
    const LineFilter filter(std::vector<std::u16string>{u"needle"}, kEncodingUtf8, u"\n");
    ASSERT_TRUE(filter.Usable());
    const int64_t before = INT32_MAX - 1;
    using Given = std::vector<std::pair<int64_t, std::u16string>>;
    for (const LineFilter* skipping : {static_cast<const LineFilter*>(nullptr), &filter}) {
        w_文件分割类 reader(SystemTickClock(), kMaxLineBytes, kReadChunkBytes, before);
        ASSERT_EQ(reader.Open(path, u"\n", kEncodingUtf8), 1);
        const Given given = Numbered(reader, skipping, 1 << 20);
        const Given all{{before + 1, u"a"}, {before + 2, u"needle"}, {before + 3, u"b"},
                        {before + 4, u"c needle"}};
        const Given wanted = skipping == nullptr ? all : Given{all[1], all[3]};
        EXPECT_EQ(given, wanted);
        EXPECT_EQ(reader.linesRead(), int64_t{2147483650});
    }
}

TEST(LineReader, SkippingToTheFiltersLinesKeepsTheirNumbers) {
    // Whatever the window (smaller than a line, cutting a text in two, larger than the file)
    // and with lines cut in pieces: the lines given are numbered as when every line is read,
    // and every line holding the text is among them.
    TempFolder folder;
    std::u16string text = u"\n\nab中文\r\n";
    for (int i = 0; i < 40; ++i) text += i % 7 == 3 ? u"中文\n" : u"xyz " + std::u16string(i, u'q') + u"\n";
    text += u"long line with 中文 past a piece\nend 中文";
    struct Case {
        const char* name;
        std::string bytes;
        EncodingCode code;
    };
    const Case cases[] = {{"u8", Utf16ToUtf8(text), kEncodingUtf8},
                          {"gbk", Utf16ToGbk(text), kEncodingGbk},
                          {"u16", Utf16LeBytes(text), kEncodingUtf16Le}};
    for (const Case& c : cases) {
        const std::u16string path = folder.Write(c.name, c.bytes);
        const LineFilter filter(std::vector<std::u16string>{u"中文"}, c.code, u"\n");
        ASSERT_TRUE(filter.Usable());
        w_文件分割类 all(SystemTickClock(), 24);
        ASSERT_EQ(all.Open(path, u"\n", c.code), 1);
        const auto every = Numbered(all, nullptr, 0);
        std::vector<std::pair<int64_t, std::u16string>> holding;
        for (const auto& line : every) {
            if (line.second.find(u"中文") != std::u16string::npos) holding.push_back(line);
        }
        ASSERT_EQ(holding.size(), 9u) << c.name;
        for (const int64_t window : {1, 3, 7, 16, 50, 1 << 20}) {
            w_文件分割类 reader(SystemTickClock(), 24);
            ASSERT_EQ(reader.Open(path, u"\n", c.code), 1);
            const auto given = Numbered(reader, &filter, window);
            for (const auto& line : given) {
                EXPECT_NE(std::find(every.begin(), every.end(), line), every.end())
                    << c.name << " " << window << " " << line.first;
            }
            for (const auto& line : holding) {
                EXPECT_NE(std::find(given.begin(), given.end(), line), given.end())
                    << c.name << " " << window << " " << line.first;
            }
            // A window shorter than a line reads that line as it is.
            if (window == 1 << 20) {
                EXPECT_LT(given.size(), every.size() / 2) << c.name << " " << window;
            }
            EXPECT_EQ(reader.linesRead(), all.linesRead()) << c.name << " " << window;
        }
    }
}

TEST(LineReader, HolesAndOverlongLinesArePassedAsReadingThemWould) {
    // A sparse file whose holes lie inside lines, read in small pieces that repeat the end of
    // the one before: with the first pass the lines and pieces given are numbered as when every
    // one is read, every one holding the text is among them, and the rest of the holes' lines
    // are passed.
    TempFolder folder;
    const std::u16string path = folder.Write("sparse", "");
    {
        const int fd = open(Utf16ToUtf8(path).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::pair<off_t, std::string> parts[] = {
            {0, "a\nneedle one\nb"}, {1 << 20, "mid needle\nplain\nc"}, {3 << 20, "tail\nneedle end"}};
        for (const auto& [at, bytes] : parts) {
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        }
        close(fd);
    }
    const LineFilter filter(std::vector<std::u16string>{u"needle"}, kEncodingUtf8, u"\n");
    ASSERT_TRUE(filter.Usable());
    w_文件分割类 all(SystemTickClock(), 4096);
    all.SetPieceOverlap(24);
    ASSERT_EQ(all.Open(path, u"\n", kEncodingUtf8), 1);
    const auto every = Numbered(all, nullptr, 0);
    std::vector<std::pair<int64_t, std::u16string>> holding;
    for (const auto& line : every) {
        if (line.second.find(u"needle") != std::u16string::npos) holding.push_back(line);
    }
    ASSERT_EQ(holding.size(), 3u);
    for (const int64_t window : {64, 4096, 1 << 20}) {
        w_文件分割类 reader(SystemTickClock(), 4096);
        reader.SetPieceOverlap(24);
        ASSERT_EQ(reader.Open(path, u"\n", kEncodingUtf8), 1);
        const auto given = Numbered(reader, &filter, window);
        for (const auto& line : given) {
            EXPECT_NE(std::find(every.begin(), every.end(), line), every.end())
                << window << " " << line.first;
        }
        for (const auto& line : holding) {
            EXPECT_NE(std::find(given.begin(), given.end(), line), given.end())
                << window << " " << line.first;
        }
        EXPECT_LT(given.size(), 10u) << window;
        EXPECT_EQ(reader.linesRead(), all.linesRead()) << window;
        EXPECT_FALSE(reader.Failed());
    }
}

TEST(LineReader, DetectsTheEncodingOfTheHead) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        EncodingCode code;
    };
    const Case cases[] = {
        {"plain ascii", "hello\n", kEncodingUtf8},
        {"one byte", "x", kEncodingUtf8},
        {"utf8 chinese", "这是一个中文文件的内容,用来检测编码\n", kEncodingUtf8},
        {"gbk chinese",
         "\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xD6\xD0\xCE\xC4\xCE\xC4\xBC\xFE\xB5\xC4\xC4\xDA\xC8\xDD"
         "\n",
         kEncodingGbk},
        {"utf16 with mark", "\xFF\xFE" + Utf16LeBytes(u"中文内容"), kEncodingUtf16Le},
        {"utf16 ascii", Utf16LeBytes(u"plain text line\r\n"), kEncodingUtf16Le},
        {"utf8 mark", "\xEF\xBB\xBFok\n", kEncodingUtf8},
        // GBK pairs whose bytes, read as UTF-16LE units, are all ideographs; without a zero
        // byte they are still GBK.
        {"gbk like ideographs", "\x81\x4E\x82\x4F\x83\x50\x84\x51", kEncodingGbk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w_文件分割类::DetectEncoding(folder.Write(c.name, c.bytes)), c.code) << c.name;
    }
    EXPECT_EQ(w_文件分割类::DetectEncoding(folder.PathOf("missing")), kDetectEncoding);
    EXPECT_EQ(w_文件分割类::DetectEncoding(u""), kDetectEncoding);
}

TEST(LineReader, AsciiFileFoundInDetectMode) {
    // Eight-bit text without any zero byte is never read as UTF-16.
    TempFolder folder;
    w_文件分割类 reader;
    ASSERT_EQ(reader.Open(folder.Write("hello.txt", "hello\n"), u"\n", kDetectEncoding), 1);
    EXPECT_EQ(reader.encoding(), kEncodingUtf8);
    EXPECT_EQ(ReadAll(reader), Lines{u"hello"});
}

TEST(LineReader, OpenRefusals) {
    TempFolder folder;
    const std::u16string text = folder.Write("text", "a\n");
    const std::u16string empty = folder.Write("empty", "");
    const std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::u16string path;
        std::u16string separator;
        EncodingCode code;
    };
    const Case cases[] = {
        {"empty separator", text, u"", kEncodingUtf8},
        {"missing file", folder.PathOf("nope"), u"\n", kEncodingUtf8},
        {"empty file", empty, u"\n", kDetectEncoding},
        {"folder", Utf8ToUtf16(folder.path()), u"\n", kEncodingUtf8},
        {"fifo", Utf8ToUtf16(fifo), u"\n", kEncodingUtf8},
        {"unknown encoding", text, u"\n", 7},
    };
    for (const Case& c : cases) {
        w_文件分割类 reader;
        EXPECT_EQ(reader.Open(c.path, c.separator, c.code), 0) << c.name;
        EXPECT_EQ(reader.fileSize(), 0) << c.name;
        std::u16string line;
        EXPECT_EQ(reader.ReadLine(line), 0) << c.name;
    }
}

TEST(LineReader, ReadOnlyAndBusyFilesAreRead) {
    TempFolder folder;
    const std::u16string path = folder.Write("locked", "first\nsecond\n");
    ASSERT_EQ(chmod(Utf16ToUtf8(path).c_str(), 0444), 0);
    // Another program holds the file open for writing.
    const int writer = open(Utf16ToUtf8(path).c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    w_文件分割类 reader;
    ASSERT_EQ(reader.Open(path, u"\n", kEncodingUtf8), 1);
    EXPECT_EQ(ReadAll(reader), (Lines{u"first", u"second"}));
    close(writer);
}

TEST(LineReader, ProgressEveryHundredMillisecondsAndAtTheEnd) {
    TempFolder folder;
    const std::u16string path = folder.Write("p", "aaaa\nbbbb\ncccc\ndddd");
    FakeClock clock;
    w_文件分割类 reader(clock.Source());
    std::vector<double> reports;
    reader.ReadProgress.Bind([&](double percent, int64_t, int64_t) {
        reports.push_back(percent);
        return 0;
    });
    ASSERT_EQ(reader.Open(path, u"\n", kEncodingUtf8), 1);
    std::u16string line;

    ASSERT_EQ(reader.ReadLine(line), 1);  // the first line reports at once, at 0 %
    EXPECT_EQ(reports, std::vector<double>{0.0});
    clock.now += 99;
    ASSERT_EQ(reader.ReadLine(line), 1);  // too soon
    EXPECT_EQ(reports.size(), 1u);
    clock.now += 1;
    ASSERT_EQ(reader.ReadLine(line), 1);  // "cccc" starts at byte 10 of 19
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[1], 10.0 / 19.0 * 100.0);
    ASSERT_EQ(reader.ReadLine(line), 1);
    EXPECT_EQ(line, u"dddd");  // the last line has no break and is still given

    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(reports.back(), 100.0);
    EXPECT_EQ(reader.ReadLine(line), 0);  // again at the end: another 100 report
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(reader.linesRead(), 4);
}

TEST(LineReader, ProgressHandlerStopsTheReading) {
    TempFolder folder;
    FakeClock clock;
    w_文件分割类 reader(clock.Source());
    int reports = 0;
    reader.ReadProgress.Bind([&](double, int64_t, int64_t) { return ++reports, 1; });
    ASSERT_EQ(reader.Open(folder.Write("s", "x\ny\n"), u"\n", kEncodingUtf8), 1);
    std::u16string line;
    EXPECT_EQ(reader.ReadLine(line), 0);  // the first report already stops: no line, no 100
    EXPECT_EQ(reports, 1);
}

TEST(LineReader, FileShrinkingWhileReadFailsWithoutA100Report) {
    TempFolder folder;
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += "line number " + std::to_string(i) + "\n";
    ASSERT_GT(bytes.size(), 2u << 20);
    const std::u16string path = folder.Write("shrinks", bytes);
    w_文件分割类 reader;
    bool finalReport = false;
    reader.ReadProgress.Bind([&](double percent, int64_t, int64_t) {
        finalReport = finalReport || percent == 100.0;
        return 0;
    });
    ASSERT_EQ(reader.Open(path, u"\n", kEncodingUtf8), 1);
    std::u16string line;
    ASSERT_EQ(reader.ReadLine(line), 1);
    ASSERT_EQ(truncate(Utf16ToUtf8(path).c_str(), 100), 0);
    int more = 0;
    while (reader.ReadLine(line)) ++more;
    EXPECT_TRUE(reader.Failed());
    EXPECT_LT(more, 200000);
    EXPECT_FALSE(finalReport);
}

TEST(LineReader, ReopenStartsOver) {
    TempFolder folder;
    const std::u16string a = folder.Write("a", "1\n2\n");
    const std::u16string b = folder.Write("b", "3\n");
    w_文件分割类 reader;
    ASSERT_EQ(reader.Open(a, u"\n", kEncodingUtf8), 1);
    std::u16string line;
    ASSERT_EQ(reader.ReadLine(line), 1);
    ASSERT_EQ(reader.Open(b, u"\n", kEncodingUtf8), 1);
    EXPECT_EQ(ReadAll(reader), Lines{u"3"});
    EXPECT_EQ(reader.linesRead(), 1);
}

TEST(GetFileExtension, Table) {
    struct Case {
        std::u16string_view path;
        std::u16string_view extension;
    };
    const Case cases[] = {
        {u"/home/me/Report.DOC", u"doc"},
        {u"/a/archive.tar.gz", u"gz"},
        {u"/a/dotted.folder/readme", u""},
        {u"/a/name.", u""},
        {u"/a/doc", u""},
        {u"/a/x.docx", u"docx"},
        {u"/a/x. Txt ", u"txt"},
        {u"plain", u""},
        {u"", u""},
        {u"/a/.hidden", u"hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileExtension(c.path), c.extension)
            << std::string(c.path.begin(), c.path.end());
    }
}

}  // namespace
}  // namespace tolvane::contentscan
