#pragma once
// UTF-8 helpers for text from outside: repair, code-point iteration and UTF-16 length.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo::utf8 {

// The text with every invalid sequence replaced by U+FFFD (and NUL removed, which pango
// would cut the text at).
std::string sanitize(std::string_view text);
bool isValid(std::string_view text);
// Decodes the code point at `offset` of valid UTF-8 and advances offset.
char32_t next(std::string_view text, std::size_t& offset);
// Start of the code point before `offset`.
std::size_t previousBoundary(std::string_view text, std::size_t offset);
std::size_t utf16Length(std::string_view text);
void append(std::string& out, char32_t codePoint);
// At most maxBytes of the text, cut before a character rather than inside one.
std::string cut(std::string text, std::size_t maxBytes);

} // namespace vexlo::utf8
