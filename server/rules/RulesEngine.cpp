/*
 * Judges reads, writes and queries by stepping through the rule tree and the keys of a path side
 * by side, from the root down. canRead stops at the first rule that grants. canWrite uses one walk
 * for both the write grants and the validation of ancestors, then hands the written subtree to
 * validateBelow. Wildcards matched on the way are collected as captures that the rule scope points
 * to, so a key must be captured before the rules below it are evaluated. The checks for several
 * locations come down to canWrite on one path, and checkQuery takes the same steps without
 * evaluating anything.
 */
#include "rules/RulesEngine.h"

#include "rules/RulesError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexlo::server {

namespace {

// The object rules see as `auth`: uid, provider and the token's claims. Null for nobody.
std::optional<nlohmann::json> authObject(const RulesAuth& auth)
{
    // An operator would get nullopt as well, but canRead and canWrite let operators through before
    // they call this.
    if (auth.kind != RulesAuth::Kind::User) {
        return std::nullopt;
    }
    nlohmann::json object = {{"uid", auth.uid}, {"token", auth.token}};
    if (auth.token.is_object()) {
        auto firebase = auth.token.find("firebase");
        // A token without this claim leaves `provider` out of the object altogether.
        if (firebase != auth.token.end() && firebase->is_object() && firebase->contains("sign_in_provider")) {
            object["provider"] = (*firebase)["sign_in_provider"];
        }
    }
    return object;
}

std::string relativeText(const Path& path, std::size_t from = 0)
{
    // No leading slash: the keys a, b give "a/b", or "b" with `from` 1, and the root gives an
    // empty string.
    std::string text;
    for (std::size_t i = from; i < path.size(); ++i) {
        text += (i > from ? "/" : "") + path[i];
    }
    return text;
}

std::string locationText(const Path& path)
{
    return path.toString();
}

// "/a/b" for the first `levels` keys of path.
std::string prefixText(const Path& path, std::size_t levels)
{
    // `levels` must not exceed the length of the path. For /a/b/c, 2 gives "/a/b" and 0 gives "/".
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += "/" + path[i];
    }
    return text.empty() ? "/" : text;
}

// The view at the location a walk down the rules has reached, made only when a rule reads it:
// most levels of a path carry no rule that looks at the data.
class LazyView {
public:
    explicit LazyView(const DataView& root)
        : _base(&root)
    {
    }

    // Steps are only queued: descending to "a" and then "b" leads to one request for "a/b" at the
    // next get.
    void descend(const std::string& key) { _pending += (_pending.empty() ? "" : "/") + key; }

    const DataView* get()
    {
        if (!_pending.empty()) {
            // Replacing the owned view destroys the one handed out before, so a pointer from get
            // must not be used after a later get that had steps pending. The callers fetch it
            // again for each rule.
            _owned = _base->child(_pending);
            _base = _owned.get();
            _pending.clear();
        }
        return _base;
    }

private:
    const DataView* _base;
    std::unique_ptr<DataView> _owned;
    std::string _pending;
};

} // namespace

RulesEngine RulesEngine::fromFile(const std::filesystem::path& file)
{
    // Binary mode leaves line endings as they are, so the byte offsets in error messages match the
    // file.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw RulesError(file.string() + ": cannot read the rules file: " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return fromText(text.str(), file.string());
}

RulesEngine RulesEngine::fromText(std::string_view text, const std::string& sourceName)
{
    // The tree moves into a shared pointer, so copies of an engine share one tree.
    return RulesEngine(parseRuleTree(text, sourceName));
}

