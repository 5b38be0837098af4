#pragma once
// A moment as the save store keeps it: the instant (milliseconds since the Unix epoch) and
// the UTC offset of the place where it was taken, so an install date saved in Tokyo reads
// back as the same instant with its +09:00 and shows the local calendar day it was taken.
//
// Not a calendar library: it converts to and from one exact ISO 8601 form only,
// "2026-02-27T09:30:00.000+09:00" (always milliseconds, always a numeric offset), which is
// what the store writes. Traps: operator== compares instant and offset; two readings of the
// same instant from different zones are sameInstant() but not ==.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

class DateTime {
public:
    // Offsets beyond a day are not times of any place; fromIsoText refuses them.
    static constexpr int MAX_OFFSET_MINUTES = 24 * 60 - 1;

    constexpr DateTime() = default;
    constexpr DateTime(std::int64_t epochMs, int utcOffsetMinutes)
        : _epochMs(epochMs)
        , _utcOffsetMinutes(utcOffsetMinutes)
    {
    }

    // The given instant with the offset of the system's local zone at that instant.
    static DateTime localAt(std::int64_t epochMs);
    static DateTime now();

    std::int64_t epochMs() const { return _epochMs; }
    int utcOffsetMinutes() const { return _utcOffsetMinutes; }

    std::string toIsoText() const;
    // The readable local form written into database fields for the operators, such as
    // "Wed Apr 12 15:30:17 GMT-0700 2006"; the game never reads it back.
    std::string toDateText() const;
    // None for anything but the exact form toIsoText writes, or an impossible date.
    static std::optional<DateTime> fromIsoText(std::string_view text);

    bool sameInstant(DateTime const& other) const { return _epochMs == other._epochMs; }
    friend bool operator==(DateTime const&, DateTime const&) = default;

private:
    std::int64_t _epochMs = 0;
    int _utcOffsetMinutes = 0;
};

} // namespace vexlo
