#pragma once
// An ordered list of callbacks that is safe to change from inside its own callbacks: a
// listener removed during a dispatch is not called again, one added during a dispatch is
// first called by the next dispatch. Listeners with an owner are dropped once the owner is
// destroyed. Used for frame events and lifecycle events.
//
// NOTE: not thread-safe; everything runs on the loop thread.

#include "runtime/WeakHandle.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vexlo {

using ListenerId = std::uint64_t;

template <class... Args> class ListenerList {
public:
    using Function = std::function<void(Args...)>;

    void add(ListenerId id, Function fn) { _entries.push_back(Entry {id, std::move(fn), {}, false, false}); }
    void add(ListenerId id, Trackable const& owner, Function fn)
    {
        _entries.push_back(Entry {id, std::move(fn), owner.aliveToken(), true, false});
    }

    bool remove(ListenerId id)
    {
        for (auto& entry : _entries) {
            if (entry.id == id && !entry.removed) {
                entry.removed = true;
                _dirty = true;
                compact();
                return true;
            }
        }
        return false;
    }

    bool contains(ListenerId id) const
    {
        return std::any_of(_entries.begin(), _entries.end(), [&](Entry const& e) { return e.id == id && !e.removed; });
    }

    std::size_t size() const
    {
        return static_cast<std::size_t>(
            std::count_if(_entries.begin(), _entries.end(), [&](Entry const& e) { return !e.removed; }));
    }

    void fire(Args... args)
    {
        ++_depth;
        std::size_t const count = _entries.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (_entries[i].removed)
                continue;
            if (_entries[i].hasOwner && _entries[i].owner.expired()) {
                _entries[i].removed = true;
                _dirty = true;
                continue;
            }
            // The callback may add listeners (the vector may move) or remove itself: call a
            // local copy of it, and put it back only if its entry is still there.
            Function fn = std::move(_entries[i].fn);
            ListenerId const id = _entries[i].id;
            if (fn)
                fn(args...);
            if (i < _entries.size() && _entries[i].id == id && !_entries[i].removed && !_entries[i].fn)
                _entries[i].fn = std::move(fn);
        }
        --_depth;
        compact();
    }

private:
    struct Entry {
        ListenerId id;
        Function fn;
        std::weak_ptr<char> owner;
        bool hasOwner;
        bool removed;
    };

    void compact()
    {
        if (_depth > 0 || !_dirty)
            return;
        std::erase_if(_entries, [](Entry const& e) { return e.removed; });
        _dirty = false;
    }

    std::vector<Entry> _entries;
    int _depth = 0;
    bool _dirty = false;
};

} // namespace vexlo
