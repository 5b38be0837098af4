#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo::server {

// The database's key order: keys that read as a 32-bit signed integer (optional '-', at most
// 10 digits, leading zeros allowed) first, numerically; then every other key by byte order.
// Two integer-like keys of equal value ("1" and "01") fall back to byte order so the order
// stays strict. Used as the comparator of every child map, so children iterate in this order.
std::optional<int32_t> integerKey(std::string_view key);
int compareKeys(std::string_view a, std::string_view b);

struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compareKeys(a, b) < 0; }
};

} // namespace vexlo::server
