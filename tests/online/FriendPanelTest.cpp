// The friend panel on a headless game: the placeholder on the virtual clock, the field's limit
// and what it stores, the history growing upward, the Use buttons, the share text and the way
// into the friend search with the escaped watchword.

#include "online/FriendPanel.h"

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "TestHttpClient.h"
#include "app/Covers.h"
#include "app/LocalStore.h"
#include "app/NativeAlert.h"
#include "app/NetworkTest.h"
#include "app/Screens.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "net/Backend.h"
#include "online/Matchmaking.h"
#include "online/WatchwordKey.h"
#include "progression/HomeScreen.h"

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;

// Ends with a newline so that further script lines can be appended directly. It opens the panel
// from the normal mode; the tests of other modes tap their own button.
std::string const OPEN = "tap mc_home.mc_normalMode.btn_friendMatch\n";

struct PanelGame {
    // The store is seeded through the options because the game starts within the construction of
    // the member below. By the time the body runs, it is too late to influence what the start
    // reads.
    explicit PanelGame(std::string lang = "ja", std::vector<std::string> extra = {})
        : game(ShellOptions {.lang = std::move(lang), .extra = std::move(extra), .seed = [](LocalStore& store) {
                                 // A player who has played and seen the mode helps: the whole home, every mode at once.
                                 store.write("_playCount", 4);
                                 store.write("_watchedItemModeHelp", true);
                                 store.write("_watchedFourModeHelp", true);
                             }})
    {
        game.reachHome();
        game.advance(0.5);
    }
    Container& panel() { return game.app->screens.screen("mc_friendMatch"); }
    TextField& field() { return panel().requireAs<TextField>("tf_watchword"); }
    DisplayObject& history() { return panel().require("mc_history"); }
    DisplayObject& row(int i) { return panel().require("mc_history.mc_row" + std::to_string(i)); }
    // The row number appears twice in the path, once for the row and once for the part: rowText(0,
    // "tf_word") reads mc_history.mc_row0.tf_word0.
    std::string rowText(int i, char const* part)
    {
        return panel()
            .requireAs<TextField>("mc_history.mc_row" + std::to_string(i) + "." + part + std::to_string(i))
            .text();
    }
    PlayerData& data() { return game.app->data; }

    ShellGame game;
};

TEST(FriendPanelTest, ThePlaceholderClearsOneAndAHalfSecondsLaterInBothLanguages)
{
    for (auto const& [lang, placeholder] : {std::pair {"ja", "あいことば"}, std::pair {"en", "passphrase"}}) {
        PanelGame p(lang);
        p.game.run(OPEN);
        EXPECT_TRUE(p.panel().visible()) << lang;
        EXPECT_TRUE(p.game.app->covers.coverShown()) << lang;
        EXPECT_DOUBLE_EQ(p.game.app->covers.cover().alpha(), FriendPanel::COVER_ALPHA) << lang;
        EXPECT_EQ(p.field().text(), placeholder) << lang;
        // The two steps enclose the moment of the clear: at 1.45 seconds the placeholder must
        // still stand, at 1.55 it must be gone.
        p.game.advance(1.45);
        EXPECT_EQ(p.field().text(), placeholder) << lang;
        p.game.advance(0.1);
        EXPECT_EQ(p.field().text(), "") << lang;
        EXPECT_EQ(p.data()._lastWatchword, "") << lang << ": the placeholder is never stored";
    }
}

