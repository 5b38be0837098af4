#include "store/JsonBody.h"

#include "store/Path.h"
#include "store/StoreError.h"

#include <algorithm>
#include <vector>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

bool isReservedName(std::string_view key)
{
    return key == ".sv" || key == ".priority" || key == ".value";
}

bool isAcceptableKey(std::string_view key, bool topLevelOfUpdate)
{
    if (isReservedName(key))
        return true;
    if (!topLevelOfUpdate)
        return Path::isValidKey(key);
    // A relative path: each segment must be a key; empty segments are tolerated like in a URL.
    bool any = false;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string_view::npos)
            end = key.size();
        std::string_view segment = key.substr(start, end - start);
        if (!segment.empty()) {
            if (!Path::isValidKey(segment))
                return false;
            any = true;
        }
        start = end + 1;
    }
    return any;
}

bool hasBadKey(const json& value, bool topLevelOfUpdate)
{
    if (value.is_array()) {
        for (const json& child : value) {
            if (hasBadKey(child, false))
                return true;
        }
    }
    if (!value.is_object())
        return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!isAcceptableKey(it.key(), topLevelOfUpdate) || hasBadKey(it.value(), false))
            return true;
    }
    return false;
}

// Finds the first offending key in the text (the body is known to be valid JSON) and reports
// its line and column, counting from 1, at its opening quote.
[[noreturn]] void reportBadKey(std::string_view text, BodyKind kind)
{
    struct Frame {
        bool object;
        bool expectKey;
    };
    std::vector<Frame> stack;
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < text.size(); ++i, ++column) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        if (c == '{' || c == '[') {
            stack.push_back({c == '{', c == '{'});
        } else if (c == '}' || c == ']') {
            if (!stack.empty())
                stack.pop_back();
        } else if (c == ',') {
            if (!stack.empty() && stack.back().object)
                stack.back().expectKey = true;
        } else if (c == '"') {
            std::size_t start = i;
            std::size_t startColumn = column;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            column += i - start;
            if (!stack.empty() && stack.back().object && stack.back().expectKey) {
                stack.back().expectKey = false;
                json key = json::parse(text.substr(start, i - start + 1), nullptr, false);
                bool topLevel = kind == BodyKind::Update && stack.size() == 1;
                if (key.is_string() && !isAcceptableKey(key.get_ref<const std::string&>(), topLevel)) {
                    throw StoreError(StoreError::Kind::InvalidData,
                        "Invalid data; couldn't parse key beginning at " + std::to_string(line) + ":"
                            + std::to_string(startColumn) + ". " + INVALID_KEY_TEXT_TAIL);
                }
            }
        }
    }
    throw StoreError(StoreError::Kind::InvalidData, std::string("Invalid data; ") + INVALID_KEY_TEXT_TAIL);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the integer literal (digits, after an optional '-') lies outside the 64-bit range.
bool outOfInt64(std::string_view digits, bool negative)
{
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

struct BodyScan {
    std::size_t depth = 0; // the deepest bracket nesting outside strings
    std::string_view wideInteger; // the first integer literal past 64 bits, if any
};

// One pass over the text before parsing: a body of a million nested brackets is refused
// without exhausting the stack, and a whole number too large for 64 bits is refused instead of
// silently becoming an inexact decimal (which is how the parser would take it).
BodyScan scanBody(std::string_view text)
{
    BodyScan scan;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            scan.depth = std::max(scan.depth, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (isDigit(c) || (c == '-' && i + 1 < text.size() && isDigit(text[i + 1]))) {
            std::size_t start = i;
            std::size_t first = c == '-' ? i + 1 : i;
            std::size_t end = first;
            while (end < text.size() && isDigit(text[end]))
                ++end;
            bool integer = end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
            if (integer && scan.wideInteger.empty() && outOfInt64(text.substr(first, end - first), c == '-'))
                scan.wideInteger = text.substr(start, end - start);
            // The rest of the number (fraction, exponent) is not an integer of its own.
            if (end < text.size() && text[end] == '.') {
                for (++end; end < text.size() && isDigit(text[end]);)
                    ++end;
            }
            if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
                ++end;
                if (end < text.size() && (text[end] == '+' || text[end] == '-'))
                    ++end;
                while (end < text.size() && isDigit(text[end]))
                    ++end;
            }
            i = end - 1;
        }
    }
    return scan;
}

} // namespace

json parseBody(std::string_view text, BodyKind kind)
{
    BodyScan scan = scanBody(text);
    // One level more for an update's own object; anything deeper breaks the depth limit anyway.
    if (scan.depth > MAX_DEPTH + 1)
        throw StoreError(StoreError::Kind::InvalidData, "Invalid data; data exceeds the maximum depth of 32 levels.");
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        throw StoreError(StoreError::Kind::InvalidData, INVALID_JSON_TEXT);
    if (!scan.wideInteger.empty()) {
        throw StoreError(StoreError::Kind::InvalidData,
            "Invalid data; " + std::string(scan.wideInteger)
                + " is too large for a whole number; whole numbers must lie between -9223372036854775808 and"
                  " 9223372036854775807.");
    }
    if (hasBadKey(value, kind == BodyKind::Update))
        reportBadKey(text, kind);
    return value;
}

} // namespace vexlo::server
