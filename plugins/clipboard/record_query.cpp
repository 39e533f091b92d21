#include "plugins/clipboard/record_query.h"

#include <cmath>

#include "platform/text_codec.h"
#include "tabledb/record_bytes.h"
#include "util/number_text.h"
#include "util/size_text.h"
#include "util/tagged_value.h"
#include "util/text_helpers.h"
#include "util/token_scanner.h"
#include "util/wildcard.h"

namespace tolvane::clipboard {
namespace {

using namespace record_bytes;

// Registered in this order; the scanner tries longer symbols first.
constexpr std::u16string_view kSymbols[] = {u"??", u"?",  u"*",   u"==", u"=", u">=",
                                            u"<=", u">",  u"<",   u"!=", u"&", u"&&",
                                            u"AND", u"且", u"|",  u"||", u"或", u"OR"};
constexpr std::u16string_view kAndConnectors[] = {u"&", u"&&", u"AND", u"且"};
constexpr std::u16string_view kOrConnectors[] = {u"|", u"||", u"或", u"OR"};

template <size_t N>
bool IsOneOf(const TokenScanner& scanner, int32_t i, const std::u16string_view (&texts)[N]) {
    for (std::u16string_view text : texts) {
        if (scanner.TokenEquals(i, text)) return true;
    }
    return false;
}

int32_t OperandKindOf(int32_t tokenKind) {
    switch (tokenKind) {
        case kTokenQuoted: return kOperandQuoted;
        case kTokenInt32: return kOperandInt32;
        case kTokenInt64: return kOperandInt64;
        case kTokenDouble: return kOperandDouble;
        case kTokenWord: return kOperandWord;
        case kTokenTruth: return kOperandBool;
        default: return kOperandNone;
    }
}

MemOperand MakeOperand(const TokenScanner& scanner, int32_t i) {
    MemOperand operand;
    operand.text = scanner.TokenText(i);
    operand.kind = OperandKindOf(scanner.tokenKinds[static_cast<size_t>(i)]);
    operand.int32 = ParseSaturatingInt32(operand.text);
    operand.int64 = ParseSaturatingInt64(operand.text);
    operand.number = ParseLeadingDouble(operand.text);
    operand.truth = TextToBool(operand.text);
    operand.utf8 = Utf16ToUtf8(operand.text);
    return operand;
}

// One side of a condition as the comparison sees it.
struct Side {
    uint8_t type = 0;  // the field type; 0 for a literal
    int32_t int32 = 0;
    int64_t int64 = 0;
    double number = 0;
    int32_t truth = 0;
    bool hasText = true;  // false for a text field that holds no text
    std::u16string text;
    std::string_view bytes;  // the UTF-8 form compared when either side is a UTF-8 field
};

Side LoadSide(const MemOperand& operand, int32_t id, const MemTable& table) {
    Side side;
    side.text = operand.text;
    side.bytes = operand.utf8;
    if (operand.field == -1) {
        side.int32 = operand.int32;
        side.int64 = operand.int64;
        side.number = operand.number;
        side.truth = operand.truth;
        return side;
    }
    if (operand.field == -2) {
        side.type = FieldTypeInt32;
        side.int32 = id;
        side.int64 = id;
        side.number = id;
        side.text = DecimalText(id);
        return side;
    }
    const FieldDef& field = table.Fields()[static_cast<size_t>(operand.field)];
    const uint8_t* at = table.GetFieldPointer(id, operand.field);
    side.type = field.type;
    switch (field.type) {
        case FieldTypeInt8: side.int32 = Load<int8_t>(at); break;
        case FieldTypeInt16: side.int32 = Load<int16_t>(at); break;
        case FieldTypeInt32: side.int32 = Load<int32_t>(at); break;
        case FieldTypeBool: side.truth = at[0] == 1 ? 1 : 0; break;
        case FieldTypeInt64: side.int64 = Load<int64_t>(at); break;
        case FieldTypeDouble: side.number = Load<double>(at); break;
        case FieldTypeText: {
            auto* text = static_cast<const char16_t*>(LoadRef(at));
            side.hasText = text != nullptr;
            side.text = text ? std::u16string(text) : std::u16string();
            break;
        }
        case FieldTypeUtf8Text: {
            const char* text = table.GetUtf8(id, operand.field);
            side.hasText = text != nullptr;
            side.bytes = text ? std::string_view(text) : std::string_view();
            break;
        }
        case FieldTypeFixedText: side.text = LoadInlineText(at, field.size); break;
        default: break;  // byte strings read nothing
    }
    return side;
}

bool Contains(std::u16string_view text, std::u16string_view piece, bool exact) {
    if (text.empty() || piece.empty() || piece.size() > text.size()) return false;
    for (size_t at = 0; at + piece.size() <= text.size(); ++at) {
        if (TextEquals(text.substr(at, piece.size()), piece, exact)) return true;
    }
    return false;
}

bool BytesEqual(std::string_view a, std::string_view b, bool exact) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const unsigned char x = static_cast<unsigned char>(a[k]);
        const unsigned char y = static_cast<unsigned char>(b[k]);
        if (exact ? x != y : FoldAsciiCase(x) != FoldAsciiCase(y)) return false;
    }
    return true;
}

