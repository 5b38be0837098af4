// The sign-in chain of a headless game against a real vexlo-server in this process, under the
// repository's rules file: what a launch writes, reads and shows, and what the operator's tool
// changes for the next start or return.

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "admin/AdminTool.h"
#include "app/NativeAlert.h"
#include "app/NetworkTest.h"
#include "match/ActivationRules.h"
#include "net/Backend.h"
#include "online/SignIn.h"
#include "ranking/RemoteConfigs.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using server::test::InProcessServer;
using testing::ShellGame;
using testing::ShellOptions;
using testing::TempFolder;

// One server and one folder serve the whole test, so a second launch on them is a restart of the
// same installation: the save store and the backend both keep what the launch before left there.
class SignInChainTest : public ::testing::Test {
protected:
    // The server's clock is moved by the difference, not set: at 1000 with a start of 5000 it
    // advances 4000. Both sides then begin at the same moment.
    SignInChainTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // A launch on the folder, past sign-in and every read it starts.
    std::unique_ptr<ShellGame> launch(std::string lang = "ja", std::function<void(LocalStore&)> seed = {})
    {
        auto game = std::make_unique<ShellGame>(
            ShellOptions {.lang = lang, .extra = {"--backend", url()}, .seed = std::move(seed)}, &folder);
        // Sign-in ends on the way to the home. The extra step of time lets the answers to the
        // reads it started arrive, so tests can check their results at once.
        game->reachHome();
        game->advance(1);
        return game;
    }

    // Asks the server and not a game, so an expectation on the result proves what was stored, not
    // what a game holds in memory. An absent path comes back as JSON null, which the tests use to
    // show that nothing was written.
    json read(std::string const& path)
    {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    }
    // Puts the value as the node at this path, with the admin's credentials. A write to a deeper
    // path such as configs/currentSeason changes that one child. The ASSERT leaves this helper
    // alone: after a refused write the calling test goes on, marked as failed.
    void write(std::string const& path, json const& value)
    {
        auto const result = server.request("PUT", "/" + path + ".json", value.dump(), server.admin());
        ASSERT_EQ(result.status, 200) << result.body;
    }

    // Runs the operator's tool inside the test process. A non-zero exit code fails the test with
    // the tool's error text, so callers can ignore the returned value.
    int admin(std::vector<std::string> words)
    {
        // The connection options come first and the command after them, so a caller gives just the
        // words of the command, as in links delete with two ids.
        std::vector<std::string> args {
            "--backend", url(), "--server-data-dir", server.storeDir().string(), "--timeout", "10"};
        args.insert(args.end(), words.begin(), words.end());
        std::ostringstream out;
        std::ostringstream err;
        int const code
            = admin::runAdminTool(args, admin::AdminToolOptions {{}, [] { return 1798012153084; }}, out, err);
        EXPECT_EQ(code, 0) << err.str();
        return code;
    }

    // The id as the auth client has it. Comparing it with data._uid checks that the chain copied
    // it into the save data.
    static std::string uidOf(ShellGame& game) { return game.app->backend->auth().uid(); }

    InProcessServer server;
    TempFolder folder;
};

TEST_F(SignInChainTest, FirstLaunchKeepsTheNewIdOnceAndWritesNoLink)
{
    // The folder is new, so there is no earlier id to link from.
    auto game = launch();
    std::string const uid = uidOf(*game);
    ASSERT_FALSE(uid.empty());
    EXPECT_EQ(game->app->data._uid, uid);
    EXPECT_EQ(game->app->data._linkedUIDs, TextList {uid});
    EXPECT_EQ(game->app->signIn._beforeLinkedUIDsLength, 0u);
    // saved() gives the stored JSON text, so the id is expected with its quotes. Memory and store
    // are checked apart because a value can be right in one and missing in the other.
    EXPECT_EQ(game->saved("_uid"), json(uid).dump());
    EXPECT_EQ(game->saved("_linkedUIDs"), json::array({uid}).dump());
    EXPECT_TRUE(read("linkedUIDs").is_null());
    EXPECT_TRUE(game->app->activation.deactivateHandlingEnabled());
    game->run("print mc_home.tf_uid");
    EXPECT_NE(game->out.str().find("\"text\":\"" + uid.substr(0, SignIn::SHOWN_UID_LENGTH) + "\""), std::string::npos)
        << game->out.str();

    // The same installation signs in as the same id: nothing grows, nothing is linked.
    game.reset();
    // The old game is destroyed before this line. The assignment alone would build the second game
    // first, and two games would be on the same folder for a moment.
    game = launch();
    EXPECT_EQ(uidOf(*game), uid);
    EXPECT_EQ(game->app->data._linkedUIDs, TextList {uid});
    EXPECT_EQ(game->app->signIn._beforeLinkedUIDsLength, 1u);
    EXPECT_TRUE(read("linkedUIDs").is_null());
}

