#pragma once
// The three rule modes of a match and what each fixes: the length of a number, the time of a
// move and the thinking indicator on the boards. The mode travels as text ("normalMode",
// "itemMode", "fourMode") in saves and on the wire; inside the game it is this enum.

#include <array>
#include <optional>
#include <string_view>

namespace vexlo {

enum class RuleMode { Normal, Item, Four };

// Every rule mode, in the order the home's panels show them.
inline constexpr std::array<RuleMode, 3> RULE_MODES = {RuleMode::Normal, RuleMode::Item, RuleMode::Four};

// "normalMode", "itemMode" or "fourMode".
std::string_view ruleModeName(RuleMode mode);
// The mode whose name is exactly the given text; none for any other text.
std::optional<RuleMode> parseRuleMode(std::string_view name);

// Digits in a secret or guess: 3 in the Normal and Item modes, 4 in the four-digit mode.
int numberLength(RuleMode mode);
// Seconds a side has for one move: 60, or 80 with four digits.
int turnTimeSeconds(RuleMode mode);
// What stands in the guess cell of the side to move: "- - -" or "- - - -".
std::string_view thinkingIndicator(RuleMode mode);

} // namespace vexlo
