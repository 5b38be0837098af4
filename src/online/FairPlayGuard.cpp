/*
 * Turns an ended random match into a record in the player data, then judges from the kept records
 * which opponents to stop pairing with. The new record is appended and old ones pruned before the
 * tally is taken, so the judgement covers the match that has just ended. Changes to the counter,
 * the records and the ban list are stored and flushed at once, while a report goes to the database
 * and needs a signed-in player.
 */
#include "online/FairPlayGuard.h"

#include "app/App.h"
#include "match/MatchFlow.h"
#include "net/Backend.h"
#include "online/Matchmaking.h"

#include <algorithm>
#include <cmath>

namespace vexlo {

namespace {

double numberField(SaveRecord const& record, std::string_view key)
{
    // A missing, non-numeric or non-finite value reads as 0. That keeps NaN out of the sort in
    // pruneRecords, whose comparison needs a consistent order.
    SaveValue const* value = record.find(key);
    double const* number = value ? value->getIf<double>() : nullptr;
    return number && std::isfinite(*number) ? *number : 0;
}

std::string textField(SaveRecord const& record, std::string_view key)
{
    SaveValue const* value = record.find(key);
    std::string const* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string();
}

std::string dateTextAt(double ms)
{
    return DateTime::localAt(static_cast<std::int64_t>(ms)).toDateText();
}

} // namespace

double FairPlayGuard::nowMs() const
{
    return _app.loop.clock().nowMs();
}

void FairPlayGuard::updateForcedCpuMatchCount(std::string const&, std::string const&)
{
    // One match counts the same whatever its result or reason. The test below keeps the counter
    // from going under 0.
    PlayerData& data = _app.data;
    if (data._forcedCpuMatchCount <= 0)
        return;
    data.setAndStore(data._forcedCpuMatchCount, data._forcedCpuMatchCount - 1);
    data.flush();
}

std::string FairPlayGuard::recordedOpponent() const
{
    // The flag is tested first because switchToCpu leaves `_uid2` as it was: a room that never got
    // ready may have left a real player's id there.
    if (_app.matchFlow._switchedCpu)
        return CPU_OPPONENT;
    return _app.matchmaking._uid2;
}

void FairPlayGuard::updateRandomMatchRecords(
    std::string const& result, std::string const& reason, double beforeRating, double afterRating)
{
    MatchFlow const& flow = _app.matchFlow;
    double const now = nowMs();
    SaveRecord record;
    record.set("timestamp", now);
    record.set("opponent", recordedOpponent());
    record.set("result", result);
    record.set("reason", reason);
    record.set("lastTurn", flow.state._currentTurn);
    record.set("beforeRating", beforeRating);
    record.set("afterRating", afterRating);
    record.set("timeString", dateTextAt(now));
    record.set("ruleMode", std::string(ruleModeName(flow.state._ruleMode)));
    record.set("season", _app._currentSeason);

    PlayerData& data = _app.data;
    data._randomMatchRecords.push_back(std::move(record));
    // The same `now` stamps the record and sets the cutoff, so the new record survives its own
    // pruning.
    pruneRecords(data._randomMatchRecords, now, _timeScopeToJudgeBan);
    data.store(data._randomMatchRecords);
    data.flush();
}

void FairPlayGuard::pruneRecords(RecordList& records, double nowMs, double scopeMs)
{
    // The sort is stable, so records with equal times keep the order in which they were appended.
    std::stable_sort(records.begin(), records.end(), [](SaveRecord const& a, SaveRecord const& b) {
        return numberField(a, "timestamp") < numberField(b, "timestamp");
    });
    // With now = 10000000 and a scope of 3600000 the cutoff is 6400000: a record at exactly
    // 6400000 stays, one at 6399999 goes.
    double const oldest = nowMs - scopeMs;
    std::erase_if(records, [oldest](SaveRecord const& record) { return numberField(record, "timestamp") < oldest; });
}

std::vector<OpponentTally> FairPlayGuard::tallyOpponents(RecordList const& records)
{
    std::vector<OpponentTally> tallies;
    for (SaveRecord const& record : records) {
        std::string const opponent = textField(record, "opponent");
        auto it = std::find_if(
            tallies.begin(), tallies.end(), [&](OpponentTally const& tally) { return tally.opponent == opponent; });
        if (it == tallies.end())
            it = tallies.insert(tallies.end(), OpponentTally {opponent});
        std::string const result = textField(record, "result");
        ++it->matchCount;
        // Any other result adds only to matchCount, so wins and losses may sum to less than the
        // matches.
        it->winCount += result == "win";
        it->loseCount += result == "lose";
    }
    return tallies;
}

void FairPlayGuard::judgeMatchingBan()
{
    PlayerData& data = _app.data;
    for (OpponentTally const& tally : tallyOpponents(data._randomMatchRecords)) {
        // An opponent already on the list is passed over, so his remaining records do not bring a
        // new report after each match.
        if (tally.opponent == CPU_OPPONENT || tally.opponent.empty() || data._matchingBanList.contains(tally.opponent))
            continue;
        if (tally.winCount < _winCountToJudgeBan)
            continue;
        addMatchingBanList(tally.opponent);
        nlohmann::json extra {{"matchCount", tally.matchCount}, {"winCount", tally.winCount}};
        // No losses: the field is left out, as the operators' tools expect.
        if (tally.loseCount > 0)
            extra["loseCount"] = tally.loseCount;
        sendPossibleCheatLogs("uidMatchingBan", _app.matchFlow.state._ruleMode, extra);
    }
}

void FairPlayGuard::addMatchingBanList(std::string const& uid)
{
    PlayerData& data = _app.data;
    data._matchingBanList.set(uid, nowMs());
    data.store(data._matchingBanList);
    data.flush();
}

void FairPlayGuard::sendPossibleCheatLogs(std::string const& reason, RuleMode ruleMode, nlohmann::json const& extra)
{
    if (!_app.backend->auth().signedIn() || !_app.backend->database())
        return;
    double const now = nowMs();
    nlohmann::json log {{"reason", reason}, {"forcedCpuMatchCount", _app.data._forcedCpuMatchCount},
        {"opponent", recordedOpponent()}, {"ruleMode", std::string(ruleModeName(ruleMode))},
        {"timeString", dateTextAt(now)}};
    // Fields of extra replace those of the same name above; an extra that is not an object adds
    // nothing.
    if (extra.is_object()) {
        for (auto const& [key, value] : extra.items())
            log[key] = value;
    }
    // The cast drops the fraction of the time, since a "." may not appear in a database key.
    _app.backend->database()
        ->ref(CHEAT_LOG_NODE)
        .child(_app.backend->auth().uid())
        .child(std::to_string(static_cast<std::int64_t>(now)))
        .set(log);
}

} // namespace vexlo
