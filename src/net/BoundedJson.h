#pragma once
// JSON from outside the process (a backend's answer, a stream event, a file) parsed with its
// nesting bounded. The parser itself copes with any depth, but everything that walks a value
// afterwards (dump(), conversions into the client's own types, the local copy of a stream)
// recurses once per level: an answer of 100,000 nested arrays would overflow the stack there.
// Refusing it at the parse makes it one more unreadable answer that the caller reports.
//
// The database holds at most 32 levels below its root; a stream event wraps a value in one
// more, and answers of the other services are shallow, so the limit leaves room to spare.
//
// Not for JSON the program built itself. Traps: the depth counts objects and arrays only
// (`[]` is 1, `{"a": [1]}` is 2); a scalar at the top is 0.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vexlo::net {

constexpr std::size_t MAX_JSON_DEPTH = 64;

// How deeply the arrays and objects of the text nest, counted up to limit + 1 (the scan stops
// there). Strings are skipped with their escapes; text that is not JSON still gets a number.
std::size_t jsonNesting(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// The value of the text, or a discarded value (is_discarded()) when the text is not JSON or
// nests deeper than maxDepth. `problem`, when given, gets why: "not JSON" or "nested deeper
// than 64 levels".
nlohmann::json parseBoundedJson(
    std::string_view text, std::string* problem = nullptr, std::size_t maxDepth = MAX_JSON_DEPTH);

} // namespace vexlo::net
