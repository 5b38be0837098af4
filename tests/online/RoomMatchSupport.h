#pragma once
// Two headless players of one online match, each an App with its own data folder, both on one
// virtual-clock loop and signed in at one real vexlo-server (the program, with its matcher and
// the repository's rules file). Virtual time moves only when a test says so; what the network delivers meanwhile
// is waited for in real time (waitFor), so a test sees each snapshot in the state it means.

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "TestHttpClient.h"
#include "app/LocalStore.h"
#include "app/Screens.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "net/Backend.h"
#include "online/Matchmaking.h"
#include "online/RoomProtocol.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "runtime/TextField.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace vexlo::testing {

class RoomMatchTest : public ::testing::Test {
protected:
    static constexpr double START_MS = 1772841600000; // 2026-03-07T09:00:00+09:00

    struct Player {
        std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>();
        std::unique_ptr<App> app;
        std::string uid() const { return app->backend->auth().uid(); }
        MatchFlow& flow() const { return app->matchFlow; }
        MatchState& state() const { return app->matchFlow.state; }
        RoomProtocol& room() const { return app->room; }
        RoomState roomState() const { return app->matchFlow._currentGameState; }
        std::string saved(std::string const& key) const { return app->store->readAsJson(key); }
        // The play-message line (the end message once the match is over).
        std::string message() const
        {
            auto const* line = dynamic_cast<TextField const*>(app->screens.game().child("tf_message"));
            return line ? line->text() : "(no tf_message)";
        }
    };

    void SetUp() override
    {
        port = server->port();
        for (Player* player : {&a, &b}) {
            auto const options = std::get<CommandLine>(
                CommandLine::parse({"--headless", "--script", "-", "--data-dir", player->folder->path().string(),
                    "--lang", "en", "--seed", "5", "--start-time", "2026-03-07T09:00:00+09:00", "--backend", url()}));
            player->app = std::make_unique<App>(options, loop, sharedLibrary());
        }
        advance(4.5);
        a.app->help.hideHelp();
        b.app->help.hideHelp();
        ASSERT_TRUE(waitFor([&] { return !a.uid().empty() && !b.uid().empty(); })) << "both signed in";
        advance(1);
    }

