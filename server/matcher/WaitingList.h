#pragma once
// One matchmaking node as the matcher sees it: the entries (uid -> "placeholder" or a room id)
// from the node's event stream, and for each entry when it was listed, which fixes the order
// of arrival and the moment it turns stale. Entries carry no time of their own, so the time is
// the matcher's: when it first saw the entry waiting.
//
// plan() turns a fresh read of the node into the value the node should take: entries that
// waited longer than the limit removed, then the remaining waiting entries paired two by two in
// order of arrival, each pair's room id (first mover's uid, "_", the other's) in both entries.
// The caller writes that value back only if the node is still what it read (a conditional
// write), so a plan never acts on an entry that changed meanwhile.
//
// Not for: talking to the backend (Matcher does that).
// Traps:
// - only the text "placeholder" waits. An entry that already holds anything else (a room id
//   above all) is never paired again; it is only removed once stale.
// - a uid with "_" in it cannot be part of a room id that splits back into two uids, so such
//   an entry is never paired (it goes when stale).
// - an entry that changes back to "placeholder" (a player listed again) arrives anew, at the
//   end of the queue with a fresh time.

#include "net/LocalCopy.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::matcher {

inline constexpr const char* PLACEHOLDER = "placeholder";

struct Pairing {
    std::string firstMover;
    std::string secondMover;
    std::string roomId() const { return firstMover + "_" + secondMover; }
};

struct WaitingPlan {
    nlohmann::json value; // what the node should hold (null: nothing)
    std::vector<Pairing> pairs;
    std::vector<std::string> removed; // stale entries
    bool changes() const { return !pairs.empty() || !removed.empty(); }
};

class WaitingList {
public:
    explicit WaitingList(double staleAfterMs)
        : _staleAfterMs(staleAfterMs)
    {
    }

    // A stream's put below the node (`relative` empty: the node itself). False when it was not
    // a valid change of the node.
    bool applyPut(const std::vector<std::string>& relative, nlohmann::json data, double nowMs);

    // Takes in a fresh read: entries not seen before arrive now; entries that are gone are
    // forgotten. The stream's copy is left alone (its own events follow).
    void observe(const nlohmann::json& value, double nowMs);

    // What the node read as `current` should become at `nowMs`. `random` picks the first mover
    // of each pair. Call observe(current) first.
    WaitingPlan plan(const nlohmann::json& current, double nowMs, std::mt19937_64& random) const;

    // Whether the stream's copy shows work: two entries that can be paired, or a stale entry.
    bool hasWork(double nowMs) const;
    bool empty() const { return _copy.value().is_null() && _arrivals.empty(); }
    const nlohmann::json& entries() const { return _copy.value(); }

private:
    struct Arrival {
        std::uint64_t order = 0;
        double listedAtMs = 0;
        bool waiting = false; // holds "placeholder"
    };

    static bool isWaiting(const nlohmann::json& value) { return value.is_string() && value == PLACEHOLDER; }
    static bool canPair(const std::string& uid) { return uid.find('_') == std::string::npos; }
    bool isStale(const Arrival& arrival, double nowMs) const { return nowMs - arrival.listedAtMs >= _staleAfterMs; }

    double _staleAfterMs;
    net::LocalCopy _copy; // the stream's copy of the node
    std::map<std::string, Arrival> _arrivals;
    std::uint64_t _nextOrder = 1;
};

} // namespace vexlo::matcher