TEST_F(SignInChainTest, ARestoredStoreOnANewIdLinksTheOldOne)
{
    // The saved id is missing from the saved list on purpose. Linking starts from olderUid,
    // appends oldUidA and then the new id, which gives three entries and a length before of 1.
    auto game = launch("ja", [](LocalStore& store) {
        store.write("_uid", std::string("oldUidA"));
        SaveList linked;
        linked.emplace_back(std::string("olderUid"));
        store.write("_linkedUIDs", SaveValue(linked));
    });
    std::string const uid = uidOf(*game);
    EXPECT_EQ(game->app->data._linkedUIDs, (TextList {"olderUid", "oldUidA", uid}));
    EXPECT_EQ(game->app->signIn._beforeLinkedUIDsLength, 1u);
    EXPECT_EQ(game->app->data._uid, uid);
    // The link is stored under the new id with the old id as its key. Its value is a date text, so
    // a string here means that the entry was written.
    json const link = read("linkedUIDs/" + uid + "/oldUidA");
    ASSERT_TRUE(link.is_string()) << link.dump();
    // The readable date text: "Fri Mar 7 09:00:05 GMT+0900 2025" on the test's clock and zone.
    EXPECT_NE(link.get<std::string>().find(" GMT"), std::string::npos) << link;
    EXPECT_EQ(game->saved("_linkedUIDs"), json::array({"olderUid", "oldUidA", uid}).dump());
}

TEST_F(SignInChainTest, RemoteLinksMergeAndADeleteMarkRemovesTheId)
{
    // The game is a temporary that ends with this statement, so the folder is free again before
    // the next launch. The id is returned by value and outlives it.
    std::string uid = uidOf(*launch());
    write("linkedUIDs/" + uid, {{"fromOtherPhone", "Wed Apr 12 15:30:17 GMT-0700 2006"}, {"ghost", "delete"}});
    // The seed replaces the list saved by the first launch. Linking makes ghost, uid out of it;
    // the remote node then adds fromOtherPhone and its mark takes ghost away, which leaves uid,
    // fromOtherPhone.
    auto game = launch("ja", [](LocalStore& store) {
        SaveList linked;
        linked.emplace_back(std::string("ghost"));
        store.write("_linkedUIDs", SaveValue(linked));
    });
    ASSERT_EQ(uidOf(*game), uid);
    EXPECT_EQ(game->app->data._linkedUIDs, (TextList {uid, "fromOtherPhone"}));
    EXPECT_EQ(game->saved("_linkedUIDs"), json::array({uid, "fromOtherPhone"}).dump());

    // The operator's tool marks an id; the next launch drops it.
    game.reset();
    // The tool changes the backend, not the save store. The saved list still holds fromOtherPhone
    // until the next launch merges the remote node into it.
    admin({"links", "delete", uid, "fromOtherPhone"});
    game = launch();
    EXPECT_EQ(game->app->data._linkedUIDs, TextList {uid});
}

TEST_F(SignInChainTest, TwoCompensationEntriesGiveTwoAlertsOneAfterTheOther)
{
    std::string const uid = uidOf(*launch());
    // Two of the five entries can be claimed. The third is no coin, the fourth has a negative
    // amount and the fifth carries a claimed status, so none of these three may raise an alert.
    write("compensation/" + uid,
        {
            {"1700000000000", {{"item", "coin"}, {"amount", 100}, {"status", "unclaimed"}}},
            {"1700000000001", {{"item", "coin"}, {"amount", 50}, {"status", "unclaimed"}}},
            {"1700000000002", {{"item", "gem"}, {"amount", 10}, {"status", "unclaimed"}}},
            {"1700000000003", {{"item", "coin"}, {"amount", -5}, {"status", "unclaimed"}}},
            {"1700000000004", {{"item", "coin"}, {"amount", 30}, {"status", "claimedAt_x"}}},
        });
    // The balance of 20 makes each claim visible in the sum: 20 + 100 = 120 after the first alert
    // and 120 + 50 = 170 after the second.
    auto game = launch("en", [](LocalStore& store) { store.write("_ownedCoins", 20.0); });
    NativeAlert& alert = game->app->alert;
    // The count includes the alert on screen: 2 with the first one shown, 1 once it is closed and
    // the second has taken its place.
    ASSERT_EQ(alert.pending(), 2u);
    EXPECT_EQ(alert.current()->title, "Notice");
    EXPECT_EQ(alert.current()->message, "You've received 100 coins as compensation.");
    EXPECT_EQ(alert.current()->button, "Claim");

    // Closing the alert is what claims the entry. The step of time after it lets the new status
    // reach the server before it is read back.
    alert.close();
    game->advance(1);
    EXPECT_EQ(game->app->data._ownedCoins, 120);
    EXPECT_EQ(game->saved("_ownedCoins"), "120");
    EXPECT_TRUE(read("compensation/" + uid + "/1700000000000/status").get<std::string>().starts_with("claimedAt_"));
    // Entries are claimed one by one: the second stays unclaimed on the server until its own alert
    // is closed.
    EXPECT_EQ(read("compensation/" + uid + "/1700000000001/status"), "unclaimed");
    ASSERT_EQ(alert.pending(), 1u);
    EXPECT_EQ(alert.current()->message, "You've received 50 coins as compensation.");

    alert.close();
    game->advance(1);
    EXPECT_EQ(game->app->data._ownedCoins, 170);
    EXPECT_EQ(game->clicks(), 2u) << "one click sound per claim";
    game->run("print mc_home.mc_ownedCoins.tf_coins");
    EXPECT_NE(game->out.str().find("\"text\":\"170\""), std::string::npos) << game->out.str();
    EXPECT_TRUE(read("compensation/" + uid + "/1700000000001/status").get<std::string>().starts_with("claimedAt_"));
    // An entry that was passed over keeps its status and is not marked as claimed.
    EXPECT_EQ(read("compensation/" + uid + "/1700000000002/status"), "unclaimed");

    // Both claimed: the next launch shows nothing.
    game.reset();
    game = launch();
    EXPECT_EQ(game->app->alert.pending(), 0u);
    EXPECT_EQ(game->app->data._ownedCoins, 170);
}

