#include "net/LocalServerStarter.h"

#include "AuthTestSupport.h"
#include "ServerFixture.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vexlo::EventLoop;
using vexlo::VirtualClock;
using vexlo::net::HttpClient;
using vexlo::net::HttpRequest;
using vexlo::net::HttpResponse;
using vexlo::net::LocalServerStarter;
using vexlo::net::test::runUntil;
using vexlo::net::test::unusedPort;
using vexlo::server::test::InProcessServer;
using vexlo::server::test::TempDir;
using Outcome = LocalServerStarter::Outcome;

namespace {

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
