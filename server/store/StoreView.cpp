/*
 * Answers reads of one location in a tree, optionally as if a prepared write had already been
 * made. The reading methods first call resolve(), which picks the source: the tree, the write's
 * value, a merge of both, or nothing. Views for other locations share the same root and write
 * pointers, so moving around copies only the path. Results are computed anew on each call and
 * nothing is cached.
 */
#include "store/StoreView.h"

#include <algorithm>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

DataView::Kind kindOf(const Node* node)
{
    if (!node)
        return DataView::Kind::Null;
    if (std::holds_alternative<bool>(node->value))
        return DataView::Kind::Boolean;
    if (std::holds_alternative<std::string>(node->value))
        return DataView::Kind::String;
    if (node->isObject())
        return DataView::Kind::Object;
    return DataView::Kind::Number;
}

DataView::Kind kindOf(const json* value)
{
    if (!value || value->is_null())
        return DataView::Kind::Null;
    if (value->is_boolean())
        return DataView::Kind::Boolean;
    if (value->is_string())
        return DataView::Kind::String;
    if (value->is_number())
        return DataView::Kind::Number;
    // Arrays land here too, so a written array counts as an object.
    return DataView::Kind::Object;
}

// Looks up the path's keys starting at index from, since value already stands for the keys before
// it. With an entry at a/b and the path a/b/c/d, from is 2 and the lookups are c, then d. A
// primitive or an absent key on the way gives nullptr; with no keys left, value itself is
// returned.
const json* findJson(const json* value, const Path& path, std::size_t from)
{
    for (std::size_t i = from; i < path.size() && value; ++i) {
        if (!value->is_object())
            return nullptr;
        auto it = value->find(path[i]);
        value = it == value->end() ? nullptr : &*it;
    }
    return value;
}

} // namespace

// The view owns neither root nor write: both must outlive it and the views that child() and
// parent() make from it.
StoreView::StoreView(const Node* root, const PreparedWrite* write, Path path, bool missing)
    : DataView(std::move(path))
    , _root(root)
    , _write(write)
    , _missing(missing)
{
}

StoreView::Resolved StoreView::resolve() const
{
    if (_missing)
        return {Mode::Missing};
    if (_write) {
        bool below = false;
        for (const PreparedWrite::Entry& entry : _write->entries()) {
            // The first entry at or above this location settles it. That is enough because
            // prepareUpdate rejects an update in which one path is an ancestor of another.
            if (entry.path.isPrefixOf(path()))
                return {Mode::Written, nullptr, findJson(&entry.value, path(), entry.path.size())};
            below = below || path().isPrefixOf(entry.path);
        }
        if (below) {
            const Node* node = findNode(_root, path());
            // With 5 stored at a, writing null to a/b still reads 5 at a, while writing 1 to a/b
            // turns a into an object and takes the merged way.
            if (node && !node->isObject()) {
                // Deleting below a primitive leaves it; only a real value below replaces it.
                bool replaces = std::any_of(_write->entries().begin(), _write->entries().end(),
                    [this](const PreparedWrite::Entry& e) { return path().isPrefixOf(e.path) && !e.value.is_null(); });
                if (!replaces)
                    return {Mode::Tree, node};
            }
            // The node may be null or a primitive here; the merged branches then take no stored
            // children from it.
            return {Mode::Merged, node};
        }
    }
    return {Mode::Tree, findNode(_root, path())};
}

DataView::Kind StoreView::kind() const
{
    Resolved r = resolve();
    switch (r.mode) {
    case Mode::Tree:
        return kindOf(r.node);
    case Mode::Written:
        return kindOf(r.value);
    case Mode::Merged:
        return mergedExists(r.node) ? Kind::Object : Kind::Null;
    case Mode::Missing:
        break;
    }
    return Kind::Null;
}

bool StoreView::mergedExists(const Node* node) const
{
    // Rules ask whether every ancestor of a written location exists: answer from the first
    // child the write leaves alone, or else from the few it reaches, never by listing a large
    // node's keys.
    auto touches = [this](const std::string& key) {
        // Indexing at path().size() gives the entry's key just below this location. It is in range
        // because in merged mode no entry is at or above this location, so a matching entry has a
        // longer path.
        return std::any_of(_write->entries().begin(), _write->entries().end(),
            [&](const PreparedWrite::Entry& e) { return path().isPrefixOf(e.path) && e.path[path().size()] == key; });
    };
    if (node && node->isObject()) {
        for (const auto& [key, child] : node->children()) {
            if (!touches(key))
                return true;
        }
    }
    // Each step asks a view one key deeper, so the recursion ends at the latest at the written
    // path itself. If a holds only b and the write deletes a/b, no child is left and a reads as
    // Null.
    for (const PreparedWrite::Entry& entry : _write->entries()) {
        if (path().isPrefixOf(entry.path) && StoreView(_root, _write, path().child(entry.path[path().size()])).exists())
            return true;
    }
    return false;
}

