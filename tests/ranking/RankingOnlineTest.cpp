// The live rankings against a real in-process vexlo-server under the repository's rules: the
// entries written at start-up and after random matches, today's wins around midnight with and
// without a verified clock, the four lists of a refresh and the home panels' lines.

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "app/Screens.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "online/Matchmaking.h"
#include "online/TimeCheck.h"
#include "ranking/Ranking.h"
#include "runtime/TextField.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using server::test::InProcessServer;
using testing::ShellGame;
using testing::ShellOptions;

// One day is 86,400,000 ms. Advancing the game's clock by it crosses exactly one midnight and
// keeps the time of day, so 20250307 becomes 20250308.
constexpr double DAY_MS = 24 * 3600 * 1000.0;

// The fixture owns one server, and launch() starts a signed-in game against it. Tests then change
// the game's state directly, let it write or refresh its boards, and compare two views: what the
// server stores, through read() with the admin credential, and what the game holds, through
// app.ranking and the home panels. Game and server talk over HTTP, so game time has to advance
// between a change and its check.
class RankingOnlineTest : public ::testing::Test {
protected:
    // advance() takes a difference, so subtracting the present reading puts the server's clock on
    // SHELL_START_MS wherever it stood before.
    RankingOnlineTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // The seed runs on the local store as the game is set up, and _playCount is written before
    // extraSeed so that a test can replace it. After the home is reached, one more advance gives
    // the start-up writes and the first list reads time to finish. Tests look at the boards right
    // after this returns.
    std::unique_ptr<ShellGame> launch(std::function<void(LocalStore&)> extraSeed = {}, std::string lang = "ja")
    {
        auto game = std::make_unique<ShellGame>(ShellOptions {
            .lang = std::move(lang), .extra = {"--backend", url()}, .seed = [extraSeed](LocalStore& store) {
                store.write("_playCount", 2);
                // extraSeed defaults to an empty std::function, and calling an empty one throws
                // std::bad_function_call.
                if (extraSeed)
                    extraSeed(store);
            }});
        game->reachHome();
        game->advance(1);
        return game;
    }
    // Asks the server directly, past whatever the game keeps in memory. A path without data comes
    // back as JSON null, and value() on null throws, so a missing entry ends the test with an
    // exception instead of passing on a default.
    json read(std::string const& path)
    {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    }
    // A PUT replaces the whole node. Writing a board therefore also removes the entries an earlier
    // case or the game's start-up left there.
    void write(std::string const& path, json const& value)
    {
        auto const result = server.request("PUT", "/" + path + ".json", value.dump(), server.admin());
        // A fatal assertion returns from this helper alone. The calling test records the failure
        // and goes on with its next statement.
        ASSERT_EQ(result.status, 200) << result.body;
    }
    static std::string uidOf(ShellGame& game) { return game.app->backend->auth().uid(); }
    static std::string panelText(ShellGame& game, std::string const& path)
    {
        return game.app->screens.home().requireAs<TextField>(path).text();
    }

    // One random match ended as the match flow ends it; "cpu" is the disguised computer.
    static void endRandomMatch(ShellGame& game, char const* opponent, char const* result)
    {
        App& app = *game.app;
        MatchFlow& flow = app.matchFlow;
        flow._gameMode = GameMode::Random;
        // "cpu" becomes the switched-computer flag with no opponent uid, while other strings, such
        // as "rival", are used as the opponent's uid themselves.
        flow._switchedCpu = std::string(opponent) == "cpu";
        app.matchmaking._uid2 = flow._switchedCpu ? "" : opponent;
        // The match is counted for the mode chosen in the player data, so a test picks the mode by
        // setting data._ruleMode before it calls this.
        flow.state._ruleMode = app.data._ruleMode;
        // This turn number is not what ends up in the recent win turns: the steps of the first
        // test see 0 added for a win.
        flow.state._currentTurn = 6;
        flow._duringGame = true;
        // A loss and a draw share the reason "3Hit"; the result string is what tells them apart.
        app.results.endGame(result, std::string(result) == "win" ? "allHit" : "3Hit");
        // Gives the entries written by endGame time to reach the server before the caller reads
        // them back.
        game.advance(1);
    }

