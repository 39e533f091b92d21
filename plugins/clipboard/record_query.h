// The record query language of the clip table: a query text such as md5="0CC1…" or
// collection=假 AND time>45000, compiled into alternatives (joined by OR) of conditions (joined
// by AND), each condition an operand, an operator and an operand. SelectRecords tests every live
// record of a MemTable and returns the matching ids sorted by a field; GetRecordAsTable and
// GetRecordBytes read one record back.
//
// Connectors: & && AND 且 (and), | || OR 或 (or); AND and OR in any letter case, also inside a
// word (so a value holding those letters must be quoted). Operators: >= <= == ?? != > < = ? *
// (== exact, = folds A-Z; ?? and ? contain; * is a whole-text wildcard). Operands: quoted texts,
// numbers, truth words (true false 真 假), the word id (the record id, any case), a field name
// (exact case) or a size such as 10KB. A query that does not parse or names nothing it knows
// selects nothing; there are no error messages.
//
// No locking of its own: the caller holds the table's read lock (or its write lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabledb/mem_table.h"
#include "util/key_value_document.h"

namespace tolvane::clipboard {

// The operator codes; 0 is no operator.
enum MemQueryOperator : int32_t {
    kOpNone = 0,
    kOpGreaterEqual = 1,  // >=
    kOpLessEqual = 2,     // <=
    kOpEqualExact = 3,    // ==
    kOpContainsExact = 4, // ??
    kOpNotEqual = 5,      // !=
    kOpGreater = 6,       // >
    kOpLess = 7,          // <
    kOpEqual = 8,         // =  (A-Z folded)
    kOpContains = 9,      // ?  (A-Z folded)
    kOpWildcard = 10,     // *
};

// What an operand token was.
enum MemOperandKind : int32_t {
    kOperandNone = -1,
    kOperandWord = 1,
    kOperandInt32 = 2,
    kOperandInt64 = 3,
    kOperandDouble = 4,
    kOperandQuoted = 5,
    kOperandBool = 6,
};

// The code of an operator text (exact), kOpNone for any other text.
int32_t ParseQueryOperator(std::u16string_view text);

struct MemOperand {
    int32_t field = -1;  // -1 a literal, -2 the record id, 0 or more a field of the table
    std::u16string text;  // the token's text; emptied when bound to a field
    int32_t kind = kOperandNone;
    int32_t int32 = 0;
    int64_t int64 = 0;
    double number = 0;
    int32_t truth = 0;
    std::string utf8;  // the token's text in UTF-8
};

struct MemCondition {
    MemOperand left;
    int32_t op = kOpNone;
    MemOperand right;

    // Whether the condition holds for the live record `id` of `table`.
    bool Evaluate(int32_t id, const MemTable& table) const;
};

class MemQuery {
  public:
    // Compiles a query text in place of what the query held. False when it does not parse.
    bool Parse(std::u16string_view text);
    // Binds the words to fields of the table (or the record id, or a size). False when a word is
    // none of those.
    bool ResolveFields(const MemTable& table);
    // Whether a record matches: some alternative all of whose conditions hold.
    bool Matches(int32_t id, const MemTable& table) const;

    const std::vector<std::vector<MemCondition>>& alternatives() const { return alternatives_; }

  private:
    std::vector<std::vector<MemCondition>> alternatives_;
};

// Fills `ids` with the live records matching the query, in slot order, then sorted by the named
// field (ascending unless `ascending` is 0; an empty or unknown name keeps slot order). False,
// with `ids` empty, when the query does not parse or bind.
bool SelectRecords(const MemTable& table, std::vector<int32_t>& ids, std::u16string_view query,
                   std::u16string_view sortField = {}, int32_t ascending = 1);

// Sets a key per field, by field name, to the record's value: texts for the text types, int32
// for the integer types up to 32 bits, bool, int64, double, bytes. The table is not emptied
// first. False (table untouched) when the id is outside the slots; a free slot gives the empty
// values.
bool GetRecordAsTable(const MemTable& table, int32_t id, KeyValueTable& values);

// The bytes of a byte-string field of a record; empty when the record, the field or the bytes
// are missing or the field holds no bytes.
ByteBuffer GetRecordBytes(const MemTable& table, int32_t id, int32_t field);

}  // namespace tolvane::clipboard