RulesDecision RulesEngine::canRead(const Path& path, const RulesAuth& auth, const DataView& root, int64_t nowMs) const
{
    if (auth.isOperator()) {
        return {true, "operator"};
    }
    std::optional<nlohmann::json> authJson = authObject(auth);
    RuleCaptures captures;
    // The scope points to `authJson` and `captures`, which therefore have to live as long as the
    // loop. Captures added later are visible through the same pointer.
    RuleScope scope {.auth = authJson ? &*authJson : nullptr, .nowMs = nowMs, .root = &root, .captures = &captures};

    const RuleNode* rules = _root.get();
    LazyView data(root);
    for (std::size_t level = 0;; ++level) {
        // The rule is tried before the end of the path is tested, so the location's own rule
        // counts. A path /a/b is checked at "/", "/a" and "/a/b".
        if (rules->read) {
            scope.data = rules->read->usesData() ? data.get() : nullptr;
            if (rules->read->allows(scope)) {
                return {true, ".read allowed at " + prefixText(path, level)};
            }
        }
        if (level == path.size()) {
            break;
        }
        const std::string& key = path[level];
        const RuleNode* next = rules->child(key);
        if (!next) {
            break; // no rules below here, so nothing can grant the read
        }
        // Comparing pointers tells a wildcard match from a literal one. Under "$uid" the key "u1"
        // is captured as ("$uid", "u1").
        if (next == rules->wildcard.get()) {
            captures.emplace_back(rules->wildcardName, key);
        }
        rules = next;
        data.descend(key);
    }
    return {false, "no .read rule allows " + locationText(path)};
}

RulesDecision RulesEngine::canWrite(
    const Path& path, const RulesAuth& auth, const DataView& beforeRoot, const DataView& afterRoot, int64_t nowMs) const
{
    if (auth.isOperator()) {
        return {true, "operator"};
    }
    std::optional<nlohmann::json> authJson = authObject(auth);
    RuleCaptures captures;
    RuleScope scope {
        .auth = authJson ? &*authJson : nullptr, .nowMs = nowMs, .root = &beforeRoot, .captures = &captures};

    // Every ancestor of a value that is written (not deleted) exists afterwards; knowing that
    // spares asking the after-view, which must list a merged node's children to answer.
    std::unique_ptr<DataView> afterAtPath = afterRoot.child(relativeText(path));
    const bool written = afterAtPath->exists();
    bool granted = false;
    std::string grantedAt;
    std::string failedValidate;
    const RuleNode* rules = _root.get();
    LazyView before(beforeRoot);
    LazyView after(afterRoot);
    // Fills the data side of the scope for one rule at the current level. A view the rule does not
    // use stays null and is not built.
    auto bind = [&](const Expression& rule) {
        scope.data = rule.usesData() ? before.get() : nullptr;
        scope.newData = rule.usesNewData() ? after.get() : nullptr;
    };
    for (std::size_t level = 0;; ++level) {
        // After a grant the remaining .write rules are skipped, but the walk goes on because the
        // ancestors further down still have to be validated.
        if (!granted && rules->write) {
            bind(*rules->write);
            if (rules->write->allows(scope)) {
                granted = true;
                grantedAt = prefixText(path, level);
            }
        }
        // Ancestors only: the location itself and what lies below are validated afterwards.
        if (level < path.size() && failedValidate.empty() && rules->validate && (written || after.get()->exists())) {
            bind(*rules->validate);
            // The failure is noted, not returned, since a .write rule deeper down may still be
            // needed for the grant and a missing grant is reported first. No further ancestor is
            // validated after it.
            if (!rules->validate->allows(scope)) {
                failedValidate = prefixText(path, level);
            }
        }
        if (level == path.size()) {
            break;
        }
        const std::string& key = path[level];
        const RuleNode* next = rules->child(key);
        if (!next) {
            // Null records that the rules end above the location, so there is nothing to validate
            // from there on. A grant found higher up still stands.
            rules = nullptr;
            break;
        }
        if (next == rules->wildcard.get()) {
            captures.emplace_back(rules->wildcardName, key);
        }
        rules = next;
        before.descend(key);
        after.descend(key);
    }
    if (!granted) {
        return {false, "no .write rule allows " + locationText(path)};
    }
    if (!failedValidate.empty()) {
        return {false, ".validate refused at " + failedValidate};
    }
    // A deleted location has no new value to validate. `captures` still holds the wildcards of the
    // walk, which the rules below may refer to.
    if (rules && written) {
        std::string failedAt;
        if (!validateBelow(*rules, *afterAtPath, beforeRoot, captures, scope.auth, nowMs, failedAt)) {
            return {false, ".validate refused at " + failedAt};
        }
    }
    return {true, ".write allowed at " + grantedAt};
}