    // The games are locals of the test bodies, so they are destroyed before this member and never
    // outlive the server they talk to.
    InProcessServer server;
};

TEST_F(RankingOnlineTest, EveryRandomMatchRewritesBothEntriesWithTheCurrentValues)
{
    auto game = launch([](LocalStore& store) { store.write("_recentWinTurns_item", SaveList {5, 7, 4}); });
    std::string const uid = uidOf(*game);
    ASSERT_FALSE(uid.empty());
    // The start-up lists the player on the season board and today's board of every mode.
    for (char const* mode : {"normalMode", "itemMode", "fourMode"}) {
        std::string const season = std::string(mode) + "/ranking/season15/";
        for (std::string const board : {"allTime/", "today/20250307/"}) {
            json const entry = read(season + board + uid);
            // The fallbacks given to value() differ from the expected numbers, so a missing field
            // fails the check. That is why averageWinTurn below falls back to 0: there -1 is a
            // real value.
            EXPECT_EQ(entry.value("wins", -1), 0) << mode << " " << board;
            EXPECT_EQ(entry.value("rating", -1), 1500) << mode << " " << board;
            // The win turns were seeded for Item Mode alone. Its average is (5 + 7 + 4) / 3 =
            // 5.33, stored as 5; a mode without win turns stores -1 and an empty string.
            bool const turns = std::string(mode) == "itemMode";
            EXPECT_EQ(entry.value("averageWinTurn", 0), turns ? 5 : -1) << mode << " " << board;
            EXPECT_EQ(entry.value("recentWinTurns", "x"), turns ? "5/7/4" : "") << mode << " " << board;
            EXPECT_EQ(entry.value("winRate", -1), 0) << mode << " " << board;
        }
    }

    PlayerData& data = game->app->data;
    data._ruleMode = RuleMode::Item;
    // One match and the values expected after it. They are running totals, so the order of the
    // steps matters.
    struct Step {
        char const* opponent;
        char const* result;
        int todayWins;
        char const* recentWinTurns;
        int averageWinTurn;
    };
    // These matches leave the board empty, so a win counts as won at turn 0.
    Step const steps[] = {
        {"cpu", "win", 1, "5/7/4/0", 4},
        {"rival", "lose", 1, "5/7/4/0", 4},
        {"rival", "draw", 1, "5/7/4/0", 4},
        {"cpu", "win", 2, "5/7/4/0/0", 3},
    };
    double lastRating = 1500;
    for (Step const& step : steps) {
        SCOPED_TRACE(std::string(step.opponent) + " " + step.result);
        endRandomMatch(*game, step.opponent, step.result);
        // Expected wins and rating are taken from the player's data after the match, so the test
        // compares the board with the local record and does not depend on the rating formula.
        Triple const record = *data._record_item.find("season15");
        double const rating = *data._rating_item.find("season15");
        if (std::string(step.result) == "lose") {
            EXPECT_LT(rating, lastRating) << "a loss lowers the rating";
        }
        lastRating = rating;

        json const season = read("itemMode/ranking/season15/allTime/" + uid);
        EXPECT_EQ(season.value("wins", -1.0), record[0]);
        EXPECT_EQ(season.value("rating", -1.0), rating) << "the current rating, also when it fell";
        EXPECT_EQ(season.value("winRate", -1), winRateHundredths(record[0], record[1], record[2]));
        EXPECT_EQ(season.value("recentWinTurns", ""), step.recentWinTurns);
        EXPECT_EQ(season.value("averageWinTurn", 0), step.averageWinTurn);
        // 201 is one past the 200 listed places. The ranking screen draws no crown for it.
        EXPECT_EQ(season.value("lastSeasonRank", 0), 201);
        EXPECT_EQ(season.value("numCrowns", -1), 0);
        EXPECT_EQ(season.value("nickname", ""), "NoName");
        EXPECT_EQ(season.value("appVer", ""), game->app->_appVersion);
        EXPECT_EQ(season.value("charaID", ""), "0");

        json const today = read("itemMode/ranking/season15/today/20250307/" + uid);
        EXPECT_EQ(today.value("wins", -1), step.todayWins);
        EXPECT_EQ(today.value("rating", -1.0), rating);
        EXPECT_EQ(game->app->ranking.todayWins(RuleMode::Item), step.todayWins);
    }
    EXPECT_EQ(read("normalMode/ranking/season15/allTime/" + uid).value("wins", -1), 0) << "only the match's mode";
}

