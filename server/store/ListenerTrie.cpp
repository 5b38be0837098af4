/*
 * Keeps listeners in a tree of path keys and turns a prepared write into events for those it
 * concerns. Planning compares the written entries with the tree as it was before the write, so it
 * needs that tree still intact; it only collects events, and dispatch calls the listeners later.
 * Locations above a write receive the change with a relative path, while those at or below it
 * receive their own new value. A map from id to trie node lets removal skip the path walk.
 */
#include "store/ListenerTrie.h"

namespace vexlo::server {

namespace {

using json = nlohmann::json;

std::string joinKeys(const Path& path, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (!text.empty())
            text += '/';
        text += path[i];
    }
    return text;
}

// The event path for a listener `from` keys deep: for a/b/c, 1 gives "/b/c" and 3 gives "/".
std::string relativeText(const Path& path, std::size_t from)
{
    return from >= path.size() ? std::string("/") : "/" + joinKeys(path, from);
}

const Node* childOf(const Node* node, const std::string& key)
{
    if (!node || !node->isObject())
        return nullptr;
    auto it = node->children().find(key);
    return it == node->children().end() ? nullptr : it->second.get();
}

const json* childOf(const json* value, const std::string& key)
{
    if (!value || !value->is_object())
        return nullptr;
    auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

} // namespace

ListenerId ListenerTrie::add(const Path& path, Listener listener)
{
    TrieNode* node = &_root;
    for (const std::string& key : path.keys()) {
        auto& slot = node->children[key];
        if (!slot) {
            slot = std::make_unique<TrieNode>();
            slot->parent = node;
            slot->key = key;
        }
        node = slot.get();
    }
    ListenerId id = _nextId++;
    node->ids.push_back(id);
    // The entry can keep a raw pointer because trie nodes live behind unique_ptr: adding siblings
    // never moves them, and remove() drops a node only when it holds no ids.
    _byId.emplace(id, Entry {std::make_shared<Listener>(std::move(listener)), node});
    return id;
}

void ListenerTrie::remove(ListenerId id)
{
    auto it = _byId.find(id);
    if (it == _byId.end())
        return;
    TrieNode* node = it->second.node;
    _byId.erase(it);
    std::erase(node->ids, id);
    // Drop trie nodes nobody needs any more, so the trie stays as small as the listener set.
    while (node->parent && node->ids.empty() && node->children.empty()) {
        // Read before the erase, which destroys `node`. The root has no parent, so the climb ends
        // there at the latest.
        TrieNode* parent = node->parent;
        parent->children.erase(node->key);
        node = parent;
    }
}

const ListenerTrie::TrieNode* ListenerTrie::descend(
    const TrieNode* from, const Path& path, std::size_t begin, std::size_t end) const
{
    const TrieNode* node = from;
    for (std::size_t i = begin; i < end && node; ++i) {
        auto it = node->children.find(path[i]);
        node = it == node->children.end() ? nullptr : it->second.get();
    }
    return node;
}

// Recurses over trie branches and steps through the old tree and the new value by the same key, so
// it does not descend where nobody listens.
void ListenerTrie::planBelow(
    const TrieNode* node, const Node* old, const json* value, bool isWritten, Planned& out) const
{
    // At the written location itself the entry is known to have changed; below it compare.
    if (!node->ids.empty() && (isWritten || !nodeEquals(old, value))) {
        auto event = std::make_shared<StreamEvent>(
            StreamEvent {StreamEvent::Type::Put, "/", value ? renderArrays(*value) : json(nullptr)});
        for (ListenerId id : node->ids)
            out.emplace_back(id, event);
    }
    for (const auto& [key, child] : node->children) {
        const Node* oldChild = childOf(old, key);
        const json* newChild = childOf(value, key);
        if (!oldChild && !newChild)
            continue; // nothing there before or after: nothing below can have changed
        planBelow(child.get(), oldChild, newChild, false, out);
    }
}

ListenerTrie::Planned ListenerTrie::plan(const PreparedWrite& write, const Node* before) const
{
    Planned out;
    if (_byId.empty())
        return out;
    std::vector<const PreparedWrite::Entry*> changed;
    for (const PreparedWrite::Entry& entry : write.entries()) {
        // An entry that writes the value already there is dropped, so a write that changes nothing
        // produces no events.
        if (!nodeEquals(findNode(before, entry.path), &entry.value))
            changed.push_back(&entry);
    }
    if (changed.empty())
        return out;

    if (write.kind() != PreparedWrite::Kind::Update) {
        const PreparedWrite::Entry& entry = *changed.front();
        const Path& at = entry.path;
        const TrieNode* node = &_root;
        // Stops short of the written location: for a write at a/b, a listener at a gets a put with
        // path "/b", while one at a/b is left to planBelow, which sends path "/".
        for (std::size_t depth = 0; node && depth < at.size(); ++depth) {
            if (!node->ids.empty()) {
                auto event = std::make_shared<StreamEvent>(
                    StreamEvent {StreamEvent::Type::Put, relativeText(at, depth), renderArrays(entry.value)});
                for (ListenerId id : node->ids)
                    out.emplace_back(id, event);
            }
            auto it = node->children.find(at[depth]);
            node = it == node->children.end() ? nullptr : it->second.get();
        }
        if (node)
            planBelow(node, findNode(before, at), &entry.value, true, out);
        return out;
    }

    // An update: listeners at or above its path get one patch with every changed entry.
    const Path& base = write.path();
    const TrieNode* node = &_root;
    // Includes the update's own path, unlike the loop above. For an update at a/b that changes
    // a/b/c/d, a listener at a gets path "/b" and data key "c/d"; one at a/b gets "/" and the same
    // key.
    for (std::size_t depth = 0; node && depth <= base.size(); ++depth) {
        if (!node->ids.empty()) {
            auto event = std::make_shared<StreamEvent>(
                StreamEvent {StreamEvent::Type::Patch, relativeText(base, depth), json::object()});
            for (const PreparedWrite::Entry* entry : changed)
                event->data[joinKeys(entry->path, base.size())] = renderArrays(entry->value);
            for (ListenerId id : node->ids)
                out.emplace_back(id, event);
        }
        if (depth == base.size())
            break;
        auto it = node->children.find(base[depth]);
        node = it == node->children.end() ? nullptr : it->second.get();
    }
    if (!node)
        return out;
    // Below the update's path: listeners between it and an entry collect a patch of the entries
    // below them; listeners at or below an entry get a put.
    std::map<ListenerId, std::size_t> patchOf;
    const TrieNode* baseNode = node;
    for (const PreparedWrite::Entry* entry : changed) {
        const Path& at = entry->path;
        const TrieNode* walk = baseNode;
        // Listeners at the base were served above, so the walk starts one key deeper. It stops at
        // the entry's own location, whose listeners planBelow handles.
        for (std::size_t depth = base.size() + 1; walk && depth <= at.size(); ++depth) {
            walk = descend(walk, at, depth - 1, depth);
            if (!walk || depth == at.size())
                break;
            for (ListenerId id : walk->ids) {
                // Maps a listener to its event's index in `out`, taken before the append, so a
                // second entry below the same listener adds to that patch instead of starting
                // another. An index stays valid when the vector grows.
                auto [slot, inserted] = patchOf.emplace(id, out.size());
                if (inserted)
                    out.emplace_back(
                        id, std::make_shared<StreamEvent>(StreamEvent {StreamEvent::Type::Patch, "/", json::object()}));
                out[slot->second].second->data[joinKeys(at, depth)] = renderArrays(entry->value);
            }
        }
        if (walk)
            planBelow(walk, findNode(before, at), &entry->value, true, out);
    }
    return out;
}

void ListenerTrie::dispatch(const Planned& events) const
{
    for (const auto& [id, event] : events) {
        // Looked up afresh for each event and not used after the call, since a listener may add or
        // remove listeners while it runs.
        auto it = _byId.find(id);
        if (it == _byId.end())
            continue;
        // Held so that a listener that unsubscribes itself is not destroyed while it runs.
        std::shared_ptr<Listener> listener = it->second.listener;
        (*listener)(*event);
    }
}

} // namespace vexlo::server