bool RulesEngine::validateBelow(const RuleNode& rules, const DataView& after, const DataView& beforeRoot,
    RuleCaptures& captures, const nlohmann::json* auth, int64_t nowMs, std::string& failedAt) const
{
    // Validates the node itself before its children and stops at the first failure, the only case
    // in which `failedAt` is set.
    if (rules.validate) {
        std::unique_ptr<DataView> before;
        // The root has no relative path to ask for, so `beforeRoot` itself serves as its old data.
        // It also fills the field when the rule does not use data.
        if (rules.validate->usesData() && !after.path().empty()) {
            before = beforeRoot.child(relativeText(after.path()));
        }
        RuleScope const scope {.auth = auth,
            .nowMs = nowMs,
            .root = &beforeRoot,
            .data = before ? before.get() : &beforeRoot,
            .newData = &after,
            .captures = &captures};
        if (!rules.validate->allows(scope)) {
            failedAt = locationText(after.path());
            return false;
        }
    }
    // Leaves before the keys of the node are listed, as no rule could apply to them.
    if (rules.children.empty() && !rules.wildcard) {
        return true;
    }
    // The loop follows the keys in the data, not those in the rules, so a rule for an absent child
    // is not run. To require a child, the .validate of its parent has to ask for it.
    for (const std::string& key : after.keys()) {
        const RuleNode* childRules = rules.child(key);
        if (!childRules) {
            continue;
        }
        bool captured = childRules == rules.wildcard.get();
        if (captured) {
            captures.emplace_back(rules.wildcardName, key);
        }
        std::unique_ptr<DataView> child = after.child(key);
        bool ok = validateBelow(*childRules, *child, beforeRoot, captures, auth, nowMs, failedAt);
        // The capture is removed before the result is looked at, so siblings and callers get the
        // list back unchanged even after a failure.
        if (captured) {
            captures.pop_back();
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

RulesDecision RulesEngine::canWriteAll(const std::vector<Path>& paths, const RulesAuth& auth,
    const DataView& beforeRoot, const DataView& afterRoot, int64_t nowMs) const
{
    // Without this an empty list would return the default decision, a refusal with no detail.
    if (paths.empty()) {
        return {false, "nothing to write"};
    }
    RulesDecision last;
    for (const Path& path : paths) {
        // Each path is judged against the same two states, not against the result of the path
        // before it. On success the detail returned is that of the last path.
        last = canWrite(path, auth, beforeRoot, afterRoot, nowMs);
        if (!last) {
            return last;
        }
    }
    return last;
}

RulesDecision RulesEngine::canWrite(const PreparedWrite& write, const RulesAuth& auth, const DataView& beforeRoot,
    const DataView& afterRoot, int64_t nowMs) const
{
    std::vector<Path> paths;
    for (const auto& entry : write.entries()) {
        paths.push_back(entry.path);
    }
    // An update whose body held nothing still needs the right to write at its location.
    if (paths.empty()) {
        paths.push_back(write.path());
    }
    return canWriteAll(paths, auth, beforeRoot, afterRoot, nowMs);
}

std::optional<std::string> RulesEngine::checkQuery(const Path& path, const QuerySpec& query) const
{
    return checkQuery(path, query.orderBy, query.child);
}

std::optional<std::string> RulesEngine::checkQuery(
    const Path& path, QuerySpec::OrderBy orderBy, const Path& child) const
{
    // Keys are always indexed; priorities are the database's own order.
    if (orderBy == QuerySpec::OrderBy::Key || orderBy == QuerySpec::OrderBy::Priority) {
        return std::nullopt;
    }
    // The comparison below is on plain text, so a nested child has to be declared as "a/b", with
    // no slash in front.
    std::string wanted = orderBy == QuerySpec::OrderBy::Value ? ".value" : relativeText(child);
    const RuleNode* rules = _root.get();
    // Goes all the way to the queried location, since an .indexOn at a level above it does not
    // count. If the rules end early, the index is reported as not defined.
    for (std::size_t level = 0; rules && level < path.size(); ++level) {
        rules = rules->child(path[level]);
    }
    if (rules) {
        for (const std::string& indexed : rules->indexOn) {
            if (indexed == wanted) {
                return std::nullopt;
            }
        }
    }
    return "Index not defined, add \".indexOn\": \"" + wanted + "\", for path \"" + locationText(path)
        + "\", to the rules";
}

} // namespace vexlo::server
