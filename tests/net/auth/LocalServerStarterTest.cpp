#include "net/LocalServerStarter.h"

#include "AuthTestSupport.h"
#include "ServerFixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vexlo::EventLoop;
using vexlo::RealClock;
using vexlo::VirtualClock;
using vexlo::net::HttpClient;
using vexlo::net::HttpRequest;
using vexlo::net::HttpResponse;
using vexlo::net::LocalServerStarter;
using vexlo::net::test::runUntil;
using vexlo::net::test::unusedPort;
using vexlo::server::test::InProcessServer;
using vexlo::server::test::ServerProcess;
using vexlo::server::test::TempDir;
using Outcome = LocalServerStarter::Outcome;

namespace {

// Turns a real-clock loop until done() or the real time limit.
bool runRealUntil(EventLoop& loop, std::function<bool()> const& done, double limitMs)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        loop.runOnce(10);
    }
    return true;
}

// Waits (real time) for a child of this process to end; its exit status, or -1 on timeout.
int waitForExit(pid_t pid, double limitMs)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::usleep(20'000);
    }
    return -1;
}

// The HEAD of the probe on the port: its status, 0 when nobody answered.
long probe(EventLoop& loop, HttpClient& http, std::uint16_t port)
{
    std::optional<HttpResponse> answer;
    HttpRequest request;
    request.method = "HEAD";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/static/probe";
    http.send(request, [&](HttpResponse r) { answer = std::move(r); });
    runRealUntil(
        loop, [&] { return answer.has_value(); }, 10000);
    return answer ? answer->status : 0;
}

