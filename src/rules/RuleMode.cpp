/*
 * Maps each rule mode to its name, number length, move time and indicator; parsing searches the
 * same names that writing uses, so the two directions agree.
 */
#include "rules/RuleMode.h"

namespace vexlo {

std::string_view ruleModeName(RuleMode mode)
{
    switch (mode) {
    case RuleMode::Normal:
        return "normalMode";
    case RuleMode::Item:
        return "itemMode";
    case RuleMode::Four:
        return "fourMode";
    }
    // Reached only by a value outside the enum, which then reads as normal mode.
    return "normalMode";
}

std::optional<RuleMode> parseRuleMode(std::string_view name)
{
    for (RuleMode mode : RULE_MODES) {
        if (ruleModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

int numberLength(RuleMode mode)
{
    return mode == RuleMode::Four ? 4 : 3;
}

int turnTimeSeconds(RuleMode mode)
{
    return mode == RuleMode::Four ? 80 : 60;
}

std::string_view thinkingIndicator(RuleMode mode)
{
    return mode == RuleMode::Four ? "- - - -" : "- - -";
}

} // namespace vexlo
