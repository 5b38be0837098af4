// Matchmaking of headless games against vexlo-server as a program (its own matcher, the
// repository's rules file): two players on one virtual-clock loop meet in random and friend
// matches in every rule mode, a lone player gets the computer in disguise after 9 seconds, a
// banned opponent is refused, a cancel takes the entry away and late room ids only clean up.
//
// Network events arrive in real time while the virtual clock stands still (pumpUntil), so the
// pairing never races the 9-second switch; the clock moves only where a test advances it.

#include "online/Matchmaking.h"

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "TestHttpClient.h"
#include "app/Covers.h"
#include "app/NativeAlert.h"
#include "app/Screens.h"
#include "match/ActivationRules.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "online/RoomProtocol.h"
#include "online/WatchwordKey.h"
#include "progression/HomeScreen.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using server::test::httpRequest;
using server::test::ServerProcess;
using server::test::TempDir;
using server::test::urlEncode;
using testing::TempFolder;

// Has to denote the same instant as the --start-time string Player passes, since the fixture's
// clock starts from this number. The ban test also uses it as the time of its ban.
constexpr double START_MS = 1741305600000; // 2025-03-07T09:00:00+09:00

// The number in an expected pair is the own id's place: with "me" as the own id, "me_you" gives 1
// and "you_me" gives 2, and the string is the other player's id. An empty optional stands for
// anything that must not pair, including an id paired with itself.
TEST(MatchmakingRoomIdTest, OnlyATwoPartIdNamingTheOwnIdPairs)
{
    struct Case {
        char const* value;
        std::optional<RoomPairing> expected;
    };
    Case const cases[] = {
        {"me_you", RoomPairing {1, "you"}},
        {"you_me", RoomPairing {2, "you"}},
        {"placeholder", std::nullopt},
        {"", std::nullopt},
        {"me", std::nullopt},
        {"me_", std::nullopt},
        {"_me", std::nullopt},
        {"me_me", std::nullopt},
        {"a_me_b", std::nullopt},
        {"meme_you", std::nullopt},
        {"xme_you", std::nullopt},
        {"other_you", std::nullopt},
        // The opponent's id becomes a path segment: nothing that names another node.
        {"me_you/../x", std::nullopt},
        {"me_a.b", std::nullopt},
        {"me_a#b", std::nullopt},
        {"me_a$b", std::nullopt},
        {"me_a[b]", std::nullopt},
        {"me_a\nb", std::nullopt},
    };
    // Going through json quotes and escapes the value, so a failure on the empty string or on the
    // one with a line break stays readable on one line.
    for (Case const& c : cases)
        EXPECT_EQ(Matchmaking::parseRoomId(c.value, "me"), c.expected) << json(c.value).dump();
}

// A prefix goes straight in front of a list's path, so the item mode's slash yields
// "itemMode/matchmaking", while the empty normal prefix leaves the list at the root. Two players
// can meet only if their prefixes agree.
TEST(MatchmakingRoomIdTest, EachRuleModeHasItsOwnPrefix)
{
    EXPECT_EQ(Matchmaking::pathPrefix(RuleMode::Normal), "");
    EXPECT_EQ(Matchmaking::pathPrefix(RuleMode::Item), "itemMode/");
    EXPECT_EQ(Matchmaking::pathPrefix(RuleMode::Four), "fourMode/");
}

