#pragma once
// Small text rules of HTTP/1.1 header lines, shared by the client and the test servers that
// speak to it: names compare without case, values lose the blanks around them.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vexlo::net {

inline bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Drops spaces and tabs around a header value, and the line end a raw line may still carry.
inline std::string_view trimHeaderText(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace vexlo::net
