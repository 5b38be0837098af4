#pragma once
// What an ended match changes in the player's data, with no screen: the record of the game
// mode and rule mode, the rating of a random match, the watchword of a friend match, the
// winning turn counts and the mission counters; and the same loss for a random match that
// was abandoned by closing the game. `endGame` and `showForcedExit` apply it, then show what
// it returns.
//
// Every change is stored and flushed before the operation returns. The record and the
// mission counters are two steps on purpose: the missions are brought up to date between
// them, so the new counts reach them at their next evaluation.
//
// Not for: the display of the result, sounds, the room, rankings or analytics (the result
// screen's), nor matches that were quit (they change nothing).

#include "app/PlayerData.h"
#include "match/GameMode.h"
#include "rules/RuleMode.h"

#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

enum class MatchResult { Win, Lose, Draw };

// "win" and "lose" are themselves; any other text ends the match as a draw.
MatchResult matchResultFromText(std::string_view result);

// A rating before and after a match.
struct RatingChange {
    double oldRating = 0;
    double newRating = 0;
};

// The facts of one ended match that decide its bookkeeping.
struct MatchFacts {
    GameMode gameMode = GameMode::Single;
    RuleMode ruleMode = RuleMode::Normal;
    MatchResult result = MatchResult::Draw;
    // "allHit", "3Hit", "noResponse", "timeoutForInitNum", ... or "".
    std::string reason;
    // Single play: the record key is "Lv" + the level.
    int cpuLevel = 1;
    // Random match: the record and rating key is the season's key.
    int season = 1;
    // The local player's entered guesses (a random-match win remembers them).
    int winTurn = 0;
    bool usedEmotes = false;
    double opponentRating = PlayerData::DEFAULT_RATING;
};

// What recording the match wrote, for the result's lines.
struct RecordedMatch {
    // The triple of the match's record key after the match: [wins, losses, draws].
    Triple record;
    // A random match's rating move; none in single play and friend matches.
    std::optional<RatingChange> rating;
    // A friend match's watchword (the rule mode's watchword in use); "" otherwise.
    std::string watchword;
};

class MatchOutcome {
public:
    static constexpr double BASE_WIN_PT = 20;

    explicit MatchOutcome(MatchFacts facts)
        : _facts(std::move(facts))
    {
    }

    MatchFacts const& facts() const { return _facts; }

    // The rating move of a random match: +20 for a win, -20 for a loss, 0 for a draw. The
    // ratings do not weigh in.
    static double getRatingChangeValue(MatchResult result, double ownRating, double oppRating);

    // The result counted into the record, the rating, the watchword and the win turns:
    // - random: `_duringRandomMatch` cleared; the season's triple; the season's rating moved
    //   by getRatingChangeValue, never below 0 (a season without a rating starts from the
    //   default); a win's turn appended to the recent win turns;
    // - friend: the watchword remembered and its triple;
    // - single: the level's triple.
    // A triple shorter than three counts is filled with zeros first. Stores and flushes.
    RecordedMatch recordMatch(PlayerData& data) const;

    // Whether the play counts for the mission counters: not a loss other than by "3Hit",
    // nor a draw with a reason (time-outs, leaving, bad connections).
    bool countsForPlayMissions() const;
    // The mission counters of the play (emotes; random matches and wins per rule mode; friend
    // matches per rule mode); single play adds only the emote counts. Stores and flushes;
    // nothing when the play does not count.
    void updatePlayMissions(PlayerData& data) const;

    // A random match abandoned by closing the game, found at the next launch: the stored
    // flag cleared, the rating of the season down as for a loss (never below 0) and one
    // loss more in the season's triple. Stores and flushes.
    static RatingChange recordForcedExit(RuleMode ruleMode, int season, PlayerData& data);

private:
    MatchFacts _facts;
};

} // namespace vexlo
