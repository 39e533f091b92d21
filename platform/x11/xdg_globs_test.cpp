/*
 * Checks SimpleGlobExtensions against a table of cases, each pairing glob-list texts (most
 * important first) with the extension set expected back, and names the failing case in the
 * message.
 */
#include "platform/x11/xdg_globs.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(XdgGlobsTest, SimpleExtensionsOfTheGlobLists) {
    struct Case {
        const char* name;
        std::vector<std::string> lists;  // most important first
        std::set<std::string> extensions;
    };
    // Worked cases: "*.tv[12]" is kept because only "*" and "?" count as wildcards after the dot,
    // and "*." is too short. "50::*.x" has an empty type, yet ":text/plain:*.txt" still counts
    // with no weight. In the fourth case, list 0 owns both types, so list 1's "*.two" and
    // "*.three" are skipped, and "__NOGLOBS__" adds nothing.
    const Case cases[] = {
        {"simple patterns, with flags and a multi-part extension",
         {"# made by update-mime-database\n50:text/plain:*.txt\n50:text/x-csrc:*.C:cs\n"
          "80:application/x-compressed-tar:*.tar.gz\r\n"},
         {"txt", "C", "tar.gz"}},
        {"patterns that are not a plain extension",
         {"50:application/x-sharedlib:*.so.[0-9]*\n50:text/x-a:*.tv?\n50:text/x-readme:README\n"
          "50:text/x-b:*.\n50:text/x-c:*.tv[12]\n"},
         {"tv[12]"}},
        {"lines that cannot be read", {"\n50\n50:text/plain\n50::*.x\n:text/plain:*.txt"}, {"txt"}},
        {"a more important list decides a type's patterns",
         {"50:text/x-mine:*.one\n50:text/x-gone:__NOGLOBS__\n",
          "50:text/x-mine:*.two\n50:text/x-gone:*.three\n50:text/x-other:*.four\n"},
         {"one", "four"}},
        {"no lists", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SimpleGlobExtensions(c.lists), c.extensions) << c.name;
}

}  // namespace
}  // namespace tolvane
