#pragma once

#include "store/Path.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vexlo::server {

// A filtering query: orderBy plus bounds and a limit. Bounds are inclusive and compare in the
// full order of types (null < false < true < numbers < strings < objects, ties by key). A bound
// may carry a key, which breaks ties among children of equal sort value (the child's key must be
// at or after startAt's key, at or before endAt's key, equal to equalTo's key). Not for the
// `.indexOn` check: that belongs to the rules, which can read orderBy and child here.
struct QuerySpec {
    enum class OrderBy { Key, Value, Child, Priority };

    struct Bound {
        nlohmann::json value;
        std::optional<std::string> key;
    };

    OrderBy orderBy = OrderBy::Key;
    Path child; // for OrderBy::Child; may be several keys deep ("dimensions/height")
    std::optional<Bound> startAt;
    std::optional<Bound> endAt;
    std::optional<Bound> equalTo;
    std::optional<uint32_t> limitToFirst;
    std::optional<uint32_t> limitToLast;

    // Reads the REST query parameters orderBy, startAt, endAt, equalTo, limitToFirst and
    // limitToLast (values already percent-decoded, orderBy and bounds as JSON literals); other
    // parameters are ignored. Returns nullopt when none of them is present. Throws
    // StoreError(InvalidQuery) with the database's own texts: a bound or limit without orderBy, a
    // non-string bound with "$key", two limits, equalTo with startAt/endAt, malformed values.
    static std::optional<QuerySpec> fromParameters(const std::map<std::string, std::string>& parameters);

    // "$key", "$value", "$priority" or the child path, for the index check and messages.
    std::string orderByText() const;
};

} // namespace vexlo::server