TEST_F(RankingOnlineTest, TodaysWinsCrossMidnightOnlyOnAVerifiedClock)
{
    for (bool verified : {true, false}) {
        SCOPED_TRACE(verified ? "verified clock" : "clock not verified");
        // Each round gets its own server, since the second would otherwise find the boards written
        // by the first. It is declared before the game and so outlives it.
        InProcessServer fresh;
        fresh.clock().advance(testing::SHELL_START_MS - fresh.clock().nowMs());
        auto game = std::make_unique<ShellGame>(
            ShellOptions {.extra = {"--backend", "http://127.0.0.1:" + std::to_string(fresh.port())},
                .seed = [](LocalStore& store) { store.write("_playCount", 2); }});
        game->reachHome();
        game->advance(1);
        App& app = *game->app;
        std::string const uid = uidOf(*game);
        // The fixture's read() asks the fixture's server, which this test leaves aside, so the
        // boards of the fresh one need their own reader.
        auto readBoard = [&](std::string const& path) {
            return fresh.request("GET", "/normalMode/ranking/season15/" + path + ".json", "", fresh.admin()).json();
        };
        // Set only after the start-up, which has already had its chance to write today's entry.
        // The copy in before is what an unverified match has to leave untouched.
        app.timeCheck._timeIsCorrect = verified;
        json const before = readBoard("today/20250307/" + uid);

        endRandomMatch(*game, "cpu", "win");
        EXPECT_EQ(app.ranking.todayWins(RuleMode::Normal), verified ? 1 : 0) << "same-day wins count when verified";
        if (!verified) {
            EXPECT_EQ(readBoard("today/20250307/" + uid), before) << "no daily write";
        }
        EXPECT_EQ(app.ranking.list(RuleMode::Normal, RankingBoardKind::Today, RankingOrder::Wins).key, "20250307");

        app.virtualClock()->advance(DAY_MS);
        game->advance(1);
        EXPECT_EQ(app.ranking.list(RuleMode::Normal, RankingBoardKind::Today, RankingOrder::Wins).key, "20250307")
            << "a list keeps its day until the next refresh";

        endRandomMatch(*game, "cpu", "win");
        EXPECT_EQ(readBoard("allTime/" + uid).value("wins", -1), 2) << "the season board is written either way";
        // With a verified clock the second win opens a new day: the count restarts at 1 instead of
        // reaching 2. Without one, date and count stay at 20250307 and 0, and no board appears for
        // the 8th.
        if (verified) {
            EXPECT_EQ(app.ranking.todayWinsDate(RuleMode::Normal), "20250308");
            EXPECT_EQ(app.ranking.todayWins(RuleMode::Normal), 1);
            EXPECT_EQ(readBoard("today/20250308/" + uid).value("wins", -1), 1);
            EXPECT_EQ(readBoard("today/20250307/" + uid).value("wins", -1), 1) << "yesterday's board stays";
        } else {
            EXPECT_EQ(app.ranking.todayWinsDate(RuleMode::Normal), "20250307");
            EXPECT_EQ(app.ranking.todayWins(RuleMode::Normal), 0);
            EXPECT_TRUE(readBoard("today/20250308").is_null());
        }
        // Today's rating follows the season rating and its day, with no clock condition.
        EXPECT_EQ(app.ranking.todayRatingDate(RuleMode::Normal), "20250308");

        // The refresh picks the day anew, which moves the list's key to the 8th. The verified
        // player's single win is the one entry there and ranks first.
        app.ranking.getRanking(RuleMode::Normal);
        game->advance(1);
        RankingBoard const& today = app.ranking.list(RuleMode::Normal, RankingBoardKind::Today, RankingOrder::Wins);
        EXPECT_EQ(today.key, "20250308");
        // Not verified: the record still names yesterday, so the player is not added to today's list.
        EXPECT_EQ(today.myRank, verified ? std::optional<int>(1) : std::nullopt);
    }
}

