#pragma once

#include "rules/Expression.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::server {

// One level of a loaded rules file: the conditions written at that location and the rules below
// it, literal keys first and at most one "$wildcard" for every other key.
struct RuleNode {
    std::optional<Expression> read;
    std::optional<Expression> write;
    std::optional<Expression> validate;
    std::vector<std::string> indexOn; // child paths, or ".value"
    std::map<std::string, std::unique_ptr<RuleNode>, std::less<>> children;
    std::string wildcardName; // "$uid"; empty when there is no wildcard
    std::unique_ptr<RuleNode> wildcard;

    // The rules for the child `key`: the literal child of that name, else the wildcard (a
    // wildcard matches only keys that no literal sibling names), else null.
    const RuleNode* child(std::string_view key) const;
};

// Loads a rules file: {"rules": {...}} with ".read", ".write", ".validate" (true, false or an
// expression), ".indexOn" (a key or a list of keys) and "$wildcard" levels. Every expression is
// parsed and checked at load (names, $variables in scope, methods, regular expressions).
//
// Throws RulesError naming `sourceName` and where the problem is: line and column for JSON that
// does not parse, the rule's location (/rules/users/$uid/.write) for everything else, plus the
// column inside an expression. Duplicate keys are refused too, since JSON would quietly keep only
// the last of them.
std::unique_ptr<const RuleNode> parseRuleTree(std::string_view text, const std::string& sourceName);

} // namespace vexlo::server
