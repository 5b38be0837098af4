// The device clock against the date function: a real vexlo-server in this process (its clock
// moves only when told, so the gap is exact), a scripted server for answers the real one never
// gives, and no backend at all. The device clock is the App's virtual clock.

#include "online/TimeCheck.h"

#include "ReplayServer.h"
#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "app/NativeAlert.h"
#include "match/ActivationRules.h"
#include "net/Backend.h"

#include <fstream>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using net::test::ReplayRequest;
using net::test::ReplayResponse;
using net::test::ReplayServer;
using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;
using testing::TempFolder;

std::string const TIME_TITLE_EN = "Error";
std::string const TIME_MESSAGE_EN = "Please check the time settings on your device and try again.";
std::string const NETWORK_MESSAGE_EN = "Please try again with a stable connection.";

// Which actions of a check ran, in order.
struct ActionSpy {
    // Filled by the actions themselves, so a check that runs none of them leaves it empty.
    std::vector<std::string> ran;
    TimeCheck::Action first()
    {
        // The action holds a pointer to this spy, so the spy must live until the check has ended.
        // The tests advance the game past the answer before their spy goes out of scope.
        return [this] { ran.push_back("first"); };
    }
    TimeCheck::Action second()
    {
        return [this] { ran.push_back("second"); };
    }
};

// The server gives sign-in and the true time; the folder holds the settings file for the tests
// that send the date request elsewhere.
class TimeCheckTest : public ::testing::Test {
protected:
    // Brings the server to the moment at which the game's clock starts. Without it the check at
    // sign-in would see a gap and every test would begin with an alert.
    TimeCheckTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    std::string serverUrl() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // Launched and signed in; the check of the sign-in has passed and nothing is on screen.
    std::unique_ptr<ShellGame> launch(std::vector<std::string> extra, std::string lang = "en")
    {
        auto game = std::make_unique<ShellGame>(ShellOptions {.lang = std::move(lang), .extra = std::move(extra)});
        game->reachHome();
        return game;
    }
    std::unique_ptr<ShellGame> launchOnServer(std::string lang = "en")
    {
        return launch({"--backend", serverUrl()}, std::move(lang));
    }
    // The real server for sign-in, the scripted one for the date function.
    std::unique_ptr<ShellGame> launchWithScriptedDate(ReplayServer& date)
    {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the launch reads it.
        std::ofstream(settings.path() / "backend.json")
            << json {{"backend", serverUrl()}, {"functionsUrl", date.url("/functions")}}.dump();
        return launch({"--backend-settings", (settings.path() / "backend.json").string()});
    }

    // The device clock set to the server's plus the offset.
    void setDeviceOffset(ShellGame& game, double offsetMs)
    {
        // The offset is taken from the server's clock at each call and does not add up: +59000
        // followed by -59000 leaves the device 59 seconds behind, not level.
        game.app->virtualClock()->setNowMs(static_cast<double>(server.clock().nowMs()) + offsetMs);
    }

    server::test::InProcessServer server;
    TempFolder settings;
};

