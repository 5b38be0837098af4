/*
 * Measures a text's nesting in a single pass over its characters and hands it to the parser only
 * when it is within the limit, so a value that is too deep is never built.
 */
#include "net/BoundedJson.h"

namespace vexlo::net {

std::size_t jsonNesting(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (inString) {
            // Steps over the escaped character, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // For [[1],{}] depth runs 1, 2, 1, 2, 1, 0 and deepest ends at 2.
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // A stray closer is the parser's to report; it must not hide the depth after it.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::json parseBoundedJson(std::string_view text, std::string* problem, std::size_t maxDepth)
{
    if (jsonNesting(text, maxDepth) > maxDepth) {
        if (problem)
            *problem = "nested deeper than " + std::to_string(maxDepth) + " levels";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // The false turns exceptions off, so bad text comes back as a discarded value.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() && problem)
        *problem = "not JSON";
    return value;
}

} // namespace vexlo::net
