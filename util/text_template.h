// Text templates: "{key}" marks a place to fill. TemplateFormatter splits a template into literal
// and key parts; KeyValueTable::FillTemplate fills one from a table; FormatDateTime fills the
// date keys 年 月 日 时 分 秒.
//
// Template syntax: a backslash before n, r or t gives LF, CR or TAB, before "{" or "}" a plain
// brace, before a backslash one backslash; any other backslash stays. "{{" inside a placeholder
// gives a literal "{"; "{}" gives nothing; an unclosed placeholder stays literal text.
//
// A formatter is a plain value (copies are deep); not thread-safe, one owner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum TemplatePartKind : int32_t { kTemplateLiteral = 0, kTemplateKey = 1 };

class TemplateFormatter {
  public:
    TemplateFormatter() = default;

    // Splits the template into parts, replacing any earlier ones; with `trim` set, key parts lose
    // their leading and trailing units up to U+0020. Returns the number of parts.
    int32_t Parse(std::u16string_view templateText, int32_t trim);
    // Adds a part (merging a literal into a literal before it; empty texts add nothing) and
    // empties `text`.
    void AddPart(std::u16string& text, int32_t kind);
    // Part `index`, or "" outside the parts.
    std::u16string PartText(int32_t index) const;
    int32_t PartKind(int32_t index) const;
    int32_t PartCount() const { return static_cast<int32_t>(parts_.size()); }
    // Empties both part lists and clears the trim flag.
    void Reset();
    // True only for the object itself.
    bool Equals(const TemplateFormatter& other) const { return this == &other; }

    const std::vector<std::u16string>& parts() const { return parts_; }
    const std::vector<int32_t>& kinds() const { return kinds_; }

  private:
    std::vector<std::u16string> parts_;
    std::vector<int32_t> kinds_;
    int32_t trim_ = 0;
};

// Fills a date template. `date` is an automation date (days since 1899-12-30, local time);
// 0.0 stands for now. Dates are clamped to years 100..9999; each field is written with at least
// two digits; keys other than 年 月 日 时 分 秒 give nothing.
std::u16string FormatDateTime(double date, std::u16string_view templateText);

}  // namespace tolvane