bool BytesContain(std::string_view text, std::string_view piece, bool exact) {
    if (text.empty() || piece.empty() || piece.size() > text.size()) return false;
    for (size_t at = 0; at + piece.size() <= text.size(); ++at) {
        if (BytesEqual(text.substr(at, piece.size()), piece, exact)) return true;
    }
    return false;
}

class Comparison {
  public:
    Comparison(const Side& l, const Side& r) : l_(l), r_(r) {}

    bool Has(uint8_t type) const { return l_.type == type || r_.type == type; }
    bool BothTexts() const { return l_.hasText && r_.hasText; }

    // > < >= <=. Texts do not order; bools order as 0 and 1.
    bool Ordered(int32_t op) const {
        auto holds = [op](auto a, auto b) {
            switch (op) {
                case kOpGreater: return a > b;
                case kOpLess: return a < b;
                case kOpGreaterEqual: return a >= b;
                default: return a <= b;
            }
        };
        if (op != kOpGreaterEqual && Has(FieldTypeText)) return false;
        if (Has(FieldTypeInt32)) return holds(l_.int32, r_.int32);
        if (Has(FieldTypeBool)) return holds(l_.truth, r_.truth);
        if (Has(FieldTypeInt8) || Has(FieldTypeInt16)) return holds(l_.int32, r_.int32);
        if (Has(FieldTypeDouble)) {
            if (std::isnan(l_.number) || std::isnan(r_.number)) return false;
            return holds(l_.number, r_.number);
        }
        if (Has(FieldTypeFixedText)) return false;
        if (Has(FieldTypeInt64)) return holds(l_.int64, r_.int64);
        return false;
    }

    // == (exact texts), = (folded texts), != (exact, fixed texts folded). A missing text makes
    // every text comparison false.
    bool Equality(int32_t op) const {
        const bool differ = op == kOpNotEqual;
        auto result = [differ](bool equal) { return differ ? !equal : equal; };
        if (Has(FieldTypeUtf8Text)) {
            return BothTexts() && result(BytesEqual(l_.bytes, r_.bytes, op != kOpEqual));
        }
        if (Has(FieldTypeText)) {
            return BothTexts() && result(TextEquals(l_.text, r_.text, op != kOpEqual));
        }
        if (Has(FieldTypeInt32)) return result(l_.int32 == r_.int32);
        if (Has(FieldTypeBool)) return result(l_.truth == r_.truth);
        if (Has(FieldTypeInt8) || Has(FieldTypeInt16)) return result(l_.int32 == r_.int32);
        if (Has(FieldTypeDouble)) return result(l_.number == r_.number);
        if (Has(FieldTypeFixedText)) return result(TextEquals(l_.text, r_.text, op == kOpEqualExact));
        if (Has(FieldTypeInt64)) return result(l_.int64 == r_.int64);
        return false;  // byte strings are not compared
    }