TEST_F(TimeCheckTest, TheClockPassesWithinAMinuteOfTheServersEitherWay)
{
    auto game = launchOnServer();
    TimeCheck& check = game->app->timeCheck;
    // The starting point for the cases: the flag is already true and no alert is open, so the
    // changes seen below come from the checks made here.
    ASSERT_TRUE(check._timeIsCorrect) << "the sign-in's check on agreeing clocks";
    ASSERT_EQ(game->app->alert.current(), nullptr);

    struct Case {
        double offsetMs; // device minus server
        bool passes;
    };
    // The limit is exclusive and the same both ways: 59999 ms passes, 60000 ms fails, whether the
    // device is ahead or behind. The last case follows several failures to show that a failed
    // check does not stick.
    Case const cases[] = {
        {0, true}, {59000, true}, {-59000, true}, {59999, true}, {-59999, true}, {60000, false}, {-60000, false},
        {3600000, false}, {-86400000, false}, {1000, true}, // a later check that passes sets it right again
    };
    for (auto const& c : cases) {
        setDeviceOffset(*game, c.offsetMs);
        ActionSpy spy;
        check.testTimeIsCorrect(spy.first(), spy.second());
        // The flag goes up within the call, before an answer can arrive, and comes down once the
        // answer has been handled.
        EXPECT_TRUE(check._nowTestingTime) << c.offsetMs;
        game->advance(0.1);
        EXPECT_FALSE(check._nowTestingTime) << c.offsetMs;
        EXPECT_EQ(check._timeIsCorrect, c.passes) << c.offsetMs;
        // The actions run both and in order, or not at all.
        std::vector<std::string> const bothRan {"first", "second"};
        EXPECT_EQ(spy.ran, c.passes ? bothRan : std::vector<std::string>()) << c.offsetMs;
        NativeAlert::Alert const* alert = game->app->alert.current();
        ASSERT_EQ(alert != nullptr, !c.passes) << c.offsetMs;
        if (alert) {
            EXPECT_EQ(alert->title, TIME_TITLE_EN);
            EXPECT_EQ(alert->message, TIME_MESSAGE_EN);
            EXPECT_EQ(alert->button, "Close");
            // Closed so that the next case starts without an alert; one left over would make a
            // passing case look like a failed one.
            game->app->alert.close();
        }
    }
}

TEST_F(TimeCheckTest, ASecondCheckWhileOneIsInFlightRunsNoneOfItsActions)
{
    auto game = launchOnServer();
    TimeCheck& check = game->app->timeCheck;
    ActionSpy spy;
    // No time passes between the two calls, so the first request is still open when the second
    // call is made. That call is dropped, not queued: its actions do not run later either.
    check.testTimeIsCorrect(spy.first());
    check.testTimeIsCorrect(spy.second(), spy.second());
    game->advance(0.1);
    EXPECT_EQ(spy.ran, std::vector<std::string> {"first"});
    // Once it has ended, the next check runs again.
    check.testTimeIsCorrect(spy.second());
    // The flag of the first check has been cleared by now, so this call is accepted and adds its
    // own action.
    game->advance(0.1);
    EXPECT_EQ(spy.ran, (std::vector<std::string> {"first", "second"}));
}

TEST_F(TimeCheckTest, TheJapaneseTimeAlertAndAReturnToTheForegroundCheckingAgain)
{
    auto game = launchOnServer("ja");
    TimeCheck& check = game->app->timeCheck;
    // A precondition: the return to the foreground is handled once this is enabled.
    ASSERT_TRUE(game->app->activation.deactivateHandlingEnabled());
    // One trip to the background with agreeing clocks comes first and must leave the flag true and
    // the screen free of alerts.
    game->run("background 2");
    // Back in the foreground with a clock two minutes fast: the return checks it.
    setDeviceOffset(*game, 120000);
    // Moving the clock checks nothing by itself. The flag stays true until the next return asks
    // the server, which then finds 120000 ms, twice the limit.
    ASSERT_TRUE(check._timeIsCorrect);
    ASSERT_EQ(game->app->alert.current(), nullptr);
    game->run("background 1");
    game->advance(0.5);
    EXPECT_FALSE(check._timeIsCorrect);
    NativeAlert::Alert const* alert = game->app->alert.current();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "時刻設定エラー");
    EXPECT_EQ(alert->message,
        "端末の時刻設定が不正確なため一部の機能が無効になります。正常な動作が保証されませんのでご注意ください");
    EXPECT_EQ(alert->button, "とじる");
}