// One player: an App on the shared loop, past the splash and the first help, signed in.
struct Player {
    // Building a player advances the shared clock by 4500 + 600 ms, for players already on the
    // loop too. Join everyone before starting a search, or the first player loses 5.1 of the nine
    // seconds before the switch to the computer.
    Player(EventLoop& loop, std::string const& backend, std::string const& nickname, int seed, std::string lang = "ja")
    {
        std::vector<std::string> args {"--headless", "--script", "-", "--data-dir", folder.path().string(), "--lang",
            lang, "--seed", std::to_string(seed), "--start-time", "2025-03-07T09:00:00+09:00", "--backend", backend};
        // parse returns a variant; std::get throws when it holds something other than a
        // CommandLine, so a bad argument list stops the test here instead of running an app with
        // wrong settings.
        app = std::make_unique<App>(std::get<CommandLine>(CommandLine::parse(args)), loop);
        driver = std::make_unique<HeadlessDriver>(*app, out, err);
        loop.advance(4500);
        app->help.hideHelp();
        loop.advance(600);
        // Stored before a search begins, because the tests later expect this name on the
        // opponent's panel.
        app->data.setAndStore(app->data._nickname, nickname);
        app->data.flush();
    }

    std::string uid() const { return app->backend->auth().uid(); }
    MatchFlow& flow() const { return app->matchFlow; }
    Matchmaking& matchmaking() const { return app->matchmaking; }
    RoomState state() const { return app->matchFlow._currentGameState; }
    // Clears the error text first, so a failure shows only this script's messages. A failed ASSERT
    // leaves just this function: the calling test carries on after it.
    void run(std::string const& script)
    {
        err.str("");
        ASSERT_EQ(driver->runText(script), HeadlessDriver::EXIT_OK) << err.str();
    }
    // Goes through the home screen's own mode switches, so the flow's rule mode follows as it does
    // in play. Help is hidden afterwards in all three branches, so that none stays open over the
    // panel the next script taps.
    void selectMode(RuleMode mode)
    {
        if (mode == RuleMode::Item)
            app->home.showItemMode();
        else if (mode == RuleMode::Four)
            app->home.showFourMode();
        else
            app->home.showNormalMode();
        app->help.hideHelp();
    }
    // The field is looked up inside the opponent's panel: "tf_rate" becomes "mc_player2.tf_rate"
    // on the game screen.
    std::string opponentText(char const* field) const
    {
        return app->screens.screen("mc_game").requireAs<TextField>(std::string("mc_player2.") + field).text();
    }

    // Members are destroyed in reverse order, and this order matters: the driver refers to the app
    // and both streams and goes first, while the folder holding the app's saved data goes last.
    TempFolder folder;
    std::unique_ptr<App> app;
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<HeadlessDriver> driver;
};

class MatchmakingTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so the server has already been started on this
    // folder when the secret is read. The stream operator stops at white space, which keeps a
    // trailing line break out of the secret.
    MatchmakingTest() { std::ifstream(dir.path() / "data" / "admin-secret") >> admin; }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    // Uses EXPECT because an ASSERT cannot return from a function with a result. A failed sign-in
    // is therefore reported while the test goes on with an empty uid.
    std::unique_ptr<Player> join(std::string const& nickname, int seed, std::string lang = "ja")
    {
        auto player = std::make_unique<Player>(loop, url(), nickname, seed, lang);
        EXPECT_FALSE(player->uid().empty()) << "the player signs in";
        return player;
    }

    // Turns the loop in real time, the virtual clock standing still, until done() or the limit.
    bool pumpUntil(std::function<bool()> const& done, int realLimitMs = 10000)
    {
        // The limit has to come from the real clock: the virtual one stands still here, so a
        // deadline on it would never pass.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realLimitMs);
        while (!done()) {
            // The condition is tested before the deadline, so one that already holds succeeds
            // without a single turn of the loop.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Both calls pass zero, so arrived network events and work already due are handled
            // without moving virtual time. The short sleep leaves the server process time to
            // answer.
            loop.runOnce(0);
            loop.advance(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Turns the loop for a while of real time (nothing should arrive meanwhile).
    void pumpFor(int realMs)
    {
        // The condition is never true, so the call always runs to its limit; the false it returns
        // is the expected outcome and is dropped.
        pumpUntil([] { return false; }, realMs);
    }
    void advance(double seconds) { loop.advance(seconds * 1000); }

    // The node as the operator reads it; the watchword keys' "%" is escaped in the address.
    json read(std::string const& path)
    {
        // A key holding "%E3" is sent as "%25E3", which the server decodes back to "%E3". Sent as
        // it stands, it would be decoded one step too far and name another node.
        std::string target;
        for (char const c : path)
            target += c == '%' ? std::string("%25") : std::string(1, c);
        // This request goes past the players' own connections and does not turn their loop. A node
        // that does not exist reads as JSON null, which is how the tests recognise a deletion.
        return httpRequest(server.port(), "GET", "/" + target + ".json?auth=" + urlEncode(admin)).json();
    }
    // Polls instead of reading once, because a player's write reaches the server some time after
    // the call that caused it, and only a turning loop sends it out. Passing nullptr waits for the
    // node to be gone.
    bool readsAs(std::string const& path, json const& expected)
    {
        return pumpUntil([&] { return read(path) == expected; }, 5000);
    }

    // The order of these members is needed: the server takes its data folder from dir, and the
    // loop is built on the clock. Port 0 lets the system pick a free port, which url() then asks
    // for.
    TempDir dir;
    ServerProcess server {{"--port", "0", "--data-dir", (dir.path() / "data").string(), "--sign-ups-per-hour", "0"}};
    std::string admin;
    VirtualClock clock {START_MS};
    EventLoop loop {clock};
};

// Holds spaces and non-ASCII letters on purpose: as part of a path it must go through
// escapeWatchword, while the log of matched words is expected to hold it unescaped.
std::string const WATCHWORD = "ひみつ の 合言葉";

enum class Kind { Random, Friend };

// One server serves all the rounds, so every round joins two new players with seeds of their own
// and checks that the lists it used are empty again.
TEST_F(MatchmakingTest, TwoPlayersMeetInRandomAndFriendMatchesOfEveryRuleMode)
{
    ASSERT_TRUE(server.ready()) << server.errors();
    int seed = 1;
    for (RuleMode const mode : RULE_MODES) {
        for (Kind const kind : {Kind::Random, Kind::Friend}) {
            std::string const label = std::string(ruleModeName(mode)) + (kind == Kind::Random ? " random" : " friend");
            auto a = join("Alice", seed++);
            auto b = join("Bob", seed++);
            std::string const prefix = Matchmaking::pathPrefix(mode);
            std::string const list = kind == Kind::Random
                ? prefix + "matchmaking"
                : prefix + "watchwords/" + escapeWatchword(WATCHWORD) + "/matchmaking";
            // Both searches start before the clock moves again, so neither player has a lead in
            // the race against the nine-second switch.
            for (Player* player : {a.get(), b.get()}) {
                player->selectMode(mode);
                if (kind == Kind::Random) {
                    player->run(std::string("tap mc_home.")
                        + Screens::MODE_PANELS[mode == RuleMode::Item ? 1
                                : mode == RuleMode::Four              ? 2
                                                                      : 0]
                        + ".btn_randomMatch\n");
                } else {
                    // Sets the stored watchword directly and opens the search, which skips typing
                    // it on the home screen. It is stored per rule mode, so it must be set for the
                    // mode just selected.
                    player->app->data.lastWatchword(mode) = WATCHWORD;
                    player->matchmaking().showFriendSearching();
                }
            }
            // The cover's fade and the connectivity test, then both are listed and paired.
            advance(0.6);
            // Only real time passes while the server pairs the two, so a slow machine cannot push
            // them into the switch to the computer.
            ASSERT_TRUE(pumpUntil([&] {
                return a->state() == RoomState::WaitingInitNum && b->state() == RoomState::WaitingInitNum;
            })) << label
                << " states " << int(a->state()) << " " << int(b->state()) << " list " << read(list).dump() << " rooms "
                << read(prefix + "games").dump();

            // One room id, A_B with A the first mover, in both entries.
            std::string const roomId = a->matchmaking()._currentRoomID;
            EXPECT_EQ(b->matchmaking()._currentRoomID, roomId) << label;
            // The roles are taken from one player's view, and the next checks hold the other
            // player and the room id to it. If Alice has _firstPlayer 1, Bob must have 2 and the
            // id must be Alice's uid, "_", Bob's uid.
            Player const& first = a->flow()._firstPlayer == 1 ? *a : *b;
            Player const& second = a->flow()._firstPlayer == 1 ? *b : *a;
            EXPECT_EQ(second.flow()._firstPlayer, 2) << label;
            EXPECT_EQ(roomId, first.uid() + "_" + second.uid()) << label;
            // Both entries can still be read because the clock has not moved since the pairing;
            // the players delete them during the next second.
            EXPECT_EQ(read(list), json({{a->uid(), roomId}, {b->uid(), roomId}})) << label;
            EXPECT_EQ(a->matchmaking()._uid2, b->uid()) << label;
            EXPECT_TRUE(a->app->activation._duringPreCountdown) << label;
            EXPECT_FALSE(a->matchmaking().switchTimerRunning()) << label;
            EXPECT_FALSE(a->app->matchScreen.backButtonShown()) << label;

            // A second later each shows the other; the keypad rises and the set-up begins.
            advance(1.05);
            EXPECT_EQ(a->opponentText("tf_nickname"), "Bob") << label;
            EXPECT_EQ(b->opponentText("tf_nickname"), "Alice") << label;
            // Ratings are shown in random matches only; in a friend match the field stays empty.
            EXPECT_EQ(a->opponentText("tf_rate"), kind == Kind::Random ? "レート: 1500" : "") << label;
            EXPECT_EQ(a->app->data._duringRandomMatch, kind == Kind::Random) << label;
            EXPECT_TRUE(readsAs(list, nullptr)) << label << ": both entries are deleted";
            advance(0.4);
            // Counted from the pairing, the panel is at rest after 1.05 + 0.4 = 1.45 s with the
            // game not yet running; 1.85 s more makes 3.3 s, by which time the set-up has begun.
            EXPECT_EQ(a->app->matchScreen.opponentPanel().x(), Matchmaking::OPPONENT_X) << label;
            EXPECT_FALSE(a->flow()._duringGame) << label;
            advance(1.85);
            for (Player* player : {a.get(), b.get()}) {
                EXPECT_TRUE(player->flow()._duringGame) << label;
                EXPECT_FALSE(player->flow()._switchedCpu) << label;
                EXPECT_EQ(player->app->matchScreen.keypadPanel().y(), Matchmaking::KEYPAD_REST_Y) << label;
            }

            json const words = read(prefix + "matchedWords");
            if (kind == Kind::Friend) {
                ASSERT_TRUE(words.is_object()) << label << words.dump();
                EXPECT_EQ(words.size(), 1u) << label << ": the first player logs the watchword once";
                // The key of the log entry is not known to the test, so it takes the only entry
                // there is and compares its value.
                EXPECT_EQ(words.begin().value(), WATCHWORD) << label;
            } else {
                EXPECT_TRUE(words.is_null()) << label << words.dump();
            }
            httpRequest(server.port(), "DELETE", "/" + prefix + "matchedWords.json?auth=" + urlEncode(admin));
        }
    }
}

TEST_F(MatchmakingTest, ALonePlayerMeetsTheDisguisedComputerAfterNineSeconds)
{
    std::set<double> ratings;
    std::set<int> levels;
    for (int seed = 1; seed <= 4; ++seed) {
        auto a = join("Alice", seed);
        a->run("tap mc_home.mc_normalMode.btn_randomMatch\nwait 0.6\n");
        ASSERT_TRUE(pumpUntil([&] { return a->matchmaking().listening(); }));
        ASSERT_TRUE(readsAs("matchmaking/" + a->uid(), "placeholder"));
        EXPECT_EQ(a->state(), RoomState::WaitingMatching);
        EXPECT_TRUE(a->app->matchScreen.backButtonShown());

        // The search began under the cover's fade: 9 s from then, on the clock.
        double const left = a->matchmaking()._targetTime - clock.nowMs();
        // The script waited 0.6 s after the tap, so at least 9000 - 600 = 8400 ms should be left;
        // the lower bound of 8000 leaves some room. The steps below use the measured rest, not a
        // fixed nine seconds.
        ASSERT_GT(left, 8000);
        ASSERT_LE(left, 9000);
        // Stops 100 ms before the target, and the following 0.2 s ends 100 ms after it, so the
        // switch is pinned to that short span.
        advance(left / 1000 - 0.1);
        EXPECT_EQ(a->state(), RoomState::WaitingMatching);
        EXPECT_FALSE(a->flow()._switchedCpu);
        advance(0.2);
        EXPECT_TRUE(a->flow()._switchedCpu);
        EXPECT_EQ(a->state(), RoomState::None);
        EXPECT_FALSE(a->app->matchScreen.backButtonShown());
        EXPECT_FALSE(a->matchmaking().switchTimerRunning());
        EXPECT_TRUE(readsAs("matchmaking/" + a->uid(), nullptr));

        advance(1.05);
        EXPECT_EQ(a->opponentText("tf_nickname"), "NoName");
        double const rating = a->matchmaking()._rating2;
        EXPECT_EQ(a->opponentText("tf_rate"), "レート: " + std::to_string(static_cast<int>(rating)));
        ratings.insert(rating);
        levels.insert(a->flow()._cpuLevel);
        advance(2.3);
        ASSERT_TRUE(a->flow()._duringGame);
        EXPECT_TRUE(a->flow().cpuOpponent());
        EXPECT_EQ(a->flow()._gameMode, GameMode::Random);

        // It counts as a random match: the set-up runs out, the season's record and rating move
        // and the flag of a running random match is cleared.
        Triple const before = *a->app->data.record(RuleMode::Normal).find(seasonKey(a->app->_currentSeason));
        // Nobody enters a number, so 25 s outlast the set-up and the match counts as lost: index 1
        // of the record grows by one and the rating falls by 20 to 1480.
        advance(25);
        EXPECT_FALSE(a->flow()._duringGame);
        EXPECT_FALSE(a->app->data._duringRandomMatch);
        Triple const after = *a->app->data.record(RuleMode::Normal).find(seasonKey(a->app->_currentSeason));
        EXPECT_EQ(after[1], before[1] + 1) << "one more loss";
        EXPECT_EQ(a->app->data.seasonRating(RuleMode::Normal, seasonKey(a->app->_currentSeason)), 1480);
    }
    // The ratings allowed are 1500, 1520, 1540, 1560 and 1580. The cast is there because the
    // remainder needs whole numbers.
    for (double const rating : ratings)
        EXPECT_TRUE(rating >= 1500 && rating <= 1580 && static_cast<int>(rating) % 20 == 0) << rating;
    for (int const level : levels)
        EXPECT_TRUE(level >= 3 && level <= 5) << level;
}

// The switch compares the clock with its target: ticks that come late (the clock has moved
// on without them) still switch at the first tick past 9 seconds.
TEST_F(MatchmakingTest, TheSwitchGoesByTheClockNotByCountedTicks)
{
    auto a = join("Alice", 3);
    a->run("tap mc_home.mc_normalMode.btn_randomMatch\nwait 0.6\n");
    ASSERT_TRUE(pumpUntil([&] { return a->matchmaking().listening(); }));
    advance(0.5);
    // Sets the clock without running the loop, so no timer fires and the switch has not happened
    // yet although the target has passed. A count of ticks would stand at two after the next step,
    // far from nine.
    clock.setNowMs(clock.nowMs() + 9000);
    EXPECT_FALSE(a->flow()._switchedCpu);
    advance(0.9); // the second tick of the timer, the first after the clock's jump
    EXPECT_TRUE(a->flow()._switchedCpu);
}

TEST_F(MatchmakingTest, ABannedOpponentIsRefusedAndBothEndUpAgainstTheComputer)
{
    auto a = join("Alice", 1);
    auto b = join("Bob", 2);
    // Only Alice holds the ban. Bob knows nothing of it, accepts the pairing and waits for a ready
    // that does not come, which is why the two players' states differ below.
    a->app->data._matchingBanList.set(b->uid(), START_MS);
    for (Player* player : {a.get(), b.get()})
        player->run("tap mc_home.mc_normalMode.btn_randomMatch\n");
    advance(0.6);
    ASSERT_TRUE(pumpUntil([&] { return a->matchmaking()._cancelGame && b->state() == RoomState::WaitingReady; }));
    EXPECT_TRUE(readsAs("matchmaking/" + a->uid(), nullptr)) << "the refusing player leaves the list";
    EXPECT_TRUE(a->matchmaking()._currentRoomID.empty());
    EXPECT_TRUE(a->app->matchScreen.backButtonShown()) << "still searching";
    // Kept in a local variable because the room's path is needed again after the switch, to see
    // that the room is gone.
    std::string const roomId = b->matchmaking()._currentRoomID;
    ASSERT_FALSE(roomId.empty());
    EXPECT_TRUE(read("games/" + roomId + "/players/" + a->uid()).is_null()) << "no ready from the refusing player";
    // Gives a late ready or another change real time to arrive; Bob must still be waiting
    // afterwards.
    pumpFor(200);
    EXPECT_EQ(b->state(), RoomState::WaitingReady);

    // Together with the 0.6 s before, 9.6 s have passed since the taps, so both switch timers are
    // past their targets, Bob's while he waits in the room.
    advance(9);
    for (Player* player : {a.get(), b.get()}) {
        EXPECT_TRUE(player->flow()._switchedCpu);
    }
    EXPECT_TRUE(readsAs("games/" + roomId, nullptr)) << "the unready room is deleted";
    advance(1.05);
    EXPECT_EQ(a->opponentText("tf_nickname"), "NoName");
    EXPECT_EQ(b->opponentText("tf_nickname"), "NoName");
}

TEST_F(MatchmakingTest, LeavingTheSearchDeletesTheEntryAndLateRoomIdsOnlyCleanUp)
{
    struct Case {
        char const* name;
        char const* leave;
    };
    int seed = 1;
    for (Case const c :
        {Case {"back button", "tap mc_game.btn_back\n"}, Case {"sent to the background", "background 1\n"}}) {
        auto a = join("Alice", seed++);
        a->app->activation.enableDeactivateHandling();
        a->run("tap mc_home.mc_normalMode.btn_randomMatch\nwait 1.1\n");
        ASSERT_TRUE(readsAs("matchmaking/" + a->uid(), "placeholder")) << c.name;
        a->run(c.leave);
        EXPECT_TRUE(a->matchmaking()._cancelGame) << c.name;
        EXPECT_EQ(a->state(), RoomState::None) << c.name;
        EXPECT_FALSE(a->matchmaking().listening()) << c.name;
        EXPECT_FALSE(a->matchmaking().switchTimerRunning()) << c.name;
        EXPECT_TRUE(readsAs("matchmaking/" + a->uid(), nullptr)) << c.name;
        advance(1.2);
        EXPECT_TRUE(a->app->screens.home().visible()) << c.name;
        EXPECT_FALSE(a->app->screens.screen("mc_game").visible()) << c.name;

        // A room id that was already under way when the player left.
        a->matchmaking().onMatchmakingChanged(net::DataSnapshot(a->uid(), json(a->uid() + "_someone")));
        EXPECT_EQ(a->state(), RoomState::None) << c.name;
        EXPECT_TRUE(a->matchmaking()._currentRoomID.empty()) << c.name;
        EXPECT_FALSE(a->app->activation._duringPreCountdown) << c.name;
        // Longer than the nine seconds of the switch, so a timer left running by the cancel would
        // show itself here.
        advance(10);
        EXPECT_FALSE(a->flow()._switchedCpu) << c.name << ": no computer after a cancel";
        EXPECT_TRUE(a->app->screens.home().visible()) << c.name;
    }
}

TEST_F(MatchmakingTest, WithoutSignInARandomSearchEndsAgainstTheComputerAndAFriendSearchWaits)
{
    for (Kind const kind : {Kind::Random, Kind::Friend}) {
        // Built without join(), which expects a signed-in player; with the backend "none" the uid
        // stays empty.
        Player a(loop, "none", "Alice", 1);
        ASSERT_TRUE(a.uid().empty());
        if (kind == Kind::Random) {
            a.run("tap mc_home.mc_normalMode.btn_randomMatch\n");
        } else {
            a.app->data.lastWatchword(RuleMode::Normal) = WATCHWORD;
            a.matchmaking().showFriendSearching();
        }
        advance(0.6);
        EXPECT_EQ(a.state(), RoomState::None) << "nothing is listed";
        EXPECT_TRUE(a.app->matchScreen.backButtonShown());
        // Well past nine seconds: the random search has ended against the computer and hidden the
        // back button, while the friend search still waits and can be left.
        advance(30);
        EXPECT_EQ(a.flow()._switchedCpu, kind == Kind::Random);
        EXPECT_EQ(a.opponentText("tf_nickname"), kind == Kind::Random ? "NoName" : "");
        EXPECT_EQ(a.app->matchScreen.backButtonShown(), kind == Kind::Friend);
    }
}

TEST_F(MatchmakingTest, FriendsWithOneWatchwordInTwoRuleModesNeverMeet)
{
    auto a = join("Alice", 1);
    auto b = join("Bob", 2);
    a->selectMode(RuleMode::Normal);
    b->selectMode(RuleMode::Item);
    for (Player* player : {a.get(), b.get()}) {
        player->app->data.lastWatchword(player->flow().ruleMode()) = WATCHWORD;
        player->matchmaking().showFriendSearching();
    }
    advance(0.6);
    std::string const key = escapeWatchword(WATCHWORD);
    // Each list must hold exactly its own player: the same escaped watchword lies once at the root
    // and once under "itemMode/".
    ASSERT_TRUE(readsAs("watchwords/" + key + "/matchmaking", json({{a->uid(), "placeholder"}})));
    ASSERT_TRUE(readsAs("itemMode/watchwords/" + key + "/matchmaking", json({{b->uid(), "placeholder"}})));
    // Real time for the server's matcher to act first, then 20 virtual seconds, more than twice
    // the random search's limit, to show that no switch follows either.
    pumpFor(500);
    advance(20);
    for (Player* player : {a.get(), b.get()}) {
        EXPECT_EQ(player->state(), RoomState::WaitingMatching);
        EXPECT_TRUE(player->matchmaking()._currentRoomID.empty());
        EXPECT_FALSE(player->flow()._switchedCpu) << "a friend search has no switch";
    }
}

TEST_F(MatchmakingTest, AFailedConnectivityTestLeavesThePlayerHomeWithTheAlert)
{
    struct Case {
        char const* lang;
        char const* title;
        char const* message;
        char const* button;
    };
    Case const cases[] = {
        {"ja", "通信エラー", "ネット接続状況をご確認ください", "とじる"},
        {"en", "Error", "Please try again with a stable connection.", "Close"},
    };
    int seed = 1;
    for (Case const& c : cases) {
        auto a = join("Alice", seed++, c.lang);
        // Taken offline only after join(), since signing in needs the server; this way just the
        // test made by the tap fails.
        a->app->backend->setOffline(true);
        a->run("tap mc_home.mc_normalMode.btn_randomMatch\nwait 0.5\n");
        pumpFor(100);
        // Null when no alert is up, so the ASSERT has to come before the title, message and button
        // are read.
        NativeAlert::Alert const* alert = a->app->alert.current();
        ASSERT_NE(alert, nullptr) << c.lang;
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(alert->message, c.message);
        EXPECT_EQ(alert->button, c.button);
        EXPECT_TRUE(a->app->home.homeListenersAttached()) << c.lang;
        EXPECT_EQ(a->state(), RoomState::None) << c.lang;
        EXPECT_FALSE(a->app->screens.screen("mc_game").visible()) << c.lang;
        advance(0.6);
        EXPECT_FALSE(a->app->covers.coverShown()) << c.lang;
        EXPECT_TRUE(read("matchmaking").is_null()) << c.lang;
    }
}

// Play Again after an online match searches again without a tap: the same kind of match, the
// same watchword; a failed connectivity test then goes home.
TEST_F(MatchmakingTest, PlayAgainSearchesAgainOrGoesHomeWhenTheTestFails)
{
    struct Case {
        char const* name;
        Kind kind;
        bool offline;
    };
    Case const cases[] = {
        {"random", Kind::Random, false},
        {"random, test fails", Kind::Random, true},
        {"friend", Kind::Friend, false},
        {"friend, test fails", Kind::Friend, true},
    };
    int seed = 1;
    for (Case const& c : cases) {
        auto a = join("Alice", seed++);
        std::string list = "matchmaking";
        if (c.kind == Kind::Random) {
            // A random match against the disguised computer, lost by the set-up's time-out.
            a->run("tap mc_home.mc_normalMode.btn_randomMatch\nwait 0.6\n");
            // Adds up to 36.3 s: nine to the switch, one until the opponent shows, and the rest
            // for the start of the match, the set-up's time-out and the way to the retry button.
            advance(9 + 1 + 1.8 + 21 + 3.5);
            ASSERT_FALSE(a->flow()._duringGame) << c.name;
            ASSERT_TRUE(a->app->screens.screen("mc_game").requireAs<Button>("btn_retry").visible()) << c.name;
        } else {
            // No friend match is played here: the mode and watchword it would leave behind are set
            // by hand. As its retry button is not on the screen, retryGame() is called directly
            // further down.
            a->flow()._gameMode = GameMode::Friend;
            a->app->data.lastWatchword(RuleMode::Normal) = WATCHWORD;
            list = "watchwords/" + escapeWatchword(WATCHWORD) + "/matchmaking";
        }
        // Set after the first match, so the connectivity test that may fail is the one made by
        // Play Again.
        a->app->backend->setOffline(c.offline);
        if (c.kind == Kind::Random)
            a->run("tap mc_game.btn_retry\n");
        else
            a->app->results.retryGame();
        advance(1.1);
        pumpFor(100);
        if (c.offline) {
            ASSERT_NE(a->app->alert.current(), nullptr) << c.name;
            EXPECT_EQ(a->app->alert.current()->title, "通信エラー") << c.name;
            advance(1.1);
            EXPECT_TRUE(a->app->screens.home().visible()) << c.name;
            EXPECT_FALSE(a->app->screens.screen("mc_game").visible()) << c.name;
            EXPECT_EQ(a->state(), RoomState::None) << c.name;
        } else {
            EXPECT_EQ(a->flow()._gameMode, c.kind == Kind::Random ? GameMode::Random : GameMode::Friend) << c.name;
            EXPECT_EQ(a->state(), RoomState::WaitingMatching) << c.name;
            EXPECT_TRUE(readsAs(list + "/" + a->uid(), "placeholder")) << c.name;
            EXPECT_EQ(a->matchmaking().switchTimerRunning(), c.kind == Kind::Random) << c.name;
            EXPECT_FALSE(a->flow()._switchedCpu) << c.name;
            // Leaves the search so that the entry is deleted; one left on the shared server could
            // be paired with a later player.
            a->run("wait 0.5\ntap mc_game.btn_back\n");
            EXPECT_TRUE(readsAs(list + "/" + a->uid(), nullptr)) << c.name;
        }
    }
}

} // namespace
} // namespace vexlo