TEST(FriendPanelTest, TheFieldShowsTheRuleModesWatchwordAndFocusClearsThePlaceholderAtOnce)
{
    PanelGame p;
    // Each rule mode has its own stored watchword. Only the item mode's is filled, so the normal
    // mode must still show the placeholder later in the test.
    p.data()._lastWatchword_item = "アイテム用";
    p.game.app->home.showItemMode();
    // Two seconds is longer than the placeholder's delay, which shows that a stored word is not
    // cleared as if it were one.
    p.game.run("tap mc_home.mc_itemMode.btn_friendMatch\nwait 2\n");
    EXPECT_EQ(p.field().text(), "アイテム用");
    p.game.run("tap mc_friendMatch.btn_back\ntap mc_home.mc_itemMode.btn_normalMode\nwait 1\n" + OPEN);
    EXPECT_EQ(p.field().text(), "あいことば");
    p.game.run("focus mc_friendMatch.tf_watchword\n");
    EXPECT_EQ(p.field().text(), "") << "the pending clear ran at once";
    EXPECT_FALSE(p.game.app->friendPanel.placeholderPending());
    EXPECT_EQ(p.field().maxChars(), FriendPanel::WATCHWORD_MAX_CHARS);
}

TEST(FriendPanelTest, SixteenCharactersCannotBeTypedAndTheTextIsStoredWhenTheFieldIsLeft)
{
    struct Case {
        char const* typed;
        char const* kept;
    };
    // The first two inputs have 16 characters and lose the last. Eight emoji would need 16 units;
    // seven take 14, and the one unit left cannot hold half of another. Spaces are kept as typed,
    // without trimming.
    Case const cases[] = {
        {"あいうえおかきくけこさしすせそた", "あいうえおかきくけこさしすせそ"},
        {"abcdefghijklmnop", "abcdefghijklmno"},
        // An emoji takes two of the fifteen units and is never split.
        {"😀😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀"},
        {"   ", "   "},
        {"100% a.b#c$d[e]", "100% a.b#c$d[e]"},
    };
    for (auto const& c : cases) {
        PanelGame p;
        p.game.run(OPEN + "focus mc_friendMatch.tf_watchword\ntype \"" + c.typed + "\"\n");
        EXPECT_EQ(p.field().text(), c.kept) << c.typed;
        EXPECT_EQ(p.data()._lastWatchword, "") << c.typed << ": stored only when the field is left";
        p.game.run("blur\n");
        EXPECT_EQ(p.data()._lastWatchword, c.kept) << c.typed;
        // The stored form is JSON text, so the expected word goes through dump() to get the same
        // quotes and escapes. The item mode's slot must stay untouched.
        EXPECT_EQ(p.game.saved("_lastWatchword"), json(c.kept).dump()) << c.typed;
        EXPECT_EQ(p.game.saved("_lastWatchword_item"), "null") << c.typed;
    }
}

TEST(FriendPanelTest, EnterWithoutAWatchwordAsksForSomeWords)
{
    for (auto const& [lang, title, message, button] :
        {std::tuple {"ja", "確認", "あいことばを入力してください", "とじる"},
            std::tuple {"en", "Error", "Please enter some words", "Close"}}) {
        PanelGame p(lang);
        // The placeholder still shows: it is no watchword.
        p.game.run(OPEN + "tap mc_friendMatch.btn_enter\n");
        NativeAlert::Alert const* alert = p.game.app->alert.current();
        ASSERT_NE(alert, nullptr) << lang;
        EXPECT_EQ(alert->title, title);
        EXPECT_EQ(alert->message, message);
        EXPECT_EQ(alert->button, button);
        EXPECT_EQ(p.field().text(), "") << lang;
        EXPECT_TRUE(p.panel().visible()) << lang;
        // The alert is closed before the script taps Share, so that the alert found afterwards can
        // only come from that tap.
        p.game.app->alert.close();
        // Share asks the same.
        p.game.run("tap mc_friendMatch.btn_share\n");
        ASSERT_NE(p.game.app->alert.current(), nullptr) << lang;
        EXPECT_EQ(p.game.app->alert.current()->message, message);
        EXPECT_FALSE(p.game.app->friendPanel.lastSharedFile()) << lang;
    }
}