TEST_F(TimeCheckTest, TheRequestFollowsTheCallableProtocolWithAFreshToken)
{
    ReplayServer date;
    // The answer is the same timestamp for both requests, whatever the server's clock says, so the
    // gap depends on the device clock alone.
    date.setResponder([](ReplayRequest const&) {
        return ReplayResponse::json(200, json {{"result", {{"timestamp", testing::SHELL_START_MS}}}}.dump());
    });
    auto game = launchWithScriptedDate(date);
    std::string const uid = game->app->backend->auth().uid();
    ASSERT_FALSE(uid.empty());
    // Exactly one request so far, which makes the second one below the work of the explicit call.
    ASSERT_EQ(date.requests().size(), 1u) << "the sign-in's check";

    // A forced refresh gives a token other than the one of the sign-in's check (the server's
    // clock moves, so the new token's times differ).
    server.clock().advance(5000);
    // The device is now 30 seconds ahead of the scripted timestamp, inside the limit of a minute,
    // so this check still has to pass at the end of the test.
    game->app->virtualClock()->setNowMs(testing::SHELL_START_MS + 30000.0);
    game->app->timeCheck.testTimeIsCorrect();
    game->advance(0.1);
    ASSERT_EQ(date.requests().size(), 2u);
    // Both requests must have the same form. The path is the configured functions address followed
    // by the function's name, and the argument, here the user id, travels under "data".
    for (ReplayRequest const& request : date.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/functions/date");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization").rfind("Bearer ", 0), 0u);
        EXPECT_EQ(json::parse(request.body), (json {{"data", uid}}));
    }
    // Different headers show that the second call fetched a new token and did not reuse the one
    // from sign-in.
    EXPECT_NE(date.requests()[0].header("Authorization"), date.requests()[1].header("Authorization"));
    EXPECT_TRUE(game->app->timeCheck._timeIsCorrect);
}

TEST_F(TimeCheckTest, UnreadableAnswersTrustTheClockAndNoAnswerIsANetworkError)
{
    struct Case {
        char const* name;
        ReplayResponse answer;
        bool trusted;
        std::string alertMessage;
    };
    // Any answer that arrives but holds no usable timestamp counts as a pass, error statuses
    // included. A timestamp of 0 is treated as missing, not as a gap of decades, while 1 is read
    // as a real time and fails. A closed connection is the one case that gives the network
    // message.
    std::vector<Case> cases;
    cases.push_back({"not JSON", ReplayResponse::text(200, "<html>maintenance</html>"), true, ""});
    cases.push_back({"no result", ReplayResponse::json(200, R"({"data2": 1})"), true, ""});
    cases.push_back({"no timestamp", ReplayResponse::json(200, R"({"result": {"time": 1}})"), true, ""});
    cases.push_back({"a zero timestamp", ReplayResponse::json(200, R"({"result": {"timestamp": 0}})"), true, ""});
    cases.push_back({"a text timestamp", ReplayResponse::json(200, R"({"result": {"timestamp": "1"}})"), true, ""});
    cases.push_back(
        {"a callable error", ReplayResponse::json(401, R"({"error": {"status": "UNAUTHENTICATED"}})"), true, ""});
    cases.push_back({"a server error page", ReplayResponse::text(503, "busy"), true, ""});
    cases.push_back(
        {"a readable gap", ReplayResponse::json(200, R"({"result": {"timestamp": 1}})"), false, TIME_MESSAGE_EN});
    cases.push_back({"no answer", ReplayResponse::closeWithoutAnswer(), false, NETWORK_MESSAGE_EN});

    for (auto& c : cases) {
        ReplayServer date;
        // The first request belongs to the sign-in and must succeed, or the game would not start
        // the case with a correct clock.
        bool signInCheck = true;
        // Captures by reference: the flag and the case both outlive the game, which is declared
        // after them and destroyed first.
        date.setResponder([&](ReplayRequest const&) {
            // exchange returns the old value and stores false, so the good answer is given once
            // and later requests get the answer of the case.
            if (std::exchange(signInCheck, false))
                return ReplayResponse::json(200, json {{"result", {{"timestamp", testing::SHELL_START_MS}}}}.dump());
            return c.answer;
        });
        auto game = launchWithScriptedDate(date);
        TimeCheck& check = game->app->timeCheck;
        ASSERT_TRUE(check._timeIsCorrect) << c.name;
        ActionSpy spy;
        check.testTimeIsCorrect(spy.first());
        game->advance(0.1);
        EXPECT_FALSE(check._nowTestingTime) << c.name;
        EXPECT_EQ(check._timeIsCorrect, c.trusted) << c.name;
        // An unreadable answer must let the action run just as a good one does; a failed check
        // holds it back.
        EXPECT_EQ(spy.ran.size(), c.trusted ? 1u : 0u) << c.name;
        NativeAlert::Alert const* alert = game->app->alert.current();
        EXPECT_EQ(alert ? alert->message : "", c.alertMessage) << c.name;
    }
}

