// The query matcher the content search tests each line with: a search text compiled by the host
// in its own query syntax (OR groups of AND terms, under the user's search settings).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::contentscan {

// One compiled search text; released when destroyed. Used by one thread at a time.
class CompiledQuery {
  public:
    virtual ~CompiledQuery() = default;
    // The index of the first OR group all of whose terms match the line; -1 when none does.
    virtual int32_t Match(std::u16string_view line) = 0;
    // The text of OR group `group`; "" when there is none.
    virtual std::u16string GroupText(int32_t group) = 0;
    // For every OR group, a text that each line the group matches holds (an ASCII letter of it
    // may stand for a letter of either case, or for a Chinese character by its reading); nullopt
    // when there is a group without one, so that any line may match. The default knows none.
    virtual std::optional<std::vector<std::u16string>> RequiredTexts() { return std::nullopt; }
};

// Compiles a search text for UTF-16 lines; null when it cannot (no line matches then).
// Called on the search worker thread.
using QueryCompiler = std::function<std::unique_ptr<CompiledQuery>(std::u16string_view query)>;

}  // namespace tolvane::contentscan
