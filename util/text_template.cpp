/*
 * Splits a template into literal parts and placeholder names, and fills templates from a key-value
 * table or from a date's calendar fields. TemplateFormatter::Parse walks the template once,
 * handling backslash escapes and braces, and hands each finished stretch to AddPart, which keeps
 * parts and kinds in two parallel lists. FillParts drives both fillers: it parses with trimming
 * on, copies the literals and lets a callback append text for each name.
 */
#include "util/text_template.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "util/key_value_document.h"
#include "util/number_text.h"
#include "util/text_helpers.h"

namespace tolvane {

namespace {

// -1 equals no char16_t value, so at the start no escape or brace check can match the previous
// unit.
constexpr int32_t kNoPrevious = -1;

void TrimBlanks(std::u16string& text) {
    text = std::u16string(TrimControlUnits(text));
}

}  // namespace

void TemplateFormatter::AddPart(std::u16string& text, int32_t kind) {
    if (kind != kTemplateLiteral && trim_) TrimBlanks(text);
    // Empty parts are dropped, and a literal that follows a literal joins it, so the lists never
    // hold two literals in a row; the caller's buffer is cleared either way.
    if (!text.empty()) {
        if (kind == kTemplateLiteral && !kinds_.empty() && kinds_.back() == kTemplateLiteral) {
            parts_.back() += text;
        } else {
            parts_.push_back(text);
            kinds_.push_back(kind);
        }
    }
    text.clear();
}

int32_t TemplateFormatter::Parse(std::u16string_view templateText, int32_t trim) {
    parts_.clear();
    kinds_.clear();
    trim_ = trim;
    std::u16string literal;
    std::u16string key;
    bool inKey = false;
    int32_t previous = kNoPrevious;
    for (char16_t c : templateText) {
        std::u16string& buffer = inKey ? key : literal;
        // An escape rewrites the backslash already in the buffer instead of adding a unit; an
        // unknown escape leaves the backslash in place and handles c as usual.
        if (previous == u'\\') {
            previous = kNoPrevious;
            if (c == u'\\') continue;  // the backslash already added stands for both
            char16_t translated = 0;
            switch (c) {
                case u'n':
                    translated = u'\n';
                    break;
                case u'r':
                    translated = u'\r';
                    break;
                case u't':
                    translated = u'\t';
                    break;
                case u'{':
                case u'}':
                    translated = c;
                    break;
                default:
                    break;
            }
            if (translated != 0) {
                buffer.back() = translated;
                previous = translated;
                continue;
            }
        }
        if (!inKey) {
            if (c == u'{') {
                AddPart(literal, kTemplateLiteral);
                inKey = true;
            } else {
                literal.push_back(c);
            }
        } else if (c == u'}') {
            inKey = false;
            if (key.empty()) continue;  // "{}" adds nothing and keeps the previous character
            AddPart(key, kTemplateKey);
        } else if (c == u'{' && previous == u'{') {
            std::u16string brace = u"{";
            AddPart(brace, kTemplateLiteral);
        } else {
            key.push_back(c);
        }
        previous = c;
    }
    // An unclosed placeholder goes out as literal text, with its opening brace restored.
    if (inKey) {
        std::u16string unclosed = u"{" + key;
        AddPart(unclosed, kTemplateLiteral);
    } else {
        AddPart(literal, kTemplateLiteral);
    }
    return PartCount();
}

std::u16string TemplateFormatter::PartText(int32_t index) const {
    // An index outside the parts gives an empty text; PartKind below answers literal for such an
    // index.
    if (index < 0 || index >= PartCount()) return u"";
    return parts_[static_cast<size_t>(index)];
}

int32_t TemplateFormatter::PartKind(int32_t index) const {
    if (index < 0 || index >= PartCount()) return kTemplateLiteral;
    return kinds_[static_cast<size_t>(index)];
}

void TemplateFormatter::Reset() {
    parts_.clear();
    kinds_.clear();
    trim_ = 0;
}

namespace {

// Parses a template (placeholder names trimmed) and joins its literals with what `fill` appends
// for each placeholder name.
template <class Fill>
std::u16string FillParts(std::u16string_view templateText, const Fill& fill) {
    TemplateFormatter formatter;
    // Trimming is on, so "{ 年 }" names the same field as "{年}".
    formatter.Parse(templateText, 1);
    std::u16string filled;
    for (int32_t i = 0; i < formatter.PartCount(); ++i) {
        const std::u16string& part = formatter.parts()[static_cast<size_t>(i)];
        if (formatter.kinds()[static_cast<size_t>(i)] == kTemplateLiteral) {
            filled += part;
        } else {
            fill(part, filled);
        }
    }
    return filled;
}

}  // namespace

std::u16string KeyValueTable::FillTemplate(std::u16string_view templateText) const {
    return FillParts(templateText, [this](const std::u16string& name, std::u16string& filled) {
        // A name missing from the table adds nothing.
        if (HasKey(name)) filled += TaggedValue::ToText(GetValue(name));
    });
}

std::u16string FormatDateTime(double date, std::u16string_view templateText) {
    // A date of exactly zero means now.
    if (date == 0.0) date = DateTimeToAutomationDate(LocalNow());
    // Values outside the range are clamped before conversion.
    if (!(date >= -657434.0)) date = -657434.0;  // NaN clamps to the earliest date as well
    date = std::min(date, 2958465.0);
    // Calendar fields are whole seconds, rounded to the nearest one.
    LocalDateTime fields;
    // A day has 86400 seconds, so 12:00:00.6 rounds to 12:00:01 before the fields are split out.
    AutomationDateToDateTime(std::round(date * 86400.0) / 86400.0, fields);

    return FillParts(templateText, [&fields](const std::u16string& name, std::u16string& filled) {
        int value;
        if (name == u"年") {
            value = fields.year;
        } else if (name == u"月") {
            value = fields.month;
        } else if (name == u"日") {
            value = fields.day;
        } else if (name == u"时") {
            value = fields.hour;
        } else if (name == u"分") {
            value = fields.minute;
        } else if (name == u"秒") {
            value = fields.second;
        } else {
            // Any other name adds nothing.
            return;
        }
        // Values under 10 get a leading zero, so minute 7 prints as "07"; larger values print as
        // they are.
        if (value < 10) filled.push_back(u'0');
        filled += DecimalText(value);
    });
}

}  // namespace tolvane
