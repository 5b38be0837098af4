// What an ended match, and a random match abandoned by closing the game, change in the
// player's data: records per game mode, rule mode and level, the rating of a random match
// with its floor, watchwords, win turns and mission counters. No screen: the cases are
// checked against PlayerData alone.

#include "match/MatchOutcome.h"

#include <optional>
#include <ostream>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// The number goes into the match facts and the text is the key looked up in the records, so the
// two constants have to change together: season 15 is stored under "season15".
constexpr int SEASON = 15;
std::string const SEASON_KEY = "season15";

// One row of the table below, filled by position. A field added, removed or moved here shifts the
// values of each row, and neighbours of the same type would still compile.
struct RecordCase {
    char const* name;
    GameMode gameMode;
    RuleMode ruleMode;
    MatchResult result;
    // Decides together with the result whether a random match counts: an empty reason counts for a
    // win or a draw but not for a loss.
    char const* reason;
    // The rating of the season before; none: the season has no rating entry.
    std::optional<double> ratingBefore;
    // The triple of the match's record key before; none: the key has no entry.
    std::optional<Triple> recordBefore;
    bool usedEmotes;
    Triple recordAfter;
    // none: no rating line (single play, friend matches), and the rating stays.
    std::optional<RatingChange> rating;
    // The counters are expected totals, not differences, because each case starts from a new
    // PlayerData whose counters are zero.
    double randomMatches; // the rule mode's random-match counter and today's
    double randomWins;
    double friendMatches;
    double emoteMatches; // today's and the all-time emote counters
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RecordCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(RecordCase const& c, std::ostream* out)
{
    *out << c.name;
}

// GoogleTest builds a new fixture for each row, so no case sees the records, ratings or counters
// another one left behind.
class MatchOutcomeRecordTest : public ::testing::TestWithParam<RecordCase> {
protected:
    MatchOutcomeRecordTest()
    {
        // As the launch leaves a player: every season rated 1500 with an empty record.
        data.avoidNullObject(SEASON);
    }

    // The key under which the match is expected to be filed. "hello" must equal the last watchword
    // and "Lv3" the computer level that the test body sets, or the checks would look at an entry
    // the match never touched.
    std::string recordKey(RecordCase const& c) const
    {
        return c.gameMode == GameMode::Friend ? "hello" : c.gameMode == GameMode::Random ? SEASON_KEY : "Lv3";
    }

    // Friend matches have a table of their own, keyed by watchword, while single play and random
    // matches share one table and differ by key. The reference points into the fixture's data, so
    // setting or erasing through it prepares the case.
    TripleRecord& records(RecordCase const& c)
    {
        return c.gameMode == GameMode::Friend ? data.friendRecord(c.ruleMode) : data.record(c.ruleMode);
    }

