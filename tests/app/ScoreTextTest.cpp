#include "app/ScoreText.h"

#include <limits>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(ScoreText, NumbersReadBackExactly)
{
    struct Case {
        double value;
        char const* text;
    };
    for (Case const& c : {
             Case {1500, "1500"},
             Case {0, "0"},
             Case {-20, "-20"},
             Case {9999999, "9999999"},
             // A damaged save may hold a fraction: shown as it is, never rounded away.
             Case {1500.5, "1500.5"},
             Case {1e15, "1e+15"},
             Case {std::numeric_limits<double>::infinity(), "inf"},
         }) {
        EXPECT_EQ(numberText(c.value), c.text) << c.value;
    }
}

TEST(ScoreText, RecordTripleInBothLanguages)
{
    EXPECT_EQ(recordText({3, 1, 0}, true), "3勝 1敗 0分");
    EXPECT_EQ(recordText({3, 1, 0}, false), "3W 1L 0D");
    // An old save's short triple reads its missing counts as 0.
    EXPECT_EQ(recordText({2}, false), "2W 0L 0D");
    EXPECT_EQ(recordText({}, true), "0勝 0敗 0分");
}

} // namespace
} // namespace vexlo
