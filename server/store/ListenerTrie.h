#pragma once

#include "store/Node.h"
#include "store/Path.h"
#include "store/PreparedWrite.h"
#include "store/StreamEvent.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlo::server {

// The store's listeners, kept in a trie keyed by path segment so that finding who hears a
// write costs the depth of the written paths plus the listeners actually concerned, however
// many listen elsewhere. plan() works out each concerned listener's event from the tree before
// the write and the write itself; dispatch() delivers them after the write is applied.
// Internal to the store.
class ListenerTrie {
public:
    // Listeners at one location share one event (and so its serialised text, see StreamEvent).
    using Planned = std::vector<std::pair<ListenerId, std::shared_ptr<StreamEvent>>>;

    ListenerId add(const Path& path, Listener listener);
    void remove(ListenerId id);
    std::size_t size() const { return _byId.size(); }
    bool empty() const { return _byId.empty(); }

    Planned plan(const PreparedWrite& write, const Node* before) const;
    // A listener removed meanwhile (also by an earlier listener of the same dispatch) is skipped.
    void dispatch(const Planned& events) const;

private:
    struct TrieNode {
        std::map<std::string, std::unique_ptr<TrieNode>> children;
        std::vector<ListenerId> ids;
        TrieNode* parent = nullptr;
        std::string key;
    };
    struct Entry {
        std::shared_ptr<Listener> listener;
        TrieNode* node;
    };

    const TrieNode* descend(const TrieNode* from, const Path& path, std::size_t begin, std::size_t end) const;
    // Puts for listeners at and below `node` (located at `at`), whose new value is `value`
    // (stored form, may be null) and old value is `old`.
    void planBelow(
        const TrieNode* node, const Node* old, const nlohmann::json* value, bool isWritten, Planned& out) const;

    TrieNode _root;
    std::unordered_map<ListenerId, Entry> _byId;
    ListenerId _nextId = 1;
};

} // namespace vexlo::server
