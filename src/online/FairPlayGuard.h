#pragma once
// The fair-play guard of random matches: the player's random matches of the last hour kept on
// the device, and an opponent beaten 10 times within that hour put on the matching ban list
// (never paired again) and reported under "possibleCheaters" / uid / time.
//
// `endGame` calls updateForcedCpuMatchCount, updateRandomMatchRecords and judgeMatchingBan in
// this order after every random match, the disguised computer match included (its opponent is
// recorded as "cpu").
//
// Not for: pairing (matchmaking reads `_matchingBanList`), what the operators do with a report.
// Traps:
// - the records are pruned only when a random match ends, against the clock of that moment; a
//   device clock set back keeps old records longer, one set forward drops them.
// - the judgement counts all rule modes together; "cpu" and "" (no opponent id) are never
//   banned.
// - a ban is recorded on the device whether or not the report can be written (no sign-in).

#include "app/GameArea.h"
#include "app/PlayerData.h"
#include "rules/RuleMode.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexlo {

// One opponent's random matches among the kept records.
struct OpponentTally {
    std::string opponent;
    int matchCount = 0;
    int winCount = 0;
    int loseCount = 0;
    friend bool operator==(OpponentTally const&, OpponentTally const&) = default;
};

class FairPlayGuard : public GameArea {
public:
    static constexpr double TIME_SCOPE_TO_JUDGE_BAN = 3600000;
    static constexpr int WIN_COUNT_TO_JUDGE_BAN = 10;
    static constexpr char const* CPU_OPPONENT = "cpu";
    static constexpr char const* CHEAT_LOG_NODE = "possibleCheaters";

    using GameArea::GameArea;

    // Set at launch.
    double _timeScopeToJudgeBan = TIME_SCOPE_TO_JUDGE_BAN;
    int _winCountToJudgeBan = WIN_COUNT_TO_JUDGE_BAN;

    // `_forcedCpuMatchCount` lowered by 1 while above 0; stored and flushed.
    void updateForcedCpuMatchCount(std::string const& result, std::string const& reason);
    // The ended match appended to `_randomMatchRecords` (opponent, last turn, rule mode and
    // season from the match that has just ended), the list sorted by time and pruned to the
    // scope; stored and flushed.
    void updateRandomMatchRecords(
        std::string const& result, std::string const& reason, double beforeRating, double afterRating);
    // Bans and reports every opponent id (not "cpu", not "", not banned yet) with at least
    // `_winCountToJudgeBan` wins among the kept records.
    void judgeMatchingBan();
    // id -> now in `_matchingBanList`; stored and flushed.
    void addMatchingBanList(std::string const& uid);
    // Writes the report (with every field of extra) when signed in; nothing otherwise.
    void sendPossibleCheatLogs(std::string const& reason, RuleMode ruleMode, nlohmann::json const& extra);

    // The opponent id a record names for the match that has just ended.
    std::string recordedOpponent() const;

    // Sorted by "timestamp" ascending (a record without a numeric one counts as 0), then every
    // record older than now - scope removed.
    static void pruneRecords(RecordList& records, double nowMs, double scopeMs);
    // Per opponent id, in the order each first appears.
    static std::vector<OpponentTally> tallyOpponents(RecordList const& records);

private:
    double nowMs() const;
};

} // namespace vexlo
