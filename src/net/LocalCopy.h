#pragma once
// The client's copy of one listened node, kept up to date from the stream's "put" and "patch"
// events: put replaces what is at its path (null deletes, and ancestors left empty vanish),
// patch replaces each of its relative paths below its path; a put at "/" resets the copy.
//
// Values are kept normalized: arrays become objects keyed "0", "1", ... (null elements dropped),
// empty objects and arrays are absent, so the copy holds the same tree whichever rendering the
// server chose.
//
// Not for: values the server never sent (no optimistic local writes).
// Trap: applyPut/applyPatch report whether the value changed, which is what decides a
// notification; a reset to an identical value reports false.

#include <nlohmann/json.hpp>
#include <string_view>

namespace vexlo::net {

class LocalCopy {
public:
    nlohmann::json const& value() const { return _value; }

    // True when the copy changed.
    bool applyPut(std::string_view path, nlohmann::json data);
    // False (and nothing applied) when data is not an object.
    bool applyPatch(std::string_view path, nlohmann::json const& data);

    // The database's form of a value: arrays as objects keyed by index, no nulls inside
    // objects, no empty containers (which become null).
    static nlohmann::json normalized(nlohmann::json value);

private:
    bool store(std::string_view path, nlohmann::json value);

    nlohmann::json _value; // null: nothing there
};

} // namespace vexlo::net
