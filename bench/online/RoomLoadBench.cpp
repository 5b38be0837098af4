// Whole online matches at once against one vexlo-server (a child process with its matcher and
// the repository's rules file): every player is a headless game (its own App, save folder and
// backend client; the games of a process read one parse of the scenes and symbols and share the
// pixels of the pictures they draw alike), so the room's messages go through the game's own room
// protocol and database client, not through hand-made requests. The games are spread over several client processes
// (this program again, with --worker), each with its own loop on its own thread, so that one
// client thread does not set the latency; the server's matcher pairs games across processes.
//
// Each pair plays ten turns without an all-hit (a draw); every game guesses as soon as its turn
// comes, and all processes start searching together. The virtual clock stands still while the
// network works, so no countdown interferes; the latencies are real time. Figures, merged from
// every process's samples:
// - ack p50 / p99 / max: from a guess entered to its acknowledgement seen by the guesser;
// - bytes per move per side: the HTTP bytes (headers and bodies, both directions) of all games
//   during the turns, divided by the moves and by two sides;
// - PSS per game: the proportional set size a process grew by while launching its games, and
//   by the end of the turns; peak RSS: the client processes' peaks added up, and the server's;
// - protocol errors: fields the games rejected, matches that did not end in the draw, moves not
//   played, rooms left in the database afterwards. Any of them makes the exit status 1.
// Every game connects from 127.0.0.1, so the server's per-address connection limit (meant for
// one phone) is lifted and sign-ups are free.
//
//   vexlo-bench-room [--matches N] [--clients K] [--server-no-sync]
//   (default 50 matches over 8 client processes; the last flag starts the server with --no-sync)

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
#include "runtime/SurfaceBudget.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t const at
        = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

// What one client process reports to the coordinator: its counters on the first line, then
// every acknowledgement latency (ms), one a line, so percentiles come from the merged samples.
struct WorkerResult {
    std::size_t games = 0;
    std::size_t signedIn = 0;
    std::size_t paired = 0;
    std::size_t exchanged = 0;
    std::size_t rejected = 0;
    std::size_t notDrawn = 0;
    std::size_t lostMoves = 0;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    double pssKbPerGame = 0;
    // The proportional set size per game at the end of the turns, and the process's peak RSS.
    double pssKbPerGamePlaying = 0;
    double peakRssKb = 0;
    double launchMs = 0;
    double pairMs = 0;
    double turnsMs = 0;
    std::vector<double> acks;
};

double proportionalKb()
{
    std::ifstream file("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("Pss:", 0) == 0)
            return std::stod(line.substr(4));
    }
    return 0;
}

// The peak resident set size of a process (VmHWM), in kB; 0 when it cannot be read.
double peakResidentKb(std::string const& pid = "self")
{
    std::ifstream file("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6));
    }
    return 0;
}

