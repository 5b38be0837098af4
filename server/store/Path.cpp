/*
 * Turns path text into a list of keys and does the arithmetic on such lists: extending,
 * shortening, comparing and printing them. parse() is where keys and depth are checked; the
 * constructor and child() take what they are given, so keeping to the limits there is up to the
 * caller. The operations return new paths and leave the source as it was.
 */
#include "store/Path.h"

#include "store/StoreError.h"
#include "text/Utf8.h"

#include <cstdint>

namespace vexlo::server {

namespace {

// Takes the byte unsigned: as a signed char, the bytes of a multi-byte UTF-8 character would be
// negative and fall under 0x20.
bool isForbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/';
}

} // namespace

Path::Path(std::vector<std::string> keys)
    : _keys(std::move(keys))
{
}

bool Path::isValidKey(std::string_view key)
{
    if (key.empty() || key.size() > MAX_KEY_BYTES)
        return false;
    for (unsigned char c : key) {
        if (isForbidden(c))
            return false;
    }
    return isUtf8(key);
}

Path Path::parse(std::string_view text)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    // The <= allows a last round at text.size(), where substr still returns an empty key: "a/"
    // gives "a" and then "", which is dropped, and an empty text gives the root.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view key = text.substr(start, end - start);
        if (!key.empty()) {
            if (!isValidKey(key))
                throw StoreError(StoreError::Kind::InvalidPath, INVALID_PATH_TEXT);
            keys.emplace_back(key);
            if (keys.size() > MAX_DEPTH)
                throw StoreError(StoreError::Kind::InvalidPath, "Invalid path: Path is too deep");
        }
        start = end + 1;
    }
    return Path(std::move(keys));
}

std::string Path::key() const
{
    return _keys.empty() ? std::string() : _keys.back();
}

Path Path::child(std::string_view key) const
{
    Path result = *this;
    result._keys.emplace_back(key);
    return result;
}

Path Path::child(const Path& relative) const
{
    Path result = *this;
    result._keys.insert(result._keys.end(), relative._keys.begin(), relative._keys.end());
    return result;
}

Path Path::parent() const
{
    Path result = *this;
    if (!result._keys.empty())
        result._keys.pop_back();
    return result;
}

bool Path::isPrefixOf(const Path& other) const
{
    if (_keys.size() > other._keys.size())
        return false;
    for (std::size_t i = 0; i < _keys.size(); ++i) {
        if (_keys[i] != other._keys[i])
            return false;
    }
    return true;
}

Path Path::relativeTo(const Path& descendant) const
{
    // Skips by count without comparing keys: /a applied to /a/b/c gives /b/c. A shorter descendant
    // would put the start past its end.
    return Path(std::vector<std::string>(
        descendant._keys.begin() + static_cast<std::ptrdiff_t>(_keys.size()), descendant._keys.end()));
}

std::string Path::toString() const
{
    if (_keys.empty())
        return "/";
    std::string text;
    for (const std::string& key : _keys) {
        text += '/';
        text += key;
    }
    return text;
}

} // namespace vexlo::server