TEST_F(RankingOnlineTest, TheSeasonListAddsThePlayerMissingFromTheTop200)
{
    auto game = launch([](LocalStore& store) {
        SaveRecord record;
        record.set("season15", SaveValue(SaveList {5, 2, 0}));
        store.write("_record", record);
        store.write("_nickname", "Me");
    });
    App& app = *game->app;
    struct Case {
        char const* label;
        int entries;
        int lowest;
        std::size_t rows;
        char const* rankText;
    };
    // Wins run from lowest to lowest + entries - 1, and the player has 5. Against 5 to 204 the tie
    // earns row 201; against 6 to 205 there is no row. Against 50 to 59 there is none either,
    // although the board is short. Against 1 to 3 the player comes first of 4 rows. The text 201位
    // is an exact rank, 201位以下 means 201st or lower.
    Case const cases[] = {
        {"200 listed, the player tied with the last", 200, 5, 201, "201位"},
        {"200 listed, all above the player", 200, 6, 200, "201位以下"},
        {"a short board, all above the player", 10, 50, 10, "201位以下"},
        {"a short board the player beats", 3, 1, 4, "1位"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        // The board as the others left it, before the player's own entry arrived.
        json board = json::object();
        for (int i = 0; i < c.entries; ++i)
            board["player" + std::to_string(1000 + i)] = {{"wins", c.lowest + i}, {"nickname", "P"}};
        // Replacing the whole board also removes the player's start-up entry, so a row of theirs
        // can come only from the game adding it.
        write("normalMode/ranking/season15/allTime", board);
        app.ranking.getRanking(RuleMode::Normal);
        game->advance(1);
        RankingBoard const& list = app.ranking.list(RuleMode::Normal, RankingBoardKind::AllTime, RankingOrder::Wins);
        EXPECT_EQ(list.rows.size(), c.rows);
        EXPECT_EQ(app.ranking.myRankText(RuleMode::Normal, RankingBoardKind::AllTime, RankingOrder::Wins), c.rankText);
        // One row more than was written means the game added the player. Name and wins of that row
        // come from the local save, as the board holds neither.
        if (list.rows.size() > static_cast<std::size_t>(c.entries)) {
            auto const own
                = std::find_if(list.rows.begin(), list.rows.end(), [](RankingRow const& row) { return row.inserted; });
            ASSERT_NE(own, list.rows.end());
            EXPECT_EQ(own->entry.nickname, "Me");
            EXPECT_EQ(own->entry.wins, 5);
        }
    }
}

TEST_F(RankingOnlineTest, BrokenEntriesAreSkippedOrShownSafely)
{
    auto game = launch();
    App& app = *game->app;
    // The expected size is the full limit, so the line break at index 5 must not cut the name
    // short.
    std::string nickname(1000, 'n');
    nickname[5] = '\n';
    // "typed" has text for its wins and a usable rating, so it appears by rating only. "negative",
    // "bare" and "scalar" appear in neither list. "huge" stays in both, with its name cut to the
    // limit and its crowns shown as 999.
    write("normalMode/ranking/season15/today/20250307",
        {{"typed", {{"wins", "12"}, {"rating", 1600}}}, {"negative", {{"wins", -4}, {"rating", -1}}},
            {"huge", {{"wins", 1e300}, {"rating", 1e300}, {"nickname", nickname}, {"numCrowns", 1e9}}},
            {"bare", {{"charaID", "3"}}}, {"scalar", 7}});
    app.ranking.getRanking(RuleMode::Normal);
    game->advance(1);
    RankingBoard const& wins = app.ranking.list(RuleMode::Normal, RankingBoardKind::Today, RankingOrder::Wins);
    ASSERT_EQ(wins.rows.size(), 1u) << "only the huge entry: 0 wins are never added for the player";
    EXPECT_EQ(wins.rows[0].entry.uid, "huge");
    EXPECT_EQ(wins.rows[0].entry.nickname.size(), RankingEntry::MAX_NICKNAME_CHARS);
    EXPECT_EQ(wins.rows[0].entry.crownsShown(), 999);
    RankingBoard const& rating = app.ranking.list(RuleMode::Normal, RankingBoardKind::Today, RankingOrder::Rating);
    ASSERT_EQ(rating.rows.size(), 2u) << "the player's 1500 is below the lowest listed rating";
    EXPECT_EQ(rating.rows[1].entry.uid, "typed");
    // The player was added to neither list, so the panels say 201st or lower even though the lists
    // hold just one and two rows.
    EXPECT_EQ(panelText(*game, "mc_normalMode.tf_todayWins"), "勝利:0  201位以下");
    EXPECT_EQ(panelText(*game, "mc_normalMode.tf_todayRating"), "レート:1500  201位以下");
}

TEST_F(RankingOnlineTest, TheHomePanelsShowTodaysRanksAndTheButtonOnceBothListsAreIn)
{
    auto game = launch({}, "en");
    // The start-up put the player's own entry on an otherwise empty board, so 0 wins still ranks
    // first. The rule against 0 wins concerns rows the game adds itself.
    EXPECT_EQ(panelText(*game, "mc_normalMode.tf_todayWins"), "Wins:0  #1");
    EXPECT_EQ(panelText(*game, "mc_normalMode.tf_todayRating"), "Rating:1500  #1");
    EXPECT_TRUE(game->app->screens.home().require("mc_normalMode.btn_ranking").visible());
    // Only the current mode is read at start-up; the others wait for the player to switch.
    EXPECT_EQ(panelText(*game, "mc_itemMode.tf_todayWins"), "Wins:0  Loading");
    EXPECT_FALSE(game->app->screens.home().require("mc_itemMode.btn_ranking").visible());
    EXPECT_TRUE(game->app->ranking.anyListEmpty(RuleMode::Item));

    // Switching the mode starts the read of that mode's lists, and the wait lets both orderings
    // arrive before the panel is checked.
    game->run("tap mc_home.mc_normalMode.btn_itemMode\nwait 2\n");
    EXPECT_EQ(panelText(*game, "mc_itemMode.tf_todayWins"), "Wins:0  #1");
    EXPECT_TRUE(game->app->screens.home().require("mc_itemMode.btn_ranking").visible());
    auto const& reads = game->app->backend->database()->readsByPath();
    EXPECT_EQ(reads.at("itemMode/ranking/season15/allTime"), 2u) << "by wins and by rating, once each";
}

TEST_F(RankingOnlineTest, WithNothingToReadThePanelsSayThereIsNoData)
{
    // A port nobody listens on: the sign-in fails.
    auto game = std::make_unique<ShellGame>(ShellOptions {
        .extra = {"--backend", "http://127.0.0.1:9"}, .seed = [](LocalStore& store) { store.write("_playCount", 2); }});
    game->reachHome();
    game->advance(3);
    EXPECT_EQ(panelText(*game, "mc_normalMode.tf_todayWins"), "勝利:0  この期間のランキングデータはありません");
    EXPECT_EQ(panelText(*game, "mc_fourMode.tf_todayRating"), "レート:0  この期間のランキングデータはありません");
    // The failed flag marks a list whose read did not succeed; the panel shows the no-data text
    // for it.
    EXPECT_TRUE(game->app->ranking.list(RuleMode::Normal, RankingBoardKind::Today, RankingOrder::Wins).failed);
}

} // namespace
} // namespace vexlo
