/*
 * Books a finished match into the player's data: the win, loss and draw counts, the season's
 * rating and the mission counters. recordMatch and updatePlayMissions work from the match's facts,
 * while recordForcedExit books a random match that was cut off and takes its mode and season as
 * arguments. Nothing here remembers that a match was booked, so each call counts again and must be
 * made once per match. Values are stored one by one and flushed at the end.
 */
#include "match/MatchOutcome.h"

#include <algorithm>

namespace vexlo {

namespace {

// [wins, losses, draws] at the key, created at [0, 0, 0] and filled out to three counts.
Triple& tripleAt(TripleRecord& records, std::string const& key)
{
    Triple& triple = records[key];
    if (triple.size() < 3)
        triple.resize(3, 0);
    return triple;
}

// These positions are the layout of the stored counts; another order would give saved records a
// new meaning.
std::size_t countIndex(MatchResult result)
{
    switch (result) {
    case MatchResult::Win:
        return 0;
    case MatchResult::Lose:
        return 1;
    case MatchResult::Draw:
        break;
    }
    return 2;
}

// The season's rating moved by the change, never below 0; stored.
RatingChange moveRating(PlayerData& data, RuleMode ruleMode, std::string const& season, double change)
{
    RatingChange moved;
    moved.oldRating = data.seasonRating(ruleMode, season);
    // The floor can make the real loss smaller than the change: 5 with a change of -20 becomes 0,
    // not -15. The returned pair shows what was applied.
    moved.newRating = std::max(0.0, moved.oldRating + change);
    data.rating(ruleMode).set(season, moved.newRating);
    data.store(data.rating(ruleMode));
    return moved;
}

} // namespace

// Every text other than "win" and "lose", the empty one included, reads as a draw.
MatchResult matchResultFromText(std::string_view result)
{
    if (result == "win")
        return MatchResult::Win;
    if (result == "lose")
        return MatchResult::Lose;
    return MatchResult::Draw;
}

// A win and a loss move the rating by the same fixed amount in opposite directions. Both ratings
// passed in are ignored.
double MatchOutcome::getRatingChangeValue(MatchResult result, double, double)
{
    switch (result) {
    case MatchResult::Win:
        return BASE_WIN_PT;
    case MatchResult::Lose:
        return -BASE_WIN_PT;
    case MatchResult::Draw:
        break;
    }
    return 0;
}

// Adds one to the count of the result and, for a random match only, moves the rating. The result
// carries the updated counts for display, and its rating stays at its initial value in the other
// game modes.
RecordedMatch MatchOutcome::recordMatch(PlayerData& data) const
{
    RuleMode const mode = _facts.ruleMode;
    bool const random = _facts.gameMode == GameMode::Random;
    bool const friendMatch = _facts.gameMode == GameMode::Friend;
    std::string const season = seasonKey(_facts.season);
    RecordedMatch recorded;

    if (random) {
        data.setAndStore(data._duringRandomMatch, false);
    } else if (friendMatch) {
        recorded.watchword = data.lastWatchword(mode);
        data.rememberWatchword(mode, recorded.watchword);
    }

    // Per level, per season or per watchword.
    TripleRecord& records = friendMatch ? data.friendRecord(mode) : data.record(mode);
    // Friend matches count under their watchword, random ones under the season, and the rest under
    // the computer's level, such as "Lv3".
    std::string const key = friendMatch ? recorded.watchword : random ? season : "Lv" + std::to_string(_facts.cpuLevel);
    // This is a reference into the record, so the increment lands in the player's data; the copy
    // for the caller is taken after it.
    Triple& triple = tripleAt(records, key);
    triple[countIndex(_facts.result)] += 1;
    recorded.record = triple;
    // Both families of the mode are written, whichever the match changed.
    data.store(data.record(mode));
    data.store(data.friendRecord(mode));

    if (random) {
        recorded.rating = moveRating(data, mode, season,
            getRatingChangeValue(_facts.result, data.seasonRating(mode, season), _facts.opponentRating));
        if (_facts.result == MatchResult::Win)
            data.rememberWinTurn(mode, _facts.winTurn);
    }
    data.flush();
    return recorded;
}

// A win always counts. A loss counts only when its reason is "3Hit", and a draw only when it has
// no reason, so matches that ended in another way do not advance the missions.
bool MatchOutcome::countsForPlayMissions() const
{
    if (_facts.result == MatchResult::Lose && _facts.reason != "3Hit")
        return false;
    if (_facts.result == MatchResult::Draw && !_facts.reason.empty())
        return false;
    return true;
}

void MatchOutcome::updatePlayMissions(PlayerData& data) const
{
    if (!countsForPlayMissions())
        return;
    // The counter is taken by reference, because setAndStore must get the player's own field and
    // not a copy.
    auto add = [&data](double& counter) { data.setAndStore(counter, counter + 1); };
    if (_facts.usedEmotes) {
        add(data._numMatchesEmotesUsedToday);
        add(data._numMatchesEmotesUsed);
    }
    RuleMode const mode = _facts.ruleMode;
    // Single play adds nothing from here on; only its emotes, counted above, go towards the
    // missions.
    if (_facts.gameMode == GameMode::Random) {
        add(data._numRandomMatchesToday);
        add(mode == RuleMode::Item       ? data._numRandomMatchesInItem
                : mode == RuleMode::Four ? data._numRandomMatchesInFour
                                         : data._numRandomMatchesInNormal);
        if (_facts.result == MatchResult::Win) {
            add(mode == RuleMode::Item       ? data._numRandomMatchWinsInItem
                    : mode == RuleMode::Four ? data._numRandomMatchWinsInFour
                                             : data._numRandomMatchWinsInNormal);
        }
    } else if (_facts.gameMode == GameMode::Friend) {
        add(mode == RuleMode::Item       ? data._numFriendMatchesInItem
                : mode == RuleMode::Four ? data._numFriendMatchesInFour
                                         : data._numFriendMatchesInNormal);
    }
    data.flush();
}

// Books a loss without a MatchOutcome's facts: the rating drops and the season's loss count rises,
// while the mission counters stay as they are. Clearing the flag in the same step keeps the match
// from being taken as still under way afterwards.
RatingChange MatchOutcome::recordForcedExit(RuleMode ruleMode, int season, PlayerData& data)
{
    std::string const key = seasonKey(season);
    data.setAndStore(data._duringRandomMatch, false);
    // Closing the game mid-match costs what losing it would have.
    RatingChange const moved = moveRating(data, ruleMode, key,
        getRatingChangeValue(MatchResult::Lose, data.seasonRating(ruleMode, key), PlayerData::DEFAULT_RATING));
    tripleAt(data.record(ruleMode), key)[countIndex(MatchResult::Lose)] += 1;
    data.store(data.record(ruleMode));
    data.flush();
    return moved;
}

} // namespace vexlo
