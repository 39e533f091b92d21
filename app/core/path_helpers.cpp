/*
 * Works out path texts by scanning UTF-16 strings for the "/" separator, and turns a byte count
 * into the size column's text. Each function uses only its arguments, except JoinPath, which also
 * reads the program's folder for a folder that is not absolute.
 */
#include "app/core/path_helpers.h"

#include <cmath>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "util/text_helpers.h"
#include "util/number_text.h"

namespace tolvane {

namespace {
constexpr char16_t kSep = u'/';
}  // namespace

bool IsAbsolutePath(std::u16string_view path) {
    return !path.empty() && path.front() == kSep;
}

bool IsValidFullPath(std::u16string_view path) {
    // The explicit length of 3 keeps the NUL in the set; a view built from the pointer alone would
    // stop at it.
    return IsAbsolutePath(path) && path.find_first_of(std::u16string_view(u"\r\n\0", 3)) == path.npos;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    if (name.empty()) return {};
    std::u16string out;
    if (!IsAbsolutePath(folder)) out = Utf8ToUtf16Lossless(ProgramFolder());
    out.append(folder);
    if (out.empty() || out.back() != kSep) out.push_back(kSep);
    for (char16_t c : name) {
        // Skips a "/" whenever the output already ends in one, so "/a/" with "/b" gives "/a/b".
        if (c == kSep && out.back() == kSep) continue;
        out.push_back(c);
    }
    return out;
}

std::u16string GetParentPath(std::u16string_view path) {
    if (path.empty()) return {};
    size_t from = path.size() - 1;
    // A trailing "/" is stepped over so the search finds the one before it. "/a/b/" searches from
    // index 3, finds index 2 and gives "/a/". The lone "/" has nothing before it.
    if (path.back() == kSep) {
        if (from == 0) return {};
        --from;
    }
    const size_t pos = path.rfind(kSep, from);
    if (pos == std::u16string_view::npos) return {};
    return std::u16string(path.substr(0, pos + 1));
}

std::u16string GetParentName(std::u16string_view path) {
    const size_t last = path.rfind(kSep);
    if (last == std::u16string_view::npos || last == 0) return {};
    const size_t before = path.rfind(kSep, last - 1);
    if (before == std::u16string_view::npos) return {};
    return std::u16string(path.substr(before + 1, last - before - 1));
}

std::u16string GetFileNamePart(std::u16string_view path) {
    const size_t last = path.rfind(kSep);
    if (last == std::u16string_view::npos || last + 1 == path.size()) return std::u16string(path);
    return std::u16string(path.substr(last + 1));
}

std::u16string GetExtension(std::u16string_view name, int32_t lower) {
    size_t i = name.size();
    while (i > 0) {
        const char16_t c = name[i - 1];
        if (c == kSep) return {};
        if (c == u'.') break;
        --i;
    }
    if (i == 0) return {};
    std::u16string ext(TrimControlUnits(name.substr(i)));
    if (lower != 0) FoldAsciiCaseInPlace(ext);
    return ext;
}

std::u16string FormatSizeText(int64_t size) {
    static constexpr const char* kUnits[] = {"Byte", "KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(size);
    int unit = 0;
    // The unit is chosen before rounding. 1048575 stops at 1023.999 KB, which rounds to "1024 KB"
    // and does not move on to MB.
    while (v >= 1024.0) {
        v *= 1.0 / 1024.0;
        ++unit;
    }
    if (unit >= 6) return u"MaxSize";
    if (std::fabs(v) > 0.000001) {
        double whole = 0.0;
        // The tiny addition lets 1.005, which a double holds as 100.4999… after scaling, round up.
        // Using the absolute value rounds negative values the same way as positive ones.
        const double frac = std::modf(std::fabs(v) * 100.0 + 0.000001, &whole);
        if (frac >= 0.5) whole += 1.0;
        v = std::copysign(whole / 100.0, v);
    }
    return DoubleCellText(v) + u' ' + Utf8ToUtf16(kUnits[unit]);
}

}  // namespace tolvane