TEST_F(SignInChainTest, AnUnansweredAlertComesBackAtTheNextLaunch)
{
    std::string const uid = uidOf(*launch());
    write("compensation/" + uid, {{"k1", {{"item", "coin"}, {"amount", 100}, {"status", "unclaimed"}}}});
    // This game ends with its alert still open. Nothing was claimed, so the entry is still
    // unclaimed on the server and the next launch finds it again.
    EXPECT_EQ(launch()->app->alert.pending(), 1u);
    auto game = launch();
    ASSERT_EQ(game->app->alert.pending(), 1u);
    EXPECT_EQ(game->app->alert.current()->message, "補填のコイン100枚が届きました");
    EXPECT_EQ(game->app->alert.current()->title, "お知らせ");
    EXPECT_EQ(game->app->alert.current()->button, "受けとる");
}

TEST_F(SignInChainTest, EventsBeforeSignInAreDroppedAndTheClaimIsSent)
{
    // Built without the launch helper, which would already be signed in: the first event has to be
    // logged before reachHome.
    auto game = std::make_unique<ShellGame>(ShellOptions {.extra = {"--backend", url()}}, &folder);
    game->app->signIn.logEvent("played_game", {{"gameMode", "single"}});
    EXPECT_EQ(game->app->backend->analytics().queuedEvents(), 0u);
    game->reachHome();
    game->advance(1);
    std::string const uid = uidOf(*game);
    // The missions' first evaluation of the day after the sign-in reports its achievement too.
    std::size_t const queued = game->app->backend->analytics().queuedEvents();
    game->app->signIn.logEvent("played_game", {{"gameMode", "single"}});
    EXPECT_EQ(game->app->backend->analytics().queuedEvents(), queued + 1);

    // The entry is added while the game runs, so the check is called directly instead of through a
    // restart.
    write("compensation/" + uid, {{"1700000000000", {{"item", "coin"}, {"amount", 100}, {"status", "unclaimed"}}}});
    game->app->signIn.checkCompensation();
    game->advance(1);
    game->app->alert.close();
    // Events wait in a queue in the game. The flush sends them, and the step of time lets the
    // server write its file before the test opens it.
    game->app->backend->analytics().flush();
    game->advance(1);

    std::ifstream lines(server.storeDir() / "analytics.jsonl");
    std::vector<json> events;
    // The file holds one JSON object per line. Achievement events are left out because the
    // missions add them on their own and they would upset the count below.
    for (std::string line; std::getline(lines, line);) {
        json event = json::parse(line);
        if (!event["name"].get<std::string>().starts_with("achieve_"))
            events.push_back(std::move(event));
    }
    // Two played_game events were logged, but the one before sign-in is missing here: what remains
    // is the second one and the claim.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], "played_game");
    EXPECT_EQ(events[1]["name"], "receive_compensation");
    EXPECT_EQ(events[1]["params"]["timestamp"], "1700000000000");
    EXPECT_EQ(events[1]["params"]["item"], "coin");
    EXPECT_EQ(events[1]["params"]["amount"], 100);
    for (json const& event : events)
        EXPECT_EQ(event["user_id"], uid);
}

