// The fair-play records of random matches as endGame leaves them: the last hour kept, ten wins
// against one opponent within it put the opponent on the ban list, and the report reaches the
// database under the repository's rules. Matches end on the virtual clock.

#include "online/FairPlayGuard.h"

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "net/Backend.h"
#include "online/Matchmaking.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;

constexpr double MINUTE_MS = 60000;

// An empty opponent stands for a match whose opponent id is missing.
struct Played {
    char const* opponent; // "cpu": the disguised computer
    char const* result;
    RuleMode ruleMode = RuleMode::Normal;
};

// One random match ended through endGame, as the match flow leaves it.
void endRandomMatch(ShellGame& game, Played const& match)
{
    // Sets by hand the state that a played match would have left, since no turns are played here.
    // The computer's match has an empty _uid2 and is marked only by _switchedCpu. The turn number
    // 7 is what the records test expects to find as lastTurn.
    App& app = *game.app;
    MatchFlow& flow = app.matchFlow;
    flow._gameMode = GameMode::Random;
    flow._switchedCpu = std::string(match.opponent) == FairPlayGuard::CPU_OPPONENT;
    app.matchmaking._uid2 = flow._switchedCpu ? "" : match.opponent;
    flow.state._ruleMode = match.ruleMode;
    flow.state._currentTurn = 7;
    flow._duringGame = true;
    app.results.endGame(match.result, std::string(match.result) == "win" ? "allHit" : "3Hit");
}

// Plays the matches `gapMs` apart on the clock, the first one now.
void playMatches(ShellGame& game, std::vector<Played> const& matches, double gapMs)
{
    // The clock moves only between matches: ten matches 6 minutes apart take 54 minutes, and the
    // clock still stands at the end of the last one when this returns.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i > 0)
            game.app->loop.advance(gapMs);
        endRandomMatch(game, matches[i]);
    }
}

std::vector<Played> repeat(int times, Played const& match)
{
    return std::vector<Played>(static_cast<std::size_t>(times), match);
}

TEST(FairPlayGuardTest, TenWinsAgainstOneOpponentWithinTheHourBanIt)
{
    struct Case {
        char const* name;
        std::vector<Played> matches;
        double gapMs;
        bool banned;
    };
    // The remainders give four Item matches (0, 3, 6, 9), three Four and three Normal. No single
    // mode reaches ten wins, so a ban here shows that the modes are counted together.
    std::vector<Played> mixedModes;
    for (int i = 0; i < 10; ++i)
        mixedModes.push_back({"rival", "win",
            i % 3 == 0       ? RuleMode::Item
                : i % 3 == 1 ? RuleMode::Four
                             : RuleMode::Normal});
    std::vector<Played> nineAndALoss = repeat(9, {"rival", "win"});
    nineAndALoss.push_back({"rival", "lose"});
    // Twenty matches in turn, ending with the rival's tenth win. The losses to the other opponent
    // must neither reset nor join the rival's count.
    std::vector<Played> tenAmongOthers;
    for (int i = 0; i < 10; ++i) {
        tenAmongOthers.push_back({"other", "lose"});
        tenAmongOthers.push_back({"rival", "win"});
    }
    Case const cases[] = {
        {"ten wins, 6 minutes apart", repeat(10, {"rival", "win"}), 6 * MINUTE_MS, true},
        {"ten wins in any mix of rule modes", mixedModes, MINUTE_MS, true},
        {"ten wins between other matches", tenAmongOthers, MINUTE_MS, true},
        {"nine wins and a loss", nineAndALoss, MINUTE_MS, false},
        // 9 x 6:40 = 60 minutes: the first record is an hour and a moment old at the tenth.
        {"ten wins spread over more than an hour", repeat(10, {"rival", "win"}), 6 * MINUTE_MS + 40001, false},
        {"ten wins against the disguised computer", repeat(12, {"cpu", "win"}), MINUTE_MS, false},
        {"ten wins without an opponent id", repeat(12, {"", "win"}), MINUTE_MS, false},
    };
    for (auto const& c : cases) {
        ShellGame game;
        game.reachHome();
        PlayerData& data = game.app->data;
        // The last match is held back to show that nothing is banned one match too early. The
        // advance below supplies the gap that playMatches() would have put before it. With gaps of
        // 400,001 ms, nine of them make 3,600,009 ms, 9 ms more than the hour.
        playMatches(game, std::vector<Played>(c.matches.begin(), c.matches.end() - 1), c.gapMs);
        EXPECT_TRUE(data._matchingBanList.empty()) << c.name << ": not before the last match";
        game.app->loop.advance(c.gapMs);
        endRandomMatch(game, c.matches.back());
        // The result is null when the opponent is not on the list; otherwise it points to the time
        // of the ban, which must be the moment the last match ended.
        double const* bannedAt = data._matchingBanList.find(c.matches.back().opponent);
        EXPECT_EQ(bannedAt != nullptr, c.banned) << c.name;
        EXPECT_EQ(data._matchingBanList.size(), c.banned ? 1u : 0u) << c.name;
        if (bannedAt) {
            EXPECT_EQ(*bannedAt, game.app->loop.clock().nowMs()) << c.name;
        }
        // The stored copy is checked as well as the one in memory, because the ban has to outlast
        // the running game.
        EXPECT_EQ(game.saved("_matchingBanList").find("rival") != std::string::npos, c.banned) << c.name;
    }
}