    PlayerData data;
};

// Puts the data into the row's starting state, applies the match, then compares the row's
// expectations and also what has to stay untouched: the other lists, counters and rule modes.
TEST_P(MatchOutcomeRecordTest, ChangesWhatTheModeKeepsAndNothingElse)
{
    RecordCase const& c = GetParam();
    std::string const key = recordKey(c);
    // The constructor has already rated the season, so a case without a rating must take that
    // entry out again. The assertion on erase proves there was one to remove.
    if (c.ratingBefore)
        data.rating(c.ruleMode).set(SEASON_KEY, *c.ratingBefore);
    else
        ASSERT_TRUE(data.rating(c.ruleMode).erase(SEASON_KEY));
    // The result of erase is not asserted here, since a friend watchword has no entry to begin
    // with.
    if (c.recordBefore)
        records(c).set(key, *c.recordBefore);
    else
        records(c).erase(key);
    // Set for random matches alone, as the later check that the flag is down would otherwise prove
    // nothing for them.
    data._duringRandomMatch = c.gameMode == GameMode::Random;
    // Filled in for all three game modes, so that the empty watchword expected outside friend
    // matches shows it was left out on purpose and not merely unset.
    data.lastWatchword(c.ruleMode) = "hello";
    // Four entries fill the list: a friend match with "hello" pushes out "a" and leaves b, c, d,
    // hello.
    data.recentWatchwords(c.ruleMode) = {"a", "b", "c", "d"};

    MatchFacts facts;
    facts.gameMode = c.gameMode;
    facts.ruleMode = c.ruleMode;
    facts.result = c.result;
    facts.reason = c.reason;
    facts.cpuLevel = 3;
    facts.season = SEASON;
    // Given for losses and draws too, so the test notices if anything but a random win stores its
    // turn.
    facts.winTurn = 6;
    facts.usedEmotes = c.usedEmotes;
    // Two hundred above the usual 1500, yet a win still brings exactly 20 points.
    facts.opponentRating = 1700;
    MatchOutcome const outcome(facts);
    RecordedMatch const recorded = outcome.recordMatch(data);
    // Both steps run before the first check, so a failed counter check does not tell which of the
    // two caused it.
    outcome.updatePlayMissions(data);

    // Stops the case when the entry is absent, because the next line dereferences what find
    // returns.
    ASSERT_TRUE(records(c).contains(key));
    EXPECT_EQ(*records(c).find(key), c.recordAfter);
    EXPECT_EQ(recorded.record, c.recordAfter);
    double const ratingBefore = c.ratingBefore.value_or(PlayerData::DEFAULT_RATING);
    if (c.rating) {
        ASSERT_TRUE(recorded.rating.has_value());
        EXPECT_EQ(recorded.rating->oldRating, c.rating->oldRating);
        EXPECT_EQ(recorded.rating->newRating, c.rating->newRating);
        EXPECT_EQ(data.seasonRating(c.ruleMode, SEASON_KEY), c.rating->newRating);
    } else {
        EXPECT_FALSE(recorded.rating.has_value());
        EXPECT_EQ(data.seasonRating(c.ruleMode, SEASON_KEY), ratingBefore) << "unrated";
    }
    EXPECT_FALSE(data._duringRandomMatch);

    bool const randomWin = c.gameMode == GameMode::Random && c.result == MatchResult::Win;
    EXPECT_EQ(data.recentWinTurns(c.ruleMode), randomWin ? NumberList {6} : NumberList {});
    if (c.gameMode == GameMode::Friend) {
        EXPECT_EQ(recorded.watchword, "hello");
        EXPECT_EQ(data.recentWatchwords(c.ruleMode), (TextList {"b", "c", "d", "hello"}));
    } else {
        EXPECT_EQ(recorded.watchword, "");
        EXPECT_EQ(data.recentWatchwords(c.ruleMode), (TextList {"a", "b", "c", "d"}));
    }

    // Picks the counter of the case's rule mode. All three arguments are doubles, so swapping them
    // compiles; keep the order normal, item, four.
    auto byMode = [&](double normal, double item, double four) {
        return c.ruleMode == RuleMode::Item ? item : c.ruleMode == RuleMode::Four ? four : normal;
    };
    EXPECT_EQ(byMode(data._numRandomMatchesInNormal, data._numRandomMatchesInItem, data._numRandomMatchesInFour),
        c.randomMatches);
    EXPECT_EQ(data._numRandomMatchesToday, c.randomMatches);
    EXPECT_EQ(byMode(data._numRandomMatchWinsInNormal, data._numRandomMatchWinsInItem, data._numRandomMatchWinsInFour),
        c.randomWins);
    EXPECT_EQ(byMode(data._numFriendMatchesInNormal, data._numFriendMatchesInItem, data._numFriendMatchesInFour),
        c.friendMatches);
    EXPECT_EQ(data._numMatchesEmotesUsedToday, c.emoteMatches);
    EXPECT_EQ(data._numMatchesEmotesUsed, c.emoteMatches);
    // The case's own counters were checked above, so an equal sum means the other modes added
    // nothing. RandomWinInItemMode expects 1 match + 1 win + 0 friend matches = 2 over all nine.
    double const allCounters = data._numRandomMatchesInNormal + data._numRandomMatchesInItem
        + data._numRandomMatchesInFour + data._numRandomMatchWinsInNormal + data._numRandomMatchWinsInItem
        + data._numRandomMatchWinsInFour + data._numFriendMatchesInNormal + data._numFriendMatchesInItem
        + data._numFriendMatchesInFour;
    EXPECT_EQ(allCounters, c.randomMatches + c.randomWins + c.friendMatches) << "no other mode's counter moved";

    // The other rule modes keep their records and ratings as the launch left them.
    for (RuleMode other : RULE_MODES) {
        if (other == c.ruleMode)
            continue;
        SCOPED_TRACE(ruleModeName(other));
        // These entries exist because the constructor created them for each rule mode; the
        // dereference relies on that.
        EXPECT_EQ(*data.record(other).find(SEASON_KEY), (Triple {0, 0, 0}));
        EXPECT_EQ(*data.record(other).find("Lv3"), (Triple {0, 0, 0}));
        EXPECT_EQ(*data.rating(other).find(SEASON_KEY), PlayerData::DEFAULT_RATING);
        EXPECT_TRUE(data.friendRecord(other).empty());
    }
}

using GM = GameMode;
using RM = RuleMode;
using MR = MatchResult;

// Wins add 20, losses take 20 and draws leave the rating, with zero as the floor: 15 - 20 would be
// -5, so 0 is expected. A short triple is read as if padded with zeros, so {2} plus a loss becomes
// {2, 1, 0}. Where a random match is not counted, its emotes are not counted either. The row names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MatchOutcomeRecordTest,
    ::testing::Values(
        // Single play: the level's record only; nothing is rated and no counter moves.
        RecordCase {"SingleWinAtLevel3", GM::Single, RM::Normal, MR::Win, "allHit", 1500, Triple {2, 1, 0}, false,
            {3, 1, 0}, std::nullopt, 0, 0, 0, 0},
        RecordCase {"SingleLossIn4DigitModeCountsOnlyTheEmotes", GM::Single, RM::Four, MR::Lose, "3Hit", 1500,
            Triple {0, 0, 0}, true, {0, 1, 0}, std::nullopt, 0, 0, 0, 1},
        RecordCase {"SingleDrawOnALevelWithoutARecord", GM::Single, RM::Item, MR::Draw, "", 1500, std::nullopt, false,
            {0, 0, 1}, std::nullopt, 0, 0, 0, 0},
        // Random matches: the season's record, the rating, the counters of the rule mode.
        RecordCase {"RandomWinInItemMode", GM::Random, RM::Item, MR::Win, "allHit", 1510, Triple {4, 2, 1}, true,
            {5, 2, 1}, RatingChange {1510, 1530}, 1, 1, 0, 1},
        RecordCase {"RandomWinByNoResponseCountsAsAWin", GM::Random, RM::Normal, MR::Win, "noResponse", 1500,
            Triple {0, 0, 0}, false, {1, 0, 0}, RatingChange {1500, 1520}, 1, 1, 0, 0},
        RecordCase {"RandomWinByTimeOutCountsAsAWin", GM::Random, RM::Four, MR::Win, "", 1500, Triple {0, 0, 0}, false,
            {1, 0, 0}, RatingChange {1500, 1520}, 1, 1, 0, 0},
        RecordCase {"RandomLossOnTimeMovesTheRatingButNoCounter", GM::Random, RM::Normal, MR::Lose, "", 1500,
            Triple {0, 0, 0}, true, {0, 1, 0}, RatingChange {1500, 1480}, 0, 0, 0, 0},
        RecordCase {"RandomLossByLeavingCountsNoCounter", GM::Random, RM::Item, MR::Lose, "backgroundTimeUp", 1500,
            Triple {0, 0, 0}, false, {0, 1, 0}, RatingChange {1500, 1480}, 0, 0, 0, 0},
        RecordCase {"RandomLossAt15FloorsAtZero", GM::Random, RM::Four, MR::Lose, "3Hit", 15, Triple {0, 0, 0}, false,
            {0, 1, 0}, RatingChange {15, 0}, 1, 0, 0, 0},
        RecordCase {"RandomLossAtZeroStaysAtZero", GM::Random, RM::Normal, MR::Lose, "3Hit", 0, Triple {0, 0, 0}, false,
            {0, 1, 0}, RatingChange {0, 0}, 1, 0, 0, 0},
        RecordCase {"RandomDrawKeepsTheRatingAndCounts", GM::Random, RM::Normal, MR::Draw, "", 1500, Triple {0, 0, 0},
            false, {0, 0, 1}, RatingChange {1500, 1500}, 1, 0, 0, 0},
        RecordCase {"RandomDrawForBadConnectionCountsOnlyTheDraw", GM::Random, RM::Item, MR::Draw, "badConnection",
            1500, Triple {0, 0, 0}, true, {0, 0, 1}, RatingChange {1500, 1500}, 0, 0, 0, 0},
        RecordCase {"RandomWinInASeasonWithoutEntriesStartsFromTheDefault", GM::Random, RM::Normal, MR::Win, "allHit",
            std::nullopt, std::nullopt, false, {1, 0, 0}, RatingChange {1500, 1520}, 1, 1, 0, 0},
        RecordCase {"RandomLossOnAShortTripleFromAnOldSave", GM::Random, RM::Four, MR::Lose, "3Hit", 1500, Triple {2},
            false, {2, 1, 0}, RatingChange {1500, 1480}, 1, 0, 0, 0},
        // Friend matches: the watchword's record, unrated.
        RecordCase {"FriendWinRemembersTheWatchword", GM::Friend, RM::Item, MR::Win, "allHit", 1500, std::nullopt, true,
            {1, 0, 0}, std::nullopt, 0, 0, 1, 1},
        RecordCase {"FriendLossOnAKnownWatchword", GM::Friend, RM::Normal, MR::Lose, "3Hit", 1500, Triple {3, 1, 0},
            false, {3, 2, 0}, std::nullopt, 0, 0, 1, 0},
        RecordCase {"FriendDrawForBadConnectionCountsNoMatch", GM::Friend, RM::Four, MR::Draw, "badConnection", 1500,
            std::nullopt, false, {0, 0, 1}, std::nullopt, 0, 0, 0, 0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MatchOutcomeTest, TheResultTextsEndTheMatchAsTheySay)
{
    EXPECT_EQ(matchResultFromText("win"), MatchResult::Win);
    EXPECT_EQ(matchResultFromText("lose"), MatchResult::Lose);
    EXPECT_EQ(matchResultFromText("draw"), MatchResult::Draw);
    // Ratings 3000 apart in either direction still give the flat 20 points.
    EXPECT_EQ(MatchOutcome::getRatingChangeValue(MatchResult::Win, 0, 3000), 20) << "the ratings do not weigh in";
    EXPECT_EQ(MatchOutcome::getRatingChangeValue(MatchResult::Lose, 3000, 0), -20);
    EXPECT_EQ(MatchOutcome::getRatingChangeValue(MatchResult::Draw, 1500, 1500), 0);
}

// The list starts full with ten different turns, which shows the end that gives way: 1 leaves the
// front and the new 4 joins the back, although a 4 is already there.
TEST(MatchOutcomeTest, TheEleventhRandomWinDropsTheOldestWinTurn)
{
    PlayerData data;
    data.avoidNullObject(SEASON);
    data._recentWinTurns_four = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MatchFacts facts;
    facts.gameMode = GameMode::Random;
    facts.ruleMode = RuleMode::Four;
    facts.result = MatchResult::Win;
    facts.season = SEASON;
    facts.winTurn = 4;
    MatchOutcome(facts).recordMatch(data);
    EXPECT_EQ(data._recentWinTurns_four, (NumberList {2, 3, 4, 5, 6, 7, 8, 9, 10, 4}));
}

// Here ratingAfter is always a value, since an abandoned match writes a rating even when the
// season had none.
struct ForcedExitCase {
    char const* name;
    RuleMode ruleMode;
    std::optional<double> ratingBefore; // none: never rated in the season
    std::optional<Triple> recordBefore; // none: no record of the season
    double ratingAfter;
    Triple recordAfter;
};

// Goes through the static recordForcedExit, which needs no MatchFacts: rule mode, season and data
// are enough for a loss.
TEST(MatchOutcomeTest, AnAbandonedRandomMatchCostsALossAndTwentyPointsDownToZero)
{
    ForcedExitCase const cases[] = {
        {"item mode", RuleMode::Item, 1510, Triple {4, 2, 1}, 1490, {4, 3, 1}},
        {"the floor", RuleMode::Normal, 15, Triple {0, 0, 0}, 0, {0, 1, 0}},
        {"a short triple, no rating", RuleMode::Four, std::nullopt, Triple {2}, 1480, {2, 1, 0}},
        {"no season entries at all", RuleMode::Normal, std::nullopt, std::nullopt, 1480, {0, 1, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Not prepared with avoidNullObject, unlike the fixture above, so the season has no
        // entries unless the case sets them. The last check depends on this: other modes must have
        // no season record at all, not an empty one.
        PlayerData data;
        data._duringRandomMatch = true;
        if (c.ratingBefore)
            data.rating(c.ruleMode).set(SEASON_KEY, *c.ratingBefore);
        if (c.recordBefore)
            data.record(c.ruleMode).set(SEASON_KEY, *c.recordBefore);
        RatingChange const moved = MatchOutcome::recordForcedExit(c.ruleMode, SEASON, data);
        // A player without a rating counts as holding the default: 1500 - 20 gives the 1480 of the
        // last two cases.
        EXPECT_EQ(moved.oldRating, c.ratingBefore.value_or(PlayerData::DEFAULT_RATING));
        EXPECT_EQ(moved.newRating, c.ratingAfter);
        EXPECT_EQ(*data.rating(c.ruleMode).find(SEASON_KEY), c.ratingAfter);
        EXPECT_EQ(*data.record(c.ruleMode).find(SEASON_KEY), c.recordAfter);
        EXPECT_FALSE(data._duringRandomMatch);
        EXPECT_EQ(data._numRandomMatchesToday, 0) << "no mission counts an abandoned match";
        for (RuleMode other : RULE_MODES) {
            if (other != c.ruleMode) {
                EXPECT_FALSE(data.record(other).contains(SEASON_KEY)) << ruleModeName(other);
            }
        }
    }
}

} // namespace
} // namespace vexlo
