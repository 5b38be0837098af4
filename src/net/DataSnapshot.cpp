/*
 * Reads parts of one shared, immutable JSON tree. One constructor normalizes a value into a tree
 * of its own, the other takes a tree as it stands. child() and children() go through the second,
 * so their snapshots point into the tree and share its ownership.
 */
#include "net/DataSnapshot.h"

#include "net/DatabasePath.h"
#include "net/LocalCopy.h"

#include <algorithm>

namespace vexlo::net {

namespace {
// Gives value() something to refer to when there is no tree.
nlohmann::json const NULL_VALUE;
} // namespace

DataSnapshot::DataSnapshot(std::string key, nlohmann::json value)
    : _key(std::move(key))
    , _value(std::make_shared<nlohmann::json const>(LocalCopy::normalized(std::move(value))))
{
}

DataSnapshot::DataSnapshot(std::string key, std::shared_ptr<nlohmann::json const> value)
    : _key(std::move(key))
    , _value(std::move(value))
{
}

nlohmann::json const& DataSnapshot::value() const
{
    return _value ? *_value : NULL_VALUE;
}

DataSnapshot DataSnapshot::child(std::string_view path) const
{
    auto segments = DatabasePath::split(path);
    if (segments.empty())
        return *this;
    nlohmann::json const* node = _value.get();
    for (auto const& segment : segments) {
        // A segment left over after a scalar or a missing node ends the walk: "a/b" is absent when
        // "a" is 5.
        if (!node || !node->is_object())
            return absent(segments.back());
        auto it = node->find(segment);
        node = it == node->end() ? nullptr : &*it;
    }
    // The aliasing form keeps the whole tree alive while pointing at the child.
    return DataSnapshot(segments.back(), node ? std::shared_ptr<nlohmann::json const>(_value, node) : nullptr);
}

std::vector<DataSnapshot> DataSnapshot::children() const
{
    std::vector<DataSnapshot> result;
    if (!_value || !_value->is_object())
        return result;
    result.reserve(_value->size());
    for (auto it = _value->begin(); it != _value->end(); ++it)
        result.emplace_back(it.key(), std::shared_ptr<nlohmann::json const>(_value, &*it));
    // The JSON object iterates its keys as plain strings, with "10" before "2"; keyLess puts 2
    // first.
    std::sort(result.begin(), result.end(),
        [](DataSnapshot const& a, DataSnapshot const& b) { return DatabasePath::keyLess(a.key(), b.key()); });
    return result;
}

std::size_t DataSnapshot::childCount() const
{
    return _value && _value->is_object() ? _value->size() : 0;
}

} // namespace vexlo::net
