// The ranking and records screens in a headless game signed in to a real vexlo-server (in this
// process, under the repository's rules file), with boards and fixed rankings written by the
// operator's credential before the game reads them.
#include "ranking/RankingScreen.h"

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/DisplayUtils.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "ranking/NewsScreen.h"
#include "ranking/PastSeasons.h"
#include "ranking/Ranking.h"
#include "ranking/RecordsScreen.h"
#include "ranking/RemoteConfigs.h"
#include "runtime/Bitmap.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/ButtonOnScroll.h"
#include "ui/Scroll.h"

#include <nlohmann/json.hpp>

namespace vexlo {
namespace {

using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;
using testing::TempFolder;

// Builds one board entry as the server stores it. The extra fields are merged last, so they can
// add a key such as numCrowns or replace a default such as charaID "1".
json entry(std::string nickname, double wins, double rating, json extra = json::object())
{
    json value = {{"nickname", std::move(nickname)}, {"wins", wins}, {"rating", rating}, {"charaID", "1"},
        {"frameID", "0"}, {"appVer", "0.1.0"}};
    value.update(extra);
    return value;
}

// n entries "p000".."p(n-1)": wins n - i, rating 1500 + 10 (n - i).
json board(int n)
{
    // Starting from an object keeps board(0) an empty object instead of JSON null.
    json value = json::object();
    for (int i = 0; i < n; ++i) {
        char id[16];
        // Zero-padded ids keep their text order equal to their number order up to p999.
        std::snprintf(id, sizeof id, "p%03d", i);
        // For n = 200 the first entry has 200 wins and rating 3500, the last 1 win and rating
        // 1510. Both orderings thus give the same sequence, and the lowest rating stays above a
        // new player's 1500.
        value[id] = entry(std::string("player ") + id, n - i, 1500 + 10 * (n - i));
    }
    return value;
}

// A missing field gives a value wider than 24 bits, which equals no RGB colour. A check for an
// expected colour then fails instead of dereferencing null.
std::uint32_t colorOf(TextField const* field)
{
    return field ? field->textFormat().color : 0xDEADBEEF;
}

// Tests here launch the game first, because the day and the player's uid that go into the board
// paths are asked from the running game. Then they put the boards on the server, call refresh() so
// that the game reads them into memory, and drive the screen with tap scripts. A board written
// without a following refresh is not what the live lists show.
class RankingScreenTest : public ::testing::Test {
protected:
    RankingScreenTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    // The path is part of the failure message because one test writes several boards. The
    // assertion leaves this helper only, not the test that called it.
    void put(std::string const& path, json const& value)
    {
        auto const result = server.request("PUT", "/" + path + ".json", value.dump(), server.admin());
        ASSERT_EQ(result.status, 200) << path << ": " << result.body;
    }
    // Today's and the season's board of Normal Mode.
    void putBoards(json const& today, json const& allTime, std::string const& day)
    {
        // Both boards are replaced as a whole, which also drops the entry the game wrote for the
        // player at start-up. A test that wants the player on the board has to include their uid
        // in the JSON.
        put("normalMode/ranking/season15/today/" + day, today);
        put("normalMode/ranking/season15/allTime", allTime);
    }

    // Without a folder of its own a game saves into the fixture's. A test that launches several
    // games and wants them independent passes a separate folder, which has to outlive the game
    // because it is handed over as a pointer.
    std::unique_ptr<ShellGame> start(
        std::string lang = "en", std::function<void(LocalStore&)> seed = {}, TempFolder const* data = nullptr)
    {
        ShellOptions options;
        options.lang = std::move(lang);
        options.extra = {"--backend", "http://127.0.0.1:" + std::to_string(server.port())};
        // The seed is captured by copy because the options are moved into the game. The common
        // values are written first, so a test's own seed can replace them.
        options.seed = [seed](LocalStore& store) {
            store.write("_playCount", 3.0);
            store.write("_watchedHowToPlay", true);
            store.write("_watchedItemModeHelp", true);
            if (seed)
                seed(store);
        };
        auto game = std::make_unique<ShellGame>(std::move(options), data ? data : &folder);
        game->reachHome();
        return game;
    }
    // The day of today's board the game reads.
    static std::string today(ShellGame& game) { return game.app->displayUtils.getDateString(); }
    static std::string uid(ShellGame& game) { return game.app->backend->auth().uid(); }

