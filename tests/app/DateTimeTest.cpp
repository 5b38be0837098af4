/*
 * Pins down how an instant and its UTC offset become text and come back, which texts are refused,
 * and how the offset is found for the machine's zone. A DateTime holds epoch milliseconds and an
 * offset in minutes; the offset shifts the clock that is shown and leaves the instant alone. The
 * last test changes the TZ variable of the whole process and puts it back.
 */
#include "app/DateTime.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(DateTimeTest, TextShowsTheLocalTimeOfTheOffsetAndReadsBackTheSameInstant)
{
    struct Case {
        std::int64_t epochMs;
        int offsetMinutes;
        char const* text;
    };
    // Times before the epoch must round down to the earlier day. For -1 ms at -210 minutes the
    // local value is -12600001 ms, which is 20:29:59.999 on 31 December 1969.
    Case const cases[] = {
        {0, 0, "1970-01-01T00:00:00.000+00:00"},
        {1772150400000, 540, "2026-02-27T09:00:00.000+09:00"},
        {1772150400000, -300, "2026-02-26T19:00:00.000-05:00"},
        {1772150400999, 330, "2026-02-27T05:30:00.999+05:30"},
        {-1, -210, "1969-12-31T20:29:59.999-03:30"},
        {951782400000, 0, "2000-02-29T00:00:00.000+00:00"},
        {253402300799999 - 86400000, 0, "9999-12-30T23:59:59.999+00:00"},
    };
    for (auto const& c : cases) {
        DateTime const date(c.epochMs, c.offsetMinutes);
        EXPECT_EQ(date.toIsoText(), c.text);
        auto const parsed = DateTime::fromIsoText(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, date) << c.text;
    }
}

TEST(DateTimeTest, DateTextNamesDayMonthTimeOffsetAndYearOfTheLocalClock)
{
    struct Case {
        std::int64_t epochMs;
        int offsetMinutes;
        char const* text;
    };
    // The day is not padded, as in "Jan 1". For -1000 ms at 330 minutes the local value is
    // 19800000 - 1000 = 19799000 ms, which is 05:29:59 on 1 January although UTC is still in
    // December.
    Case const cases[] = {
        {1144881017000, -420, "Wed Apr 12 15:30:17 GMT-0700 2006"},
        {1772150700000, 540, "Fri Feb 27 09:05:00 GMT+0900 2026"},
        // The offset moves the day, and the weekday with it.
        {1772150700000, -300, "Thu Feb 26 19:05:00 GMT-0500 2026"},
        {-1000, 330, "Thu Jan 1 05:29:59 GMT+0530 1970"},
        {-1000, 0, "Wed Dec 31 23:59:59 GMT+0000 1969"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(DateTime(c.epochMs, c.offsetMinutes).toDateText(), c.text);
}

TEST(DateTimeTest, SameInstantIgnoresTheOffset)
{
    auto const tokyo = DateTime::fromIsoText("2026-02-27T09:00:00.000+09:00");
    auto const utc = DateTime::fromIsoText("2026-02-27T00:00:00.000+00:00");
    ASSERT_TRUE(tokyo && utc);
    // Both texts name midnight UTC. The comparison operators also look at the offset, so code that
    // asks whether two times coincide needs sameInstant.
    EXPECT_TRUE(tokyo->sameInstant(*utc));
    EXPECT_NE(*tokyo, *utc);
}

TEST(DateTimeTest, OnlyTheExactFormOfRealDatesParses)
{
    // Besides wrong shapes, the table holds dates the calendar lacks (1900 was no leap year, while
    // 2000 is accepted above) and signs in place of digits, such as ".-00" and "+026", which a
    // lenient number parser would take.
    char const* const texts[] = {
        "",
        "2026-02-27",
        "2026-02-27T09:00:00+09:00",
        "2026-02-27T09:00:00.000Z",
        "2026-02-27 09:00:00.000+09:00",
        "2026-02-29T09:00:00.000+09:00",
        "1900-02-29T09:00:00.000+09:00",
        "2026-13-01T09:00:00.000+09:00",
        "2026-00-01T09:00:00.000+09:00",
        "2026-04-31T09:00:00.000+09:00",
        "2026-02-27T24:00:00.000+09:00",
        "2026-02-27T09:60:00.000+09:00",
        "2026-02-27T09:00:60.000+09:00",
        "2026-02-27T09:00:00.000+24:00",
        "2026-02-27T09:00:00.000+09:60",
        "2026-02-27T09:00:00.-00+09:00",
        "+026-02-27T09:00:00.000+09:00",
        "0000-01-01T00:00:00.000+00:00",
    };
    for (char const* text : texts)
        EXPECT_FALSE(DateTime::fromIsoText(text)) << text;
}

TEST(DateTimeTest, LocalOffsetFollowsTheZoneAtThatInstant)
{
    char const* previous = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards the pointer is
    // used just to tell an unset variable from a set one.
    std::string const saved = previous != nullptr ? previous : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    int const winter = DateTime::localAt(1767225600000).utcOffsetMinutes(); // 2026-01-01
    int const summer = DateTime::localAt(1782864000000).utcOffsetMinutes(); // 2026-07-01
    if (previous != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // New York is five hours behind UTC in January and four in July, so one fixed offset for the
    // zone would fail one of the two.
    EXPECT_EQ(winter, -300);
    EXPECT_EQ(summer, -240);
}

} // namespace
} // namespace vexlo
