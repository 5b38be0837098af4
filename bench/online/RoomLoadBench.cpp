// Whole online matches at once against one vexlo-server (a child process with its matcher and
// the repository's rules file): every player is a headless game (its own App, save folder and
// backend client) on one shared loop, so the room's messages go through the game's own room
// protocol and database client, not through hand-made requests.
//
// Each pair plays ten turns without an all-hit (a draw), every move of every match at the same
// moment. The virtual clock stands still while the network works, so no countdown interferes;
// the latencies are real time. Figures:
// - ack p50 / p99 / max: from a guess entered to its acknowledgement seen by the guesser;
// - bytes per move per side: the HTTP bytes (headers and bodies, both directions) of all games
//   during the turns, divided by the moves and by two sides;
// - protocol errors: fields the games rejected, matches that did not end in the draw, rooms
//   left in the database afterwards.
// Every game connects from 127.0.0.1, so the server's per-address connection limit (meant for
// one phone) is lifted and sign-ups are free.
//
//   vexlo-bench-room [--matches N] [--server-no-sync]   (default 50 matches; the second flag
//                                                       starts the server with --no-sync)

#include "ServerFixture.h"
#include "TestHttpClient.h"
#include "app/App.h"
#include "game/CommandLine.h"
#include "match/MatchFlow.h"
#include "net/Backend.h"
#include "net/HttpClient.h"
#include "online/Matchmaking.h"
#include "online/RoomProtocol.h"
#include "progression/HelpScreen.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr double START_MS = 1772841600000;
constexpr int TURNS = 10;

struct Player {
    fs::path folder;
    std::unique_ptr<App> app;
    RoomState state() const { return app->matchFlow._currentGameState; }
    std::string uid() const { return app->backend->auth().uid(); }
};

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " / " + five;
}

