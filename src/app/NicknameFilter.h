#pragma once
// Cleaning a nickname before it is stored, shown to another player or sent with a score: the
// characters a name may not hold are dropped, then each banned word is masked with "#".
//
// The rules work on UTF-16 code units, as the nickname field counts them:
// - dropped are the symbols and dingbats U+2600..U+27BF, the variation selectors U+FE00..U+FE0F,
//   the space and the ideographic space, and every surrogate, so a character outside the Basic
//   Multilingual Plane (where most emoji lie) goes whole, and so does a lone surrogate;
// - each word of the list, in list order, masks its first occurrence (exact and case-sensitive)
//   with min(its length, 4) "#"; an empty word masks nothing and a later word sees the "#" of
//   the earlier ones, so the order of the list matters.
// Cleaning never makes a text longer. Text from outside (the save store, another player, the
// remote list) may be invalid UTF-8: an invalid byte counts as one U+FFFD, a surrogate encoded
// in UTF-8 is dropped like the surrogate it encodes.
//
// Not for: the field's editing limit (the text field counts it), saving (app/NicknameEdit).
// Nothing here but the standard library and runtime/Utf8, so a fuzzer builds it alone.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// Characters (UTF-16 code units) the nickname field accepts while editing.
inline constexpr int NICKNAME_MAX_CHARS = 10;

// The text without the characters a nickname may not hold (the first step of sanitizeText).
std::string removeUnwantedCharacters(std::string_view text);
// The text with the first occurrence of each word masked, in list order.
std::string maskBannedWords(std::string text, std::vector<std::string> const& bannedWords);
// Both steps: the cleaned text.
std::string sanitizeText(std::string_view text, std::vector<std::string> const& bannedWords);

// A nickname's length as the field counts it: UTF-16 code units.
std::size_t nicknameLength(std::string_view text);

} // namespace vexlo
