#pragma once
// A keyed record that remembers the order in which its keys were first added, the shape of
// every record of the save store (a season table, a watchword table, the mission states).
// Saves keep that order, so the records screen lists seasons and watchwords as they came.
//
// Not for large tables: lookups are linear, which beats hashing for the tens to a few
// hundred entries a player's record holds. Traps: operator[] adds an entry when the key is
// absent (use find() to look without adding), and replacing a value keeps the key's place.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

template <class V> class OrderedRecord {
public:
    using Entry = std::pair<std::string, V>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    OrderedRecord() = default;
    // A repeated key keeps its first place and takes the later value.
    OrderedRecord(std::initializer_list<Entry> entries)
    {
        for (auto const& entry : entries)
            set(entry.first, entry.second);
    }

    V* find(std::string_view key)
    {
        auto it = position(key);
        return it == _entries.end() ? nullptr : &it->second;
    }
    V const* find(std::string_view key) const
    {
        auto it = position(key);
        return it == _entries.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // The value under key, appended value-initialised when the key is new.
    V& operator[](std::string_view key)
    {
        if (V* value = find(key))
            return *value;
        return _entries.emplace_back(std::string(key), V {}).second;
    }

    // Replaces the value in place, or appends the key at the end.
    void set(std::string_view key, V value)
    {
        if (V* existing = find(key))
            *existing = std::move(value);
        else
            _entries.emplace_back(std::string(key), std::move(value));
    }

    // Appends without looking for the key first, for copying the entries of another
    // record (whose keys are unique). NOTE: a key that is already there ends up twice.
    void appendNew(std::string key, V value) { _entries.emplace_back(std::move(key), std::move(value)); }

    bool erase(std::string_view key)
    {
        auto it = position(key);
        if (it == _entries.end())
            return false;
        _entries.erase(it);
        return true;
    }

    void clear() { _entries.clear(); }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    void reserve(std::size_t count) { _entries.reserve(count); }

    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }

    // Equal records hold the same keys in the same order with equal values.
    friend bool operator==(OrderedRecord const& a, OrderedRecord const& b) { return a._entries == b._entries; }

private:
    iterator position(std::string_view key)
    {
        return std::find_if(_entries.begin(), _entries.end(), [key](Entry const& e) { return e.first == key; });
    }
    const_iterator position(std::string_view key) const
    {
        return std::find_if(_entries.begin(), _entries.end(), [key](Entry const& e) { return e.first == key; });
    }

    std::vector<Entry> _entries;
};

} // namespace vexlo
