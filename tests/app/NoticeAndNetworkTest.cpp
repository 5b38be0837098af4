// The notice file read at launch and the connectivity test, against a scripted local HTTP
// server standing in for the static file host and the probe.

#include "ReplayServer.h"
#include "ShellTestSupport.h"
#include "app/NativeAlert.h"
#include "app/NetworkTest.h"
#include "match/ActivationRules.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using net::test::ReplayRequest;
using net::test::ReplayResponse;
using net::test::ReplayServer;
using testing::ShellGame;
using testing::ShellOptions;

// Serves the notice file and the probe as given; sign-in and everything else get a 404.
class FileHost {
public:
    explicit FileHost(std::optional<ReplayResponse> notice, std::optional<ReplayResponse> probe = std::nullopt,
        ReplayResponse others = ReplayResponse::text(404, "not here"))
    {
        server.setResponder([notice, probe, others](ReplayRequest const& request) {
            if (request.target.rfind("/static/config.json", 0) == 0 && notice)
                return *notice;
            if (request.target.rfind("/static/probe", 0) == 0 && probe)
                return *probe;
            return others;
        });
    }
    std::size_t requestsFor(std::string const& prefix) const
    {
        std::size_t count = 0;
        for (auto const& request : server.requests())
            count += request.target.rfind(prefix, 0) == 0;
        return count;
    }
    ShellOptions options(std::string lang = "ja", double playCount = 1) const
    {
        return ShellOptions {.lang = lang,
            .extra = {"--backend", server.url("")},
            .seed = [playCount](LocalStore& store) { store.write("_playCount", playCount); }};
    }

    ReplayServer server;
};

TEST(NoticeFileTest, AFirstLaunchFetchesNoNoticeAndALaterOneShowsItsAlert)
{
    FileHost host(ReplayResponse::json(
        200, R"({"alert_Android_ja": "メンテナンスのお知らせ", "alert_Android_en": "Maintenance"})"));
    {
        ShellGame first(host.options("ja", 0));
        first.advance(4.5);
        EXPECT_EQ(host.requestsFor("/static/config.json"), 0u);
        EXPECT_EQ(first.app->alert.current(), nullptr);
    }
    for (char const* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        ShellGame later(host.options(lang, 1));
        later.advance(1.1);
        ASSERT_NE(later.app->alert.current(), nullptr);
        auto const& alert = *later.app->alert.current();
        if (std::string(lang) == "ja") {
            EXPECT_EQ(alert.title, "お知らせ");
            EXPECT_EQ(alert.message, "メンテナンスのお知らせ");
            EXPECT_EQ(alert.button, "とじる");
        } else {
            EXPECT_EQ(alert.title, "Notice");
            EXPECT_EQ(alert.message, "Maintenance");
            EXPECT_EQ(alert.button, "Close");
        }
    }
}

TEST(NoticeFileTest, AMissingOrMalformedFileOrAnotherLanguagesTextShowsNothing)
{
    struct Case {
        char const* name;
        ReplayResponse answer;
    };
    Case const cases[] = {
        {"not found", ReplayResponse::text(404, R"({"alert_Android_ja": "x"})")},
        {"not JSON", ReplayResponse::text(200, "alert_Android_ja = x")},
        {"not an object", ReplayResponse::json(200, R"(["alert_Android_ja"])")},
        {"a number, not a text", ReplayResponse::json(200, R"({"alert_Android_ja": 7})")},
        {"empty text", ReplayResponse::json(200, R"({"alert_Android_ja": ""})")},
        {"only the English text", ReplayResponse::json(200, R"({"alert_Android_en": "Maintenance"})")},
        {"no answer at all", ReplayResponse::closeWithoutAnswer()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FileHost host(c.answer);
        ShellGame game(host.options("ja"));
        game.advance(4.5);
        EXPECT_EQ(host.requestsFor("/static/config.json"), 1u);
        EXPECT_EQ(game.app->alert.current(), nullptr);
        game.run("tap mc_home.btn_config\n");
    }
}

TEST(NetworkTestTest, AnyAnswerIsConnectedAndARefusedConnectionIsNot)
{
    struct Case {
        char const* name;
        ReplayResponse probe;
        bool connected;
    };
    Case const cases[] = {
        {"200", ReplayResponse::text(200, ""), true},
        {"503", ReplayResponse::text(503, "busy"), true},
        {"closed without an answer", ReplayResponse::closeWithoutAnswer(), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FileHost host(std::nullopt, c.probe);
        ShellGame game(host.options());
        game.advance(4.5);
        int successes = 0;
        int failures = 0;
        game.app->network.testNetwork([&] { ++successes; }, [&] { ++failures; });
        // A second test while the first is in flight runs neither of its actions.
        game.app->network.testNetwork([&] { successes += 10; }, [&] { failures += 10; });
        game.advance(0.1);
        EXPECT_EQ(successes, c.connected ? 1 : 0);
        EXPECT_EQ(failures, c.connected ? 0 : 1);
        EXPECT_FALSE(game.app->network._nowTestingNetwork);
        // The transport may try a dead connection again; every try is a HEAD of the probe.
        EXPECT_GE(host.requestsFor("/static/probe"), 1u);
        EXPECT_EQ(host.server.requests().back().method, "HEAD");
    }
}

// A probe that never answers: in the foreground the 4-second give-up counts it as connected;
// in a return the tweens are still frozen, so the give-up cannot fire and the return waits.
TEST(NetworkTestTest, TheGiveUpCountsASlowNetworkAsConnectedButCannotFireWhilePaused)
{
    FileHost host(std::nullopt, ReplayResponse::neverAnswer());
    ShellGame game(host.options());
    App& app = *game.app;
    // The virtual clock would hold for a request in flight; here it should move on.
    app.loop.setHoldLimitMs(50);
    game.advance(4.5);

    int successes = 0;
    app.network.testNetwork([&] { ++successes; });
    game.advance(3.9);
    EXPECT_EQ(successes, 0);
    game.advance(0.2);
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(app.network._nowTestingNetwork);

    app.lifecycle.deactivate();
    game.advance(1);
    app.lifecycle.activate();
    game.advance(10);
    EXPECT_TRUE(app.network._nowTestingNetwork);
    EXPECT_TRUE(app.activation._isDeactivated) << "the return waits for the request itself";
    EXPECT_TRUE(app.tweens.isPaused());
}

// Until sign-in has ended (and with it the chain that enables the deactivate handling),
// leaving the game only toggles the background flag.
TEST(ActivationBeforeSignInTest, LeavingOnlyTogglesTheBackgroundFlagUntilSignInHasEnded)
{
    TimerOwner const owner;
    FileHost host(std::nullopt, ReplayResponse::text(200, ""), ReplayResponse::neverAnswer());
    ShellGame game(host.options());
    App& app = *game.app;
    app.loop.setHoldLimitMs(50);
    int calls = 0;
    game.advance(4.5);
    app.tweens.delayedCall(owner, 1, [&] { ++calls; });
    app.lifecycle.deactivate();
    EXPECT_TRUE(app.activation._isBackground);
    EXPECT_FALSE(app.activation._isDeactivated);
    game.advance(2);
    EXPECT_EQ(calls, 1) << "nothing was paused";
    app.lifecycle.activate();
    EXPECT_FALSE(app.activation._isBackground);

    app.activation.enableDeactivateHandling();
    app.lifecycle.deactivate();
    EXPECT_TRUE(app.activation._isDeactivated);
    EXPECT_TRUE(app.tweens.isPaused());
}

} // namespace
} // namespace vexlo
