#pragma once
// An immutable view of a database node as it was read or delivered: its key and its value.
// Cheap to copy: every snapshot taken from one read shares that read's tree, and child()
// points into it without copying.
//
// Values are in the database's form: a node that arrived as a JSON array is an object keyed
// "0", "1", ... (null elements dropped), so paths into it work the same either way; empty
// objects and arrays do not exist (they read as absent).
//
// Not for: writing (use DatabaseReference).
// Trap: children() is in the database's key order (32-bit integer keys first, numerically;
// then the rest byte-wise), not in the order of any query: the caller sorts query results.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::net {

class DataSnapshot {
    using Ptr = std::shared_ptr<nlohmann::json const>;

public:
    // An absent node with no key.
    DataSnapshot() = default;
    // Normalizes the value (arrays to objects, empty containers to absent).
    DataSnapshot(std::string key, nlohmann::json value);
    // Nothing there, under that key.
    static DataSnapshot absent(std::string key) { return DataSnapshot(std::move(key), Ptr()); }
    // Shares an already normalized tree.
    DataSnapshot(std::string key, std::shared_ptr<nlohmann::json const> value);

    std::string const& key() const { return _key; }
    bool exists() const { return _value && !_value->is_null(); }
    // Null when absent.
    nlohmann::json const& value() const;

    // A descendant by relative path ("a/b"); an absent snapshot when nothing is there.
    DataSnapshot child(std::string_view path) const;
    bool hasChild(std::string_view path) const { return child(path).exists(); }
    std::vector<DataSnapshot> children() const;
    std::size_t childCount() const;

private:
    std::string _key;
    std::shared_ptr<nlohmann::json const> _value; // null pointer: absent
};

} // namespace vexlo::net
