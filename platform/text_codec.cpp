#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <vector>

namespace tolvane {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The GBK tables, built once through iconv: two-byte codes to UTF-16 and back.
struct GbkTables {
    static constexpr int kTrails = 256;
    // Indexed by (lead - 0x81) * 256 + trail.
    std::vector<char16_t> decode = std::vector<char16_t>(126 * kTrails, 0);
    // Indexed by UTF-16 unit: the GBK code (lead << 8 | trail, or a single byte), 0 when none.
    std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, 0);
    char16_t single80 = 0;

    GbkTables() {
        iconv_t cd = iconv_open("UTF-16LE", "CP936");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        auto convert = [&](const char* in, size_t len) -> char16_t {
            char inbuf[2] = {in[0], len > 1 ? in[1] : '\0'};
            char outbuf[8];
            char* ip = inbuf;
            char* op = outbuf;
            size_t il = len, ol = sizeof(outbuf);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
                op - outbuf != 2)
                return 0;
            return static_cast<char16_t>(static_cast<uint8_t>(outbuf[0]) |
                                         (static_cast<uint8_t>(outbuf[1]) << 8));
        };
        const char b80 = static_cast<char>(0x80);
        single80 = convert(&b80, 1);
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                const char16_t ch = convert(pair, 2);
                if (ch == 0) continue;
                decode[(lead - 0x81) * kTrails + trail] = ch;
                if (encode[ch] == 0) encode[ch] = static_cast<uint16_t>(lead << 8 | trail);
            }
        }
        if (single80 != 0 && encode[single80] == 0) encode[single80] = 0x80;
        iconv_close(cd);
    }
};

const GbkTables& Gbk() {
    static const GbkTables tables;
    return tables;
}

}  // namespace

namespace {

// The first kept byte's surrogate: byte b stands as kKeptByteBase + b (b from 0x80 to 0xFF).
constexpr char16_t kKeptByteBase = 0xDC00;

bool IsKeptByte(char16_t u) {
    return u >= kKeptByteBase + 0x80 && u <= kKeptByteBase + 0xFF;
}

// One UTF-8 sequence at the start of a text: its length by the lead byte (0 for a byte that
// leads none), how many of its bytes are valid (the whole length when it is complete), and its
// code point when it is.
struct Utf8Sequence {
    size_t length = 0;
    size_t valid = 0;
    char32_t codePoint = 0;
};

Utf8Sequence ScanUtf8(const uint8_t* p, size_t n) {
    Utf8Sequence s;
    const uint8_t b = p[0];
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b < 0x80) {
        s.length = 1;
        s.codePoint = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        s.length = 2;
        s.codePoint = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        s.length = 3;
        s.codePoint = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        s.length = 4;
        s.codePoint = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    }
    if (s.length == 0) return s;
    s.valid = 1;
    while (s.valid < s.length && s.valid < n) {
        const uint8_t c = p[s.valid];
        if (c < (s.valid == 1 ? lo : 0x80) || c > (s.valid == 1 ? hi : 0xBF)) break;
        s.codePoint = (s.codePoint << 6) | (c & 0x3F);
        ++s.valid;
    }
    return s;
}

// Decodes UTF-8. An invalid sequence becomes one U+FFFD and decoding goes on after it; with
// `keepBytes`, each byte of it becomes its lone surrogate instead and decoding goes on with the
// next byte.
std::u16string DecodeUtf8(std::string_view in, bool keepBytes) {
    std::u16string out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Consume the longest valid prefix; an incomplete sequence is one replacement.
        const Utf8Sequence s = ScanUtf8(p + i, n - i);
        if (s.length != 0 && s.valid == s.length) {
            AppendUtf16(out, s.codePoint);
            i += s.length;
        } else if (keepBytes) {
            out.push_back(static_cast<char16_t>(kKeptByteBase + b));
            ++i;
        } else {
            out.push_back(kReplacementChar);
            i += std::max<size_t>(s.valid, 1);
        }
    }
    return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
    return DecodeUtf8(in, false);
}

std::u16string Utf8ToUtf16Lossless(std::string_view bytes) {
    return DecodeUtf8(bytes, true);
}

std::u16string ShowableText(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& u : out)
        if (IsKeptByte(u)) u = kReplacementChar;
    return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 2);
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
            ++i;
        } else if (IsKeptByte(u)) {
            out.push_back(static_cast<char>(u - kKeptByteBase));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacementChar);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

bool IsGbkLeadByte(uint8_t byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

char16_t DecodeGbkPair(uint8_t lead, uint8_t trail) {
    if (!IsGbkLeadByte(lead)) return 0;
    return Gbk().decode[(lead - 0x81) * GbkTables::kTrails + trail];
}

size_t Utf8CharLength(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const Utf8Sequence s = ScanUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    return s.length != 0 && s.valid == s.length ? s.length : 1;
}

size_t GbkCharLength(std::string_view gbk) {
    if (gbk.empty()) return 0;
    const auto lead = static_cast<uint8_t>(gbk[0]);
    if (!IsGbkLeadByte(lead) || gbk.size() < 2) return 1;
    // Every pair that decodes has its trail byte in the two-byte range, and a trail byte in
    // that range belongs to a bad pair too; any other is read again on its own.
    const auto trail = static_cast<uint8_t>(gbk[1]);
    return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
}

char16_t DecodeGbkSingle(uint8_t byte) {
    if (byte < 0x80) return byte;
    if (byte == 0x80) return Gbk().single80;
    return 0;
}

std::u16string GbkToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        if (IsGbkLeadByte(b) && i + 1 < n) {
            const char16_t ch = DecodeGbkPair(b, p[i + 1]);
            out.push_back(ch != 0 ? ch : kReplacementChar);
            i += GbkCharLength(in.substr(i, 2));
            continue;
        }
        const char16_t single = DecodeGbkSingle(b);
        out.push_back(single != 0 || b == 0 ? single : kReplacementChar);
        ++i;
    }
    return out;
}

std::string Utf16ToGbk(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    const auto& enc = Gbk().encode;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
            ++i;  // a pair outside the BMP: GBK has no code for it
        const uint16_t code = (u >= 0xD800 && u <= 0xDFFF) ? 0 : enc[u];
        if (code == 0) {
            out.push_back('?');
        } else if (code < 0x100) {
            out.push_back(static_cast<char>(code));
        } else {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

}  // namespace tolvane
