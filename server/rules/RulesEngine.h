#pragma once

#include "rules/RuleTree.h"
#include "rules/RulesAuth.h"
#include "store/DataView.h"
#include "store/Path.h"
#include "store/PreparedWrite.h"
#include "store/QuerySpec.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::server {

// What a refused request answers (status 401), whatever the rule that refused it.
inline constexpr const char* PERMISSION_DENIED_TEXT = "Permission denied";

// The outcome of one access check. `detail` says which location or rule decided, for logs and
// tests only: the client always gets PERMISSION_DENIED_TEXT.
struct RulesDecision {
    bool allowed = false;
    std::string detail;

    explicit operator bool() const { return allowed; }
};

// The security rules of the database: loads a rules file once and judges every read, write and
// query against it, with the hosted database's semantics:
//  - .read / .write: granted when any rule on the way from the root down to the location is
//    true; a grant cannot be taken back deeper down, and rules below the location are never
//    consulted (rules are not filters: a parent is unreadable unless a rule at or above it says
//    so, however readable its children are).
//  - .validate: must hold at every level of the new data that exists after the write (the
//    location's ancestors, the location and every node written below it); it does not cascade
//    and is never run for a delete.
//  - a write of several locations (PATCH, multi-path update) is judged location by location
//    against the same after-state, and refused as a whole when one of them is.
//  - a query ordered by a child or by value needs a matching .indexOn at the queried location.
//  - the operator credential bypasses every rule; an unauthenticated request sees auth == null.
//
// Not for: authentication (RulesAuth must come from a verified token) and the data rules of the
// store (keys, sizes), which TreeStore checks before the rules are asked.
//
// Immutable after loading, so one engine may serve several threads at once.
//
// NOTE: the views passed in must stay valid for the call; they are the store's `root` before
// the write and the store's after-view of the prepared write.
class RulesEngine {
public:
    // Throw RulesError when the file cannot be read or the rules do not load.
    static RulesEngine fromFile(const std::filesystem::path& file);
    static RulesEngine fromText(std::string_view text, const std::string& sourceName = "rules");

    RulesDecision canRead(const Path& path, const RulesAuth& auth, const DataView& root, int64_t nowMs) const;

    // One location written: `path` gets its new value, the rest of the tree is as in `afterRoot`.
    RulesDecision canWrite(const Path& path, const RulesAuth& auth, const DataView& beforeRoot,
        const DataView& afterRoot, int64_t nowMs) const;
    // Every location of a prepared set, update or push.
    RulesDecision canWrite(const PreparedWrite& write, const RulesAuth& auth, const DataView& beforeRoot,
        const DataView& afterRoot, int64_t nowMs) const;
    // Several locations written together: allowed only when every one of them is.
    RulesDecision canWriteAll(const std::vector<Path>& paths, const RulesAuth& auth, const DataView& beforeRoot,
        const DataView& afterRoot, int64_t nowMs) const;

    // nullopt when the query may run; otherwise the 400 text, e.g.
    // Index not defined, add ".indexOn": "wins", for path "/normalMode/ranking/season15/allTime", to the rules
    std::optional<std::string> checkQuery(const Path& path, const QuerySpec& query) const;
    std::optional<std::string> checkQuery(const Path& path, QuerySpec::OrderBy orderBy, const Path& child = {}) const;

private:
    explicit RulesEngine(std::shared_ptr<const RuleNode> root)
        : _root(std::move(root))
    {
    }

    bool validateBelow(const RuleNode& rules, const DataView& after, const DataView& beforeRoot, RuleCaptures& captures,
        const nlohmann::json* auth, int64_t nowMs, std::string& failedAt) const;

    std::shared_ptr<const RuleNode> _root;
};

} // namespace vexlo::server
