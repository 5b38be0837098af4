#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::server {

// Limits of the data model.
inline constexpr std::size_t MAX_KEY_BYTES = 768;
// A stored node may sit at most this many levels below the root (paths are "less than 32 deep").
inline constexpr std::size_t MAX_DEPTH = 31;
inline constexpr std::size_t MAX_STRING_BYTES = 10 * 1024 * 1024;
inline constexpr std::size_t MAX_WRITE_BYTES = 256 * 1024 * 1024;

// A validated location in the tree: a list of keys, the root being empty. Parsing accepts the
// forms a URL path takes after percent-decoding ("/a/b", "a/b/", "/"), drops empty segments and
// refuses forbidden characters (. $ # [ ] and control characters), keys that are not UTF-8,
// over-long keys and paths
// deeper than MAX_DEPTH with StoreError. Not for keys inside a JSON body: their rule is
// isValidKey, and their errors carry a position (see JsonBody.h).
class Path {
public:
    Path() = default;
    explicit Path(std::vector<std::string> keys);

    // Throws StoreError(InvalidPath, INVALID_PATH_TEXT) or a "too deep" text.
    static Path parse(std::string_view text);
    static bool isValidKey(std::string_view key);

    const std::vector<std::string>& keys() const { return _keys; }
    std::size_t size() const { return _keys.size(); }
    bool empty() const { return _keys.empty(); }
    const std::string& operator[](std::size_t i) const { return _keys[i]; }
    // The last key; "" at the root.
    std::string key() const;

    Path child(std::string_view key) const;
    // Appends every key of `relative`.
    Path child(const Path& relative) const;
    // The root's parent is the root.
    Path parent() const;

    // True when this is `other` or one of its ancestors.
    bool isPrefixOf(const Path& other) const;
    // The rest of `descendant` below this path; requires isPrefixOf(descendant).
    Path relativeTo(const Path& descendant) const;

    // "/" for the root, "/a/b" otherwise: the form the event stream uses.
    std::string toString() const;

    friend bool operator==(const Path&, const Path&) = default;
    friend auto operator<=>(const Path& a, const Path& b) { return a._keys <=> b._keys; }

private:
    std::vector<std::string> _keys;
};

} // namespace vexlo::server