    // ?? (exact) and ? (folded): the left text contains the right one.
    bool Containment(int32_t op) const {
        if (!BothTexts()) return false;
        const bool exact = op == kOpContainsExact;
        if (Has(FieldTypeUtf8Text)) return BytesContain(l_.bytes, r_.bytes, exact);
        if (Has(FieldTypeText)) return Contains(l_.text, r_.text, exact);
        return false;
    }

    // *: the right side is a wildcard pattern for the left, numbers compared as their texts.
    bool Wildcard() const {
        if (!BothTexts()) return false;
        if (Has(FieldTypeUtf8Text)) return MatchWildcardUtf8(l_.bytes, r_.bytes);
        if (Has(FieldTypeText)) return MatchWildcardText(l_.text, r_.text);
        if (Has(FieldTypeInt32)) return MatchWildcardText(DecimalText(l_.int32), DecimalText(r_.int32));
        if (Has(FieldTypeBool)) {
            return MatchWildcardText(l_.truth ? u"1" : u"0", r_.truth ? u"1" : u"0");
        }
        if (Has(FieldTypeInt8) || Has(FieldTypeInt16)) {
            return MatchWildcardText(DecimalText(l_.int32), DecimalText(r_.int32));
        }
        if (Has(FieldTypeDouble)) {
            return MatchWildcardText(DoubleCellText(l_.number), DoubleCellText(r_.number));
        }
        if (Has(FieldTypeFixedText)) return MatchWildcardText(l_.text, r_.text);
        if (Has(FieldTypeInt64)) return MatchWildcardText(DecimalText(l_.int64), DecimalText(r_.int64));
        return false;
    }

  private:
    const Side& l_;
    const Side& r_;
};

}  // namespace

int32_t ParseQueryOperator(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, int32_t> kOperators[] = {
        {u">=", kOpGreaterEqual}, {u"<=", kOpLessEqual},     {u"==", kOpEqualExact},
        {u"??", kOpContainsExact}, {u"!=", kOpNotEqual},     {u">", kOpGreater},
        {u"<", kOpLess},          {u"=", kOpEqual},          {u"?", kOpContains},
        {u"*", kOpWildcard},
    };
    for (const auto& [operatorText, code] : kOperators) {
        if (text == operatorText) return code;
    }
    return kOpNone;
}

bool MemCondition::Evaluate(int32_t id, const MemTable& table) const {
    if (left.field == -1 && right.field == -1) return false;
    Side l = LoadSide(left, id, table);
    Side r = LoadSide(right, id, table);
    // Against a UTF-8 field the other side is compared in its UTF-8 form.
    if (l.type == FieldTypeUtf8Text) r.bytes = right.utf8;
    if (r.type == FieldTypeUtf8Text) l.bytes = left.utf8;
    const Comparison compare(l, r);
    switch (op) {
        case kOpGreater:
        case kOpLess:
        case kOpGreaterEqual:
        case kOpLessEqual: return compare.Ordered(op);
        case kOpEqualExact:
        case kOpEqual:
        case kOpNotEqual: return compare.Equality(op);
        case kOpContainsExact:
        case kOpContains: return compare.Containment(op);
        case kOpWildcard: return compare.Wildcard();
        default: return false;
    }
}

bool MemQuery::Parse(std::u16string_view text) {
    alternatives_.clear();
    TokenScanner scanner;
    for (std::u16string_view symbol : kSymbols)
        scanner.AddSymbol(symbol);
    if (!scanner.Tokenize(text)) return false;

    const int32_t count = static_cast<int32_t>(scanner.tokenTexts.size());
    std::vector<std::vector<MemCondition>> alternatives;
    std::vector<MemCondition> current;
    bool expectCondition = true;
    for (int32_t i = 0; i < count;) {
        if (expectCondition) {
            if (i + 2 >= count) return false;
            MemCondition condition;
            condition.left = MakeOperand(scanner, i);
            condition.right = MakeOperand(scanner, i + 2);
            if (scanner.tokenKinds[static_cast<size_t>(i + 1)] == kTokenSymbol) {
                condition.op = ParseQueryOperator(scanner.TokenText(i + 1));
            }
            if (condition.left.kind == kOperandNone || condition.right.kind == kOperandNone ||
                condition.op == kOpNone) {
                return false;
            }
            current.push_back(std::move(condition));
            i += 3;
            expectCondition = false;
            continue;
        }
        if (IsOneOf(scanner, i, kOrConnectors)) {
            alternatives.push_back(std::move(current));
            current.clear();
        } else if (!IsOneOf(scanner, i, kAndConnectors)) {
            return false;  // two conditions without a connector, or an operator out of place
        }
        ++i;
        expectCondition = true;
    }
    if (expectCondition) return false;  // nothing at all, or a connector at the end
    alternatives.push_back(std::move(current));
    alternatives_ = std::move(alternatives);
    return true;
}

