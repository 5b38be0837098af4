#pragma once

#include "rules/RuleValue.h"
#include "store/DataView.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::server {

struct ExpressionNode;

// The wildcard keys captured on the way down to a rule, innermost last ("$uid" -> "abc").
using RuleCaptures = std::vector<std::pair<std::string, std::string>>;

// What an expression can see. Every pointer may be null; using a missing one is an error
// (the expression then refuses). `auth` null means an unauthenticated request.
struct RuleScope {
    const nlohmann::json* auth = nullptr;
    int64_t nowMs = 0;
    const DataView* root = nullptr;
    const DataView* data = nullptr;
    const DataView* newData = nullptr;
    const RuleCaptures* captures = nullptr;
};

// One rule condition of the rules language, parsed once at load and evaluated per request.
//
// The language is the subset our rules file needs: auth (auth.uid, auth.token.*), now, root,
// data, newData, $wildcards; snapshot methods val, child, parent, exists, hasChild, hasChildren,
// isString, isNumber, isBoolean; string length, contains, beginsWith, endsWith and
// matches(/regex/i); == != === !== < <= > >= && || ! + - * / % ?: and parentheses; string, number,
// boolean and null literals; list literals as hasChildren's argument. Anything else (query,
// getPriority, replace, ...) is refused at load, so a rules file never silently means less than
// it says.
//
// Evaluation never throws: wrong types, members of null and the like give RuleValue::error(),
// which a caller treats as "not allowed". Regular expressions run on RE2 (linear time, no
// recursion), so a hostile value cannot stall or crash the server.
//
// Immutable after parse and safe to evaluate from several threads at once.
class Expression {
public:
    struct Options {
        // newData is refused in .read rules.
        bool allowNewData = true;
        // The $wildcards bound above the rule; any other $name is a load error.
        std::vector<std::string> variables;
    };

    // Throws RulesError("column N: ...") for a syntax error, an unknown name or method, a bad
    // regular expression, nesting deeper than MAX_NESTING or more than MAX_NODES parts.
    static Expression parse(std::string_view text, const Options& options);
    static Expression constant(bool value);

    RuleValue evaluate(const RuleScope& scope) const;
    // True only when the expression evaluates to the boolean true.
    bool allows(const RuleScope& scope) const { return evaluate(scope).isTrue(); }

    const std::string& text() const { return _text; }
    // Whether the expression looks at `data` or `newData`; a caller may leave out what is unused.
    bool usesData() const { return _usesData; }
    bool usesNewData() const { return _usesNewData; }
    // True when the expression cannot be true for an unauthenticated request, whatever the data
    // and the time: `false`, `auth != null && ...` and and/or combinations of those. False means
    // "perhaps", not "yes". Lets the server refuse a body before reading it.
    bool neverAllowsAnonymous() const { return _neverAllowsAnonymous; }

    static constexpr int MAX_NESTING = 100;
    static constexpr int MAX_NODES = 2000;

private:
    Expression(std::shared_ptr<const ExpressionNode> root, std::string text);

    std::shared_ptr<const ExpressionNode> _root;
    std::string _text;
    bool _usesData = false;
    bool _usesNewData = false;
    bool _neverAllowsAnonymous = false;
};

} // namespace vexlo::server
