/*
 * Converts between JSON and the tree of shared nodes, compares the two, and replaces or deletes a
 * value at a path in either form. Building from JSON and both setters prune objects left without
 * children, so emptiness spreads upwards until an ancestor still has a child. The node setter
 * copies each shared object on its way down and leaves other branches shared, so a holder of the
 * old root keeps seeing the old tree; the JSON setter edits in place.
 */
#include "store/Node.h"

#include <cmath>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

// Copies the node in the slot unless the slot holds the only reference.
void makeUnique(NodePtr& slot)
{
    // Every reference count is changed on the store's thread only (the snapshot thread reads
    // through plain pointers), so a count of one means nobody else can see this node.
    if (slot.use_count() != 1)
        slot = std::make_shared<Node>(*slot);
}

// Accepts only the plain spelling of an index: "0" and "12" pass but "01" does not, so turning the
// index back into text gives the same key.
bool canonicalIndex(const std::string& key, std::size_t& index)
{
    if (key.empty() || key.size() > 9 || (key.size() > 1 && key[0] == '0'))
        return false;
    std::size_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    index = value;
    return true;
}

// Renders an object as an array when every key is a canonical index and the largest index is
// below twice the number of children; missing indices become null.
template <typename It, typename KeyOf, typename Convert>
json renderRange(It begin, It end, std::size_t count, KeyOf keyOf, Convert convert)
{
    std::size_t maxIndex = 0;
    bool isArray = count > 0;
    for (It it = begin; it != end && isArray; ++it) {
        std::size_t index = 0;
        isArray = canonicalIndex(keyOf(it), index);
        maxIndex = std::max(maxIndex, index);
    }
    // With keys 0, 1 and 5 the count is 3 and 5 < 6, so the result has six elements with null at
    // 2, 3 and 4; keys 0, 1 and 6 stay an object. The limit keeps a few large indices from
    // producing a huge, mostly null array.
    if (isArray && maxIndex < 2 * count) {
        json array = json::array();
        array.get_ref<json::array_t&>().resize(maxIndex + 1);
        for (It it = begin; it != end; ++it) {
            std::size_t index = 0;
            canonicalIndex(keyOf(it), index);
            array[index] = convert(it);
        }
        return array;
    }
    json result = json::object();
    for (It it = begin; it != end; ++it)
        result[keyOf(it)] = convert(it);
    return result;
}

double asDouble(const json& number)
{
    return number.get<double>();
}

} // namespace

// Keys before `from` are skipped, so `root` must be the node those keys lead to. A path that runs
// on below a primitive gives null; one with no keys left gives `root` itself.
const Node* findNode(const Node* root, const Path& path, std::size_t from)
{
    const Node* node = root;
    for (std::size_t i = from; i < path.size() && node; ++i) {
        if (!node->isObject())
            return nullptr;
        const Children& children = node->children();
        auto it = children.find(path[i]);
        node = it == children.end() ? nullptr : it->second.get();
    }
    return node;
}

NodePtr nodeFromJson(const json& stored)
{
    switch (stored.type()) {
    case json::value_t::boolean:
        return std::make_shared<Node>(Node {stored.get<bool>()});
    case json::value_t::number_integer:
        return std::make_shared<Node>(Node {stored.get<int64_t>()});
    case json::value_t::number_unsigned: {
        uint64_t value = stored.get<uint64_t>();
        // Unsigned values that fit become int64_t, so the variant needs no unsigned type;
        // 9223372036854775808 and above become doubles.
        if (value <= static_cast<uint64_t>(INT64_MAX))
            return std::make_shared<Node>(Node {static_cast<int64_t>(value)});
        return std::make_shared<Node>(Node {static_cast<double>(value)});
    }
    case json::value_t::number_float:
        return std::make_shared<Node>(Node {stored.get<double>()});
    case json::value_t::string:
        return std::make_shared<Node>(Node {stored.get<std::string>()});
    case json::value_t::object: {
        Children children;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (NodePtr child = nodeFromJson(it.value()))
                children.emplace(it.key(), std::move(child));
        }
        // Null children were dropped above, so {"a":{"b":null}} collapses from the inside out to
        // nullptr.
        if (children.empty())
            return nullptr;
        return std::make_shared<Node>(Node {std::move(children)});
    }
    default:
        return nullptr;
    }
}