double residentMb()
{
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t const at
        = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

int run(int matches, bool noSync)
{
    server::test::TempDir dir;
    std::vector<std::string> args {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--sign-ups-per-hour",
        "0", "--max-connections-per-address", "0", "--log-level", "error"};
    if (noSync)
        args.push_back("--no-sync");
    server::test::ServerProcess server(args);
    if (!server.ready()) {
        std::fprintf(stderr, "vexlo-server did not start: %s\n", server.errors().c_str());
        return 1;
    }
    std::string admin;
    std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
    std::string const url = "http://127.0.0.1:" + std::to_string(server.port());
    std::printf("load before: %s\n", loadAverage().c_str());

    VirtualClock clock {START_MS};
    EventLoop loop {clock};
    auto pump = [&](std::function<bool()> const& done, double realLimitMs) {
        auto const start = SteadyClock::now();
        while (!done()) {
            if (msSince(start) > realLimitMs)
                return false;
            loop.runOnce(1);
            loop.advance(0);
        }
        return true;
    };

    double const rssBefore = residentMb();
    std::vector<Player> players(static_cast<std::size_t>(2 * matches));
    auto const launchStart = SteadyClock::now();
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].folder = dir.path() / ("player" + std::to_string(i));
        fs::create_directories(players[i].folder);
        auto const options = std::get<CommandLine>(
            CommandLine::parse({"--headless", "--script", "-", "--data-dir", players[i].folder.string(), "--lang", "en",
                "--seed", std::to_string(i + 1), "--start-time", "2026-03-07T09:00:00+09:00", "--backend", url}));
        players[i].app = std::make_unique<App>(options, loop);
    }
    loop.advance(4500);
    for (auto& player : players)
        player.app->help.hideHelp();
    bool const signedIn = pump(
        [&] { return std::all_of(players.begin(), players.end(), [](Player const& p) { return !p.uid().empty(); }); },
        60000);
    double const rssPerGame = (residentMb() - rssBefore) / static_cast<double>(players.size());
    std::printf("%zu games launched and signed in (%s) in %.1f s, %.1f MB each\n", players.size(),
        signedIn ? "all" : "NOT all", msSince(launchStart) / 1000, rssPerGame);

    auto const pairStart = SteadyClock::now();
    for (auto& player : players)
        player.app->matchmaking.showSearching();
    loop.advance(600);
    bool const paired = pump(
        [&] {
            return std::all_of(
                players.begin(), players.end(), [](Player const& p) { return p.state() == RoomState::WaitingInitNum; });
        },
        120000);
    std::map<std::string, std::pair<Player*, Player*>> rooms;
    for (auto& player : players) {
        auto& [first, second] = rooms[player.app->matchmaking._currentRoomID];
        (player.app->matchFlow._firstPlayer == 1 ? first : second) = &player;
    }
    std::printf(
        "paired %s in %.1f s: %zu rooms\n", paired ? "all" : "NOT all", msSince(pairStart) / 1000, rooms.size());
    loop.advance(3500);

    std::vector<Player*> firsts;
    std::vector<Player*> seconds;
    for (auto& [id, pair] : rooms) {
        if (!pair.first || !pair.second)
            continue;
        firsts.push_back(pair.first);
        seconds.push_back(pair.second);
    }
    auto enter = [](Player& player, std::string const& digits) {
        player.app->keyboard.text({digits});
        player.app->keyboard.key({KeyCode::Enter});
    };
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        enter(*firsts[i], "123");
        enter(*seconds[i], "456");
    }
    bool const exchanged = pump(
        [&] {
            return std::all_of(
                       firsts.begin(), firsts.end(), [](Player* p) { return p->state() == RoomState::WaitingMyTurn; })
                && std::all_of(
                    seconds.begin(), seconds.end(), [](Player* p) { return p->state() == RoomState::WaitingOppTurn; });
        },
        60000);
    loop.advance(1400);

    net::HttpClient::Traffic before;
    auto const trafficNow = [&] {
        net::HttpClient::Traffic sum;
        for (auto& player : players) {
            auto const traffic = player.app->backend->http().traffic();
            sum.sent += traffic.sent;
            sum.received += traffic.received;
        }
        return sum;
    };
    before = trafficNow();
    std::vector<double> acks;
    std::size_t lostMoves = 0;
    auto const turnsStart = SteadyClock::now();
    for (int turn = 1; turn <= TURNS; ++turn) {
        for (auto* movers : {&firsts, &seconds}) {
            std::vector<SteadyClock::time_point> started(movers->size());
            std::vector<bool> done(movers->size(), false);
            for (std::size_t i = 0; i < movers->size(); ++i) {
                if ((*movers)[i]->state() != RoomState::WaitingMyTurn) {
                    done[i] = true;
                    ++lostMoves;
                    continue;
                }
                started[i] = SteadyClock::now();
                enter(*(*movers)[i], movers == &firsts ? "789" : "780");
            }
            pump(
                [&] {
                    bool all = true;
                    for (std::size_t i = 0; i < movers->size(); ++i) {
                        if (done[i])
                            continue;
                        if ((*movers)[i]->state() == RoomState::SentMyTurn) {
                            all = false;
                            continue;
                        }
                        done[i] = true;
                        acks.push_back(msSince(started[i]));
                    }
                    return all;
                },
                60000);
            // The other side has taken the move and waits for its own (or the match is over).
            pump(
                [&] {
                    auto const& others = movers == &firsts ? seconds : firsts;
                    return std::all_of(others.begin(), others.end(), [](Player* p) {
                        return p->state() == RoomState::WaitingMyTurn || !p->app->matchFlow._duringGame;
                    });
                },
                60000);
        }
    }
    double const turnsMs = msSince(turnsStart);
    net::HttpClient::Traffic const after = trafficNow();
    pump(
        [&] {
            return std::all_of(
                players.begin(), players.end(), [](Player const& p) { return !p.app->matchFlow._duringGame; });
        },
        60000);

    std::size_t rejected = 0;
    std::size_t notDrawn = 0;
    for (auto& player : players) {
        rejected += player.app->room.rejectedFields();
        notDrawn += player.app->matchFlow.state.board(1).line(TURNS).guess.empty();
    }
    std::size_t leftRooms = 0;
    pump(
        [&] {
            auto const games = server::test::httpRequest(
                server.port(), "GET", "/games.json?shallow=true&auth=" + server::test::urlEncode(admin))
                                   .json();
            leftRooms = games.is_object() ? games.size() : 0;
            return leftRooms == 0;
        },
        10000);

    std::size_t const moves = acks.size();
    double const perSide = moves ? 2.0 * static_cast<double>(moves) : 1;
    std::printf("matches %zu, moves %zu (%zu not played), turns took %.1f s\n", firsts.size(), moves, lostMoves,
        turnsMs / 1000);
    std::printf(
        "ack ms: p50 %.1f  p99 %.1f  max %.1f\n", percentile(acks, 0.5), percentile(acks, 0.99), percentile(acks, 1.0));
    std::printf("bytes per move per side: sent %.0f, received %.0f\n",
        static_cast<double>(after.sent - before.sent) / perSide,
        static_cast<double>(after.received - before.received) / perSide);
    std::printf("protocol errors: %zu rejected fields, %zu matches short of ten turns, %zu rooms left, secrets %s\n",
        rejected, notDrawn / 2, leftRooms, exchanged ? "exchanged" : "NOT exchanged");
    std::printf("load after: %s\n", loadAverage().c_str());
    bool const clean
        = signedIn && paired && exchanged && rejected == 0 && notDrawn == 0 && leftRooms == 0 && lostMoves == 0;
    return clean ? 0 : 1;
}

} // namespace
} // namespace vexlo

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int matches = 50;
    bool noSync = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--matches") == 0 && i + 1 < argc)
            matches = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--server-no-sync") == 0)
            noSync = true;
    }
    return vexlo::run(matches, noSync);
}
