/*
 * Reads keys as 32-bit integers where possible and orders any two keys on that basis, using the
 * same parser for both sides.
 */
#include "store/KeyOrder.h"

namespace vexlo::server {

std::optional<int32_t> integerKey(std::string_view key)
{
    std::size_t i = 0;
    bool negative = false;
    if (!key.empty() && key[0] == '-') {
        negative = true;
        i = 1;
    }
    std::size_t digits = key.size() - i;
    // A lone "-" leaves no digits. Ten digits reach at most 9999999999, so the int64_t sum cannot
    // overflow and the range check decides: 2147483647 is accepted, 2147483648 is not.
    if (digits == 0 || digits > 10)
        return std::nullopt;
    int64_t value = 0;
    for (; i < key.size(); ++i) {
        char c = key[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int compareKeys(std::string_view a, std::string_view b)
{
    // Most keys (push ids, uids, names) start with a letter: skip the integer parse for them.
    auto mayBeInteger = [](std::string_view k) { return !k.empty() && (k[0] == '-' || (k[0] >= '0' && k[0] <= '9')); };
    std::optional<int32_t> ia = mayBeInteger(a) ? integerKey(a) : std::nullopt;
    std::optional<int32_t> ib = mayBeInteger(b) ? integerKey(b) : std::nullopt;
    if (ia && ib) {
        if (*ia != *ib)
            return *ia < *ib ? -1 : 1;
    } else if (ia) {
        return -1;
    } else if (ib) {
        return 1;
    }
    // Integers of equal value also come here, so "-0" sorts before "0" and only identical keys
    // compare equal.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace vexlo::server
