/*
 * Converts between an instant in epoch milliseconds with a UTC offset and its two text forms.
 * Writing clamps both values, adds the offset to get local time, splits that into a day number and
 * the milliseconds within the day, and turns the day number into a civil date. Reading goes the
 * other way and subtracts the offset at the end. Both directions share the same epoch limits, so
 * whatever toIsoText writes falls within the range fromIsoText accepts.
 */
#include "app/DateTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vexlo {

namespace {

constexpr std::int64_t MS_PER_DAY = 86'400'000;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm); exact for
// every year the format can hold.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day comes last in its year.
    year -= month <= 2 ? 1 : 0;
    // Rounds down to a 400-year era for negative years too, which keeps yearOfEra within 0 to 399.
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const yearOfEra = static_cast<unsigned>(year - era * 400);
    // Gives the day counted from 1 March as 0. For 1 January the month term is (153 * 10 + 2) / 5
    // = 306.
    unsigned const dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 0000-03-01.
    // For that date era is 4 and dayOfEra 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of daysFromCivil, working in the same March-based years and 400-year eras.
constexpr CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: for 146096 the sum is 146096 - 100 + 4 - 1 = 145999, which still gives year 399
    // and not 400.
    unsigned const yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned const dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // March is month 0 here. Day 306 gives 1532 / 153 = 10, which becomes month 10 - 9 = 1,
    // January.
    unsigned const shiftedMonth = (5 * dayOfYear + 2) / 153;
    unsigned const day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    unsigned const month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February get back the year that the March-based count took from them.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table without a check.