TEST(FriendPanelTest, EnterSearchesUnderTheEscapedWatchwordAndComesBackWhenTheTestFails)
{
    // Three spaces count as a watchword here, unlike the empty field. The other words hold
    // characters that the database forbids in keys or that the escaping itself uses.
    for (std::string const typed : {"ひみつ", "100% a.b", "#$[]/", "   "}) {
        PanelGame p;
        // Nothing answers the connectivity test.
        p.game.app->network.TEST_NET_URL = "http://127.0.0.1:9/";
        // Enter is tapped while the field still has the focus, so the typed word must reach the
        // search without a separate blur.
        p.game.run(OPEN + "focus mc_friendMatch.tf_watchword\ntype \"" + typed + "\"\ntap mc_friendMatch.btn_enter\n");
        EXPECT_EQ(p.game.app->matchFlow._gameMode, GameMode::Friend) << typed;
        EXPECT_EQ(p.game.app->matchmaking._watchword, escapeWatchword(typed)) << typed;
        // The panel stays in place during the connectivity test but must not react to its buttons.
        // Closing the error alert is what attaches its handlers again.
        EXPECT_FALSE(p.game.app->friendPanel.listening()) << typed << ": detached for the search";
        p.game.advance(2);
        ASSERT_NE(p.game.app->alert.current(), nullptr) << typed;
        EXPECT_EQ(p.game.app->alert.current()->title, "通信エラー");
        p.game.app->alert.close();
        EXPECT_TRUE(p.game.app->friendPanel.listening()) << typed << ": back on the panel";
        EXPECT_TRUE(p.panel().visible()) << typed;
        p.game.run("tap mc_friendMatch.btn_back\n");
        EXPECT_FALSE(p.panel().visible());
    }
}

TEST(FriendPanelTest, TheHistoryGrowsUpwardWithARowPerWatchwordThatHasARecord)
{
    struct Case {
        char const* name;
        TextList words;
        std::vector<int> shownRows;
        double boxY;
    };
    // boxY is 184 plus 66 for each unused row below the highest one shown: one row gives 382, two
    // give 316 and four give 184. The highest row counts, not the number shown: in the last case
    // only row 1 is visible, yet the box stands as for two. The 0 of the first case is not
    // checked.
    Case const cases[] = {
        {"none", {}, {}, 0},
        {"one", {"a"}, {0}, 184 + 66 * 3},
        {"two", {"a", "b"}, {0, 1}, 184 + 66 * 2},
        {"four", {"a", "b", "c", "d"}, {0, 1, 2, 3}, 184},
        {"the last without a record", {"a", "b", "lost"}, {0, 1}, 184 + 66 * 2},
        {"the first without a record", {"lost", "b"}, {1}, 184 + 66 * 2},
    };
    for (auto const& c : cases) {
        PanelGame p("en");
        // An earlier opening with four rows must leave nothing behind.
        p.data()._recentWatchwords = {"w", "x", "y", "z"};
        // Each earlier row reads 9, 9 and 9, figures that no case below expects, so a row left
        // over from this opening would show up.
        for (auto const& word : p.data()._recentWatchwords)
            p.data()._friendRecord.set(word, Triple {9, 9, 9});
        p.game.run(OPEN + "tap mc_friendMatch.btn_back\n");

        p.data()._recentWatchwords = c.words;
        p.data()._friendRecord.clear();
        // The figures grow for a word without a record as well, which ties them to the row number:
        // row i has i wins and 2 * i losses. In the last case "b" is row 1 and reads "1W 2L 0D",
        // although it is the only row.
        Triple triple {0, 0, 0};
        for (auto const& word : c.words) {
            if (word != "lost")
                p.data()._friendRecord.set(word, triple);
            triple[0] += 1;
            triple[1] += 2;
        }
        p.game.run(OPEN);
        EXPECT_EQ(p.history().visible(), !c.shownRows.empty()) << c.name;
        // With no row to show the whole box is hidden, and its position and rows do not matter.
        if (c.shownRows.empty())
            continue;
        EXPECT_DOUBLE_EQ(p.history().y(), c.boxY) << c.name;
        for (int i = 0; i < FriendPanel::HISTORY_ROWS; ++i) {
            bool const shown = std::find(c.shownRows.begin(), c.shownRows.end(), i) != c.shownRows.end();
            EXPECT_EQ(p.row(i).visible(), shown) << c.name << " row " << i;
            if (!shown)
                continue;
            EXPECT_EQ(p.rowText(i, "tf_word"), c.words[i]) << c.name;
            EXPECT_EQ(p.rowText(i, "tf_history"), std::to_string(i) + "W " + std::to_string(2 * i) + "L 0D") << c.name;
        }
    }
}

