#pragma once

#include "store/Node.h"
#include "store/Path.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace vexlo::server {

// Turns a value from a request into the store's normalised form, enforcing the data rules:
// valid keys, depth, string and write sizes; arrays become objects keyed by index; nulls and
// empty objects are dropped (an object left empty is null); {".sv": ...} server values are
// resolved against `base` (the current tree) and `nowMs`; ".priority" is dropped (priorities are
// not kept) and {".value": v} stands for v. Throws StoreError. Internal to the store.
class ValueRules {
public:
    ValueRules(const Node* base, int64_t nowMs)
        : _base(base)
        , _nowMs(nowMs)
    {
    }

    nlohmann::json normalize(const nlohmann::json& value, const Path& at);

private:
    nlohmann::json normalizeAt(const nlohmann::json& value, Path& at);
    nlohmann::json resolveServerValue(const nlohmann::json& sv, const Path& at) const;

    const Node* _base;
    int64_t _nowMs;
    uint64_t _bytes = 0;
};

} // namespace vexlo::server