    // Boards written after the launch are read by the next refresh.
    static void refresh(ShellGame& game)
    {
        // Normal Mode alone is refreshed, matching putBoards. Advancing gives the answers time to
        // arrive before a script opens the screen.
        game.app->ranking.getRanking(RuleMode::Normal);
        game.advance(1);
    }

    static RankingScreen& screen(ShellGame& game) { return game.app->rankingScreen; }
    // Reads the names from the drawn text fields in row order, so it checks what the screen shows
    // and not the list behind it.
    static std::vector<std::string> nicknames(ShellGame& game)
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < screen(game).rowCount(); ++i)
            names.push_back(screen(game).row(i).nickname->text());
        return names;
    }
    static std::string text(ShellGame& game, std::string const& name)
    {
        return game.app->stage.requireAs<TextField>("mc_main.mc_ranking." + name).text();
    }
    static TextField& field(ShellGame& game, std::string const& name)
    {
        return game.app->stage.requireAs<TextField>("mc_main.mc_ranking." + name);
    }

    // Server and folder are fixture members while the games are locals of the tests, so a game is
    // gone before either of them is.
    server::test::InProcessServer server;
    TempFolder folder;
};

TEST_F(RankingScreenTest, OpeningFromTheHomeShowsTodayByRatingAndEachTabRedrawsFromMemory)
{
    auto game = start();
    // The numbers give a different order by today's wins (5, 3, 1) than by the season's (9, 7, 4).
    // By rating both boards run Cid, Ann, Bob, so there the source is told apart by
    // selectedSource() and the tab colours. The player, at 1500 and without wins, is below the
    // lowest rating of 1550 and joins no list.
    putBoards({{"a", entry("Ann", 3, 1600)}, {"b", entry("Bob", 5, 1550)}, {"c", entry("Cid", 1, 1700)}},
        {{"a", entry("Ann", 9, 1610)}, {"b", entry("Bob", 4, 1560)}, {"c", entry("Cid", 7, 1720)}}, today(*game));
    refresh(*game);
    HomeScreen& home = game->app->home;
    ASSERT_TRUE(home.homeListenersAttached());

    // A copy, not a reference: it has to keep the counts from before the screen opened to be
    // compared after the tabs were used.
    auto const readsBefore = game->app->backend->database()->readsByPath();
    game->run("tap mc_home.mc_normalMode.btn_ranking");
    RankingScreen& ranking = screen(*game);
    ASSERT_TRUE(ranking.shown());
    // While the ranking is open the home gives up its listeners and the cover lies over it. The
    // end of the test checks that closing undoes both.
    EXPECT_FALSE(home.homeListenersAttached());
    EXPECT_TRUE(game->app->covers.coverShown());
    EXPECT_TRUE(field(*game, "tf_today").visible());
    EXPECT_FALSE(game->app->stage.requireAs<DisplayObject>("mc_main.mc_ranking.mc_eraser").visible());
    EXPECT_EQ(text(*game, "tf_allTime"), "Season 15");

    struct Step {
        char const* tab;
        char const* source;
        RankingOrder order;
        std::vector<std::string> rows;
        char const* scoreTitle;
    };
    // The steps build on each other. A tab changes either the source or the order and keeps the
    // other: tapping tf_allTime after tf_wins shows the season by wins. A null tab stands for the
    // state right after opening.
    Step const steps[] = {
        {nullptr, "today", RankingOrder::Rating, {"Cid", "Ann", "Bob"}, "Your Score"},
        {"tf_wins", "today", RankingOrder::Wins, {"Bob", "Ann", "Cid"}, "Your Score"},
        {"tf_allTime", "allTime", RankingOrder::Wins, {"Ann", "Cid", "Bob"}, "Your Score"},
        {"tf_rating", "allTime", RankingOrder::Rating, {"Cid", "Ann", "Bob"}, "Your Score"},
        {"tf_today", "today", RankingOrder::Rating, {"Cid", "Ann", "Bob"}, "Your Score"},
    };
    for (Step const& step : steps) {
        if (step.tab)
            game->run(std::string("tap mc_ranking.") + step.tab);
        SCOPED_TRACE(step.tab ? step.tab : "opening");
        EXPECT_EQ(ranking.selectedSource(), step.source);
        EXPECT_EQ(ranking.selectedOrder(), step.order);
        EXPECT_EQ(nicknames(*game), step.rows);
        EXPECT_EQ(text(*game, "tf_rankingTitle"), "Your Rank");
        EXPECT_EQ(text(*game, "tf_bestScoreTitle"), step.scoreTitle);
        bool const wins = step.order == RankingOrder::Wins;
        bool const todaySource = std::string(step.source) == "today";
        // In each pair of tabs the selected one is red and the other grey, so exactly one of wins
        // and rating and one of today and season is red.
        EXPECT_EQ(colorOf(&field(*game, "tf_wins")), wins ? 0xFF0000u : 0x999999u);
        EXPECT_EQ(colorOf(&field(*game, "tf_rating")), wins ? 0x999999u : 0xFF0000u);
        EXPECT_EQ(colorOf(&field(*game, "tf_today")), todaySource ? 0xFF0000u : 0x999999u);
        EXPECT_EQ(colorOf(&field(*game, "tf_allTime")), todaySource ? 0x999999u : 0xFF0000u);
    }

    // The live views draw from memory only.
    EXPECT_EQ(game->app->backend->database()->readsByPath(), readsBefore);

    // The selected tab does nothing: no redraw and the list stays where it was dragged.
    std::size_t const draws = ranking.drawCount();
    // The last step left Today and Rating selected, so both taps hit a tab that is already chosen.
    game->run("tap mc_ranking.tf_rating\ntap mc_ranking.tf_today");
    EXPECT_EQ(ranking.drawCount(), draws);

    game->run("tap mc_ranking.btn_back");
    EXPECT_FALSE(ranking.shown());
    EXPECT_FALSE(game->app->covers.coverShown());
    EXPECT_TRUE(home.homeListenersAttached());
}