    // Both players read one parse of the scenes and symbols, as the players of a load test do.
    static std::shared_ptr<SymbolLibrary const> const& sharedLibrary()
    {
        static std::shared_ptr<SymbolLibrary const> const library = App::loadLibrary(VEXLO_SOURCE_ASSETS);
        return library;
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    // The server goes away (its streams and connections with it) and comes back on the same
    // port with the same data.
    void stopServer()
    {
        server->stop(SIGTERM);
        server.reset();
    }
    void startServer() { server = makeServer(port); }
    // vexlo-server as a program, its matcher inside, sign-ups free (every player of a test signs
    // up from 127.0.0.1); 0: a free port.
    std::unique_ptr<server::test::ServerProcess> makeServer(std::uint16_t onPort)
    {
        auto process = std::make_unique<server::test::ServerProcess>(
            std::vector<std::string> {"--port", std::to_string(onPort), "--data-dir",
                (serverData.path() / "data").string(), "--sign-ups-per-hour", "0", "--log-level", "error"});
        if (!process->ready())
            throw std::runtime_error("vexlo-server did not start: " + process->errors());
        std::ifstream(serverData.path() / "data" / "admin-secret") >> admin;
        return process;
    }
    // A request to the server; `auth` (a token or the operator's secret) as ?auth=.
    server::test::HttpResult request(
        std::string const& method, std::string const& target, std::string const& body, std::string const& auth)
    {
        return server::test::httpRequest(port, method, target + "?auth=" + server::test::urlEncode(auth), body);
    }
    server::test::TestUser signUp()
    {
        auto const result = server::test::httpRequest(port, "POST",
            "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key",
            R"({"returnSecureToken":true})");
        auto const json = result.json();
        if (result.status != 200 || !json.is_object())
            throw std::runtime_error("sign-up failed: " + result.body);
        return {json["localId"], json["idToken"], json["refreshToken"]};
    }
    void advance(double seconds) { loop.advance(seconds * 1000); }

    // Polls the network in real time (virtual time stands still) until the condition holds.
    bool waitFor(std::function<bool()> const& condition, int realMs = 5000)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            loop.runOnce(2);
            loop.advance(0);
        }
        return true;
    }
    // Virtual time in steps of 0.1 s, the network caught up at each, until the condition holds.
    bool advanceUntil(std::function<bool()> const& condition, double maxSeconds)
    {
        for (double waited = 0; waited <= maxSeconds; waited += 0.1) {
            waitFor(condition, 20);
            if (condition())
                return true;
            advance(0.1);
        }
        return condition();
    }

    // The room the matcher would hand A and B: A moves first.
    std::string roomId() const { return a.uid() + "_" + b.uid(); }
    // The player's search of the kind in the rule mode, from the home.
    void search(Player& player, GameMode mode, RuleMode rule, std::string const& watchword = "")
    {
        App& app = *player.app;
        if (rule == RuleMode::Item)
            app.home.showItemMode();
        else if (rule == RuleMode::Four)
            app.home.showFourMode();
        else
            app.home.showNormalMode();
        if (mode == GameMode::Random) {
            app.matchmaking.showSearching();
        } else {
            app.data.lastWatchword(rule) = watchword;
            app.matchmaking.showFriendSearching();
        }
    }
    // Both players search, the server's matcher pairs them, both are ready and the set-up has
    // begun. `a` is the first mover from here on.
    void pair(GameMode mode, RuleMode rule, std::string const& watchword = "")
    {
        search(a, mode, rule, watchword);
        search(b, mode, rule, watchword);
        // The cover's fade and the connectivity test, then both are listed and paired.
        advance(0.6);
        ASSERT_TRUE(waitFor(
            [&] { return a.roomState() == RoomState::WaitingInitNum && b.roomState() == RoomState::WaitingInitNum; },
            10000))
            << "both ready: " << int(a.roomState()) << " " << int(b.roomState()) << "; lists "
            << read(Matchmaking::pathPrefix(rule) + "matchmaking").dump() << " "
            << read(Matchmaking::pathPrefix(rule) + "watchwords").dump();
        if (a.flow()._firstPlayer != 1)
            std::swap(a, b);
        // The opponent is shown a second later, the keypad slides in and the set-up begins.
        ASSERT_TRUE(advanceUntil([&] { return a.flow()._duringGame && b.flow()._duringGame; }, 4));
    }
    // The secret on the player's keypad.
    void enter(Player& player, std::string const& digits)
    {
        player.app->keyboard.text({digits});
        player.app->keyboard.key({KeyCode::Enter});
    }
    // Both secrets fixed and exchanged, up to the first move.
    void exchangeSecrets(std::string const& secretA, std::string const& secretB)
    {
        enter(a, secretA);
        enter(b, secretB);
        ASSERT_TRUE(waitFor([&] {
            return a.state()._rightNumbers2 == secretB && b.state()._rightNumbers2 == secretA
                && a.roomState() == RoomState::WaitingMyTurn && b.roomState() == RoomState::WaitingOppTurn;
        })) << "secrets exchanged";
        advance(RoomProtocol::START_SECONDS + 0.1);
        ASSERT_EQ(a.state()._currentTurn, 1);
        ASSERT_EQ(b.state()._currentTurn, 1);
    }
    // The mover's guess, played until the opponent has taken it and the mover has its answer.
    void play(Player& mover, std::string const& guess)
    {
        Player& other = &mover == &a ? b : a;
        int const turn = mover.state()._currentTurn;
        int const otherLine = other.state().board(2).line(turn).guess.empty() ? turn : -1;
        ASSERT_EQ(mover.roomState(), RoomState::WaitingMyTurn);
        enter(mover, guess);
        ASSERT_TRUE(waitFor([&] {
            bool const moved = mover.roomState() != RoomState::SentMyTurn;
            bool const taken = otherLine < 0 || other.state().board(2).line(turn).guess == guess;
            return moved && taken;
        })) << "guess "
            << guess << " of turn " << turn;
    }
    // Both players' results written, each side's view of the match over.
    bool bothEnded()
    {
        return waitFor([&] { return !a.flow()._duringGame && !b.flow()._duringGame; });
    }
    nlohmann::json read(std::string path)
    {
        // Escaped keys (a watchword) travel escaped once more.
        for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 3))
            path.replace(at, 1, "%25");
        return request("GET", "/" + path + ".json", "", admin).json();
    }
    // A raw client writes past the game (with the user's token; the operator's when none).
    int writeAs(server::test::TestUser const* user, std::string const& path, nlohmann::json const& value,
        std::string const& method = "PUT")
    {
        return request(method, "/" + path + ".json", value.dump(), user ? user->idToken : admin).status;
    }

    // The server's data outlives each server, for a restart.
    TempFolder serverData;
    std::string admin;
    std::unique_ptr<server::test::ServerProcess> server = makeServer(0);
    std::uint16_t port = 0;
    VirtualClock clock {START_MS};
    EventLoop loop {clock};
    Player a;
    Player b;
};

} // namespace vexlo::testing