// Plays `count` games (players first .. first+count-1) on one loop; the server's matcher pairs
// them with whoever searches at the same time, in this process or another, so every game moves
// on its own: it guesses as soon as its turn comes.
int worker(std::string const& url, std::size_t first, std::size_t count, fs::path const& dir, fs::path const& out)
{
    WorkerResult result;
    result.games = count;
    VirtualClock clock {START_MS};
    EventLoop loop {clock};
    auto pump = [&](std::function<bool()> const& done, double realLimitMs) {
        auto const start = SteadyClock::now();
        while (!done()) {
            if (msSince(start) > realLimitMs)
                return false;
            loop.runOnce(1);
            loop.advance(0);
            SurfaceBudget::endFrame();
        }
        return true;
    };
    // A window ends a frame after each drawing, and the renderer's caches shrink back to their
    // budget; headless games draw only their button and profile pictures and never end one, so
    // the caches made for those pictures would pile up with every game in the process.
    auto advance = [&](double ms) {
        loop.advance(ms);
        SurfaceBudget::endFrame();
        SurfaceBudget::endFrame();
    };

    double const pssBefore = proportionalKb();
    // Every game of the process reads the same scenes and symbols, as a phone's one game would.
    auto const library = App::loadLibrary(VEXLO_SOURCE_ASSETS);
    std::vector<Player> players(count);
    auto const launchStart = SteadyClock::now();
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].folder = dir / ("player" + std::to_string(first + i));
        fs::create_directories(players[i].folder);
        auto const options = std::get<CommandLine>(CommandLine::parse(
            {"--headless", "--script", "-", "--data-dir", players[i].folder.string(), "--lang", "en", "--seed",
                std::to_string(first + i + 1), "--start-time", "2026-03-07T09:00:00+09:00", "--backend", url}));
        players[i].app = std::make_unique<App>(options, loop, library);
    }
    advance(4500);
    for (auto& player : players)
        player.app->help.hideHelp();
    pump([&] { return std::all_of(players.begin(), players.end(), [](Player const& p) { return !p.uid().empty(); }); },
        600000);
    result.launchMs = msSince(launchStart);
    result.pssKbPerGame = (proportionalKb() - pssBefore) / static_cast<double>(count);
    for (auto const& player : players)
        result.signedIn += !player.uid().empty();

    // Every process searches at once: wait for the coordinator's word.
    std::ofstream(dir / ("ready-" + std::to_string(first))) << "ready\n";
    pump([&] { return fs::exists(dir / "go"); }, 900000);

    auto const pairStart = SteadyClock::now();
    for (auto& player : players)
        player.app->matchmaking.showSearching();
    advance(600);
    pump(
        [&] {
            return std::all_of(
                players.begin(), players.end(), [](Player const& p) { return p.state() == RoomState::WaitingInitNum; });
        },
        600000);
    result.pairMs = msSince(pairStart);
    for (auto const& player : players)
        result.paired += player.state() == RoomState::WaitingInitNum;
    advance(3500);

    auto enter = [](Player& player, std::string const& digits) {
        player.app->keyboard.text({digits});
        player.app->keyboard.key({KeyCode::Enter});
    };
    auto const isFirst = [](Player const& p) { return p.app->matchFlow._firstPlayer == 1; };
    for (auto& player : players)
        enter(player, isFirst(player) ? "123" : "456");
    auto const exchangedOne = [&](Player const& p) {
        return p.state() == (isFirst(p) ? RoomState::WaitingMyTurn : RoomState::WaitingOppTurn);
    };
    pump([&] { return std::all_of(players.begin(), players.end(), exchangedOne); }, 600000);
    for (auto const& player : players)
        result.exchanged += exchangedOne(player);
    advance(1400);

    auto const trafficNow = [&] {
        net::HttpClient::Traffic sum;
        for (auto& player : players) {
            auto const traffic = player.app->backend->http().traffic();
            sum.sent += traffic.sent;
            sum.received += traffic.received;
        }
        return sum;
    };
    net::HttpClient::Traffic const before = trafficNow();
    std::vector<int> moved(players.size(), 0);
    std::vector<bool> pending(players.size(), false);
    std::vector<SteadyClock::time_point> started(players.size());
    auto const turnsStart = SteadyClock::now();
    // Neither secret holds a digit of 789, so every match runs its ten turns to a draw.
    pump(
        [&] {
            bool over = true;
            for (std::size_t i = 0; i < players.size(); ++i) {
                Player& player = players[i];
                if (pending[i] && player.state() != RoomState::SentMyTurn) {
                    pending[i] = false;
                    result.acks.push_back(msSince(started[i]));
                }
                if (!pending[i] && moved[i] < TURNS && player.app->matchFlow._duringGame
                    && player.state() == RoomState::WaitingMyTurn) {
                    started[i] = SteadyClock::now();
                    pending[i] = true;
                    ++moved[i];
                    enter(player, "789");
                }
                over = over && !pending[i] && !player.app->matchFlow._duringGame;
            }
            return over;
        },
        600000);
    result.turnsMs = msSince(turnsStart);
    result.pssKbPerGamePlaying = (proportionalKb() - pssBefore) / static_cast<double>(count);
    result.peakRssKb = peakResidentKb();
    net::HttpClient::Traffic const after = trafficNow();
    result.sent = after.sent - before.sent;
    result.received = after.received - before.received;
    for (std::size_t i = 0; i < players.size(); ++i) {
        result.lostMoves += static_cast<std::size_t>(TURNS - moved[i]) + (pending[i] ? 1 : 0);
        result.rejected += players[i].app->room.rejectedFields();
        result.notDrawn += players[i].app->matchFlow.state.board(1).line(TURNS).guess.empty();
    }

    std::ofstream file(out);
    file << result.games << ' ' << result.signedIn << ' ' << result.paired << ' ' << result.exchanged << ' '
         << result.rejected << ' ' << result.notDrawn << ' ' << result.lostMoves << ' ' << result.sent << ' '
         << result.received << ' ' << result.pssKbPerGame << ' ' << result.pssKbPerGamePlaying << ' '
         << result.peakRssKb << ' ' << result.launchMs << ' ' << result.pairMs << ' ' << result.turnsMs << '\n';
    for (double const ack : result.acks)
        file << ack << '\n';
    return file ? 0 : 1;
}

