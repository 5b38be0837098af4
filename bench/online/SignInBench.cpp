// What the sign-in chain costs a launch: a returning player's launch up to a home that takes
// touches and one second beyond it (by then sign-in, the configs, the linked ids and the
// compensation reads have all been answered), without a backend and against a local
// vexlo-server started by this program.
//
// The game runs headless on its virtual clock, so the prescribed waits cost nothing; the loop
// still waits in real time for the server's answers. Two figures per launch:
// - cpu_ms: processor time of the game's thread, the game's own work (the HTTP client, JSON,
//   the chain's bookkeeping, the frames), network waits excluded;
// - wall_ms: real time, network waits included.
//
//   vexlo-bench-signin               the benchmarks (Google Benchmark flags apply)

#include "GameBenchSupport.h"
#include "app/App.h"
#include "app/Screens.h"
#include "game/CommandLine.h"
#include "net/Backend.h"
#include "online/SignIn.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double threadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool portAnswers(int port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// vexlo-server on a port of its own for the whole run.
class LocalServer {
public:
    LocalServer()
        : _port(20000 + ::getpid() % 20000)
    {
        std::vector<std::string> args {VEXLO_SERVER_BIN, "--port", std::to_string(_port), "--data-dir",
            (_folder.path / "server").string(), "--log-level", "error"};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start vexlo-server");
        for (int i = 0; i < 500 && !portAnswers(_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!portAnswers(_port))
            throw std::runtime_error("vexlo-server did not start");
    }
    ~LocalServer()
    {
        ::kill(_pid, SIGTERM);
        ::waitpid(_pid, nullptr, 0);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }

private:
    bench::BenchFolder _folder {"vexlo-signin-bench"};
    int _port;
    pid_t _pid = -1;
};

std::unique_ptr<App> launch(fs::path const& folder, std::string const& backend)
{
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.string(), "--lang", "ja",
        "--seed", "7", "--backend", backend});
    return std::make_unique<App>(std::get<CommandLine>(parsed));
}

bool homeTakesTouches(App& app)
{
    if (!app.screens.built())
        return false;
    DisplayObject* button = app.screens.main().find("mc_home.mc_normalMode.btn_singlePlay");
    if (!button || !app.stage.canTakeTouches(*button))
        return false;
    Rect const box = button->boundsIn(nullptr);
    return app.stage.hitTarget({box.x + box.width / 2, box.y + box.height / 2}) == button;
}

// A returning player (the home without the first-launch help), already signed up once so that
// each measured launch signs in with a kept account as a player's phone does.
void makeReturningPlayer(fs::path const& folder, std::string const& backend)
{
    auto app = launch(folder, backend);
    bench::markReturningPlayer(*app);
    app->loop.advance(6000);
}

void measure(benchmark::State& state, std::string const& backend)
{
    bench::BenchFolder folder("vexlo-signin-bench");
    makeReturningPlayer(folder.path, backend);
    std::vector<double> cpu;
    std::vector<double> wall;
    for (auto _ : state) {
        double const cpuStart = threadCpuMs();
        auto const wallStart = Clock::now();
        auto app = launch(folder.path, backend);
        for (int frame = 0; frame < 600 && !homeTakesTouches(*app); ++frame)
            app->loop.advance(EventLoop::FRAME_MS);
        if (!homeTakesTouches(*app))
            throw std::runtime_error("the home did not take touches within 10 s");
        app->loop.advance(1000);
        // The chain has run: signed in, the ids merged (set only when sign-in completes) and
        // nothing left in flight.
        if (backend != "none"
            && (!app->backend->auth().signedIn() || app->data._linkedUIDs.size() != 1
                || app->signIn._beforeLinkedUIDsLength != 1 || app->backend->http().hasPendingWork()))
            throw std::runtime_error("the launch did not complete the sign-in chain");
        double const wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count();
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(wallMs);
        state.SetIterationTime(wallMs / 1000);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    state.counters["cpu_ms"] = cpu[cpu.size() / 2];
    state.counters["wall_ms"] = wall[wall.size() / 2];
}

void BM_LaunchWithoutBackend(benchmark::State& state)
{
    measure(state, "none");
}
BENCHMARK(BM_LaunchWithoutBackend)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_LaunchWithLocalServer(benchmark::State& state)
{
    static LocalServer server;
    measure(state, server.url());
}
BENCHMARK(BM_LaunchWithLocalServer)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexlo

BENCHMARK_MAIN();