TEST(FriendPanelTest, UseTakesTheRowsWordIntoTheFieldAndStoresIt)
{
    PanelGame p;
    // Only the lists of the four-digit mode are filled, so the panel has to choose its history and
    // its storage by the mode it was opened from.
    p.data()._recentWatchwords_four = {"古い", "新しい"};
    p.data()._friendRecord_four.set("古い", Triple {1, 0, 0});
    p.data()._friendRecord_four.set("新しい", Triple {0, 1, 0});
    p.game.app->home.showFourMode();
    p.game.run("tap mc_home.mc_fourMode.btn_friendMatch\n");
    EXPECT_EQ(p.rowText(0, "tf_history"), "1勝 0敗 0分");
    p.game.run("tap mc_friendMatch.mc_history.mc_row0.btn_use0\n");
    EXPECT_EQ(p.field().text(), "古い");
    // A word taken with Use is stored at once, unlike a typed one, which waits until the field is
    // left.
    EXPECT_EQ(p.data()._lastWatchword_four, "古い");
    EXPECT_EQ(p.game.saved("_lastWatchword_four"), json("古い").dump());
    EXPECT_EQ(p.data()._lastWatchword, "");
    // The placeholder's pending clear does not wipe the used word.
    p.game.advance(2);
    EXPECT_EQ(p.field().text(), "古い");
    p.game.run("tap mc_friendMatch.mc_history.mc_row1.btn_use1\n");
    EXPECT_EQ(p.data()._lastWatchword_four, "新しい");
}

TEST(FriendPanelTest, BackClosesThePanelAndGivesTheHomeItsButtonsAgain)
{
    PanelGame p("ja");
    p.game.run(OPEN + "tap mc_friendMatch.btn_back\n");
    EXPECT_FALSE(p.panel().visible());
    EXPECT_FALSE(p.game.app->covers.coverShown());
    EXPECT_FALSE(p.game.app->friendPanel.listening());
    // The home answers again, and the panel opens once more with one set of handlers.
    p.game.run(OPEN + "tap mc_friendMatch.btn_back\n" + OPEN);
    EXPECT_TRUE(p.panel().visible());
    // failure() is used in place of run() because this tap is expected to fail: it returns the
    // message, and an empty one would mean that the tap got through.
    std::string const failure = p.game.failure("tap mc_home.mc_normalMode.btn_singlePlay\n");
    EXPECT_NE(failure, "") << "the home is under the panel's cover";
    // Escape is back once the field has let go of the keys; the word typed before is kept.
    p.game.run("focus mc_friendMatch.tf_watchword\ntype \"途中\"\nblur\nkey Escape\n");
    EXPECT_FALSE(p.panel().visible());
    EXPECT_EQ(p.data()._lastWatchword, "途中");
    // The same tap that failed under the cover now has to work, which proves that closing by
    // Escape also gives the home back.
    p.game.run("tap mc_home.mc_normalMode.btn_singlePlay\n");
    EXPECT_TRUE(p.game.app->screens.screen("mc_singlePlay").visible());
}

