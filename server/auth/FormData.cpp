/*
 * Splits form text at '&' and '=' and decodes each name and value by itself. One bad part fails
 * the whole form, so callers never see half of it.
 */
#include "auth/FormData.h"

#include <cstdint>

namespace vexlo::server {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Runs of plain characters (all of a token) are copied whole.
        size_t plain = i;
        // Stops at a raw NUL too, so that the check below refuses it.
        while (plain < text.size() && text[plain] != '%' && text[plain] != '\0' && !(plusIsSpace && text[plain] == '+'))
            ++plain;
        out.append(text.data() + i, plain - i);
        i = plain;
        if (i == text.size())
            break;
        char c = text[i];
        if (c == '%') {
            // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        // Tested after decoding, so it catches "%00" as well as a raw NUL.
        if (c == '\0')
            return std::nullopt;
        out += c;
    }
    return out;
}

std::optional<std::multimap<std::string, std::string>> parseFormData(std::string_view text)
{
    std::multimap<std::string, std::string> out;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view part = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (part.empty())
            continue;
        // Split before decoding, so an escaped "%3D" or "%26" stays part of the text. Only the
        // first '=' separates: "a=b=c" has the value "b=c", and "a" alone has an empty one.
        size_t eq = part.find('=');
        auto name = percentDecode(part.substr(0, eq), true);
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        out.emplace(std::move(*name), std::move(*value));
    }
    return out;
}

} // namespace vexlo::server
