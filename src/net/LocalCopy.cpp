/*
 * Applies put and patch events to one JSON tree and reports whether it changed. Both paths
 * normalize the incoming value first and then go through store, which does the writing. Store
 * relies on that form: a null there means deletion, and plain equality is enough to detect a
 * change.
 */
#include "net/LocalCopy.h"

#include "net/DatabasePath.h"

#include <vector>

namespace vexlo::net {

// Children are normalized before their container is judged, so emptiness climbs: {"a":{"b":[]}}
// becomes null as a whole.
nlohmann::json LocalCopy::normalized(nlohmann::json value)
{
    if (value.is_array()) {
        nlohmann::json object = nlohmann::json::object();
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto child = normalized(std::move(value[i]));
            // Indexes are not renumbered: [5,null,7] becomes {"0":5,"2":7}.
            if (!child.is_null())
                object[std::to_string(i)] = std::move(child);
        }
        return object.empty() ? nlohmann::json() : object;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            *it = normalized(std::move(*it));
            if (it->is_null())
                it = value.erase(it);
            else
                ++it;
        }
        return value.empty() ? nlohmann::json() : value;
    }
    return value;
}

bool LocalCopy::applyPut(std::string_view path, nlohmann::json data)
{
    return store(path, normalized(std::move(data)));
}

bool LocalCopy::applyPatch(std::string_view path, nlohmann::json const& data)
{
    if (!data.is_object())
        return false;
    bool changed = false;
    // The |= does not short-circuit, so later children are stored even after one has changed the
    // copy; a null child deletes its path.
    for (auto const& [key, child] : data.items())
        changed |= store(DatabasePath::join(DatabasePath::normalize(path), key), normalized(child));
    return changed;
}

bool LocalCopy::store(std::string_view path, nlohmann::json value)
{
    auto segments = DatabasePath::split(path);
    if (segments.empty()) {
        if (_value == value)
            return false;
        _value = std::move(value);
        return true;
    }
    if (value.is_null()) {
        // Walk down as far as the path exists; nothing to delete below a primitive or a gap.
        std::vector<nlohmann::json*> chain {&_value};
        // chain[i] is the node reached after i segments, ending at the parent of the last one.
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            auto* node = chain.back();
            if (!node->is_object())
                return false;
            auto it = node->find(segments[i]);
            if (it == node->end())
                return false;
            chain.push_back(&*it);
        }
        auto* parent = chain.back();
        if (!parent->is_object() || parent->erase(segments.back()) == 0)
            return false;
        // Ancestors left without children vanish, up to the copy's own node.
        for (std::size_t i = chain.size(); i-- > 0;) {
            // Deleting a/b/c from {"a":{"b":{"c":1}}} empties b, then a, then the root, which
            // becomes null.
            if (!chain[i]->empty())
                break;
            if (i == 0)
                *chain[0] = nullptr;
            else
                chain[i - 1]->erase(segments[i - 1]);
        }
        return true;
    }
    nlohmann::json* node = &_value;
    for (auto const& segment : segments) {
        // A primitive on the way is replaced by the object the path needs.
        if (!node->is_object())
            *node = nlohmann::json::object();
        node = &(*node)[segment];
    }
    // A slot just created above is null and value is not, so returning false here means the walk
    // altered nothing.
    if (*node == value)
        return false;
    *node = std::move(value);
    return true;
}

} // namespace vexlo::net
