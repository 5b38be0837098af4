#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::server {

// A request target split into its path (still percent-encoded, as routing compares it) and its
// decoded query parameters. Parameters repeated in one target are kept apart in `repeated`, so
// that a handler can refuse them (one orderBy per request).
struct RequestTarget {
    std::string path;
    std::map<std::string, std::string> query;
    std::vector<std::string> repeated;
    bool valid = true; // false when the query does not decode

    static RequestTarget parse(std::string_view target);

    const std::string* parameter(const std::string& name) const
    {
        auto it = query.find(name);
        return it == query.end() ? nullptr : &it->second;
    }
};

// The database location of a ".json" path: "/a/b.json" and "/a/b/.json" give {"a", "b"}. Each
// segment is percent-decoded on its own ('+' stays '+'). nullopt when the path does not end in
// ".json", a segment does not decode, or a decoded segment holds '/' (an escaped separator is
// not a key). Key rules are the store's: the caller passes the keys to Path.
std::optional<std::vector<std::string>> databaseKeys(std::string_view path);

} // namespace vexlo::server