TEST_F(RankingScreenTest, RowsDrawAvatarFrameAndCrownFromTheEntryAndSkipIdsThisReleaseDoesNotKnow)
{
    auto game = start();
    // Ratings fall from a to e, so the entries land in rows 0 to 4 in this order and match the
    // cases below by index.
    json const list = {
        {"a", entry("three crowns", 60, 1900, {{"numCrowns", 3}, {"frameID", "1"}})},
        {"b", entry("last season 57", 50, 1800, {{"numCrowns", 0}, {"lastSeasonRank", 57}})},
        {"c", entry("last season 201", 40, 1700, {{"lastSeasonRank", 201}})},
        {"d", entry("newer release", 30, 1600, {{"charaID", "9999"}, {"frameID", "9999"}})},
        {"e", entry("no pictures", 20, 1550, {{"charaID", ""}})},
    };
    putBoards(list, list, today(*game));
    refresh(*game);
    game->run("tap mc_home.mc_normalMode.btn_ranking");

    RankingScreen& ranking = screen(*game);
    ASSERT_EQ(ranking.rowCount(), 5u);
    // What one row has to show. Avatar, frame and crown are separate, since an entry can lack one
    // and still show another.
    struct Case {
        int crowns; // 0: none, 1: a crown without a count
        char const* count;
        bool avatar;
        bool frame;
    };
    // "0" is the default frame, which the catalogue holds: it is drawn like any other.
    Case const cases[]
        = {{3, "3", true, true}, {1, "", true, true}, {0, "", true, true}, {0, "", false, false}, {0, "", false, true}};
    ProfileIcons& icons = game->app->profileIcons;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        RankingScreen::RowView const row = ranking.row(i);
        // Rows are 90 units apart, so row 2 starts at 180. The vertical positions below are
        // offsets from this.
        double const top = 90.0 * static_cast<double>(i);
        EXPECT_EQ(row.rank->text(), std::to_string(i + 1));
        // Fatal on purpose of what follows: the pointer is null when the picture is not drawn, and
        // the two sides must agree before it is used.
        ASSERT_EQ(row.chara != nullptr, cases[i].avatar);
        // Pictures are drawn at the row's size (within a pixel of rounding at 2 pixels a point),
        // once per id: rows of the same avatar share the pixels.
        if (row.chara) {
            // Rows a, b and c carry the same charaID "1", so comparing with row 0 shows that the
            // picture was made once.
            EXPECT_EQ(row.chara->bitmapData(), ranking.row(0).chara->bitmapData());
            EXPECT_NEAR(row.chara->x(), 10, 1);
            EXPECT_NEAR(row.chara->y(), top + 16, 1);
            EXPECT_NEAR(row.chara->width(), 60, 1);
            EXPECT_NEAR(row.chara->height(), 60, 1);
        }
        ASSERT_EQ(row.avatarFrame != nullptr, cases[i].frame);
        if (row.avatarFrame) {
            // Row 0 is the only one with frame "1"; the other rows that draw a frame use the
            // default "0".
            ProfileIcons::Picture const& picture = icons.framePicture(i == 0 ? "1" : "0");
            // Turns picture pixels into row units. At 2 pixels a unit k is 0.3125, so a picture
            // 160 pixels wide is drawn 50 units wide. The gaps are scaled by 0.625 alone because
            // they are already in units.
            double const k = 0.625 / picture.pixelsPerUnit;
            EXPECT_NEAR(row.avatarFrame->x(), 2.5 + 0.625 * picture.gapX, 1);
            EXPECT_NEAR(row.avatarFrame->y(), top + 8.5 + 0.625 * picture.gapY, 1);
            EXPECT_NEAR(row.avatarFrame->width(), k * picture.data->width(), 1);
        }
        ASSERT_EQ(row.crown != nullptr, cases[i].crowns > 0);
        if (row.crown) {
            EXPECT_NEAR(row.crown->x(), 47, 1);
            EXPECT_NEAR(row.crown->y(), top + 59, 1);
            EXPECT_NEAR(row.crown->width(), 30, 1);
            EXPECT_NEAR(row.crown->height(), 24, 1);
        }
        // A row without a count field is treated like one with an empty text, so rows without a
        // number fit either way.
        EXPECT_EQ(row.crownCount ? row.crownCount->text() : "", cases[i].count);
    }
}

