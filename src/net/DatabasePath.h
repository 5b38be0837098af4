#pragma once
// Paths and keys of the realtime database: splitting, validation and the database's key order.
// A path is kept as its segments joined by "/", without a leading or trailing "/" (the root is
// ""); empty segments ("a//b", "/a/") are dropped when a path is parsed.
//
// Not for: escaping into URLs (HttpClient::escape does that per segment).
// Trap: validation is the caller's duty before a request; an invalid key must become an
// InvalidRequest event, never a throw.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::net {

class DatabasePath {
public:
    static constexpr std::size_t MAX_KEY_BYTES = 768;
    static constexpr std::size_t MAX_DEPTH = 31;

    static std::vector<std::string> split(std::string_view path);
    // "a//b/" -> "a/b".
    static std::string normalize(std::string_view path);
    static std::string join(std::string_view parent, std::string_view child);
    // The last segment; "" for the root.
    static std::string lastSegment(std::string_view path);
    // Everything but the last segment; "" for the root and for one segment.
    static std::string parentOf(std::string_view path);

    static bool isValidKey(std::string_view key);
    // Why the (already normalized) path cannot be used, or nullopt.
    static std::optional<std::string> problem(std::string_view path);

    // The database's key order: keys that are 32-bit integers first, numerically; then the rest
    // byte-wise.
    static bool keyLess(std::string_view a, std::string_view b);
    static std::optional<long long> asInt32Key(std::string_view key);

    // True when a is b, or an ancestor or descendant of it (both normalized).
    static bool overlaps(std::string_view a, std::string_view b);
};

} // namespace vexlo::net
