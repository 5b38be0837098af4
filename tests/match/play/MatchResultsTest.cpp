// What the end of a match writes for each game mode: records, rating, watchwords, win
// turns and the mission counters, all flushed to the save store before the result screen.

#include "MatchApp.h"
#include "match/MatchScreen.h"
#include "match/ResultShare.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace vexlo::testing {

namespace {

struct EndCase {
    char const* name;
    GameMode gameMode;
    char const* result;
    char const* reason;
    double ratingBefore;
    double ratingAfter;
    char const* rateLine;
    std::vector<double> record; // the triple of the match's record key
    double randomMatches; // `_numRandomMatchesInNormal` afterwards
    double randomWins; // `_numRandomMatchWinsInNormal`
    double friendMatches; // `_numFriendMatchesInNormal`
};

void PrintTo(EndCase const& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

class MatchEndTest : public MatchApp, public ::testing::WithParamInterface<EndCase> {
protected:
    // A match of the game mode with the opponent's secret known and one local guess entered
    // (online, the guess waits for the opponent's acknowledgement, which the end overtakes).
    void startMatch(GameMode gameMode)
    {
        flow()._gameMode = gameMode;
        app->data._lastWatchword = "hello";
        app->matchScreen.initGameView();
        flow().acceptInitNumbers();
        state()._rightNumbers2 = "987";
        type("012");
        key(KeyCode::Enter);
        // Both secrets known: the room would start the game a moment later.
        advance(1);
        flow().startGame();
        type("345");
        key(KeyCode::Enter);
    }
};

TEST_P(MatchEndTest, WritesWhatTheModeKeeps)
{
    EndCase const& c = GetParam();
    std::string const season = "season" + std::to_string(app->_currentSeason);
    app->data.rating(RuleMode::Normal)[season] = c.ratingBefore;
    startMatch(c.gameMode);
    std::string const result = c.result;
    if (result == "win")
        flow().winGame(c.reason);
    else if (result == "lose")
        flow().loseGame(c.reason);
    else
        flow().drawGame(c.reason);

    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_rateChange"), c.rateLine);
    EXPECT_FALSE(app->data._duringRandomMatch);
    // The opponent's cards turn up even when the match ended on time.
    advance(1.5);
    EXPECT_EQ(text("mc_game.mc_player2.mc_card3.tf_number"), "7");

    nlohmann::json const triple(c.record);
    bool const friendMatch = c.gameMode == GameMode::Friend;
    if (friendMatch) {
        EXPECT_EQ(nlohmann::json::parse(savedJson("_recentWatchwords")), (nlohmann::json {"hello"}));
        launch();
        EXPECT_EQ(nlohmann::json::parse(savedJson("_friendRecord")).at("hello"), triple);
    } else {
        EXPECT_EQ(nlohmann::json::parse(savedJson("_record")).at(season), triple);
        launch();
        EXPECT_EQ(nlohmann::json::parse(savedJson("_rating")).at(season), c.ratingAfter);
    }
    launch();
    PlayerData const& data = app->data;
    EXPECT_EQ(data._numRandomMatchesInNormal, c.randomMatches);
    EXPECT_EQ(data._numRandomMatchesToday, c.randomMatches);
    EXPECT_EQ(data._numRandomMatchWinsInNormal, c.randomWins);
    EXPECT_EQ(data._numFriendMatchesInNormal, c.friendMatches);
    bool const randomWin = c.gameMode == GameMode::Random && result == "win";
    EXPECT_EQ(data._recentWinTurns, randomWin ? NumberList {1} : NumberList {}) << "one guess entered";
}

INSTANTIATE_TEST_SUITE_P(Modes, MatchEndTest,
    ::testing::Values(EndCase {"RandomWinByAllHit", GameMode::Random, "win", "allHit", 1500, 1520,
                          "レート: 1500 → 1520", {1, 0, 0}, 1, 1, 0},
        EndCase {"RandomWinByNoResponseCountsForMissions", GameMode::Random, "win", "noResponse", 1500, 1520,
            "レート: 1500 → 1520", {1, 0, 0}, 1, 1, 0},
        EndCase {"RandomLossOnTimeMovesTheRatingButNoCounter", GameMode::Random, "lose", "", 1500, 1480,
            "レート: 1500 → 1480", {0, 1, 0}, 0, 0, 0},
        EndCase {"RandomLossNeverGoesBelowZero", GameMode::Random, "lose", "3Hit", 10, 0, "レート: 10 → 0", {0, 1, 0},
            1, 0, 0},
        EndCase {"RandomDrawForBadConnectionCountsOnlyTheDraw", GameMode::Random, "draw", "badConnection", 1500, 1500,
            "レート: 1500 → 1500", {0, 0, 1}, 0, 0, 0},
        EndCase {"FriendWinKeepsTheWatchword", GameMode::Friend, "win", "allHit", 1500, 1500, "【hello】", {1, 0, 0}, 0,
            0, 1}),
    [](auto const& info) { return std::string(info.param.name); });

// A season the record lacks (the launch fills the current one, a damaged save may not hold it)
// is at the default rating, as the home shows it, not at nothing.
TEST_F(MatchEndTest, ASeasonWithoutARatingStartsFromTheDefault)
{
    std::string const season = "season" + std::to_string(app->_currentSeason);
    ASSERT_TRUE(app->data.rating(RuleMode::Normal).erase(season));
    startMatch(GameMode::Random);
    EXPECT_EQ(text("mc_game.mc_player1.tf_rate"), "レート: 1500");
    flow().winGame("allHit");
    EXPECT_EQ(text("mc_game.tf_rateChange"), "レート: 1500 → 1520");
    EXPECT_EQ(nlohmann::json::parse(savedJson("_rating")).at(season), 1520);
}

class WatchwordTest : public MatchApp { };
class ShareTest : public MatchApp { };

TEST_F(ShareTest, WritesThePictureAndTheTextAndSaysWhere)
{
    startSingle(1);
    advance(20);
    advance(3.1);
    for (int share = 1; share <= 2; ++share) {
        tap("mc_game.btn_share");
        std::filesystem::path const picture = folder / "shares" / ("result-" + std::to_string(share) + ".png");
        EXPECT_TRUE(std::filesystem::exists(picture)) << "a fresh picture each time";
        EXPECT_NE(text("dialog.panel.tf_message").find(picture.string()), std::string::npos);
        tap("dialog.panel.btn_dialog1");
    }
    std::ifstream in(folder / "shares" / "result-1.txt");
    std::string const shared((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shared, std::string("\n\n#ヴェクスロ\n#Vexlo\n👉") + ResultShare::STORE_URL);
}

TEST_F(WatchwordTest, AFifthNewWatchwordDropsTheOldestAndAListedOneMovesToTheEnd)
{
    app->data._recentWatchwords = {"a", "b", "c", "d"};
    for (char const* word : {"e", "b"}) {
        flow()._gameMode = GameMode::Friend;
        app->data._lastWatchword = word;
        app->matchScreen.initGameView();
        flow().acceptInitNumbers();
        flow().drawGame();
        advance(3.1);
    }
    EXPECT_EQ(nlohmann::json::parse(savedJson("_recentWatchwords")), (nlohmann::json {"c", "d", "e", "b"}));
}

} // namespace vexlo::testing
