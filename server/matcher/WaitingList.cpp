/*
 * Remembers when each entry of a node arrived and works out which entries to remove or pair.
 * Stream puts pass through applyPut() into the copy and on to observe(), while a fresh read goes
 * to observe() directly and then to plan(). hasWork() applies the same staleness and pairing tests
 * to the stream's copy, without building a plan.
 */
#include "matcher/WaitingList.h"

#include <algorithm>

namespace vexlo::matcher {

bool WaitingList::applyPut(const std::vector<std::string>& relative, nlohmann::json data, double nowMs)
{
    std::string path;
    for (const std::string& segment : relative)
        path += "/" + segment;
    // A refused put returns before observe(), so the arrivals stay as they were.
    if (!_copy.applyPut(path.empty() ? "/" : path, std::move(data)))
        return false;
    observe(_copy.value(), nowMs);
    return true;
}

void WaitingList::observe(const nlohmann::json& value, double nowMs)
{
    if (!value.is_object()) {
        _arrivals.clear();
        return;
    }
    // Forgetting vanished entries first means that a uid listed again later counts as new.
    for (auto it = _arrivals.begin(); it != _arrivals.end();) {
        if (value.contains(it->first))
            ++it;
        else
            it = _arrivals.erase(it);
    }
    for (const auto& [uid, entry] : value.items()) {
        bool waiting = isWaiting(entry);
        // Entries that do not wait are recorded too, since they also turn stale. Going from
        // "placeholder" to a room id keeps the original time.
        auto [it, inserted] = _arrivals.try_emplace(uid);
        Arrival& arrival = it->second;
        // A new entry, or one listed again after it held something else, joins the end of the queue.
        if (inserted || (waiting && !arrival.waiting)) {
            arrival.order = _nextOrder++;
            arrival.listedAtMs = nowMs;
        }
        arrival.waiting = waiting;
    }
}

WaitingPlan WaitingList::plan(const nlohmann::json& current, double nowMs, std::mt19937_64& random) const
{
    WaitingPlan plan;
    plan.value = current.is_object() ? current : nlohmann::json();
    if (!current.is_object())
        return plan;

    std::vector<std::pair<std::uint64_t, std::string>> queue;
    for (const auto& [uid, entry] : current.items()) {
        auto it = _arrivals.find(uid);
        if (it == _arrivals.end())
            continue; // not observed: nothing is known about it yet
        if (isStale(it->second, nowMs)) {
            plan.removed.push_back(uid);
            plan.value.erase(uid);
        } else if (isWaiting(entry) && canPair(uid)) {
            queue.emplace_back(it->second.order, uid);
        }
    }
    // Order numbers are unique, so uids never decide the sort. With orders 3, 5 and 9 waiting, 3
    // and 5 are paired and 9 stays.
    std::sort(queue.begin(), queue.end());
    std::bernoulli_distribution coin(0.5);
    for (std::size_t i = 0; i + 1 < queue.size(); i += 2) {
        const std::string& earlier = queue[i].second;
        const std::string& later = queue[i + 1].second;
        Pairing pairing = coin(random) ? Pairing {earlier, later} : Pairing {later, earlier};
        std::string room = pairing.roomId();
        plan.value[earlier] = room;
        plan.value[later] = room;
        plan.pairs.push_back(std::move(pairing));
    }
    if (plan.value.empty())
        plan.value = nullptr;
    return plan;
}

bool WaitingList::hasWork(double nowMs) const
{
    const nlohmann::json& entries = _copy.value();
    int waiting = 0;
    for (const auto& [uid, arrival] : _arrivals) {
        if (isStale(arrival, nowMs))
            return true;
        // observe() also takes fresh reads, so an arrival may not be in the stream's copy yet.
        auto it = entries.is_object() ? entries.find(uid) : entries.end();
        if (entries.is_object() && it != entries.end() && isWaiting(*it) && canPair(uid) && ++waiting == 2)
            return true;
    }
    return false;
}

} // namespace vexlo::matcher
