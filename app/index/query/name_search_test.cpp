#include "app/index/query/name_search.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/index/query/text_matchers.h"

namespace tolvane {
namespace {

// Subjects are kept in blocks with the room after their end that the search may read.
std::vector<char> Padded(const std::string& text) {
    std::vector<char> block(text.begin(), text.end());
    block.resize(text.size() + 1 + Needle::kReadBeyond, '\0');
    return block;
}

bool HasHighByte(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

TEST(NeedleTest, AgreesWithTheByteSearchOnRandomTexts) {
    // Few letters, so that near misses and matches across the 16-byte blocks are common; needle
    // lengths on both sides of the quick search's limit.
    const char alphabet[] = {'a', 'B', 'b', 'A', '.', 'z', '\xe4', '\x80'};
    std::mt19937 random(5);
    auto text = [&](size_t length) {
        std::string out;
        for (size_t i = 0; i < length; ++i)
            out += alphabet[random() % std::size(alphabet)];
        return out;
    };
    for (int round = 0; round < 20000; ++round) {
        const size_t needleLength = 1 + random() % (Needle::kLongestQuickNeedle + 4);
        const std::string needleText = text(needleLength);
        const std::string subject = text(random() % 80);
        // Often take the needle from the subject itself.
        std::string wanted = needleText;
        if (subject.size() > 2 && random() % 2 == 0) {
            const size_t at = random() % subject.size();
            wanted = subject.substr(at, 1 + random() % std::min(subject.size() - at, needleLength));
        }
        const int32_t caseSensitive = static_cast<int32_t>(random() % 2);
        const Needle needle(wanted, caseSensitive == 0);
        const std::vector<char> block = Padded(subject);
        bool nonAscii = false;
        const bool found = needle.FoundIn(block.data(), &nonAscii);
        EXPECT_EQ(found, FindBytes(block.data(), wanted.c_str(), caseSensitive) == 1)
            << "needle \"" << wanted << "\" in \"" << subject << "\" case " << caseSensitive;
        if (!found) {
            EXPECT_EQ(nonAscii, HasHighByte(subject)) << subject;
        }
    }
}

TEST(NeedleTest, StopsAtTheTerminator) {
    // What lies after the terminator is never part of the subject.
    const struct {
        const char* subject;
        size_t length;  // bytes of the block, terminator and what follows it included
        const char* needle;
        bool found;
    } cases[] = {
        {"abc\0def", 8, "cd", false},
        {"abc\0abcdefghijklmnopqrstuvwxyz", 31, "xyz", false},
        {"0123456789abcdef\0gh", 20, "fg", false},
        {"0123456789abcdefgh", 19, "fgh", true},
        {"", 1, "a", false},
    };
    for (const auto& c : cases) {
        std::vector<char> block(c.subject, c.subject + c.length);
        block.resize(c.length + Needle::kReadBeyond, 'x');
        EXPECT_EQ(Needle(c.needle, true).FoundIn(block.data()), c.found) << c.needle;
    }
}

}  // namespace
}  // namespace tolvane