// Same path as the "no answer" case, with the wording of the other language.
TEST_F(TimeCheckTest, TheJapaneseNetworkAlert)
{
    ReplayServer date;
    bool signInCheck = true;
    date.setResponder([&](ReplayRequest const&) {
        if (std::exchange(signInCheck, false))
            return ReplayResponse::json(200, json {{"result", {{"timestamp", testing::SHELL_START_MS}}}}.dump());
        return ReplayResponse::closeWithoutAnswer();
    });
    // The settings are written by hand here because the scripted launch helper takes no language
    // and would start the game in English.
    std::ofstream(settings.path() / "backend.json")
        << json {{"backend", serverUrl()}, {"functionsUrl", date.url("/functions")}}.dump();
    auto game = launch({"--backend-settings", (settings.path() / "backend.json").string()}, "ja");
    game->app->timeCheck.testTimeIsCorrect();
    game->advance(0.1);
    NativeAlert::Alert const* alert = game->app->alert.current();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "通信エラー");
    EXPECT_EQ(alert->message,
        "ネット接続状況が確認できないため一部の機能が無効になります。正常な動作が保証されませんのでご注意ください");
    EXPECT_EQ(alert->button, "とじる");
}

TEST(TimeCheckOfflineTest, WithoutSignInTheClockIsTrustedAndBothActionsRunInOrder)
{
    ShellGame game; // no backend: sign-in fails
    game.reachHome();
    TimeCheck& check = game.app->timeCheck;
    // The failed sign-in did not run a check of its own, so the flag still has its starting value.
    EXPECT_FALSE(check._timeIsCorrect) << "false at launch until a check passes";
    // Zero is far from any real time. If the clock were compared with anything, this check would
    // fail.
    game.app->virtualClock()->setNowMs(0);
    ActionSpy spy;
    check.testTimeIsCorrect(spy.first(), spy.second());
    // No time is advanced after the call: without a sign-in nothing is requested, so the check
    // ends and runs its actions before it returns.
    EXPECT_TRUE(check._timeIsCorrect);
    EXPECT_FALSE(check._nowTestingTime);
    EXPECT_EQ(spy.ran, (std::vector<std::string> {"first", "second"}));
    EXPECT_EQ(game.app->alert.current(), nullptr);
}

TEST(TimeCheckOfflineTest, AFailedTokenRefreshTrustsTheClock)
{
    // This test has no fixture, so it sets up its own server and brings the clocks together
    // itself.
    server::test::InProcessServer server;
    server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs());
    ShellGame game(ShellOptions {.extra = {"--backend", "http://127.0.0.1:" + std::to_string(server.port())}});
    game.reachHome();
    // Signed in is the condition that sends the check on to the token refresh; without it the test
    // would repeat the one above.
    ASSERT_TRUE(game.app->backend->auth().signedIn());
    // The network goes away: the forced refresh fails before the date is asked.
    game.app->backend->setOffline(true);
    // An hour fast is well past the limit, so a flag that ends up true shows that no date was
    // compared.
    game.app->virtualClock()->setNowMs(testing::SHELL_START_MS + 3600000.0);
    ActionSpy spy;
    game.app->timeCheck.testTimeIsCorrect(spy.first());
    game.advance(0.1);
    EXPECT_TRUE(game.app->timeCheck._timeIsCorrect);
    EXPECT_EQ(spy.ran, std::vector<std::string> {"first"});
    // No network alert either: a refresh that fails is let through, unlike a date request that
    // gets no answer.
    EXPECT_EQ(game.app->alert.current(), nullptr);
}

} // namespace
} // namespace vexlo
