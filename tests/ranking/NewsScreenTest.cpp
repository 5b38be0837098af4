// The news panel in a headless game signed in to a real vexlo-server (in this process, under the
// repository's rules file), with notices written by the operator's credential.
#include "ranking/NewsScreen.h"

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/Screens.h"
#include "match/MatchFlow.h"
#include "net/Backend.h"
#include "runtime/AppInfo.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

#include <nlohmann/json.hpp>

namespace vexlo {
namespace {

using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;
using testing::TempFolder;

// The games' start time, 2025-03-07T09:00:00+09:00.
constexpr double START_MS = 1741305600000;
constexpr double HOUR_MS = 3600 * 1000;

// The cast to a whole number matters: std::to_string on a double would append ".000000". For
// example, key(START_MS - HOUR_MS) gives "1741302000000".
std::string key(double ms)
{
    return std::to_string(static_cast<long long>(ms));
}

// An empty ja or appVer leaves its field out altogether, so the game reads a notice without that
// field rather than one holding an empty string.
json notice(double order, std::string en, std::string ja = "", std::string appVer = "")
{
    // The double braces around "en" make text an object with one member; a single pair would
    // become a two-element array.
    json item = {{"revOrderId", order}, {"text", {{"en", std::move(en)}}}};
    if (!ja.empty())
        item["text"]["ja"] = std::move(ja);
    if (!appVer.empty())
        item["appVer"] = std::move(appVer);
    return item;
}

// Each test gets its own server and save folder. The games a test starts one after another share
// both, so notices written for one game are still there for the next.
class NewsScreenTest : public ::testing::Test {
protected:
    // advance moves by a difference, so the clock's current reading is subtracted to land it
    // exactly on the shell games' start time.
    NewsScreenTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    // The PUT replaces the whole news2 node, so a second call in the same test drops the earlier
    // notices. A failed write ends only this helper, not the calling test.
    void putNews(json const& value)
    {
        auto const result = server.request("PUT", "/news2.json", value.dump(), server.admin());
        ASSERT_EQ(result.status, 200) << result.body;
    }

    // A game of a player who has played `playCount` matches, last shown the news at `showedAt`.
    std::unique_ptr<ShellGame> start(double playCount = 1, double showedAt = 0, std::string lang = "en")
    {
        ShellOptions options;
        options.lang = std::move(lang);
        options.extra = {"--backend", "http://127.0.0.1:" + std::to_string(server.port())};
        // Captured by value, so the seed doesn't depend on this function's parameters still
        // existing when it runs.
        options.seed = [=](LocalStore& store) {
            store.write("_playCount", playCount);
            store.write("_showedNewsAt", showedAt);
        };
        return std::make_unique<ShellGame>(std::move(options), &folder);
    }
    // Launch, sign-in and the news read (the clock holds while a request is under way).
    static void launch(ShellGame& game) { game.advance(1.5); }

    // The panel's elements mix text fields with separator lines. The cast yields null for a line,
    // which leaves just the notice texts, from top to bottom.
    static std::vector<std::string> listed(ShellGame& game)
    {
        std::vector<std::string> texts;
        for (DisplayObject* element : game.app->news.listElements())
            if (auto* text = displayCast<TextField>(element))
                texts.push_back(text->text());
        return texts;
    }
    static bool coverShown(ShellGame& game) { return game.app->covers.coverShown(); }
    // coverShown is true for the splash and for the dim cover behind the panel alike; the alpha
    // tells the two apart.
    static double coverAlpha(ShellGame& game) { return game.app->covers.cover().alpha(); }