bool readResult(fs::path const& path, WorkerResult& result)
{
    std::ifstream file(path);
    file >> result.games >> result.signedIn >> result.paired >> result.exchanged >> result.rejected >> result.notDrawn
        >> result.lostMoves >> result.sent >> result.received >> result.pssKbPerGame >> result.pssKbPerGamePlaying
        >> result.peakRssKb >> result.launchMs >> result.pairMs >> result.turnsMs;
    if (!file)
        return false;
    double ack = 0;
    while (file >> ack)
        result.acks.push_back(ack);
    return true;
}

int run(int matches, int clients, bool noSync)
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

    std::size_t const games = 2 * static_cast<std::size_t>(matches);
    std::size_t const processes = std::min<std::size_t>(static_cast<std::size_t>(clients), games);
    std::string const self = fs::read_symlink("/proc/self/exe").string();
    struct Child {
        pid_t pid = 0;
        std::size_t first = 0;
        fs::path out;
        int status = -1;
    };
    std::vector<Child> children;
    auto const start = SteadyClock::now();
    for (std::size_t k = 0, first = 0; k < processes; ++k) {
        std::size_t const count = games / processes + (k < games % processes ? 1 : 0);
        Child child;
        child.first = first;
        child.out = dir.path() / ("result-" + std::to_string(first));
        std::vector<std::string> argv {self, "--worker", url, std::to_string(first), std::to_string(count),
            dir.path().string(), child.out.string()};
        std::vector<char*> cargv;
        for (auto& arg : argv)
            cargv.push_back(arg.data());
        cargv.push_back(nullptr);
        if (posix_spawn(&child.pid, self.c_str(), nullptr, nullptr, cargv.data(), environ) != 0) {
            std::fprintf(stderr, "could not start a client process\n");
            return 1;
        }
        children.push_back(child);
        first += count;
    }
    auto const reap = [&](bool block) {
        for (auto& child : children) {
            if (child.status >= 0)
                continue;
            int status = 0;
            if (waitpid(child.pid, &status, block ? 0 : WNOHANG) == child.pid)
                child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    };
    // A process gone before its end (killed for memory, say) leaves its games' opponents waiting
    // for moves that never come: the others are stopped and the run fails.
    auto const stopOnFailure = [&] {
        bool const failed = std::any_of(children.begin(), children.end(), [](Child const& c) { return c.status > 0; });
        if (!failed)
            return false;
        for (auto const& child : children) {
            if (child.status < 0)
                kill(child.pid, SIGTERM);
        }
        reap(true);
        std::fprintf(stderr, "a client process failed; the others were stopped\n");
        return true;
    };
    // Start the searches together once every process has its games signed in.
    while (true) {
        reap(false);
        if (stopOnFailure())
            break;
        bool const allReady = std::all_of(children.begin(), children.end(), [&](Child const& c) {
            return c.status >= 0 || fs::exists(dir.path() / ("ready-" + std::to_string(c.first)));
        });
        if (allReady)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("%zu games in %zu client processes signed in after %.1f s; load %s\n", games, processes,
        msSince(start) / 1000, loadAverage().c_str());
    std::ofstream(dir.path() / "go") << "go\n";
    while (std::any_of(children.begin(), children.end(), [](Child const& c) { return c.status < 0; })) {
        reap(false);
        if (stopOnFailure())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    WorkerResult sum;
    std::size_t failedProcesses = 0;
    double launchMs = 0;
    double pairMs = 0;
    double turnsMs = 0;
    double pssKb = 0;
    double pssKbPlaying = 0;
    double peakRssKb = 0;
    double largestPeakRssKb = 0;
    for (auto const& child : children) {
        WorkerResult one;
        if (child.status != 0 || !readResult(child.out, one)) {
            ++failedProcesses;
            continue;
        }
        sum.games += one.games;
        sum.signedIn += one.signedIn;
        sum.paired += one.paired;
        sum.exchanged += one.exchanged;
        sum.rejected += one.rejected;
        sum.notDrawn += one.notDrawn;
        sum.lostMoves += one.lostMoves;
        sum.sent += one.sent;
        sum.received += one.received;
        sum.acks.insert(sum.acks.end(), one.acks.begin(), one.acks.end());
        pssKb += one.pssKbPerGame * static_cast<double>(one.games);
        pssKbPlaying += one.pssKbPerGamePlaying * static_cast<double>(one.games);
        peakRssKb += one.peakRssKb;
        largestPeakRssKb = std::max(largestPeakRssKb, one.peakRssKb);
        launchMs = std::max(launchMs, one.launchMs);
        pairMs = std::max(pairMs, one.pairMs);
        turnsMs = std::max(turnsMs, one.turnsMs);
    }
    std::printf("load after the matches: %s\n", loadAverage().c_str());

    std::size_t leftRooms = 0;
    auto const checkStart = SteadyClock::now();
    while (true) {
        auto const rooms = server::test::httpRequest(
            server.port(), "GET", "/games.json?shallow=true&auth=" + server::test::urlEncode(admin))
                               .json();
        leftRooms = rooms.is_object() ? rooms.size() : 0;
        if (leftRooms == 0 || msSince(checkStart) > 10000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    double const serverPeakRssKb = peakResidentKb(std::to_string(server.pid()));
    std::size_t const moves = sum.acks.size();
    double const perSide = moves ? 2.0 * static_cast<double>(moves) : 1;
    std::printf("games %zu of %zu reported (%zu client processes failed): signed in %zu, paired %zu, secrets "
                "exchanged %zu\n",
        sum.games, games, failedProcesses, sum.signedIn, sum.paired, sum.exchanged);
    double const reported = sum.games ? static_cast<double>(sum.games) : 1;
    std::printf("slowest process: launch + sign-in %.1f s, pairing %.1f s, ten turns %.1f s\n", launchMs / 1000,
        pairMs / 1000, turnsMs / 1000);
    std::printf("PSS per game: %.2f MB signed in, %.2f MB after the turns; peak RSS: client processes %.0f MB "
                "together (largest %.0f MB), server %.0f MB\n",
        pssKb / 1024 / reported, pssKbPlaying / 1024 / reported, peakRssKb / 1024, largestPeakRssKb / 1024,
        serverPeakRssKb / 1024);
    std::printf("moves %zu (%zu not played)\n", moves, sum.lostMoves);
    std::printf("ack ms: p50 %.1f  p99 %.1f  max %.1f\n", percentile(sum.acks, 0.5), percentile(sum.acks, 0.99),
        percentile(sum.acks, 1.0));
    std::printf("bytes per move per side: sent %.0f, received %.0f\n", static_cast<double>(sum.sent) / perSide,
        static_cast<double>(sum.received) / perSide);
    std::printf("protocol errors: %zu rejected fields, %zu games short of ten turns, %zu rooms left\n", sum.rejected,
        sum.notDrawn, leftRooms);
    std::printf("load at the end: %s\n", loadAverage().c_str());
    bool const clean = failedProcesses == 0 && sum.games == games && sum.signedIn == games && sum.paired == games
        && sum.exchanged == games && sum.rejected == 0 && sum.notDrawn == 0 && leftRooms == 0 && sum.lostMoves == 0
        && moves == games * TURNS;
    std::printf("%s\n", clean ? "clean" : "NOT clean");
    return clean ? 0 : 1;
}

} // namespace
} // namespace vexlo

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 7 && std::strcmp(argv[1], "--worker") == 0) {
        return vexlo::worker(argv[2], std::stoul(argv[3]), std::stoul(argv[4]), argv[5], argv[6]);
    }
    int matches = 50;
    int clients = 8;
    bool noSync = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--matches") == 0 && i + 1 < argc)
            matches = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
            clients = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--server-no-sync") == 0)
            noSync = true;
    }
    return vexlo::run(matches, clients, noSync);
}
