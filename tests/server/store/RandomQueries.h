#pragma once
// Random sort values and queries for the tests that hold indexed answers against a full scan.

#include "store/QuerySpec.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace vexlo::server::test {

// Few distinct sort values, so ties (also 2 against 2.0) and every type rank occur often.
inline nlohmann::json sortValue(std::mt19937& random)
{
    static const std::vector<nlohmann::json> pool
        = {nullptr, false, true, -2, 0, 2, 2.0, 2.5, 3, "", "a", "b", "ab", nlohmann::json {{"o", 1}}};
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
}

// "k0" .. "k" + (keys - 1).
inline std::string randomKey(std::mt19937& random, int keys)
{
    return "k" + std::to_string(std::uniform_int_distribution<int>(0, keys - 1)(random));
}

// A query ordered by the child "s", the child "n/x" or the value, with random bounds (keys from
// randomKey(keys)) and now and then a limit of 1 to 40 from either end or one of `moreLimits`
// from the end.
inline QuerySpec randomSpec(std::mt19937& random, int keys, std::vector<uint32_t> const& moreLimits = {})
{
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    QuerySpec spec;
    switch (pick(3)) {
    case 0:
        spec.orderBy = QuerySpec::OrderBy::Child;
        spec.child = Path::parse("s");
        break;
    case 1:
        spec.orderBy = QuerySpec::OrderBy::Child;
        spec.child = Path::parse("n/x");
        break;
    default:
        spec.orderBy = QuerySpec::OrderBy::Value;
        break;
    }
    auto bound = [&]() {
        QuerySpec::Bound b {sortValue(random), std::nullopt};
        if (b.value.is_object())
            b.value = 1;
        if (pick(3) == 0)
            b.key = randomKey(random, keys);
        return b;
    };
    if (pick(4) == 0) {
        spec.equalTo = bound();
    } else {
        if (pick(2) == 0)
            spec.startAt = bound();
        if (pick(2) == 0)
            spec.endAt = bound();
    }
    int const limit = pick(3 + static_cast<int>(moreLimits.size()));
    if (limit == 1)
        spec.limitToFirst = static_cast<uint32_t>(1 + pick(40));
    else if (limit == 2)
        spec.limitToLast = static_cast<uint32_t>(1 + pick(40));
    else if (limit > 2)
        spec.limitToLast = moreLimits[static_cast<std::size_t>(limit - 3)];
    return spec;
}

} // namespace vexlo::server::test