    server::test::InProcessServer server;
    TempFolder folder;
};

// Three starts differ in how the last showing compares with the newest notice: before all of them
// (0), after all of them, and between the old ones and a fresh one.
TEST_F(NewsScreenTest, ANewNoticeOpensThePanelOnceListingEveryNoticeHighestOrderFirst)
{
    // Orders and times disagree on purpose: by time, newest first, the list would be newer, older,
    // middle, while revOrderId 7, 4, 2 gives newer, middle, older.
    putNews({{key(START_MS - 2 * HOUR_MS), notice(2, "older")}, {key(START_MS - HOUR_MS), notice(7, "newer")},
        {key(START_MS - 3 * HOUR_MS), notice(4, "middle")}});
    {
        // The inner scope ends this game before the next one is started on the same folder.
        auto game = start();
        launch(*game);
        ASSERT_TRUE(game->app->backend->auth().signedIn());
        EXPECT_TRUE(game->app->news.panelShown());
        EXPECT_EQ(listed(*game), (std::vector<std::string> {"newer", "middle", "older"}));
        EXPECT_EQ(game->app->screens.screen("mc_news").requireAs<TextField>("tf_title").text(), "Notice");
        EXPECT_TRUE(coverShown(*game));
        EXPECT_DOUBLE_EQ(coverAlpha(*game), NewsScreen::COVER_ALPHA) << "the splash gives way to the dim cover";
        double const showedAt = std::stod(game->saved("_showedNewsAt"));
        EXPECT_GE(showedAt, START_MS + 1000) << "the moment of the opening, after the launch";
        EXPECT_LE(showedAt, START_MS + 1500);
        EXPECT_FALSE(game->app->matchFlow.delayedStartPending()) << "the splash's 3-second call is cancelled";
        // Runs past the moment the splash's delayed call would have come, to show that it disturbs
        // neither the panel nor its cover.
        game->advance(3);
        EXPECT_TRUE(game->app->news.panelShown());
        EXPECT_DOUBLE_EQ(coverAlpha(*game), NewsScreen::COVER_ALPHA);

        game->run("tap mc_news.btn_back");
        EXPECT_FALSE(game->app->news.panelShown());
        EXPECT_FALSE(coverShown(*game)) << "closing reveals the home";
        EXPECT_TRUE(game->app->screens.home().visible());
    }
    // The next start: nothing new, so the splash fades at once after the answer.
    auto again = start(1, START_MS + 1000);
    launch(*again);
    EXPECT_FALSE(again->app->news.panelShown());
    // By now 1.5 + 0.6 = 2.1 s have run: enough for the fade after the answer, yet short of the 3
    // s the splash would otherwise stay.
    again->advance(0.6);
    EXPECT_FALSE(coverShown(*again)) << "faded over 0.5 s, not after the 3 s";
    again.reset();

    // Seen ten minutes before this start, and the operator added one since: it opens.
    auto const added = server.request(
        "PUT", "/news2/" + key(START_MS - HOUR_MS / 12) + ".json", notice(8, "just added").dump(), server.admin());
    ASSERT_EQ(added.status, 200) << added.body;
    // The PUT above addresses a single child of news2, so the three earlier notices stay. Its key
    // lies 5 minutes before the start (3600000 / 12 = 300000 ms), later than the 10 minutes
    // (3600000 / 6) given here as the last showing.
    auto third = start(1, START_MS - HOUR_MS / 6);
    launch(*third);
    EXPECT_TRUE(third->app->news.panelShown());
    EXPECT_EQ(listed(*third), (std::vector<std::string> {"just added", "newer", "middle", "older"}));
}

TEST_F(NewsScreenTest, AFirstRunNeverOpensNewsByItself)
{
    putNews({{key(START_MS - HOUR_MS), notice(1, "welcome")}});
    // With one match played and the same showedAt of 0, such a notice would open the panel; the
    // play count of 0 alone holds it back.
    auto game = start(0);
    launch(*game);
    EXPECT_FALSE(game->app->news.panelShown());
    EXPECT_EQ(game->app->news.news().size(), 1u) << "read, only not shown";
    EXPECT_FALSE(game->app->screens.screen("mc_home").requireAs<DisplayObject>("mc_newsNotif").visible());
}

TEST_F(NewsScreenTest, AFutureNoticeNeitherListsNorOpensUntilItsTimeHasCome)
{
    putNews({{key(START_MS + HOUR_MS), notice(9, "tomorrow's sale")}, {key(START_MS - HOUR_MS), notice(1, "seen")}});
    // The last showing, half an hour ago, is later than "seen" and earlier than the sale. Only the
    // sale's future time keeps it from counting as new.
    auto game = start(1, START_MS - HOUR_MS / 2);
    launch(*game);
    EXPECT_FALSE(game->app->news.panelShown());
    // Lets the splash finish fading before the home's button is tapped.
    game->advance(1);
    DisplayObject& badge = game->app->screens.home().require("mc_newsNotif");
    EXPECT_FALSE(badge.visible());
    game->run("tap mc_home.btn_news");
    EXPECT_EQ(listed(*game), (std::vector<std::string> {"seen"}));
    game->run("key Escape");
    EXPECT_FALSE(game->app->news.panelShown()) << "Escape is back";
    game->run("key Escape");

    // advance counts seconds, so this runs 3600 s on top of the 2.5 s already gone, just past the
    // notice's moment. The panel was opened above long before that moment, so the notice still
    // counts as new.
    game->advance(HOUR_MS / 1000);
    game->app->news.updateNewsBadge();
    EXPECT_TRUE(badge.visible()) << "its time has come: new to the player";
    game->run("tap mc_home.btn_news");
    EXPECT_EQ(listed(*game), (std::vector<std::string> {"tomorrow's sale", "seen"}));
    EXPECT_FALSE(badge.visible()) << "seen now";
}

TEST_F(NewsScreenTest, ANoticeForANewerAppIsHiddenAndItsNeighboursCloseUpWithoutAGap)
{
    // Of the two notices with an appVer, "9.0.0" is above the running app's version and hidden,
    // while "0.1.0" is not and shows.
    putNews({{key(START_MS - 3 * HOUR_MS), notice(3, "first")},
        {key(START_MS - 2 * HOUR_MS), notice(2, "for the next version", "", "9.0.0")},
        {key(START_MS - HOUR_MS), notice(1, "third", "", "0.1.0")}});
    auto game = start();
    launch(*game);
    ASSERT_TRUE(game->app->news.panelShown());
    std::vector<DisplayObject*> const elements = game->app->news.listElements();
    // Two visible notices, each followed by its own separator line: text, line, text, line.
    ASSERT_EQ(elements.size(), 4u);
    auto& first = dynamic_cast<TextField&>(*elements[0]);
    DisplayObject const& line0 = *elements[1];
    auto& third = dynamic_cast<TextField&>(*elements[2]);
    EXPECT_EQ(first.y(), 0);
    EXPECT_EQ(first.name(), "tf_rank0");
    EXPECT_EQ(line0.name(), "mc_line0");
    // Positions chain downwards: a text's height is its measured text plus a fixed extra, the line
    // sits LINE_GAP below that, and the next text starts TEXT_GAP after the line's y. A hidden
    // notice adds nothing to the chain, though its index is still used up in the names.
    EXPECT_DOUBLE_EQ(first.height(), first.textHeight() + NewsScreen::TEXT_EXTRA_HEIGHT);
    EXPECT_DOUBLE_EQ(line0.y(), first.height() + NewsScreen::LINE_GAP);
    EXPECT_DOUBLE_EQ(third.y(), line0.y() + NewsScreen::TEXT_GAP) << "no gap where the hidden one was";
    EXPECT_EQ(third.name(), "tf_rank2") << "numbered in the given order";

    // An info dialog afterwards leaves nothing of the news behind.
    game->run("tap mc_news.btn_back");
    bool closed = false;
    // The back button runs this callback, and the callback itself hides the panel, naming the
    // screen to return to. closed is captured by reference and must outlive the tap below.
    game->app->news.showInfo({"how rankings work", "when seasons end"}, [&] {
        closed = true;
        game->app->news.hideInfo(game->app->screens.home());
    });
    EXPECT_EQ(listed(*game), (std::vector<std::string> {"how rankings work", "when seasons end"}));
    Container& list = game->app->screens.screen("mc_news").requireAs<Container>("mc_list");
    // Two info texts use the indices 0 and 1, so a child numbered 2 could only be left over from
    // the news.
    EXPECT_EQ(list.child("mc_line2"), nullptr);
    EXPECT_EQ(list.child("tf_rank2"), nullptr);
    EXPECT_EQ(game->app->screens.screen("mc_news").requireAs<TextField>("tf_title").text(), "Info");
    game->run("tap mc_news.btn_back");
    EXPECT_TRUE(closed);
    EXPECT_FALSE(game->app->news.panelShown());
    EXPECT_TRUE(coverShown(*game)) << "back under the calling screen";
}

TEST_F(NewsScreenTest, ADeviceInAnotherLanguageShowsOnlyNoticesInThatLanguage)
{
    // The first notice has both languages and must show its French text; the second has no French
    // and is dropped instead of falling back to English. Its key is 1 ms later because two equal
    // keys couldn't both stand in one object.
    putNews({{key(START_MS - HOUR_MS), json {{"revOrderId", 2}, {"text", {{"fr", "Bonjour"}, {"en", "Hello"}}}}},
        {key(START_MS - HOUR_MS + 1), notice(3, "English only")}});
    auto game = start();
    HeadlessAppInfo::Settings french;
    french.language = "fr";
    // Swapped in before launch reads the news. The game's own lang option stays "en", so the
    // result shows that the device's language picks the text.
    game->app->appInfo = std::make_unique<HeadlessAppInfo>(french);
    launch(*game);
    EXPECT_EQ(listed(*game), (std::vector<std::string> {"Bonjour"}));
}

TEST_F(NewsScreenTest, ALongListScrollsWithinItsWindow)
{
    json news = json::object();
    // Keys 1 ms apart keep the 40 notices distinct, and the rising order puts number 40 at the top
    // and number 1 at the bottom.
    for (int i = 1; i <= 40; ++i)
        news[key(START_MS - HOUR_MS + i)] = notice(i, "Notice number " + std::to_string(i));
    putNews(news);
    auto game = start();
    launch(*game);
    Scroll* scroll = game->app->news.scroll();
    ASSERT_NE(scroll, nullptr);
    Container& list = game->app->screens.screen("mc_news").requireAs<Container>("mc_list");
    DisplayObject& mask = game->app->screens.screen("mc_news").require("mc_mask");
    // At max the list's top meets the window's top. At min the last line's bottom plus the margin
    // meets the window's bottom: with a window at y 100, 400 high, and 1000 of content including
    // the margin, min would be 100 + 400 - 1000 = -500.
    EXPECT_EQ(scroll->max(), mask.y());
    EXPECT_LT(scroll->min(), scroll->max());
    std::vector<DisplayObject*> const elements = game->app->news.listElements();
    DisplayObject const& lastLine = *elements.back();
    EXPECT_DOUBLE_EQ(
        scroll->min(), mask.y() + mask.height() - (lastLine.y() + lastLine.height() + NewsScreen::BOTTOM_MARGIN));

    game->run("drag mc_news.mc_frame 0 -300 0.3\nwait 3");
    EXPECT_LT(list.y(), mask.y() - 250) << "dragged up and coasting on";
    // The limit of 30 flicks ends the loop even if the list stops moving; the check after it then
    // fails instead of the test hanging.
    for (int flick = 0; flick < 30 && list.y() > scroll->min(); ++flick)
        game->run("drag mc_news.mc_frame 0 -300 0.1\nwait 3");
    EXPECT_DOUBLE_EQ(list.y(), scroll->min()) << "settled back onto the last notice";
}

TEST_F(NewsScreenTest, BrokenNewsFallsBackToAnEmptyPanelAndTheSplashFadesAtOnce)
{
    // Broken at three depths: the node is text, the node is an array, and a map whose notices have
    // an order that is text, a text that is a number, or a key that is no time.
    for (json const& broken : {json("not a map"), json::array({1, 2, 3}),
             json {{key(START_MS - 1), json {{"revOrderId", "one"}}}, {key(START_MS - 2), json {{"text", 5}}},
                 {"when?", notice(2, "a key that is no moment")}}}) {
        putNews(broken);
        // One match played and nothing shown yet, so a single notice accepted as new would open
        // the panel.
        auto game = start();
        launch(*game);
        EXPECT_FALSE(game->app->news.panelShown()) << broken.dump();
        game->advance(0.6);
        EXPECT_FALSE(coverShown(*game)) << broken.dump();
        game->run("tap mc_home.btn_news");
        EXPECT_TRUE(game->app->news.panelShown());
        EXPECT_LE(listed(*game).size(), 1u) << "at most the notice whose key is no moment";
        game->run("tap mc_news.btn_back");
    }
}

TEST_F(NewsScreenTest, AnUnreachableServerLeavesTheSplashToItsThreeSecondsAndAnEmptyPanel)
{
    ShellOptions options;
    options.extra = {"--backend", "http://127.0.0.1:9"};
    options.seed = [](LocalStore& store) { store.write("_playCount", 2); };
    ShellGame game(std::move(options));
    launch(game);
    // 1.5 s in, the cover is still up, whereas an answered read would have let the splash go
    // early; the next 3 s take the game past the delayed call.
    EXPECT_TRUE(coverShown(game));
    game.advance(3);
    EXPECT_FALSE(coverShown(game));
    game.run("tap mc_home.btn_news");
    EXPECT_TRUE(game.app->news.panelShown());
    EXPECT_TRUE(listed(game).empty());
    EXPECT_TRUE(game.app->screens.screen("mc_news").require("tf_empty").visible());
}

TEST(NewsRefusedTest, AReadTheRulesRefuseIsNoNews)
{
    // Not built on the fixture, because the rules have to be handed to the server when it is
    // constructed.
    server::test::InProcessServer::Options refusing;
    refusing.rulesText = R"({"rules": {".read": false, ".write": false}})";
    server::test::InProcessServer server(refusing);
    ShellOptions options;
    options.extra = {"--backend", "http://127.0.0.1:" + std::to_string(server.port())};
    options.seed = [](LocalStore& store) { store.write("_playCount", 2); };
    ShellGame game(std::move(options));
    game.advance(1.5);
    // Sign-in works though each database read is refused, so the empty news comes from the refusal
    // and not from a lost connection.
    ASSERT_TRUE(game.app->backend->auth().signedIn());
    EXPECT_TRUE(game.app->news.news().empty());
    game.advance(0.6);
    EXPECT_FALSE(game.app->covers.coverShown()) << "the refusal settles it like an empty node";
}

} // namespace
} // namespace vexlo
