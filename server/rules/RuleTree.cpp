/*
 * Turns the text of a rules file into a tree of RuleNode levels, in two passes. parseRuleTree
 * first reads the JSON, with a parser callback that watches for repeated keys, and checks the top
 * level. TreeBuilder then walks the parsed document recursively and compiles each condition as it
 * meets it, so one bad expression stops the whole load. A single list of wildcard names is shared
 * by that walk and grows and shrinks with it. Once the tree is built, RuleNode::child is the step
 * from one level to the next.
 */
#include "rules/RuleTree.h"

#include "rules/RulesError.h"
#include "store/Path.h"

#include <algorithm>
#include <set>

namespace vexlo::server {

namespace {

// At least one character must follow the '$': "$uid" and "$1" pass, "$" and "$a-b" do not. The
// explicit ASCII ranges keep the answer independent of the locale.
bool isWildcardName(std::string_view key)
{
    if (key.size() < 2 || key[0] != '$') {
        return false;
    }
    for (char c : key.substr(1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// "line L, column C" of a byte offset, for JSON syntax errors.
std::string lineAndColumn(std::string_view text, std::size_t offset)
{
    // Both counts start at 1, and a column counts bytes, not characters. In "{\n x" offset 3
    // passes '{', the newline and the space, which gives "2:2". An offset beyond the text stops at
    // its end.
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// Keeps a view of the text and a reference to the source name, so both must outlive the builder.
// The text serves only to find line numbers for messages; the rules come from the parsed JSON.
class TreeBuilder {
public:
    TreeBuilder(std::string_view text, const std::string& sourceName)
        : _text(text)
        , _source(sourceName)
    {
    }

    // `variables` holds the wildcards bound by the levels above, and a call that returns leaves it
    // as it found it. A throw skips that clean-up, which does no harm because the load is
    // abandoned.
    std::unique_ptr<RuleNode> build(
        const nlohmann::json& node, const std::string& location, std::vector<std::string>& variables, std::size_t depth)
    {
        if (!node.is_object()) {
            fail(location, "must be an object of rules, not " + std::string(node.type_name()));
        }
        // A rule location deeper than any stored node could be is certainly a mistake.
        if (depth > MAX_DEPTH) {
            // The top of the rules is depth 0, so a level at exactly MAX_DEPTH is still accepted.
            // The limit also bounds the recursion of build.
            fail(location, "rules nested deeper than the database allows");
        }
        auto result = std::make_unique<RuleNode>();
        for (const auto& [key, value] : node.items()) {
            std::string here = location + "/" + key;
            if (key == ".read" || key == ".write" || key == ".validate") {
                // A condition may name just the wildcards on its own path: at
                // /rules/users/$uid/.write that is "$uid". A wildcard that is a sibling of the
                // condition is not in scope, because its name is popped once its subtree is built.
                // A read has no new data, hence the separate flag.
                Expression::Options options;
                options.allowNewData = key != ".read";
                options.variables = variables;
                Expression expression = condition(value, here, options);
                (key == ".read"           ? result->read
                        : key == ".write" ? result->write
                                          : result->validate)
                    = std::move(expression);
            } else if (key == ".indexOn") {
                result->indexOn = indexOn(value, here);
            } else if (!key.empty() && key[0] == '.') {
                fail(here, "unknown rule type (expected .read, .write, .validate or .indexOn)");
            } else if (!key.empty() && key[0] == '$') {
                if (!isWildcardName(key)) {
                    fail(here, "a wildcard is '$' followed by letters, digits or '_'");
                }
                if (result->wildcard) {
                    fail(here, "a second wildcard beside " + result->wildcardName + " (one per level)");
                }
                // The same name twice on one path would leave it unclear which key the variable
                // means. Separate branches may reuse a name, since it has left the list by then.
                if (std::find(variables.begin(), variables.end(), key) != variables.end()) {
                    fail(here, "wildcard " + key + " is already bound above");
                }
                // The name must be on the list before the subtree is built, or the expressions in
                // it could not refer to it.
                variables.push_back(key);
                result->wildcard = build(value, here, variables, depth + 1);
                variables.pop_back();
                result->wildcardName = key;
            } else {
                // An empty key reaches this test too, since the branches for '.' and '$' look at
                // the first character only when there is one.
                if (!Path::isValidKey(key)) {
                    fail(here, "not a valid database key");
                }
                result->children.emplace(key, build(value, here, variables, depth + 1));
            }
        }
        return result;
    }

private:
    [[noreturn]] void fail(const std::string& location, const std::string& message) const
    {
        throw RulesError(_source + ": " + location + ": " + message);
    }

    Expression condition(const nlohmann::json& value, const std::string& location, const Expression::Options& options)
    {
        if (value.is_boolean()) {
            return Expression::constant(value.get<bool>());
        }
        if (!value.is_string()) {
            fail(location, "must be true, false or an expression string");
        }
        // The parser of expressions knows only the string it was given, so its error is caught
        // here and thrown again with the file, the line if it can be found, and the location, as
        // in "rules.json:12: /rules/a/.read: ...".
        try {
            return Expression::parse(value.get_ref<const std::string&>(), options);
        } catch (const RulesError& error) {
            throw RulesError(_source + lineOf(value) + ": " + location + ": " + error.what());
        }
    }

    // ":L" for the line holding this string in the file, when it appears there exactly once
    // (the JSON reader keeps no positions, and copied blocks repeat their expressions).
    std::string lineOf(const nlohmann::json& value) const
    {
        std::string quoted = value.dump();
        std::size_t first = _text.find(quoted);
        if (first == std::string_view::npos || _text.find(quoted, first + 1) != std::string_view::npos) {
            return "";
        }
        // Two newlines before the match give ":3".
        return ":" + std::to_string(1 + std::count(_text.begin(), _text.begin() + long(first), '\n'));
    }

    // A single key becomes a list of one. Order and repeats are kept as written, and an empty list
    // is accepted.
    std::vector<std::string> indexOn(const nlohmann::json& value, const std::string& location)
    {
        std::vector<std::string> keys;
        auto add = [&](const nlohmann::json& item) {
            if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
                fail(location, "must be a key or a list of keys");
            }
            keys.push_back(item.get<std::string>());
        };
        if (value.is_array()) {
            for (const auto& item : value) {
                add(item);
            }
        } else {
            add(value);
        }
        return keys;
    }

    std::string_view _text;
    const std::string& _source;
};

} // namespace

const RuleNode* RuleNode::child(std::string_view key) const
{
    // A literal child wins even when it holds no rules: with "admin": {} beside "$uid", the key
    // "admin" gets the empty node and nothing from "$uid". The tree keeps ownership of the result,
    // and callers compare it with `wildcard` to learn whether a variable has to be bound.
    auto it = children.find(key);
    if (it != children.end()) {
        return it->second.get();
    }
    return wildcard.get();
}

std::unique_ptr<const RuleNode> parseRuleTree(std::string_view text, const std::string& sourceName)
{
    // Refuse duplicate keys: the JSON reader would keep only the last one, silently dropping a rule.
    std::vector<std::set<std::string>> seenKeys;
    std::string duplicate;
    // The stack holds one set of keys for each object still open, so the same key in two different
    // objects is no duplicate. The callback returns true throughout because false would drop the
    // element from the document.
    auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
        case nlohmann::json::parse_event_t::object_start:
            seenKeys.emplace_back();
            break;
        case nlohmann::json::parse_event_t::object_end:
            if (!seenKeys.empty()) {
                seenKeys.pop_back();
            }
            break;
        case nlohmann::json::parse_event_t::key:
            // Only the first repeat is remembered, and it is reported after parsing, so a syntax
            // error later in the text takes precedence.
            if (!seenKeys.empty() && !seenKeys.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
                duplicate = parsed.get<std::string>();
            }
            break;
        default:
            break;
        }
        return true;
    };

    nlohmann::json document;
    try {
        // The last two arguments make the parser throw on errors and skip comments in the file.
        document = nlohmann::json::parse(text.begin(), text.end(), callback, true, true);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser counts bytes from 1 while lineAndColumn takes an offset from 0, so byte 5
        // becomes offset 4. The test for 0 keeps the unsigned subtraction from wrapping round.
        throw RulesError(sourceName + ":" + lineAndColumn(text, error.byte == 0 ? 0 : error.byte - 1)
            + ": not valid JSON: " + error.what());
    } catch (const nlohmann::json::exception& error) {
        // A number too large for a double, and the like.
        throw RulesError(sourceName + ": not valid JSON: " + error.what());
    }
    if (!duplicate.empty()) {
        throw RulesError(sourceName + ": the key \"" + duplicate + "\" appears twice in one object");
    }
    if (!document.is_object() || !document.contains("rules")) {
        throw RulesError(sourceName + ": a rules file is an object with one member, \"rules\"");
    }
    for (const auto& [key, value] : document.items()) {
        if (key != "rules") {
            throw RulesError(sourceName + ": unexpected top-level member \"" + key + "\" beside \"rules\"");
        }
    }
    std::vector<std::string> variables;
    return TreeBuilder(text, sourceName).build(document["rules"], "/rules", variables, 0);
}

} // namespace vexlo::server