TEST_F(RankingScreenTest, ThePlayersOwnRowIsRedWithTheCurrentNicknameAndAvatarEvenIfTheEntryIsOlder)
{
    auto game = start("en", [](LocalStore& store) {
        store.write("_nickname", std::string("Neo"));
        store.write("_currentChara", std::string("2"));
    });
    // The uid exists only once the game has signed in, and the player's entry must be stored under
    // it to be recognised as theirs.
    std::string const me = uid(*game);
    ASSERT_FALSE(me.empty());
    // By rating the player is second, between 1900 and 1500, hence row 1 and "#2". The entry has
    // the old name and avatar "1", while the local save says "Neo" and "2", so the row shows which
    // of the two was used.
    json const list = {{"a", entry("Ann", 9, 1900)}, {me, entry("Me Before", 5, 1700, {{"charaID", "1"}})},
        {"c", entry("Cid", 1, 1500)}};
    putBoards(list, list, today(*game));
    refresh(*game);
    game->run("tap mc_home.mc_normalMode.btn_ranking");

    RankingScreen& ranking = screen(*game);
    ASSERT_EQ(ranking.rowCount(), 3u);
    RankingScreen::RowView const own = ranking.row(1);
    EXPECT_EQ(own.nickname->text(), "Neo");
    // This darker red marks the player's own row and differs from the 0xFF0000 of a selected tab.
    EXPECT_EQ(colorOf(own.nickname), 0xD00000u);
    EXPECT_EQ(colorOf(own.score), 0xD00000u);
    ASSERT_NE(own.chara, nullptr);
    // The current avatar ("2"), not the entry's ("1", which the other rows show).
    EXPECT_NE(own.chara->bitmapData(), ranking.row(0).chara->bitmapData());
    EXPECT_EQ(text(*game, "tf_ranking"), "#2");
    for (std::size_t i : {0u, 2u})
        EXPECT_NE(colorOf(ranking.row(i).nickname), 0xD00000u) << i;

    // A redraw that moves the player's row leaves no red behind on the reused rows.
    game->run("tap mc_ranking.tf_wins");
    EXPECT_NE(colorOf(ranking.row(0).nickname), 0xD00000u);
}