json StoreView::val() const
{
    Resolved r = resolve();
    switch (r.mode) {
    case Mode::Tree:
        return nodeToJson(r.node);
    case Mode::Written:
        return r.value ? renderArrays(*r.value) : json(nullptr);
    case Mode::Merged: {
        // A fresh JSON copy takes the entries, so the tree stays unchanged. Arrays are rendered
        // only after the last entry, because the entries address children by their stored keys.
        json stored = nodeToStoredJson(r.node);
        for (const PreparedWrite::Entry& entry : _write->entries()) {
            if (path().isPrefixOf(entry.path))
                setStoredJson(stored, path().relativeTo(entry.path), entry.value);
        }
        return renderArrays(stored);
    }
    case Mode::Missing:
        break;
    }
    return nullptr;
}

std::unique_ptr<DataView> StoreView::child(std::string_view relativePath) const
{
    std::vector<std::string> keys = path().keys();
    bool valid = true;
    std::size_t start = 0;
    // Empty pieces are skipped, so "b//c/" leads to b/c and an empty path to this same location.
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string_view::npos)
            end = relativePath.size();
        std::string_view key = relativePath.substr(start, end - start);
        if (!key.empty()) {
            valid = valid && Path::isValidKey(key);
            keys.emplace_back(key);
        }
        start = end + 1;
    }
    // An invalid key does not throw: it yields a view that reads as Null, and so does every view
    // reached from that one through child().
    return std::make_unique<StoreView>(_root, _write, Path(std::move(keys)), _missing || !valid);
}

std::unique_ptr<DataView> StoreView::parent() const
{
    if (path().empty())
        return nullptr;
    return std::make_unique<StoreView>(_root, _write, path().parent());
}

std::vector<std::string> StoreView::keys() const
{
    Resolved r = resolve();
    std::vector<std::string> result;
    switch (r.mode) {
    case Mode::Tree:
        if (r.node && r.node->isObject()) {
            for (const auto& [key, child] : r.node->children())
                result.push_back(key);
        }
        break;
    case Mode::Written:
        if (r.value && r.value->is_object()) {
            for (auto it = r.value->begin(); it != r.value->end(); ++it)
                result.push_back(it.key());
            // JSON objects iterate in their own key order, so the keys are sorted again with
            // KeyLess.
            std::sort(result.begin(), result.end(), KeyLess());
        }
        break;
    case Mode::Merged: {
        // Children the write does not reach keep their stored value; the others are asked.
        std::vector<std::string> touched;
        for (const PreparedWrite::Entry& entry : _write->entries()) {
            if (path().isPrefixOf(entry.path))
                touched.push_back(entry.path[path().size()]);
        }
        if (r.node && r.node->isObject()) {
            for (const auto& [key, child] : r.node->children()) {
                if (std::find(touched.begin(), touched.end(), key) == touched.end())
                    result.push_back(key);
            }
        }
        // Entries at a/b/c and a/b/d both put b in the list for a; without removing duplicates, b
        // would be returned twice. Plain string order is enough here, since the result is sorted
        // with KeyLess afterwards.
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const std::string& key : touched) {
            if (StoreView(_root, _write, path().child(key)).exists())
                result.push_back(key);
        }
        std::sort(result.begin(), result.end(), KeyLess());
        break;
    }
    case Mode::Missing:
        break;
    }
    return result;
}

std::size_t StoreView::numChildren() const
{
    Resolved r = resolve();
    // The tree alone can answer from its child count; the other modes need the key list, as a
    // write may add or remove children.
    if (r.mode == Mode::Tree)
        return r.node && r.node->isObject() ? r.node->children().size() : 0;
    return keys().size();
}

bool DataView::hasChildren(const std::vector<std::string>& names) const
{
    // Without this case, all_of over no names would be true even for a location with no children.
    if (names.empty())
        return hasChildren();
    return std::all_of(names.begin(), names.end(), [this](const std::string& name) { return hasChild(name); });
}

} // namespace vexlo::server
