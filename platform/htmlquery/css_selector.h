// CssSelector: the compiled form of a CSS selector of the subset the HTML query engine matches:
// type selectors ("div", "*"), classes (".a"), ids ("#a"), attribute presence ("[a]"), equality
// ("[a='v']", "[a=\"v\"]", "[a=v]") and prefix ("[a^='v']"), joined by the descendant (blank)
// and child (">") combinators. Anything else (groups with ",", pseudo-classes, other attribute
// operators, escapes outside quotes) makes the whole selector invalid, and an invalid selector
// matches nothing.
//
// Type and attribute names are ASCII-case-insensitive (stored lower-cased), as in HTML; ids,
// classes and attribute values are compared exactly. Texts are UTF-8.
//
// A compiled selector is immutable and may be shared by any number of threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The blanks of HTML and CSS: space, tab, LF, CR and FF.
bool IsHtmlBlank(char c);

struct AttributeCondition {
    enum class Test { Present, Equals, StartsWith };
    std::string name;  // lower-cased
    Test test = Test::Present;
    std::string value;
};

// One compound selector: every condition holds for the same element.
struct CompoundSelector {
    std::string type;  // lower-cased; empty for any element ("*" or no type given)
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttributeCondition> attributes;
};

enum class Combinator { Descendant, Child };

class CssSelector {
  public:
    // The compiled selector; nullopt when the text is empty or outside the subset.
    static std::optional<CssSelector> Parse(std::string_view text);

    // Left to right; `combinators()[i]` joins compound i and compound i + 1.
    const std::vector<CompoundSelector>& compounds() const { return compounds_; }
    const std::vector<Combinator>& combinators() const { return combinators_; }

  private:
    std::vector<CompoundSelector> compounds_;
    std::vector<Combinator> combinators_;
};

}  // namespace tolvane