json nodeToStoredJson(const Node* node)
{
    if (!node)
        return nullptr;
    return std::visit(
        [](const auto& value) -> json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Children>) {
                json object = json::object();
                for (const auto& [key, child] : value)
                    object[key] = nodeToStoredJson(child.get());
                return object;
            } else {
                return value;
            }
        },
        node->value);
}

json nodeToJson(const Node* node)
{
    if (!node)
        return nullptr;
    if (!node->isObject())
        return nodeToStoredJson(node);
    const Children& children = node->children();
    return renderRange(
        children.begin(), children.end(), children.size(), [](auto it) -> const std::string& { return it->first; },
        [](auto it) { return nodeToJson(it->second.get()); });
}

json renderArrays(const json& stored)
{
    if (!stored.is_object())
        return stored;
    return renderRange(
        stored.begin(), stored.end(), stored.size(), [](auto it) -> const std::string& { return it.key(); },
        [](auto it) { return renderArrays(it.value()); });
}

bool nodeEquals(const Node* node, const json* stored)
{
    // An absent node equals an absent value or JSON null. Past this check both pointers can be
    // followed.
    if (!node || !stored || stored->is_null())
        return !node && (!stored || stored->is_null());
    return std::visit(
        [stored](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                return stored->is_boolean() && stored->get<bool>() == value;
            } else if constexpr (std::is_same_v<T, int64_t>) {
                if (stored->is_number_integer() && !stored->is_number_unsigned())
                    return stored->get<int64_t>() == value;
                return stored->is_number() && asDouble(*stored) == static_cast<double>(value);
            } else if constexpr (std::is_same_v<T, double>) {
                return stored->is_number() && asDouble(*stored) == value;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return stored->is_string() && stored->get_ref<const std::string&>() == value;
            } else {
                if (!stored->is_object() || stored->size() != value.size())
                    return false;
                // With equal sizes, finding every key of the node in the JSON proves the key sets
                // match, so no search the other way is needed.
                for (const auto& [key, child] : value) {
                    auto it = stored->find(key);
                    if (it == stored->end() || !nodeEquals(child.get(), &*it))
                        return false;
                }
                return true;
            }
        },
        node->value);
}

namespace {

// Recurses to the target and prunes on the way back; a null value means delete. Deleting a/b/c
// where each object has one child clears the slot of c, so b loses its last key and clears its own
// slot, and so on until the root is null.
void setNodeFrom(NodePtr& slot, const Path& path, std::size_t depth, NodePtr& value)
{
    if (depth == path.size()) {
        slot = std::move(value);
        return;
    }
    if (!slot || !slot->isObject()) {
        if (!value)
            return; // deleting below a primitive or below nothing changes nothing
        slot = std::make_shared<Node>(Node {Children {}});
    } else {
        // Copies this object alone, its map still pointing at the same children. That raises their
        // counts, so the next step down sees them as shared and copies in turn.
        makeUnique(slot);
    }
    Children& children = slot->children();
    auto it = children.find(path[depth]);
    if (it == children.end()) {
        if (!value)
            return;
        it = children.emplace(path[depth], nullptr).first;
    }
    setNodeFrom(it->second, path, depth + 1, value);
    if (!it->second)
        children.erase(it);
    // Frees the object that `children` refers to, so this must stay the last step.
    if (children.empty())
        slot = nullptr;
}

// The same walk on JSON, with JSON null as the delete marker; `value` is copied in at the target.
void setJsonFrom(json& slot, const Path& path, std::size_t depth, const json& value)
{
    if (depth == path.size()) {
        slot = value;
        return;
    }
    if (!slot.is_object()) {
        if (value.is_null())
            return;
        slot = json::object();
    }
    auto it = slot.find(path[depth]);
    if (it == slot.end()) {
        if (value.is_null())
            return;
        it = slot.emplace(path[depth], nullptr).first;
    }
    setJsonFrom(*it, path, depth + 1, value);
    if (it->is_null())
        slot.erase(it);
    // Turning an emptied object into null tells the caller one level up to erase its key; at the
    // root, null stands for an empty tree.
    if (slot.empty())
        slot = nullptr;
}

} // namespace

void setNode(NodePtr& root, const Path& path, NodePtr value)
{
    setNodeFrom(root, path, 0, value);
}

void setStoredJson(json& root, const Path& path, const json& value)
{
    setJsonFrom(root, path, 0, value);
}

} // namespace vexlo::server