TEST(FriendPanelTest, TheShareTextNamesTheWatchwordTheModeAndTheStore)
{
    struct Case {
        RuleMode mode;
        bool japanese;
        std::string text;
    };
    std::string const s = ResultShare::STORE_URL;
    // The mode changes only the wording around the watchword. The Japanese text names it before
    // the title, the English one after it, and the normal mode is not named in either.
    Case const cases[] = {
        {RuleMode::Normal, true,
            "フレンドマッチ用あいことば\n\n「ひみつ」\n\nVexloオンライン\nダウンロードまだなら→ " + s},
        {RuleMode::Item, true,
            "アイテムモード フレンドマッチ用あいことば\n\n「ひみつ」\n\nVexloオンライン\nダウンロードまだなら→ " + s},
        {RuleMode::Four, true,
            "4けたモード フレンドマッチ用あいことば\n\n「ひみつ」\n\nVexloオンライン\nダウンロードまだなら→ " + s},
        {RuleMode::Normal, false, "Enter 'ひみつ' for Friend Match #Vexlo\n\nDownload Free → " + s},
        {RuleMode::Item, false, "Enter 'ひみつ' for Friend Match in Item Mode #Vexlo\n\nDownload Free → " + s},
        {RuleMode::Four, false, "Enter 'ひみつ' for Friend Match in 4-Digit Mode #Vexlo\n\nDownload Free → " + s},
    };
    for (auto const& c : cases)
        EXPECT_EQ(FriendPanel::shareText(c.mode, "ひみつ", c.japanese), c.text) << ruleModeName(c.mode);
}

TEST(FriendPanelTest, AShareSavesTheTextAndReportsTheEvent)
{
    server::test::InProcessServer server;
    // Both clocks have to agree before the game starts, as in the fair-play report tests.
    server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs());
    PanelGame p("en", {"--backend", "http://127.0.0.1:" + std::to_string(server.port())});
    ASSERT_TRUE(p.game.app->backend->auth().signedIn());
    // The word comes from the store and is never typed, so sharing must work with a field that was
    // only filled by opening the panel.
    p.data()._lastWatchword_item = "a b";
    p.game.app->home.showItemMode();
    p.game.run("tap mc_home.mc_itemMode.btn_friendMatch\ntap mc_friendMatch.btn_share\n");
    auto const& file = p.game.app->friendPanel.lastSharedFile();
    ASSERT_TRUE(file);
    std::ifstream in(*file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), FriendPanel::shareText(RuleMode::Item, "a b", false));

    // flush() and the second after it have to come before the file is opened, so that the event
    // has arrived and been written by then.
    p.game.app->backend->analytics().flush();
    p.game.advance(1);
    std::ifstream lines(server.storeDir() / "analytics.jsonl");
    std::vector<std::string> names;
    // The server's file holds one JSON object per line. Other events may be among them, so only
    // those with the share's name are counted, and exactly one is expected.
    for (std::string line; std::getline(lines, line);)
        names.push_back(json::parse(line)["name"]);
    EXPECT_EQ(std::count(names.begin(), names.end(), FriendPanel::SHARED_EVENT), 1) << json(names).dump();
}

