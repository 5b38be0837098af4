#pragma once
// A one-shot filtered read of a node's children: ordered by a child, bounded and limited. The
// server answers with the right children in no defined order, so once() hands them back with
// their keys and the caller sorts them (by the ordered child, then by key).
//
// Not for: listening (the game streams plain locations only).
// Trap: ordering by a child needs an ".indexOn" rule at the node on the server; without one the
// query fails with InvalidRequest. Bounds compare across types (a number bound also lets strings
// and objects through); give both bounds when the type matters.

#include "net/DatabaseTypes.h"
#include "runtime/WeakHandle.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::net {

class DatabaseClient;

class DatabaseQuery {
public:
    DatabaseQuery(WeakHandle<DatabaseClient> client, std::string path, std::string orderBy);

    DatabaseQuery limitToLast(int count) const;
    DatabaseQuery limitToFirst(int count) const;
    DatabaseQuery startAt(nlohmann::json value) const;
    DatabaseQuery endAt(nlohmann::json value) const;
    DatabaseQuery equalTo(nlohmann::json value) const;

    void once(QueryCallback callback) const;

    std::string const& path() const { return _path; }
    // The query parameters in the REST form (values JSON-encoded, not yet escaped), or the
    // reason the query cannot be asked.
    std::vector<std::pair<std::string, std::string>> parameters() const;
    std::optional<std::string> problem() const;

private:
    WeakHandle<DatabaseClient> _client;
    std::string _path;
    std::string _orderBy;
    std::optional<int> _limitToFirst;
    std::optional<int> _limitToLast;
    std::optional<nlohmann::json> _startAt;
    std::optional<nlohmann::json> _endAt;
    std::optional<nlohmann::json> _equalTo;
};

} // namespace vexlo::net