// Stops a server the test spawned, whatever the test's outcome.
class ChildGuard {
public:
    explicit ChildGuard(LocalServerStarter const& starter)
        : _starter(starter)
    {
    }
    ~ChildGuard()
    {
        if (pid_t const pid = _starter.childPid(); pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ChildGuard(ChildGuard const&) = delete;
    ChildGuard& operator=(ChildGuard const&) = delete;

private:
    LocalServerStarter const& _starter;
};

class LocalServerStarterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The spawned server keeps its data in its own default folder: point that at ours.
        char const* old = std::getenv("XDG_DATA_HOME");
        _oldDataHome = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (serverHome.path()).c_str(), 1);
    }
    void TearDown() override
    {
        if (_oldDataHome)
            ::setenv("XDG_DATA_HOME", _oldDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    LocalServerStarter::Options options(std::uint16_t port, std::filesystem::path binary)
    {
        LocalServerStarter::Options o;
        o.port = port;
        o.serverBinary = std::move(binary);
        o.dataDir = gameData.path() / "game";
        return o;
    }

    Outcome run(LocalServerStarter& starter)
    {
        std::optional<Outcome> outcome;
        starter.start([&](Outcome o) { outcome = o; });
        EXPECT_FALSE(outcome) << "finished inside start()";
        EXPECT_TRUE(http.held());
        EXPECT_TRUE(runUntil(
            loop, [&] { return outcome.has_value(); }, 1, 20000));
        EXPECT_FALSE(http.held());
        return outcome.value_or(Outcome::TimedOut);
    }

    VirtualClock clock {1'800'000'000'000};
    EventLoop loop {clock};
    HttpClient http {loop};
    TempDir serverHome;
    TempDir gameData;

private:
    std::optional<std::string> _oldDataHome;
};

TEST_F(LocalServerStarterTest, StartsTheServerWhenNothingListensAndHoldsRequestsUntilItIsReady)
{
    std::uint16_t const port = unusedPort();
    LocalServerStarter starter(loop, http, options(port, VEXLO_SERVER_BIN));
    ChildGuard guard(starter);

    // A file the game opened without close-on-exec stays the game's.
    auto const gameFile = gameData.path() / "open-in-game";
    int const leaky = ::open(gameFile.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaky, 0);

    std::optional<Outcome> outcome;
    starter.start([&](Outcome o) { outcome = o; });
    // Sent before the server is up: it waits for the release instead of failing.
    std::optional<HttpResponse> probe;
    HttpRequest request;
    request.method = "HEAD";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/static/probe";
    http.send(request, [&](HttpResponse r) { probe = std::move(r); });
    ASSERT_TRUE(runUntil(
        loop, [&] { return outcome.has_value() && probe.has_value(); }, 1, 20000));

    EXPECT_EQ(*outcome, Outcome::Started);
    EXPECT_GT(starter.childPid(), 0);
    EXPECT_EQ(probe->error, "");
    EXPECT_EQ(probe->status, 200);
    EXPECT_NE(starter.childOutput().find("ready on http://127.0.0.1:" + std::to_string(port)), std::string::npos);
    // Its own session: a hang-up of the game's terminal does not reach it.
    EXPECT_EQ(::getsid(starter.childPid()), starter.childPid());
    struct stat info { };
    ASSERT_EQ(::stat((gameData.path() / "game" / LocalServerStarter::LOG_FILE).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto const childFds = std::filesystem::path("/proc") / std::to_string(starter.childPid()) / "fd";
    for (auto const& entry : std::filesystem::directory_iterator(childFds)) {
        std::error_code ec;
        EXPECT_NE(std::filesystem::read_symlink(entry.path(), ec), gameFile);
    }
    ::close(leaky);
}

TEST_F(LocalServerStarterTest, APortAlreadyServedStartsNothing)
{
    InProcessServer server;
    LocalServerStarter starter(loop, http, options(server.port(), VEXLO_SERVER_BIN));
    EXPECT_EQ(run(starter), Outcome::AlreadyRunning);
    EXPECT_EQ(starter.childPid(), -1);
}

TEST_F(LocalServerStarterTest, EveryOtherEndReleasesTheHeldRequests)
{
    TempDir scripts;
    auto const silent = scripts.path() / "silent-server";
    std::ofstream(silent) << "#!/bin/sh\nexec sleep 30\n";
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);

    struct EndCase {
        char const* title;
        std::filesystem::path binary;
        Outcome outcome;
    };
    std::vector<EndCase> const cases = {
        {"no such program", scripts.path() / "missing", Outcome::SpawnFailed},
        {"a server that ends at once (another took the port)", "/bin/true", Outcome::Exited},
        {"a server that never says it is ready", silent, Outcome::TimedOut},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        auto o = options(unusedPort(), c.binary);
        o.readyTimeoutMs = 300;
        LocalServerStarter starter(loop, http, o);
        ChildGuard guard(starter);
        EXPECT_EQ(run(starter), c.outcome);
    }
}

// The game's own server on the real clock: told to stop after 1 s unused, kept in use every
// 250 ms while the game runs.
class IdleServerTest : public LocalServerStarterTest {
protected:
    LocalServerStarter::Options idleOptions(std::uint16_t port)
    {
        auto o = options(port, VEXLO_SERVER_BIN);
        o.exitWhenIdleSeconds = 1;
        o.keepInUseMs = 250;
        return o;
    }
    std::optional<Outcome> startAndWait(LocalServerStarter& starter)
    {
        std::optional<Outcome> outcome;
        starter.start([&](Outcome o) { outcome = o; });
        runRealUntil(
            realLoop, [&] { return outcome.has_value(); }, 20000);
        return outcome;
    }

    RealClock realClock;
    EventLoop realLoop {realClock};
    HttpClient realHttp {realLoop};
};

TEST_F(IdleServerTest, TheServerTheGameStartedRunsWhileItPlaysAndStopsOnceItHasGone)
{
    // One started by hand, without the idle limit, beside it.
    std::uint16_t const manualPort = unusedPort();
    ServerProcess manual({"--port", std::to_string(manualPort), "--data-dir", (serverHome.path() / "manual").string(),
        "--log-level", "warn"});
    ASSERT_TRUE(manual.ready()) << manual.errors();

    std::uint16_t const port = unusedPort();
    auto starter = std::make_unique<LocalServerStarter>(realLoop, realHttp, idleOptions(port));
    ASSERT_EQ(startAndWait(*starter), Outcome::Started);
    pid_t const pid = starter->childPid();
    // The starter goes before the test ends: a guard of the pid, not of the starter.
    struct KillOnExit {
        pid_t pid;
        ~KillOnExit()
        {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } const guard {pid};
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string const args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find(std::string("--exit-when-idle\0"
                                    "1",
                  18)),
        std::string::npos)
        << args;

    // Three times the idle limit with the game running, and nothing else using the server.
    runRealUntil(
        realLoop, [] { return false; }, 3000);
    EXPECT_EQ(probe(realLoop, realHttp, port), 200);
    EXPECT_EQ(starter->restarts(), 0) << "the same server all along";
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "still running";

    // The game closes: its server follows within the idle limit and a sweep or two.
    starter.reset();
    EXPECT_EQ(waitForExit(pid, 10000), 0);
    EXPECT_EQ(probe(realLoop, realHttp, port), 0);
    EXPECT_EQ(probe(realLoop, realHttp, manualPort), 200) << "the one started by hand stays";
    EXPECT_EQ(manual.stop(SIGTERM), 0);
}

TEST_F(IdleServerTest, AServerThatHasGoneIsStartedAgainAtTheNextUse)
{
    std::uint16_t const port = unusedPort();
    LocalServerStarter starter(realLoop, realHttp, idleOptions(port));
    ChildGuard guard(starter);
    ASSERT_EQ(startAndWait(starter), Outcome::Started);
    pid_t const first = starter.childPid();
    // Gone meanwhile (stopped, or idle while the machine slept).
    ::kill(first, SIGTERM);
    ASSERT_EQ(waitForExit(first, 10000), 0);
    ASSERT_TRUE(runRealUntil(
        realLoop, [&] { return starter.restarts() == 1 && starter.outcome() == Outcome::Started; }, 20000));
    EXPECT_NE(starter.childPid(), first);
    EXPECT_EQ(probe(realLoop, realHttp, port), 200);
}

TEST_F(LocalServerStarterTest, TheServerIsFoundBesideTheProgramOrOnThePath)
{
    TempDir bin;
    auto const fake = bin.path() / "vexlo-server";
    std::ofstream(fake) << "#!/bin/sh\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    char const* old = std::getenv("PATH");
    std::string const oldPath = old ? old : "";
    // An empty entry (the current folder) and a relative one are never searched.
    ::setenv("PATH", (":relative:" + bin.path().string()).c_str(), 1);
    auto const found = LocalServerStarter::findServerBinary();
    ::setenv("PATH", oldPath.c_str(), 1);
    // The test binary's folder holds no vexlo-server, so the PATH entry is the one found.
    EXPECT_EQ(found, fake);
}

} // namespace