TEST_F(RankingScreenTest, ListsOfNoneTenAndTwoHundredRowsScrollOnlyWhenLongerThanTheWindow)
{
    auto game = start();
    RankingScreen& ranking = screen(*game);
    Shape const& mask = game->app->stage.requireAs<Shape>("mc_main.mc_ranking.mc_mask");
    // A board size and whether the no-data message is expected for it.
    struct Case {
        int rows;
        bool noData;
    };
    // Today by wins: the player has no win today, so nothing of theirs joins the list.
    for (Case const c : {Case {0, true}, Case {10, false}, Case {200, false}, Case {10, false}}) {
        SCOPED_TRACE(c.rows);
        putBoards(board(c.rows), board(c.rows), today(*game));
        refresh(*game);
        // The screen opens by rating, where a player at 1500 could join an empty board. Switching
        // to wins keeps the row count equal to the board's.
        game->run("tap mc_home.mc_normalMode.btn_ranking\ntap mc_ranking.tf_wins");
        EXPECT_EQ(ranking.rowCount(), static_cast<std::size_t>(c.rows));
        TextField const& error = field(*game, "tf_error");
        EXPECT_EQ(error.visible(), c.noData);
        if (c.noData) {
            EXPECT_EQ(error.text(), "No data for this period.");
        }
        Scroll const& scroll = *ranking.scroll();
        EXPECT_DOUBLE_EQ(scroll.max(), mask.y());
        double const height = 90.0 * c.rows;
        // A list that fits with 20 units to spare gets min equal to max and cannot scroll; ten
        // rows need 920. Longer lists may move up until 9 units remain below the last row: for 200
        // rows the height is 18000 and min is the mask's bottom edge minus 18009.
        EXPECT_DOUBLE_EQ(
            scroll.min(), height + 20 <= mask.height() ? mask.y() : mask.y() + mask.height() - (height + 9));
        if (c.rows == 200) {
            EXPECT_EQ(ranking.row(199).rank->text(), "200");
            // Row 199 lies 199 * 90 = 17910 units below row 0, so the spacing holds to the end of
            // a full list.
            EXPECT_DOUBLE_EQ(ranking.row(199).rank->y(), ranking.row(0).rank->y() + 199 * 90);
        }
        game->run("tap mc_ranking.btn_back");
    }
    // The 200 rows were built once and reused by the shorter list after them.
    EXPECT_EQ(ranking.rowsBuilt(), 200u);
    // Index 10 is past the ten rows now shown. Its view is empty even though a row was built there
    // for the longer list.
    EXPECT_EQ(ranking.row(10).rank, nullptr);

    // Ten rows fit: a drag settles back where it started.
    double const top = game->app->stage.requireAs<DisplayObject>("mc_main.mc_ranking.mc_list").y();
    game->run("tap mc_home.mc_normalMode.btn_ranking\ntap mc_ranking.tf_wins\ndrag mc_ranking.mc_frame 0 -200\nwait 3");
    EXPECT_DOUBLE_EQ(game->app->stage.requireAs<DisplayObject>("mc_main.mc_ranking.mc_list").y(), top)
        << ranking.rowCount() << " " << ranking.scroll()->min() << " " << ranking.scroll()->max() << " "
        << static_cast<int>(ranking.scroll()->motion()) << ranking.scroll()->paused();
}

TEST_F(RankingScreenTest, APlayerJustBelowTheTopTwoHundredIsAddedAsRow201)
{
    // The player's season wins equal the lowest listed value, their entry is not on the board.
    auto game = start("ja");
    // One win equals the single win of p199, the last of the 200. The record is set in the game's
    // data and not on the board, so the extra row has to come from the local record.
    game->app->data.record(RuleMode::Normal).set("season15", Triple {1, 4, 0});
    putBoards(board(200), board(200), today(*game));
    refresh(*game);
    // The screen opens on today by rating, so it takes both taps to reach the season by wins,
    // where the record counts.
    game->run("tap mc_home.mc_normalMode.btn_ranking\ntap mc_ranking.tf_allTime\ntap mc_ranking.tf_wins");

    RankingScreen& ranking = screen(*game);
    ASSERT_EQ(ranking.rowCount(), 201u);
    RankingScreen::RowView const own = ranking.row(200);
    EXPECT_EQ(own.rank->text(), "201");
    EXPECT_EQ(colorOf(own.nickname), 0xD00000u);
    EXPECT_EQ(own.score->text(), "1");
    EXPECT_EQ(text(*game, "tf_ranking"), "201位");
    EXPECT_EQ(text(*game, "tf_bestScoreTitle"), "あなたの勝利数");
    EXPECT_EQ(text(*game, "tf_bestScore"), "1");

    // With fewer wins than the lowest listed value the player stays outside.
    game->app->data.record(RuleMode::Normal).set("season15", Triple {0, 4, 0});
    refresh(*game);
    // Tapping the selected tab does nothing, so the script goes to the rating and back to have the
    // wins list drawn again from the refreshed data.
    game->run("tap mc_ranking.tf_rating\ntap mc_ranking.tf_wins");
    EXPECT_EQ(ranking.rowCount(), 200u);
    EXPECT_EQ(text(*game, "tf_ranking"), "201位以下");
}

