/*
 * Handles paths as plain text, with split as the base: normalize rebuilds a path from its segments
 * and problem checks them one by one. lastSegment, parentOf and overlaps look only at slashes, so
 * they need a normalized path. join and normalize let a bad key through; problem reports it as
 * text.
 */
#include "net/DatabasePath.h"

#include <algorithm>

namespace vexlo::net {

std::vector<std::string> DatabasePath::split(std::string_view path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    // After the last piece, start lands one past the size and ends the loop. "/a//b" gives "a" and
    // "b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            segments.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string DatabasePath::normalize(std::string_view path)
{
    std::string result;
    for (auto const& segment : split(path))
        result = join(result, segment);
    return result;
}

std::string DatabasePath::join(std::string_view parent, std::string_view child)
{
    // Declared outside the branch because child views it until the result is built. Only the child
    // is cleaned; parent must already be normalized.
    std::string normalizedChild;
    if (child.find('/') != std::string_view::npos || child.empty()) {
        for (auto const& segment : split(child))
            normalizedChild += (normalizedChild.empty() ? "" : "/") + segment;
        child = normalizedChild;
    }
    if (parent.empty())
        return std::string(child);
    if (child.empty())
        return std::string(parent);
    std::string result;
    result.reserve(parent.size() + 1 + child.size());
    result.append(parent).append("/").append(child);
    return result;
}

std::string DatabasePath::lastSegment(std::string_view path)
{
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DatabasePath::parentOf(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool DatabasePath::isValidKey(std::string_view key)
{
    if (key.empty() || key.size() > MAX_KEY_BYTES)
        return false;
    return std::none_of(key.begin(), key.end(), [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the test
        // against 0x20.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/';
    });
}

std::optional<std::string> DatabasePath::problem(std::string_view path)
{
    // The root has no segments and so passes.
    auto segments = split(path);
    if (segments.size() > MAX_DEPTH)
        return "Invalid path: more than " + std::to_string(MAX_DEPTH) + " levels";
    for (auto const& segment : segments) {
        if (!isValidKey(segment))
            return "Invalid path: a key is longer than 768 bytes or holds . $ # [ ] / or a control character";
    }
    return std::nullopt;
}

std::optional<long long> DatabasePath::asInt32Key(std::string_view key)
{
    // An optional '-', one to ten digits, within the 32-bit range (leading zeros allowed).
    std::size_t at = key.starts_with('-') ? 1 : 0;
    std::size_t digits = key.size() - at;
    // Ten digits at most keep value far from overflow until the range check: "2147483648" is
    // parsed, then refused.
    if (digits == 0 || digits > 10)
        return std::nullopt;
    long long value = 0;
    for (std::size_t i = at; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return std::nullopt;
        value = value * 10 + (key[i] - '0');
    }
    if (at)
        value = -value;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return value;
}

bool DatabasePath::keyLess(std::string_view a, std::string_view b)
{
    auto intA = asInt32Key(a);
    auto intB = asInt32Key(b);
    // "01" and "1" are both 1; comparing bytes keeps different keys from ranking as equal.
    if (intA && intB)
        return *intA != *intB ? *intA < *intB : a < b;
    if (intA || intB)
        return intA.has_value();
    return a < b;
}

bool DatabasePath::overlaps(std::string_view a, std::string_view b)
{
    if (a.size() > b.size())
        std::swap(a, b);
    if (!b.starts_with(a))
        return false;
    // A shared prefix is not enough: "a/b" and "a/bc" differ at 'c', where a slash would have to
    // stand. The root overlaps every path.
    return a.empty() || a.size() == b.size() || b[a.size()] == '/';
}

} // namespace vexlo::net