TEST_F(SignInChainTest, TheUserRecordPassesTheRules)
{
    auto game = launch();
    std::string const uid = uidOf(*game);
    game->app->signIn.sendUserData();
    game->advance(1);
    // The game's write goes through the rules, so an object here shows that they accepted the
    // record. A refused write would leave the node null.
    json const user = read("users/" + uid);
    ASSERT_TRUE(user.is_object()) << user.dump();
    EXPECT_EQ(user.size(), 2u);
    // The install date of a first launch is the launch itself.
    EXPECT_EQ(user["installDate"], game->app->data._installDate.toDateText());
    EXPECT_TRUE(user["updatedAt"].is_string());
}

TEST_F(SignInChainTest, ConfigSetReachesTheGameAtItsNextStartAndAfterAReturn)
{
    // The value is split at the comma and nothing is trimmed, so the second word keeps its leading
    // space.
    admin({"config", "set", "bannedWords", "foo, bar"});
    admin({"config", "set", "dailyVideoAdLimit", "9"});
    auto game = launch();
    EXPECT_EQ(game->app->data._updatedBannedWords, (TextList {"foo", " bar"}));
    EXPECT_EQ(game->app->_dailyVideoAdLimit, 9);

    admin({"config", "set", "dailyVideoAdLimit", "3"});
    admin({"config", "set", "testNetURL", url() + "/static/probe"});
    // The game is not restarted here. Coming back from the background makes it read the configs
    // again, which brings in the limit of 3 and the new address.
    game->run("background 2");
    game->advance(1);
    EXPECT_EQ(game->app->_dailyVideoAdLimit, 3);
    EXPECT_EQ(game->app->network.TEST_NET_URL, url() + "/static/probe");

    // Cleared on the backend: the saved banned words stay in force after a restart, the rest
    // start from their defaults.
    admin({"config", "clear", "bannedWords"});
    admin({"config", "clear", "dailyVideoAdLimit"});
    game.reset();
    game = launch();
    EXPECT_EQ(game->app->data._updatedBannedWords, (TextList {"foo", " bar"}));
    EXPECT_EQ(game->app->_dailyVideoAdLimit, App::DAILY_VIDEO_AD_LIMIT);
}

TEST_F(SignInChainTest, EveryEdgeOfTheConfigsNodeFallsBackKeyByKey)
{
    // Each bad value sits beside others in one node, so the test also shows that one unusable key
    // does not stop the next from being read.
    write("configs",
        {
            {"currentSeason", "sixteen"},
            {"bannedWords", ""},
            {"dailyVideoAdLimit", "many"},
            {"testNetURL", "http://far.example/probe"},
            {"seasonPeriods",
                {{"season3", {{"en", " (Feb. 2, 2022–)"}}}, {"season16", {{"ja", "x"}, {"en", "x"}}},
                    {"seasonX", {{"en", "x"}}}, {"season5", {{"en", std::string(5000, 'x')}}}}},
            {"unknownKey", {{"deep", 1}}},
        });
    auto game = launch();
    RemoteConfigs& configs = game->app->configs;
    EXPECT_EQ(game->app->data._updatedBannedWords, TextList {""});
    EXPECT_EQ(game->app->_dailyVideoAdLimit, App::DAILY_VIDEO_AD_LIMIT);
    EXPECT_NE(game->app->network.TEST_NET_URL, "http://far.example/probe");
    // The expectation is the default table with one text replaced. The entries for season16,
    // seasonX and the 5000-character text of season5 must leave no trace, and season 3 keeps its
    // other language.
    SeasonPeriods expected = RemoteConfigs::defaultSeasonPeriods();
    expected[3].en = " (Feb. 2, 2022–)";
    EXPECT_EQ(configs._seasonPeriods, expected);

    // The node still holds the text "sixteen", which is no number, so the server's season stays
    // unset.
    configs.getServerSeason();
    game->advance(1);
    EXPECT_FALSE(configs._serverSeason);
    // The game's own season is 15. The same number from the server means that it still runs; 16
    // means that it has ended.
    for (json const& season : {json(15), json(16)}) {
        write("configs/currentSeason", season);
        configs.getServerSeason();
        game->advance(1);
        ASSERT_TRUE(configs._serverSeason);
        EXPECT_EQ(*configs._serverSeason, season.get<double>());
        EXPECT_EQ(configs.seasonEnded(), season == 16);
    }
    write("configs/currentSeason", json::array({1, 2}));
    configs.getServerSeason();
    game->advance(1);
    EXPECT_EQ(*configs._serverSeason, 16) << "a value that is no number leaves the last one";
    // Learning of season 16 moves neither the game's season nor its ranking node.
    EXPECT_EQ(game->app->_currentSeason, 15);
    EXPECT_EQ(game->app->_rankingNode, 15);
}

} // namespace
} // namespace vexlo