TEST_F(RankingScreenTest, AServerInALaterSeasonHidesTheLiveListsUnderTheSeasonEndedMessage)
{
    auto game = start();
    // Today's board has five rows and the season's none, so the same test meets a list to hide and
    // a list that is empty anyway.
    putBoards(board(5), json::object(), today(*game));
    refresh(*game);
    // The game itself is in season 15. The later season is set after the refresh, so the rows are
    // already in memory and it is the screen that has to hide them.
    game->app->configs._serverSeason = 16;
    // By wins: the player has none, so an empty board stays empty.
    game->run("tap mc_home.mc_normalMode.btn_ranking\ntap mc_ranking.tf_wins");

    TextField const& error = field(*game, "tf_error");
    DisplayObject const& list = game->app->stage.requireAs<DisplayObject>("mc_main.mc_ranking.mc_list");
    EXPECT_TRUE(error.visible());
    EXPECT_EQ(error.text(), "Season 15 has ended.\nPlease update the app.");
    EXPECT_FALSE(list.visible());

    // An empty list says so instead.
    game->run("tap mc_ranking.tf_allTime");
    // The no-data text takes precedence over the season message when the chosen list has no rows.
    EXPECT_EQ(error.text(), "No data for this period.");
    EXPECT_TRUE(error.visible());
}

TEST_F(RankingScreenTest, TheInfoDialogListsBothTextsAndGivesTheCoverBackToTheRanking)
{
    auto game = start("ja");
    putBoards(board(3), board(3), today(*game));
    refresh(*game);
    game->run("tap mc_home.mc_normalMode.btn_ranking\ntap mc_ranking.btn_info");
    NewsScreen& news = game->app->news;
    ASSERT_TRUE(news.panelShown());
    std::vector<std::string> texts;
    // The list can hold elements other than text; the cast gives null for those and they are left
    // out.
    for (DisplayObject* element : news.listElements())
        if (auto* shown = displayCast<TextField>(element))
            texts.push_back(shown->text());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].starts_with("■シーズン\n"));
    EXPECT_TRUE(texts[1].starts_with("■王冠マーク\n"));
    EXPECT_EQ(game->app->stage.requireAs<TextField>("mc_main.mc_news.tf_title").text(), "説明");

    // The dialog used the same cover. Closing it has to put the cover back beneath the ranking, or
    // the cover would catch the tap on the tab that follows.
    game->run("tap mc_news.btn_back");
    EXPECT_FALSE(news.panelShown());
    EXPECT_TRUE(screen(*game).shown());
    // The cover lies right under the ranking again: its tabs take touches.
    game->run("tap mc_ranking.tf_wins");
    EXPECT_EQ(screen(*game).selectedOrder(), RankingOrder::Wins);
}

// ---- the records screen ----

class RecordsScreenTest : public RankingScreenTest {
protected:
    static RecordsScreen& records(ShellGame& game) { return game.app->recordsScreen; }
};

