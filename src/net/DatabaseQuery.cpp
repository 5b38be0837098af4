/*
 * Builds a query by value and renders it as REST parameters. Each setter returns a changed copy,
 * problem tells whether the combination can be asked, and parameters turns it into names and JSON
 * values. parameters checks nothing itself, so problem has to come back empty first. once hands
 * the whole query to the client.
 */
#include "net/DatabaseQuery.h"

#include "net/DatabaseClient.h"
#include "net/DatabasePath.h"

namespace vexlo::net {

DatabaseQuery::DatabaseQuery(WeakHandle<DatabaseClient> client, std::string path, std::string orderBy)
    : _client(std::move(client))
    , _path(std::move(path))
    , _orderBy(DatabasePath::normalize(orderBy))
{
}

DatabaseQuery DatabaseQuery::limitToLast(int count) const
{
    // Working on a copy leaves the original reusable as a base for several queries; a second call
    // replaces the earlier limit.
    auto query = *this;
    query._limitToLast = count;
    return query;
}

DatabaseQuery DatabaseQuery::limitToFirst(int count) const
{
    auto query = *this;
    query._limitToFirst = count;
    return query;
}

DatabaseQuery DatabaseQuery::startAt(nlohmann::json value) const
{
    auto query = *this;
    // A JSON null is a bound that is set, unlike an empty optional: it is sent as startAt=null.
    query._startAt = std::move(value);
    return query;
}

DatabaseQuery DatabaseQuery::endAt(nlohmann::json value) const
{
    auto query = *this;
    query._endAt = std::move(value);
    return query;
}

DatabaseQuery DatabaseQuery::equalTo(nlohmann::json value) const
{
    auto query = *this;
    query._equalTo = std::move(value);
    return query;
}

std::optional<std::string> DatabaseQuery::problem() const
{
    if (auto pathProblem = DatabasePath::problem(_path))
        return pathProblem;
    // The path check accepts the root, so an empty child needs its own test; "/" is normalized to
    // empty as well.
    if (_orderBy.empty() || DatabasePath::problem(_orderBy))
        return "Invalid orderByChild: a child path is needed";
    if (_limitToFirst && _limitToLast)
        return "Query: limitToFirst and limitToLast cannot both be set";
    if ((_limitToFirst && *_limitToFirst <= 0) || (_limitToLast && *_limitToLast <= 0))
        return "Query: a limit must be a positive integer";
    if (_equalTo && (_startAt || _endAt))
        return "Query: equalTo cannot be combined with startAt or endAt";
    for (auto const* bound : {&_startAt, &_endAt, &_equalTo}) {
        // Objects and arrays are refused here; an unset bound is skipped.
        if (*bound && !(*bound)->is_primitive())
            return "Query: bounds must be null, booleans, numbers or strings";
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> DatabaseQuery::parameters() const
{
    std::vector<std::pair<std::string, std::string>> result;
    // dump adds the quotes that make the value JSON: score is sent as "score", quotes included.
    result.emplace_back("orderBy", nlohmann::json(_orderBy).dump());
    if (_startAt)
        result.emplace_back("startAt", _startAt->dump());
    if (_endAt)
        result.emplace_back("endAt", _endAt->dump());
    if (_equalTo)
        result.emplace_back("equalTo", _equalTo->dump());
    if (_limitToFirst)
        result.emplace_back("limitToFirst", std::to_string(*_limitToFirst));
    if (_limitToLast)
        result.emplace_back("limitToLast", std::to_string(*_limitToLast));
    return result;
}

void DatabaseQuery::once(QueryCallback callback) const
{
    if (auto* client = _client.get())
        client->query(*this, std::move(callback));
}

} // namespace vexlo::net
