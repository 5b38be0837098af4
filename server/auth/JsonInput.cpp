/*
 * Measures bracket nesting with a flat scan before parsing, so text nested beyond the limit never
 * gets to the parser.
 */
#include "auth/JsonInput.h"

#include <algorithm>

namespace vexlo::server {

size_t jsonNestingDepth(std::string_view text)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string. Brackets inside strings
            // do not count: [{"a":"["}] has depth 2.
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

nlohmann::json parseJsonInput(std::string_view text, size_t maxDepth)
{
    // Same result as a failed parse, so callers need one check.
    if (jsonNestingDepth(text) > maxDepth)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace vexlo::server