// Two friends on one virtual-clock loop, signed in to a vexlo-server process (its matcher and
// the repository's rules): both type the same words with characters no database key may hold,
// press Enter, and meet in one room.
TEST(FriendPanelMeetingTest, TwoFriendsTypingTheSameWordsMeetUnderTheEscapedKey)
{
    server::test::TempDir dir;
    // Port 0 lets the system choose a free port, which port() then gives. A sign-up limit of 0
    // does not shut players out: both friends sign up below.
    server::test::ServerProcess server {
        {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--sign-ups-per-hour", "0"}};
    ASSERT_TRUE(server.ready()) << server.errors();
    std::string admin;
    // Read only after ready() has succeeded, since the secret lies in the data folder that the
    // server process fills.
    std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
    // The server keeps the real time: the devices start at it, so the time check passes.
    VirtualClock clock {RealClock().nowMs()};
    EventLoop loop {clock};
    // 14 characters, one below the field's limit, so nothing is cut off and the whole word can be
    // compared at the end.
    std::string const typed = "合言葉 100%.#$[]/";
    // Members are destroyed from last to first: the driver goes before the streams and the app it
    // was built on, and the app before its folder. The order of the declarations has to keep this.
    struct Friend {
        testing::TempFolder folder;
        std::unique_ptr<App> app;
        std::ostringstream out;
        std::ostringstream err;
        std::unique_ptr<HeadlessDriver> driver;
    };
    std::array<Friend, 2> friends;
    for (Friend& f : friends) {
        // std::get throws if the arguments were not accepted, so a wrong option ends the test
        // here. Each friend has a data folder of its own, which keeps the two players apart
        // although the seed is the same.
        f.app = std::make_unique<App>(std::get<CommandLine>(CommandLine::parse({"--headless", "--script", "-",
                                          "--data-dir", f.folder.path().string(), "--lang", "ja", "--seed", "3",
                                          "--backend", "http://127.0.0.1:" + std::to_string(server.port())})),
            loop);
        f.driver = std::make_unique<HeadlessDriver>(*f.app, f.out, f.err);
    }
    // Lets real network traffic through without moving the virtual clock, since both calls pass 0.
    // It gives up after ten seconds of real time and returns the condition's state at that point,
    // so the caller has to check the result.
    auto pumpUntil = [&](std::function<bool()> const& done) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            loop.runOnce(0);
            loop.advance(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // Asks the server directly with the admin secret, independent of both games and their loop.
    auto matchedWords = [&] {
        return server::test::httpRequest(
            server.port(), "GET", "/matchedWords.json?auth=" + server::test::urlEncode(admin))
            .json();
    };
    loop.advance(4500);
    // These stores are not seeded like those of PanelGame, so the help is closed by hand before
    // the home can be used.
    for (Friend& f : friends)
        f.app->help.hideHelp();
    ASSERT_TRUE(pumpUntil(
        [&] { return friends[0].app->backend->auth().signedIn() && friends[1].app->backend->auth().signedIn(); }));
    loop.advance(600);
    for (Friend& f : friends) {
        // An alert at this point would be the complaint about a clock that differs from the
        // server's.
        ASSERT_EQ(f.app->alert.current(), nullptr) << "the clocks agree";
        // The scripts run one after the other, but the loop is shared: each wait moves the other
        // friend's game on as well.
        ASSERT_EQ(f.driver->runText(OPEN + "focus mc_friendMatch.tf_watchword\ntype \"" + typed
                      + "\"\ntap mc_friendMatch.btn_enter\nwait 0.6\n"),
            HeadlessDriver::EXIT_OK)
            << f.err.str();
    }
    // Both ids have to be filled before they are compared, because two empty ones would be equal
    // too.
    ASSERT_TRUE(pumpUntil([&] {
        return !friends[0].app->matchmaking._currentRoomID.empty()
            && !friends[1].app->matchmaking._currentRoomID.empty();
    })) << "the friends meet";
    EXPECT_EQ(friends[0].app->matchmaking._currentRoomID, friends[1].app->matchmaking._currentRoomID);
    for (Friend& f : friends) {
        // The device keeps the word as typed, and only the key for the search is escaped.
        EXPECT_EQ(f.app->data._lastWatchword, typed);
        EXPECT_EQ(f.app->matchmaking._watchword, escapeWatchword(typed));
    }
    // The first player logs the words as typed.
    ASSERT_TRUE(pumpUntil([&] { return matchedWords().is_object(); }));
    // Two players met but one entry is expected, so only one of them may write it. Its value is
    // the plain word, not the escaped key.
    json const words = matchedWords();
    ASSERT_EQ(words.size(), 1u) << words.dump();
    EXPECT_EQ(words.begin().value(), typed);
}

} // namespace
} // namespace vexlo
