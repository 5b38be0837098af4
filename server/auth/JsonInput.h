#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vexlo::server {

// Brackets a JSON text from outside may nest: the database's own limit, and far more than any
// auth, function or analytics body needs.
inline constexpr size_t MAX_INPUT_DEPTH = 32;

// Parses a JSON body from outside; a discarded value (is_discarded()) when the text is not JSON
// or nests deeper than `maxDepth`. The depth is checked in one pass before parsing: a value of a
// hundred thousand nested brackets would parse, but printing or comparing it recurses once per
// level and ends the process on a stack overflow.
nlohmann::json parseJsonInput(std::string_view text, size_t maxDepth = MAX_INPUT_DEPTH);

// The deepest bracket nesting of `text` outside strings.
size_t jsonNestingDepth(std::string_view text);

} // namespace vexlo::server
