/*
 * Checks the random helpers for fairness and repeatability. The fairness tests tally many draws
 * from a fixed seed and compare chiSquare of the tally with bound, so a run gives the same verdict
 * each time. The last test compares two sources draw by draw.
 */
#include "runtime/Random.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Pearson's statistic of observed counts against equal expected counts; cells never drawn
// count with their full deviation.
double chiSquare(std::map<std::string, int> const& counts, int cells, int samples)
{
    double const expected = static_cast<double>(samples) / cells;
    // A cell missing from the map adds (0 - expected)² / expected, which is just expected: with
    // 30000 samples in 3 cells, 10000 for each one missing.
    double sum = (cells - static_cast<int>(counts.size())) * expected;
    for (auto const& entry : counts)
        sum += (entry.second - expected) * (entry.second - expected) / expected;
    return sum;
}

// About eight standard deviations above the mean of the statistic: a fair source cannot
// exceed it, a bias of a few percent in one cell does.
double bound(int cells)
{
    // The statistic has mean freedom and variance 2 * freedom. For 3 cells the limit is 2 + 8 * 2
    // + 10 = 28.
    double const freedom = cells - 1;
    return freedom + 8 * std::sqrt(2 * freedom) + 10;
}

TEST(RandomTest, ThreeToFiveGivesEachOfTheThreeEquallyAndNeverSix)
{
    RandomSource source(11);
    int const samples = 30000;
    std::map<std::string, int> counts;
    for (int i = 0; i < samples; ++i) {
        double const value = getRandomNum(3, 5, source);
        // Checked before the cast below, which would cut a fraction such as 3.7 down to 3 and hide
        // it.
        ASSERT_TRUE(value == 3 || value == 4 || value == 5) << value;
        ++counts[std::to_string(static_cast<int>(value))];
    }
    EXPECT_LT(chiSquare(counts, 3, samples), bound(3));
}

TEST(RandomTest, ShuffleGivesEveryOrderEquallyAndEmptiesTheGivenList)
{
    RandomSource source(20250307);
    int const samples = 6 * 5000;
    std::map<std::string, int> counts;
    for (int i = 0; i < samples; ++i) {
        // Made anew each round, because the shuffle empties the list it is given.
        std::vector<std::string> given {"a", "b", "c"};
        std::vector<std::string> const result = shuffleArray(given, source);
        ASSERT_TRUE(given.empty());
        std::string order;
        for (auto const& element : result)
            order += element;
        std::string sorted = order;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, "abc") << "every element once";
        ++counts[order];
    }
    EXPECT_EQ(counts.size(), 6u);
    EXPECT_LT(chiSquare(counts, 6, samples), bound(6));

    std::vector<int> none;
    EXPECT_TRUE(shuffleArray(none, source).empty());
}

TEST(RandomTest, OneSeedReplaysTheSameDraws)
{
    RandomSource first(42);
    RandomSource second(7);
    // Reseeding must discard the state left by seed 7 entirely.
    second.setSeed(42);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(getRandomNum(0, 1000, first), getRandomNum(0, 1000, second));
    std::vector<int> a {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> b = a;
    EXPECT_EQ(shuffleArray(a, first), shuffleArray(b, second));
}

} // namespace
} // namespace vexlo
