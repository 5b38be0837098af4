/*
 * Checks that generated ids sort as plain strings in the order they were made. An id starts with
 * eight base-64 digits of the millisecond time, followed by a part that depends on the seed. The
 * tests pass in the times and seeds, so they do not depend on the real clock.
 */
#include "net/PushIdGenerator.h"

#include <string_view>

#include <gtest/gtest.h>

using vexlo::net::PushIdGenerator;

namespace {

bool inAlphabet(std::string const& id)
{
    return id.find_first_not_of(PushIdGenerator::ALPHABET) == std::string::npos;
}

TEST(PushIdGeneratorTest, AlphabetIsInAsciiOrder)
{
    std::string_view alphabet = PushIdGenerator::ALPHABET;
    // One character for each six-bit digit. Ids compare like the numbers they encode only if the
    // characters ascend, which the loop checks pair by pair.
    ASSERT_EQ(alphabet.size(), 64u);
    for (std::size_t i = 1; i < alphabet.size(); ++i)
        EXPECT_LT(alphabet[i - 1], alphabet[i]);
}

TEST(PushIdGeneratorTest, TimestampComesFirstInBase64)
{
    PushIdGenerator generator(1);
    // '-' is digit 0 and '0' digit 1: 1 ms is "-------0", 64 ms is "------0-".
    EXPECT_EQ(generator.next(0).substr(0, 8), "--------");
    EXPECT_EQ(generator.next(1).substr(0, 8), "-------0");
    EXPECT_EQ(generator.next(64).substr(0, 8), "------0-");
    // The fraction of a millisecond is dropped, and two different seeds give the same eight
    // characters because these hold only the time.
    EXPECT_EQ(
        generator.next(1'800'000'000'000.7).substr(0, 8), PushIdGenerator(2).next(1'800'000'000'000).substr(0, 8));
    // 63 times 64 to the 7th puts the highest digit value, 'z', in the first place and zeros in
    // the other seven.
    EXPECT_EQ(generator.next(64LL * 64 * 64 * 64 * 64 * 64 * 64 * 63).substr(0, 8), "z-------");
}

TEST(PushIdGeneratorTest, IdsAreStrictlyIncreasingWithinAndAcrossMilliseconds)
{
    PushIdGenerator generator(42);
    std::string previous;
    double times[] = {1'700'000'000'000, 1'700'000'000'000, 1'700'000'000'000, 1'700'000'000'001, 1'700'000'000'001,
        1'699'999'999'000 /* the clock went back */, 1'700'000'000'500};
    // The sixth time is 1001 ms before the fifth, yet its ids must still sort after those already
    // handed out.
    for (double time : times) {
        for (int i = 0; i < 200; ++i) {
            auto id = generator.next(time);
            ASSERT_EQ(id.size(), PushIdGenerator::LENGTH);
            ASSERT_TRUE(inAlphabet(id)) << id;
            ASSERT_GT(id, previous) << "at " << time;
            previous = id;
        }
    }
}

TEST(PushIdGeneratorTest, RandomPartCarriesOverWhenItsLastDigitsAreFull)
{
    // Many ids in one millisecond walk through carries of the last digit (63 -> 0).
    PushIdGenerator generator(7);
    std::string previous = generator.next(5);
    // If each id adds one, 10000 steps wrap the last digit at least 156 times and the one before
    // it at least twice.
    for (int i = 0; i < 10000; ++i) {
        auto id = generator.next(5);
        ASSERT_GT(id, previous);
        // A carry has to stay within the part after the time and leave the first eight characters
        // alone.
        ASSERT_EQ(id.substr(0, 8), previous.substr(0, 8));
        previous = id;
    }
}

TEST(PushIdGeneratorTest, TwoGeneratorsSeededDifferentlyDiffer)
{
    EXPECT_NE(PushIdGenerator(1).next(1000), PushIdGenerator(2).next(1000));
}

} // namespace
