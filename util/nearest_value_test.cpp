#include "util/nearest_value.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane {
namespace {

TEST(FindNearestInt, Table) {
    struct Case {
        std::vector<int32_t> values;
        int32_t value;
        bool found;
        int32_t index;
    };
    const Case cases[] = {
        {{10, 20, 30}, 20, true, 1},
        {{10, 20, 30}, 24, false, 1},
        {{10, 20, 30}, 26, false, 2},
        {{10, 20, 30}, 5, false, 0},
        {{10, 20, 30}, 99, false, 2},
        {{}, 7, false, 0},
        {{9, 20}, 15, false, 1},  // distance 5 beats 6
        // Distances beyond the int32 range: computed in 32 bits, the first one would wrap to 10.
        {{-2147483644, 2147483000}, 2147483642, false, 1},
        {{INT32_MIN, INT32_MAX}, INT32_MAX, true, 1},
        {{INT32_MIN, 0}, INT32_MAX, false, 1},
    };
    for (const auto& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(FindNearestInt(c.values, c.value, index), c.found) << c.value;
        EXPECT_EQ(index, c.index) << c.value;
    }
}

}  // namespace
}  // namespace tolvane