constexpr unsigned daysInMonth(std::int64_t year, unsigned month)
{
    constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

// The four-digit years of the text form, kept a day inside so that no offset leaves them.
constexpr std::int64_t MIN_EPOCH_MS = daysFromCivil(0, 1, 2) * MS_PER_DAY;
// The last millisecond of 9999-12-30. The largest offset, 23:59, moves it to
// 9999-12-31T23:58:59.999, still a four-digit year.
constexpr std::int64_t MAX_EPOCH_MS = daysFromCivil(9999, 12, 31) * MS_PER_DAY - 1;

// Plain division rounds towards zero, which would put times before 1970 in the wrong second or
// day. floorDiv(-1, 1000) is -1, not 0.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Reads exactly `count` decimal digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t pos, std::size_t count)
{
    if (pos + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        // Signs and spaces are refused as well, so a field such as "+9" or " 9" does not pass as a
        // number.
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

} // namespace

DateTime DateTime::localAt(std::int64_t epochMs)
{
    epochMs = std::clamp(epochMs, MIN_EPOCH_MS, MAX_EPOCH_MS);
    auto const seconds = static_cast<std::time_t>(floorDiv(epochMs, 1000));
    std::tm local {};
    // When the system cannot convert the time, the instant is kept and treated as UTC.
    if (localtime_r(&seconds, &local) == nullptr)
        return {epochMs, 0};
    // tm_gmtoff is in seconds east of UTC. Zones whose offset is not a whole number of minutes
    // lose the odd seconds.
    int const offset = static_cast<int>(local.tm_gmtoff / 60);
    return {epochMs, std::clamp(offset, -MAX_OFFSET_MINUTES, MAX_OFFSET_MINUTES)};
}

DateTime DateTime::now()
{
    auto const sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return localAt(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

std::string DateTime::toIsoText() const
{
    // Out-of-range values only come from code that built one by hand; clamping keeps the
    // text readable by fromIsoText instead of writing a form nothing can parse back.
    std::int64_t const instant = std::clamp(_epochMs, MIN_EPOCH_MS, MAX_EPOCH_MS);
    int const offset = std::clamp(_utcOffsetMinutes, -MAX_OFFSET_MINUTES, MAX_OFFSET_MINUTES);
    std::int64_t const local = instant + static_cast<std::int64_t>(offset) * 60'000;
    std::int64_t const days = floorDiv(local, MS_PER_DAY);
    std::int64_t const msOfDay = local - days * MS_PER_DAY;
    CivilDate const date = civilFromDays(days);
    // The sign is printed apart from the digits, because an offset of -30 minutes has 0 hours and
    // would otherwise lose it. It comes out as "-00:30".
    int const absOffset = offset < 0 ? -offset : offset;

    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lld%c%02d:%02d",
        static_cast<long long>(date.year), date.month, date.day, static_cast<long long>(msOfDay / 3'600'000),
        static_cast<long long>(msOfDay / 60'000 % 60), static_cast<long long>(msOfDay / 1000 % 60),
        static_cast<long long>(msOfDay % 1000), offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return text;
}

std::string DateTime::toDateText() const
{
    // Sunday must stay at index 0 for the weekday sum below: day 0 gives (0 + 7 + 4) % 7 = 4,
    // Thursday, and day -1 gives 3, Wednesday. The fixed names also keep the text independent of
    // the locale.
    static constexpr char const* DAY_NAMES[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr char const* MONTH_NAMES[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t const instant = std::clamp(_epochMs, MIN_EPOCH_MS, MAX_EPOCH_MS);
    int const offset = std::clamp(_utcOffsetMinutes, -MAX_OFFSET_MINUTES, MAX_OFFSET_MINUTES);
    std::int64_t const local = instant + static_cast<std::int64_t>(offset) * 60'000;
    std::int64_t const days = floorDiv(local, MS_PER_DAY);
    std::int64_t const msOfDay = local - days * MS_PER_DAY;
    CivilDate const date = civilFromDays(days);
    // 1970-01-01 was a Thursday.
    auto const weekday = static_cast<std::size_t>(((days % 7) + 7 + 4) % 7);
    int const absOffset = offset < 0 ? -offset : offset;

    char text[64];
    std::snprintf(text, sizeof text, "%s %s %u %02lld:%02lld:%02lld GMT%c%02d%02d %lld", DAY_NAMES[weekday],
        MONTH_NAMES[date.month - 1], date.day, static_cast<long long>(msOfDay / 3'600'000),
        static_cast<long long>(msOfDay / 60'000 % 60), static_cast<long long>(msOfDay / 1000 % 60),
        offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60, static_cast<long long>(date.year));
    return text;
}

std::optional<DateTime> DateTime::fromIsoText(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS.mmm+HH:MM, 29 characters.
    if (text.size() != 29 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != '.' || (text[23] != '+' && text[23] != '-') || text[26] != ':')
        return std::nullopt;
    auto const year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    auto const hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    auto const ms = digits(text, 20, 3), offsetHours = digits(text, 24, 2), offsetMinutes = digits(text, 27, 2);
    if (!year || !month || !day || !hour || !minute || !second || !ms || !offsetHours || !offsetMinutes)
        return std::nullopt;
    // The month is tested before daysInMonth runs, so its table is never read out of bounds. A
    // leap second, written as 60, is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59
        || *second > 59 || *offsetMinutes > 59)
        return std::nullopt;
    // The sign covers hours and minutes together: "-01:30" is -90. There is no separate limit on
    // the hours, since "+24:00" makes 1440 and fails the range test below.
    int const offset = (text[23] == '-' ? -1 : 1) * static_cast<int>(*offsetHours * 60 + *offsetMinutes);
    if (offset < -MAX_OFFSET_MINUTES || offset > MAX_OFFSET_MINUTES)
        return std::nullopt;
    std::int64_t const local = daysFromCivil(*year, *month, *day) * MS_PER_DAY + *hour * 3'600'000LL
        + *minute * 60'000LL + *second * 1000LL + *ms;
    std::int64_t const instant = local - static_cast<std::int64_t>(offset) * 60'000;
    // The limits apply to the instant, not to the written date, so "9999-12-31T12:00:00.000+00:00"
    // is refused although it is a real date.
    if (instant < MIN_EPOCH_MS || instant > MAX_EPOCH_MS)
        return std::nullopt;
    return DateTime(instant, offset);
}

} // namespace vexlo
