/*
 * Runs seeded random writes against a store and checks two independent views of the result. In the
 * first test, client copies built from nothing but stream events must equal the stored value after
 * each step. In the second, the overlay of a prepared write is read before the write is applied,
 * and the tree must then show the same values. RandomWrites supplies paths and values from a tiny
 * key set, and toObjects removes the difference between arrays and objects before copies are
 * compared.
 */
#include "store/TreeStore.h"

#include <optional>
#include <random>

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;

namespace {

// Arrays as the objects they are stored as (holes dropped), so that two readings of one tree
// compare equal whichever form each took.
json toObjects(const json& value)
{
    // The index becomes the key and holes vanish: ["x", null, "z"] turns into {"0": "x", "2":
    // "z"}.
    if (value.is_array()) {
        json object = json::object();
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_null())
                object[std::to_string(i)] = toObjects(value[i]);
        }
        // An array with nothing but holes counts as no value, since the store keeps no empty
        // nodes.
        return object.empty() ? json(nullptr) : object;
    }
    if (value.is_object()) {
        json object = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            object[it.key()] = toObjects(it.value());
        return object;
    }
    return value;
}

// A client copy kept only from stream events, as the game's database client keeps one.
struct ClientCopy {
    Path at;
    json value;

    // Applies one change at a path relative to the copy's root. Null deletes, anything else
    // replaces what was there.
    void put(const std::string& path, const json& data)
    {
        // "/" means the copy's own root, which as a JSON pointer is the empty string. The pointer
        // "/" would name a child with an empty key.
        json::json_pointer pointer(path == "/" ? "" : path);
        // Earlier data may have left arrays in the copy. Erasing by key throws on an array, so
        // objects are restored first.
        value = toObjects(value);
        if (data.is_null()) {
            if (pointer.empty()) {
                value = nullptr;
            } else if (value.is_object() && value.contains(pointer)) {
                // Reached just when the location exists, so deleting something absent changes
                // nothing.
                value[pointer.parent_pointer()].erase(pointer.back());
                prune(pointer.parent_pointer());
            }
            return;
        }
        // A primitive on the way is replaced by an object, as writing below it does; an array
        // (an object that read back as one) becomes that object again.
        json::json_pointer walk;
        // Checks each parent from the root down, not the target itself: for /a/b it looks at the
        // root and at /a. Without this, nlohmann throws on a primitive in the way, and may turn a
        // null into an array when the next key is a number.
        for (const std::string& key : split(pointer)) {
            if (value[walk].is_array())
                value[walk] = toObjects(value[walk]);
            else if (!value[walk].is_object())
                value[walk] = json::object();
            walk /= key;
        }
        value[pointer] = data;
    }

    void apply(const StreamEvent& event)
    {
        if (event.type == StreamEvent::Type::Put) {
            put(event.path, event.data);
            return;
        }
        // Avoids a double slash when the patch is at the root. Entry keys may be paths themselves,
        // so "b/c" at "/a" becomes "/a/b/c".
        std::string base = event.path == "/" ? "" : event.path;
        for (auto it = event.data.begin(); it != event.data.end(); ++it)
            put(base + "/" + it.key(), it.value());
    }

private:
    static std::vector<std::string> split(const json::json_pointer& pointer)
    {
        // A pointer gives access to its last key alone, so the keys are collected from the end and
        // inserted at the front.
        std::vector<std::string> keys;
        json::json_pointer p = pointer;
        while (!p.empty()) {
            keys.insert(keys.begin(), p.back());
            p = p.parent_pointer();
        }
        return keys;
    }

    // Emptied objects disappear, up to the copy's own root.
    void prune(json::json_pointer pointer)
    {
        // If /a/b/c was the sole leaf, /a/b is now empty and erased, then /a, and finally the root
        // turns null. The climb stops at the first parent that still holds something.
        while (true) {
            json& node = value[pointer];
            if (!node.is_object() || !node.empty())
                return;
            if (pointer.empty()) {
                value = nullptr;
                return;
            }
            json::json_pointer parent = pointer.parent_pointer();
            value[parent].erase(pointer.back());
            pointer = parent;
        }
    }
};

class RandomWrites {
public:
    // The seed fixes the whole sequence, so a failing seed or step can be replayed.
    explicit RandomWrites(uint32_t seed)
        : _random(seed)
    {
    }

    // Few keys, so that writes overlap, replace and delete each other often.
    std::string key() { return std::string(1, static_cast<char>('a' + pick(3))); }

