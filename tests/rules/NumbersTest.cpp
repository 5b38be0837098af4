/*
 * Checks guess scoring, number validation, the rules of each mode and the two random generators.
 * The scoring and validation tests walk through tables of cases. The random tests draw many
 * samples from a RandomSource with a fixed seed, count them by text and pass the counts to
 * chiSquare, whose result must stay below a bound derived from the number of possible values.
 */
#include "rules/Numbers.h"

#include "rules/RuleMode.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

struct ScoreCase {
    char const* guess;
    char const* secret;
    int length;
    Score expected;
};

// A hit is the same character in the same place, a blow one that the secret holds elsewhere. In
// 1243 against 1234 the 1 and 2 hit and the swapped 4 and 3 are blows.
TEST(NumbersTest, ScoresHitsAndBlows)
{
    ScoreCase const cases[] = {
        {"740", "047", 3, {1, 2}},
        {"470", "047", 3, {0, 3}},
        {"123", "047", 3, {0, 0}},
        {"047", "047", 3, {3, 0}},
        {"012", "210", 3, {1, 2}},
        {"012", "120", 3, {0, 3}},
        {"1243", "1234", 4, {2, 2}},
        {"1234", "1234", 4, {4, 0}},
        {"5678", "1234", 4, {0, 0}},
        // Only the first n characters count: a fourth digit is never read in a 3-digit mode.
        {"0125", "0129", 3, {3, 0}},
        {"0129", "0125", 4, {3, 0}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(scoreGuess(c.guess, c.secret, c.length), c.expected) << c.guess << " vs " << c.secret;
    }
}

// Places past the end of a text or past the given length score nothing, so length 99 acts like 3
// here and -1 gives no score. In the NUL case the explicit size 3 keeps the string from ending at
// the NUL, and the literal is split because \07 would be read as a single octal escape.
TEST(NumbersTest, ScoringOutsideTextNeverReadsPastItsEnd)
{
    ScoreCase const cases[] = {
        {"", "047", 3, {0, 0}},
        {"0", "047", 3, {1, 0}},
        {"74", "047", 3, {1, 1}},
        {"047", "", 3, {0, 0}},
        {"047", "04", 3, {2, 0}},
        {"0479999", "047", 3, {3, 0}},
        {"abc", "047", 3, {0, 0}},
        {"047", "047", 99, {3, 0}},
        {"047", "047", -1, {0, 0}},
        {"x4y", "047", 3, {1, 0}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(scoreGuess(c.guess, c.secret, c.length), c.expected) << c.guess << " vs " << c.secret;
    }
    // Embedded NULs are characters like any other.
    EXPECT_EQ(scoreGuess(std::string("0\0"
                                     "7",
                             3),
                  "047", 3),
        (Score {2, 0}));
}

TEST(NumbersTest, ValidNumbersAreDistinctDigitsOfExactLength)
{
    struct Case {
        char const* text;
        int length;
        bool valid;
    };
    Case const cases[] = {
        {"012", 3, true},
        {"987", 3, true},
        {"0123", 4, true},
        {"12", 3, false},
        {"1234", 3, false},
        {"112", 3, false},
        {"12a", 3, false},
        {"", 3, false},
        {"-12", 3, false},
        {"0120", 4, false},
        {"9876", 4, true},
        {" 12", 3, false},
        {"012", 0, false},
        {"012", -3, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(isValidNumber(c.text, c.length), c.valid) << '"' << c.text << "\" length " << c.length;
    }
}

TEST(NumbersTest, RuleModesFixLengthTimeAndIndicator)
{
    EXPECT_EQ(numberLength(RuleMode::Normal), 3);
    EXPECT_EQ(numberLength(RuleMode::Item), 3);
    EXPECT_EQ(numberLength(RuleMode::Four), 4);
    EXPECT_EQ(turnTimeSeconds(RuleMode::Normal), 60);
    EXPECT_EQ(turnTimeSeconds(RuleMode::Item), 60);
    EXPECT_EQ(turnTimeSeconds(RuleMode::Four), 80);
    EXPECT_EQ(thinkingIndicator(RuleMode::Item), "- - -");
    EXPECT_EQ(thinkingIndicator(RuleMode::Four), "- - - -");
    // Name and parser must be inverses for each mode, while an unknown or empty name gives nullopt
    // and not some default mode.
    for (RuleMode mode : {RuleMode::Normal, RuleMode::Item, RuleMode::Four}) {
        EXPECT_EQ(parseRuleMode(ruleModeName(mode)), mode);
    }
    EXPECT_EQ(parseRuleMode("NormalMode"), std::nullopt);
    EXPECT_EQ(parseRuleMode(""), std::nullopt);
}

// Pearson's statistic of observed counts against equal expected counts.
double chiSquare(std::map<std::string, int> const& counts, int cells, int samples)
{
    // The expected count is used as a divisor, so samples must be above zero.
    double const expected = static_cast<double>(samples) / cells;
    double sum = 0;
    int seen = 0;
    for (auto const& [key, count] : counts) {
        sum += (count - expected) * (count - expected) / expected;
        ++seen;
    }
    // Cells never drawn count with their full deviation.
    sum += (cells - seen) * expected;
    // With 4 cells and 8 samples the expected count is 2. Two cells drawn 4 times add (4 - 2)² / 2
    // = 2 each, the two undrawn cells add 2 each, and the result is 8.
    return sum;
}

TEST(NumbersTest, RandomUniqueNumIsUniformOverEveryValidNumber)
{
    struct Case {
        int length;
        int cells;
    };
    // Three distinct digits allow 10 * 9 * 8 = 720 numbers, four allow 5040. At 60 expected draws
    // per number a uniform source practically never misses one, so the test can demand that all of
    // them turn up.
    for (Case const c : {Case {3, 720}, Case {4, 5040}}) {
        RandomSource source(20261223);
        int const samples = c.cells * 60;
        std::map<std::string, int> counts;
        for (int i = 0; i < samples; ++i) {
            std::string const number = getRandomUniqueNum(c.length, source);
            // Tested before counting, so a malformed text cannot fill in for a number that was
            // never drawn.
            ASSERT_TRUE(isValidNumber(number, c.length)) << number;
            ++counts[number];
        }
        EXPECT_EQ(static_cast<int>(counts.size()), c.cells) << "some numbers are never drawn";
        // Degrees of freedom cells - 1; the bound lies about eight standard deviations above
        // the mean, so a fair source cannot fail it, while a bias of a few percent in one
        // digit or place does.
        double const freedom = c.cells - 1;
        // For three digits the bound is 719 + 8 * sqrt(1438), about 1022.
        EXPECT_LT(chiSquare(counts, c.cells, samples), freedom + 8 * std::sqrt(2 * freedom)) << c.length;
        EXPECT_GT(counts.count(c.length == 3 ? "012" : "0123"), 0U);
    }
}

TEST(NumbersTest, RandomNumIsUniformAndInclusive)
{
    RandomSource source(7);
    struct Case {
        int min;
        int max;
    };
    for (Case const c : {Case {1, 2}, Case {0, 9}, Case {2, 6}, Case {20, 200}}) {
        int const cells = c.max - c.min + 1;
        int const samples = cells * 2000;
        std::map<std::string, int> counts;
        for (int i = 0; i < samples; ++i) {
            double const value = getRandomNum(c.min, c.max, source);
            ASSERT_GE(value, c.min);
            ASSERT_LE(value, c.max);
            // The cast below would hide a fractional result by truncating it, so whole values are
            // demanded first.
            ASSERT_EQ(value, static_cast<int>(value));
            ++counts[std::to_string(static_cast<int>(value))];
        }
        EXPECT_EQ(static_cast<int>(counts.size()), cells);
        // The range 1 to 2 has one degree of freedom and a bound of 1 + 8 * sqrt(2) + 10, about
        // 22. The added 10 matters for such small ranges, where the distribution is strongly
        // skewed and its tail is long.
        double const freedom = std::max(cells - 1, 1);
        EXPECT_LT(chiSquare(counts, cells, samples), freedom + 8 * std::sqrt(2 * freedom) + 10)
            << c.min << ".." << c.max;
    }
}

} // namespace
} // namespace vexlo