TEST(FairPlayGuardTest, RecordsAreSortedPrunedToTheHourAndStored)
{
    ShellGame game;
    game.reachHome();
    PlayerData& data = game.app->data;
    data._rating.set("season15", 1500);
    double const start = game.app->loop.clock().nowMs();
    endRandomMatch(game, {"rival", "win", RuleMode::Four});
    // Half an hour keeps the first record well within the hour, so both are present for the check
    // of their fields.
    game.app->loop.advance(30 * MINUTE_MS);
    endRandomMatch(game, {"cpu", "lose"});
    ASSERT_EQ(data._randomMatchRecords.size(), 2u);

    // These references point into the record list. The insert further down may move its elements,
    // so neither may be used after it.
    SaveRecord const& first = data._randomMatchRecords[0];
    EXPECT_EQ(*first.find("timestamp"), SaveValue(start));
    EXPECT_EQ(*first.find("opponent"), SaveValue("rival"));
    EXPECT_EQ(*first.find("result"), SaveValue("win"));
    EXPECT_EQ(*first.find("reason"), SaveValue("allHit"));
    EXPECT_EQ(*first.find("lastTurn"), SaveValue(7));
    EXPECT_EQ(*first.find("ruleMode"), SaveValue("fourMode"));
    EXPECT_EQ(*first.find("season"), SaveValue(15));
    // The win adds 20 and the loss below takes 20 from the same starting value: the second match
    // begins at 1500 again, not at the 1520 that ends this record.
    EXPECT_EQ(*first.find("beforeRating"), SaveValue(1500));
    EXPECT_EQ(*first.find("afterRating"), SaveValue(1520));
    ASSERT_NE(first.find("timeString")->getIf<std::string>(), nullptr);
    EXPECT_NE(first.find("timeString")->getIf<std::string>()->find(" GMT"), std::string::npos);
    SaveRecord const& second = data._randomMatchRecords[1];
    EXPECT_EQ(*second.find("opponent"), SaveValue("cpu"));
    EXPECT_EQ(*second.find("beforeRating"), SaveValue(1500));
    EXPECT_EQ(*second.find("afterRating"), SaveValue(1480));

    // A record from a clock set forward sorts last; the hour is judged from now.
    SaveRecord future;
    future.set("timestamp", start + 100 * MINUTE_MS);
    // Put at the front on purpose, so that only sorting can bring it to the end.
    data._randomMatchRecords.insert(data._randomMatchRecords.begin(), future);
    // The clock now stands 60 minutes and 1 ms after start. The first record is just too old, the
    // second is 30 minutes and 1 ms old, and the future one has a negative age and stays.
    game.app->loop.advance(30 * MINUTE_MS + 1);
    endRandomMatch(game, {"rival", "draw"});
    ASSERT_EQ(data._randomMatchRecords.size(), 3u) << "the first match is an hour and 1 ms old";
    EXPECT_EQ(*data._randomMatchRecords[0].find("opponent"), SaveValue("cpu"));
    EXPECT_EQ(*data._randomMatchRecords[1].find("result"), SaveValue("draw"));
    EXPECT_EQ(*data._randomMatchRecords[2].find("timestamp"), SaveValue(start + 100 * MINUTE_MS));
    EXPECT_NE(game.saved("_randomMatchRecords").find("draw"), std::string::npos);
    // The only win was in the pruned record, so its absence here shows that the pruning reached
    // the stored copy too.
    EXPECT_EQ(game.saved("_randomMatchRecords").find("\"win\""), std::string::npos);
}

TEST(FairPlayGuardTest, TheForcedCpuCountFallsByOneAfterEveryRandomMatchDownToZero)
{
    ShellGame game;
    game.reachHome();
    PlayerData& data = game.app->data;
    // Two falls to 1 and then 0 over the first two matches; the third finds 0 and must not go
    // below it. The result and the kind of opponent make no difference.
    data._forcedCpuMatchCount = 2;
    endRandomMatch(game, {"rival", "lose"});
    EXPECT_EQ(data._forcedCpuMatchCount, 1);
    EXPECT_EQ(game.saved("_forcedCpuMatchCount"), "1");
    endRandomMatch(game, {"cpu", "draw"});
    endRandomMatch(game, {"cpu", "win"});
    EXPECT_EQ(data._forcedCpuMatchCount, 0);
    EXPECT_EQ(game.saved("_forcedCpuMatchCount"), "0");

    // Single play keeps no fair-play records.
    data._forcedCpuMatchCount = 1;
    MatchFlow& flow = game.app->matchFlow;
    flow._gameMode = GameMode::Single;
    flow._switchedCpu = false;
    flow._duringGame = true;
    game.app->results.endGame("win", "allHit");
    EXPECT_EQ(data._forcedCpuMatchCount, 1);
    // Still the three random matches from above: the clock has not moved, so none has aged out,
    // and the single game added none.
    EXPECT_EQ(data._randomMatchRecords.size(), 3u);
}