bool MemQuery::ResolveFields(const MemTable& table) {
    for (auto& alternative : alternatives_) {
        for (MemCondition& condition : alternative) {
            for (MemOperand* operand : {&condition.left, &condition.right}) {
                if (operand->kind != kOperandWord) continue;
                if (TextEquals(operand->text, u"id", false)) {
                    operand->field = -2;
                    continue;
                }
                const int32_t field = table.FindField(operand->text);
                if (field >= 0) {
                    operand->field = field;
                    operand->text.clear();
                    continue;
                }
                const int64_t size = ParseSizeWithUnit(operand->text);
                if (size == -1) return false;
                operand->kind = kOperandInt64;
                operand->int64 = size;
                operand->int32 = static_cast<int32_t>(size);
                operand->number = static_cast<double>(size);
            }
        }
    }
    return true;
}

bool MemQuery::Matches(int32_t id, const MemTable& table) const {
    for (const auto& alternative : alternatives_) {
        bool all = true;
        for (const MemCondition& condition : alternative) {
            if (!condition.Evaluate(id, table)) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

bool SelectRecords(const MemTable& table, std::vector<int32_t>& ids, std::u16string_view query,
                   std::u16string_view sortField, int32_t ascending) {
    ids.clear();
    MemQuery compiled;
    if (!compiled.Parse(query) || !compiled.ResolveFields(table)) return false;
    ids.reserve(static_cast<size_t>(table.SlotCount()));
    for (int32_t id = 0; id < table.SlotCount(); ++id) {
        if (table.IsLive(id) && compiled.Matches(id, table)) ids.push_back(id);
    }
    ids.shrink_to_fit();
    table.SortIds(ids, sortField, ascending);
    return true;
}

bool GetRecordAsTable(const MemTable& table, int32_t id, KeyValueTable& values) {
    if (id < 0 || id >= table.SlotCount()) return false;
    for (int32_t field = 0; field < table.FieldCount(); ++field) {
        const FieldDef& def = table.Fields()[static_cast<size_t>(field)];
        switch (def.type) {
            case FieldTypeText:
            case FieldTypeUtf8Text:
            case FieldTypeFixedText: values.SetText(def.name, table.GetText(id, field)); break;
            case FieldTypeInt8:
            case FieldTypeInt16:
            case FieldTypeInt32: values.SetInt(def.name, table.GetInt32(id, field)); break;
            case FieldTypeBool: {
                const uint8_t* at = table.GetFieldPointer(id, field);
                values.SetBool(def.name, at != nullptr && at[0] == 1);
                break;
            }
            case FieldTypeInt64: values.SetInt64(def.name, table.GetInt64(id, field)); break;
            case FieldTypeDouble: values.SetDouble(def.name, table.GetDouble(id, field)); break;
            case FieldTypeBytes: values.SetBytes(def.name, GetRecordBytes(table, id, field)); break;
            default: break;
        }
    }
    return true;
}

ByteBuffer GetRecordBytes(const MemTable& table, int32_t id, int32_t field) {
    const uint8_t* at = table.GetFieldPointer(id, field);
    if (!at || table.GetFieldType(field) != FieldTypeBytes) return {};
    const auto* blob = static_cast<const uint8_t*>(LoadRef(at));
    if (!blob) return {};
    const int32_t count = Load<int32_t>(blob);
    if (count <= 0) return {};
    return ByteBuffer(blob + 4, blob + 4 + count);
}

}  // namespace tolvane::clipboard
