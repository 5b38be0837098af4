#pragma once

#include "store/Path.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::server {

// A write that passed the data rules and is ready to apply: what the rules engine judges
// (entries(), and TreeStore::afterView for `newData`) and what TreeStore::apply commits.
// Server values are already resolved, keys checked, arrays turned into objects, nulls and
// empty objects dropped. Made by TreeStore::prepareSet / prepareUpdate / preparePush.
//
// NOTE: it is prepared against the tree as it is now (increments read the stored number); apply
// it, or drop it, before any other write is applied. TreeStore::apply refuses a stale one with
// StoreError(StaleWrite).
class PreparedWrite {
public:
    enum class Kind { Set, Update, Push };
    struct Entry {
        Path path;
        nlohmann::json value; // null: delete
    };

    Kind kind() const { return _kind; }
    // The request's location: the set/update path, or for a push the new child's path.
    const Path& path() const { return _path; }
    // Every location the write replaces, with its new value. A set and a push have one entry at
    // path(); an update has one per body key, none an ancestor of another.
    const std::vector<Entry>& entries() const { return _entries; }
    // What a PUT/PATCH answers: the body as written, server values resolved, rendered like a GET.
    // For a push, {"name": pushKey()}.
    const nlohmann::json& echo() const { return _echo; }
    // The new child's key for a push; empty otherwise.
    const std::string& pushKey() const { return _pushKey; }

private:
    friend class TreeStore;

    Kind _kind = Kind::Set;
    Path _path;
    std::vector<Entry> _entries;
    nlohmann::json _echo;
    std::string _pushKey;
    uint64_t _generation = 0;
};

} // namespace vexlo::server