TEST(FairPlayGuardTest, TallyCountsMatchesWinsAndLossesPerOpponent)
{
    auto record = [](char const* opponent, char const* result) {
        SaveRecord r;
        r.set("opponent", opponent);
        r.set("result", result);
        return r;
    };
    // For "a" this makes four matches, two wins and one loss; the draw counts only as a match. The
    // record without fields is tallied under an empty opponent. The lists are compared in order,
    // here that of first appearance.
    RecordList const records {record("a", "win"), record("b", "lose"), record("a", "draw"), record("a", "lose"),
        record("a", "win"), SaveRecord {}};
    EXPECT_EQ(FairPlayGuard::tallyOpponents(records),
        (std::vector<OpponentTally> {{"a", 4, 2, 1}, {"b", 1, 0, 1}, {"", 1, 0, 0}}));
}

class FairPlayReportTest : public ::testing::Test {
protected:
    // Moves the server's clock forward to the time at which the shell games start, before a game
    // connects to it.
    FairPlayReportTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    server::test::InProcessServer server;
};

TEST_F(FairPlayReportTest, ABanIsReportedUnderTheOwnIdWithTheOpponentsCounts)
{
    ShellGame game(ShellOptions {.extra = {"--backend", "http://127.0.0.1:" + std::to_string(server.port())}});
    game.reachHome();
    std::string const uid = game.app->backend->auth().uid();
    ASSERT_FALSE(uid.empty());
    game.app->data._forcedCpuMatchCount = 3;

    // Two losses and ten wins a minute apart span 11 minutes, so all twelve matches are within the
    // hour when the tenth win brings the ban. They also take the forced count from 3 down to 0.
    auto matches = repeat(2, {"rival", "lose"});
    for (int i = 0; i < 10; ++i)
        matches.push_back({"rival", "win", RuleMode::Item});
    playMatches(game, matches, MINUTE_MS);
    // Read before the next advance, because the report's key is the millisecond of the ban.
    // game.advance() takes seconds, while loop.advance() takes milliseconds; the extra second lets
    // the report reach the server.
    double const now = game.app->loop.clock().nowMs();
    game.advance(1);

    json const logs = server.request("GET", "/possibleCheaters/" + uid + ".json", "", server.admin()).json();
    ASSERT_TRUE(logs.is_object()) << logs.dump();
    ASSERT_EQ(logs.size(), 1u) << logs.dump();
    EXPECT_EQ(logs.begin().key(), std::to_string(static_cast<std::int64_t>(now)));
    json log = logs.begin().value();
    ASSERT_TRUE(log["timeString"].is_string());
    // The text of the time is checked only for its type. With it removed, the rest can be compared
    // as a whole, which also catches an unexpected field.
    log.erase("timeString");
    EXPECT_EQ(log,
        (json {{"reason", "uidMatchingBan"}, {"forcedCpuMatchCount", 0}, {"opponent", "rival"},
            {"ruleMode", "itemMode"}, {"matchCount", 12}, {"winCount", 10}, {"loseCount", 2}}));

    // Banned once: more wins add no second report.
    game.app->loop.advance(MINUTE_MS);
    // Eleven wins are now within the hour, so the condition for a ban still holds and only the
    // existing entry stops another report.
    endRandomMatch(game, {"rival", "win"});
    game.advance(1);
    EXPECT_EQ(server.request("GET", "/possibleCheaters/" + uid + ".json", "", server.admin()).json().size(), 1u);
}

TEST_F(FairPlayReportTest, AReportWithoutLossesLeavesTheLossCountOut)
{
    ShellGame game(ShellOptions {.extra = {"--backend", "http://127.0.0.1:" + std::to_string(server.port())}});
    game.reachHome();
    std::string const uid = game.app->backend->auth().uid();
    playMatches(game, repeat(10, {"rival", "win"}), MINUTE_MS);
    game.advance(1);
    json const logs = server.request("GET", "/possibleCheaters/" + uid + ".json", "", server.admin()).json();
    ASSERT_EQ(logs.size(), 1u) << logs.dump();
    json const& log = logs.begin().value();
    // The field is missing, not 0, so a reader of the reports has to treat its absence as no
    // losses.
    EXPECT_FALSE(log.contains("loseCount")) << log.dump();
    EXPECT_EQ(log["matchCount"], 10);
    EXPECT_EQ(log["ruleMode"], "normalMode");
}

TEST(FairPlayGuardTest, WithoutSignInTheBanIsStillRecordedOnTheDevice)
{
    ShellGame game; // no backend
    game.reachHome();
    playMatches(game, repeat(10, {"rival", "win"}), MINUTE_MS);
    // The ban must not depend on a report being delivered.
    EXPECT_TRUE(game.app->data._matchingBanList.contains("rival"));
}

} // namespace
} // namespace vexlo
