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

// The deepest bracket nesting outside strings. Checked before parsing, so that a body of a
// million nested brackets is refused in one pass instead of exhausting the stack later.
std::size_t nestingDepth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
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
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

json parseBody(std::string_view text, BodyKind kind)
{
    // One level more for an update's own object; anything deeper breaks the depth limit anyway.
    if (nestingDepth(text) > MAX_DEPTH + 1)
        throw StoreError(StoreError::Kind::InvalidData, "Invalid data; data exceeds the maximum depth of 32 levels.");
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        throw StoreError(StoreError::Kind::InvalidData, INVALID_JSON_TEXT);
    if (hasBadKey(value, kind == BodyKind::Update))
        reportBadKey(text, kind);
    return value;
}

} // namespace vexlo::server