TEST_F(RecordsScreenTest, EverySeasonFromTheCurrentOneDownShowsItsPeriodRatingRecordAndWinRate)
{
    // One launch with its language, the season looked at and the expected end of that season's
    // block. An empty record means that nothing is stored for the season.
    struct Case {
        char const* lang;
        int season;
        Triple record;
        double rating;
        char const* text;
    };
    // Two wins in three matches give 66.67 and one in three 33.33. A season without a record shows
    // rating 1500 and 0.00. The texts for seasons 3 and 7 begin with a line break, which leaves
    // their heading and period unchecked.
    Case const cases[] = {
        {"en", 15, {2, 1, 0}, 1532, "■Season 15 (Feb. 27, 2026–)\nRating: 1532\n2W 1L 0D\nWinning %: 66.67"},
        {"en", 3, {}, 0, "\nRating: 1500\n0W 0L 0D\nWinning %: 0.00"},
        {"ja", 15, {2, 1, 0}, 1532, "■シーズン15 (2026/2/27〜)\nレート: 1532\n2勝 1敗 0分\n勝率: 66.67%"},
        {"ja", 7, {1, 2, 0}, 1490, "\nレート: 1490\n1勝 2敗 0分\n勝率: 33.33%"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " season " + std::to_string(c.season));
        // A folder per case keeps the record of one launch out of the next. It is declared before
        // the game so that it is destroyed after it.
        TempFolder own;
        auto game = start(c.lang, {}, &own);
        PlayerData& data = game->app->data;
        std::string const key = seasonKey(c.season);
        // For an empty record neither value is stored, so the rating 0 in that case is not used
        // and the screen has to supply 1500 by itself.
        if (!c.record.empty()) {
            data.record(RuleMode::Normal).set(key, c.record);
            data._rating.set(key, c.rating);
        }
        game->run("tap mc_home.btn_records");
        ASSERT_TRUE(records(*game).shown());
        TextField const* block = records(*game).block(c.season);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(block->text().ends_with(c.text)) << block->text();
        // Blocks run from season 1 to the current season 15; beyond that block() returns null.
        EXPECT_NE(records(*game).block(1), nullptr);
        EXPECT_EQ(records(*game).block(16), nullptr);
    }
}

TEST_F(RecordsScreenTest, PeriodTextsFromTheConfigsAndTheModeOnTheHomeChooseWhatTheBlocksShow)
{
    auto game = start();
    // Period texts are attached straight to the season's name, so they bring their own leading
    // space: "Season 14" and " (Special)".
    RemoteConfigs::updateSeasonPeriods(
        game->app->configs._seasonPeriods, {{"season14", {{"ja", " (特別)"}, {"en", " (Special)"}}}});
    // The wins are stored for Item Mode only. Normal Mode must still show 0W for the same season,
    // and the 4 wins appear once the home has switched modes.
    game->app->data.record(RuleMode::Item).set("season15", Triple {4, 0, 0});
    game->run("tap mc_home.btn_records");
    EXPECT_EQ(game->app->stage.requireAs<TextField>("mc_main.mc_records.tf_title").text(), "Records of Normal Mode");
    EXPECT_TRUE(records(*game).block(14)->text().starts_with("■Season 14 (Special)\n"))
        << records(*game).block(14)->text();
    EXPECT_TRUE(records(*game).block(15)->text().ends_with("0W 0L 0D\nWinning %: 0.00"));
    game->run("tap mc_records.btn_back");
    EXPECT_FALSE(records(*game).shown());
    EXPECT_FALSE(game->app->covers.coverShown());

    // The mode is switched on the home before the records open again, because the mode chosen
    // there decides title and blocks.
    game->run("tap mc_home.mc_normalMode.btn_itemMode\nwait 1\ntap mc_home.btn_records");
    EXPECT_EQ(game->app->stage.requireAs<TextField>("mc_main.mc_records.tf_title").text(), "Records of Item Mode");
    EXPECT_TRUE(records(*game).block(15)->text().ends_with("4W 0L 0D\nWinning %: 100.00"));
}