    Path path(std::size_t maxDepth)
    {
        std::vector<std::string> keys;
        // Zero is possible and gives the root path.
        std::size_t depth = pick(maxDepth + 1);
        for (std::size_t i = 0; i < depth; ++i)
            keys.push_back(key());
        return Path(keys);
    }

    json value(int depth)
    {
        // At depth 0 the choice shrinks to the four cases without children, which ends the
        // recursion. Above that, 5 and 6 both fall to the default, so objects come up twice as
        // often as any other kind.
        switch (pick(depth > 0 ? 7 : 4)) {
        case 0:
            return nullptr;
        case 1:
            return static_cast<int>(pick(5));
        case 2:
            return pick(2) == 1;
        case 3:
            return std::string(pick(3), 's');
        case 4:
            return json::array({value(depth - 1), value(depth - 1)});
        default: {
            json object = json::object();
            // May be zero, and repeated keys overwrite each other, so empty objects occur and act
            // as deletions.
            std::size_t n = pick(3);
            for (std::size_t i = 0; i < n; ++i)
                object[key()] = value(depth - 1);
            return object;
        }
        }
    }

    // n must be at least 1: for 0 the unsigned n - 1 would wrap to the largest value.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

private:
    std::mt19937 _random;
};

} // namespace

TEST(RandomWritesTest, ListenerCopiesKeptFromEventsStayEqualToTheStore)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomWrites random(seed);
        TreeStore store;
        std::vector<std::unique_ptr<ClientCopy>> copies;
        for (int i = 0; i < 12; ++i) {
            // The callback keeps a raw pointer to the copy, so each copy lives on the heap and
            // stays put while the vector grows. Null is the right start, as the store is still
            // empty.
            auto copy = std::make_unique<ClientCopy>(ClientCopy {random.path(3), nullptr});
            ClientCopy* target = copy.get();
            store.subscribe(copy->at, [target](const StreamEvent& event) { target->apply(event); });
            copies.push_back(std::move(copy));
        }
        for (int step = 0; step < 400; ++step) {
            Path at = random.path(3);
            if (random.pick(2) == 0) {
                store.set(at, random.value(3));
            } else {
                json children = json::object();
                std::size_t n = 1 + random.pick(3);
                for (std::size_t i = 0; i < n; ++i) {
                    Path relative = random.path(2);
                    // The root path is skipped because an update key must name something below the
                    // node. Others lose their leading slash, since update keys are relative.
                    if (!relative.empty())
                        children[relative.toString().substr(1)] = random.value(2);
                }
                try {
                    store.update(at, children);
                } catch (const StoreError&) {
                    // Overlapping paths: refused as a whole, nothing to check.
                }
            }
            for (const auto& copy : copies) {
                // Stops at the first difference, because a copy that has gone wrong once would
                // spoil the steps after it.
                ASSERT_EQ(toObjects(copy->value), toObjects(store.get(copy->at)))
                    << "listener " << copy->at.toString() << " after step " << step;
            }
        }
    }
}

TEST(RandomWritesTest, OverlayViewMatchesTheTreeAfterTheWrite)
{
    RandomWrites random(99);
    TreeStore store;
    for (int step = 0; step < 500; ++step) {
        Path at = random.path(3);
        // Updates of several children (null among them) are where a location above the written
        // ones may keep or lose everything it holds.
        std::optional<PreparedWrite> prepared;
        if (random.pick(2) == 0) {
            prepared = store.prepareSet(at, random.value(3));
        } else {
            json children = json::object();
            for (std::size_t i = 0, n = 1 + random.pick(3); i < n; ++i) {
                Path relative = random.path(2);
                if (!relative.empty())
                    children[relative.toString().substr(1)] = random.pick(3) == 0 ? json(nullptr) : random.value(2);
            }
            try {
                prepared = store.prepareUpdate(at, children);
            } catch (const StoreError&) {
                // The refused update left nothing prepared, so there is no write to view or apply.
                continue; // overlapping paths
            }
        }
        PreparedWrite& write = *prepared;
        // What the overlay shows everywhere must be what the tree holds once the write is applied.
        std::vector<std::pair<Path, json>> seen;
        // Probes of up to four keys land above, on and below the written locations. Their values
        // are stored now, because the write is moved away by apply.
        for (int probe = 0; probe < 6; ++probe) {
            Path where = random.path(4);
            auto view = store.afterView(write, where);
            seen.emplace_back(where, view->val());
            EXPECT_EQ(view->exists(), !seen.back().second.is_null());
            EXPECT_EQ(view->numChildren(), view->keys().size());
        }
        store.apply(std::move(write));
        for (const auto& [where, value] : seen)
            ASSERT_EQ(store.get(where), value) << "at " << where.toString() << " step " << step;
    }
}