TEST_F(RecordsScreenTest, ASeasonsButtonOpensItsFixedRankingOrTheCurrentBoardAndADragOpensNothing)
{
    auto game = start();
    // The player stands in season 14 under an earlier id of theirs, linked to the current one.
    game->app->data._linkedUIDs.push_back("earlier-id");
    // The three rank in the same order by rating and by wins, so the player's row stays at index 1
    // in both views of season 14.
    json const fixed
        = {{"x", entry("Xia", 30, 1900)}, {"earlier-id", entry("Old Me", 12, 1800)}, {"z", entry("Zed", 3, 1600)}};
    put(PastSeasons::fixedRankingPath(RuleMode::Normal, 14), fixed);
    // Four rows today and six for the season: the row count alone then tells which board the
    // button opened.
    putBoards(board(4), board(6), today(*game));
    refresh(*game);
    RankingScreen& ranking = screen(*game);
    HomeScreen& home = game->app->home;
    // Kept to compare at the end, so that listeners lost or attached twice along the way are
    // noticed.
    std::size_t const listeners = home.homeListenerCount();

    game->run("tap mc_home.btn_records");
    ASSERT_TRUE(records(*game).shown());
    // Dragging across a button scrolls instead of opening.
    game->run("drag mc_records.mc_list.btn_ranking15 0 -60");
    EXPECT_FALSE(ranking.shown());

    // The wait lets the scroll from the drag come to rest, so that the tap meets a button standing
    // still.
    game->run("wait 3\ntap mc_records.mc_list.btn_ranking15");
    ASSERT_TRUE(ranking.shown());
    // The current season opens the live season board and not a fixed ranking. Since today makes no
    // sense from here, its tab is hidden, mc_eraser is shown and the season tab takes the width of
    // 480.
    EXPECT_FALSE(ranking.pastView());
    EXPECT_EQ(ranking.selectedSource(), "allTime");
    EXPECT_EQ(ranking.rowCount(), 6u);
    EXPECT_FALSE(field(*game, "tf_today").visible());
    EXPECT_TRUE(game->app->stage.requireAs<DisplayObject>("mc_main.mc_ranking.mc_eraser").visible());
    EXPECT_DOUBLE_EQ(field(*game, "tf_allTime").boxWidth(), 480);
    // Opened from the records, the ranking goes back to them and not to the home, so the cover has
    // to stay.
    game->run("tap mc_ranking.btn_back");
    EXPECT_TRUE(records(*game).shown());
    EXPECT_TRUE(game->app->covers.coverShown());

    game->run("tap mc_records.mc_list.btn_ranking14");
    ASSERT_TRUE(ranking.pastView());
    // Unlike the live lists, a past season is read when it is opened, so the answer needs time.
    // The same holds for the first switch to wins below, as each ordering is a read of its own.
    game->advance(1);
    EXPECT_EQ(ranking.selectedSource(), "season14");
    EXPECT_EQ(text(*game, "tf_allTime"), "Season 14");
    // The player's row shows the nickname of now.
    EXPECT_EQ(nicknames(*game), (std::vector<std::string> {"Xia", game->app->data._nickname, "Zed"}));
    EXPECT_EQ(colorOf(ranking.row(1).nickname), 0xD00000u);
    EXPECT_NE(colorOf(ranking.row(0).nickname), 0xD00000u);
    game->run("tap mc_ranking.tf_wins");
    game->advance(1);
    EXPECT_EQ(ranking.selectedOrder(), RankingOrder::Wins);
    EXPECT_EQ(ranking.rowCount(), 3u);
    game->run("tap mc_ranking.btn_back");
    EXPECT_FALSE(ranking.shown());
    EXPECT_TRUE(records(*game).shown());

    // Opened again, season 14 comes from the run's cache: no read of the fixed ranking.
    auto const& reads = game->app->backend->database()->readsByPath();
    std::string const fixedPath = PastSeasons::fixedRankingPath(RuleMode::Normal, 14);
    // at() throws for a path that was never read; falling back to 0 turns that into a plain failed
    // comparison.
    std::size_t const fixedReads = reads.contains(fixedPath) ? reads.at(fixedPath) : 0;
    EXPECT_EQ(fixedReads, 2u) << "one read per ordering";
    // Opening shows the rating and the tap shows the wins, so both cached orderings are used. No
    // time is advanced in between for an answer to arrive.
    game->run("tap mc_records.mc_list.btn_ranking14\ntap mc_ranking.tf_wins");
    EXPECT_EQ(nicknames(*game), (std::vector<std::string> {"Xia", game->app->data._nickname, "Zed"}));
    EXPECT_EQ(reads.at(fixedPath), fixedReads);
    game->run("tap mc_ranking.btn_back");

    game->run("tap mc_records.btn_back");
    EXPECT_TRUE(home.homeListenersAttached());
    EXPECT_EQ(home.homeListenerCount(), listeners);
    EXPECT_FALSE(game->app->covers.coverShown());
}

} // namespace
} // namespace vexlo
