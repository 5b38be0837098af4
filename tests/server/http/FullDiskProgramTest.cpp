// vexlo-server on a disk that fills up and gets room again: a file size limit on the process
// (set for the child only, raised again from outside with prlimit) plays the full disk, so no
// root and no filesystem image are needed.
#include "ServerFixture.h"

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace vexlo::server::test {
namespace {

const std::string SIGN_UP = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key";
const std::string REFRESH = "/securetoken.googleapis.com/v1/token?key=vexlo-local-api-key";

// Starts the server with every file it writes limited to `bytes` (writes past it fail with
// EFBIG, the way a full disk fails them with ENOSPC). This process keeps its own limits.
std::unique_ptr<ServerProcess> startWithFileLimit(const std::vector<std::string>& args, rlim_t bytes)
{
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto savedSignal = ::signal(SIGXFSZ, SIG_IGN); // ignored signals stay ignored across exec
    rlimit limited {bytes, saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
    auto process = std::make_unique<ServerProcess>(args);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);
    return process;
}

TEST(FullDiskProgramTest, FailedWritesAreNeverReadAndEverythingWorksOnceThereIsRoom)
{
    TempDir dir;
    // Sign-ups run until the disk refuses them, so the per-address sign-up limit is lifted.
    std::vector<std::string> args = {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--rules",
        VEXLO_RULES_FILE, "--log-level", "error", "--no-matcher", "--sign-ups-per-hour", "0"};
    std::unique_ptr<ServerProcess> process = startWithFileLimit(args, 32 * 1024);
    ASSERT_TRUE(process->ready()) << process->errors();
    std::string admin;
    std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
    uint16_t port = process->port();
    std::string value = nlohmann::json(std::string(600, 'v')).dump();

    // Writes until the log file is full.
    int failedAt = -1;
    for (int i = 0; i < 1000 && failedAt < 0; ++i) {
        auto result = httpRequest(port, "PUT", "/fill/k" + std::to_string(i) + ".json?auth=" + admin, value);
        if (result.status == 500)
            failedAt = i;
        else
            ASSERT_EQ(result.status, 200) << result.body;
    }
    ASSERT_GT(failedAt, 0) << "the disk never filled up";
    // What failed is not there, not even for a moment after its answer.
    EXPECT_EQ(httpRequest(port, "GET", "/fill/k" + std::to_string(failedAt) + ".json?auth=" + admin).body, "null");
    EXPECT_EQ(httpRequest(port, "GET", "/fill.json?shallow=true&auth=" + admin).json().size(), size_t(failedAt));

    // Sign-ups until the account file is full.
    std::vector<std::string> refreshTokens;
    bool signUpFailed = false;
    for (int n = 0; n < 2000 && !signUpFailed; ++n) {
        auto result = httpRequest(
            port, "POST", SIGN_UP, R"({"returnSecureToken":true})", {{"Content-Type", "application/json"}});
        if (result.status == 200)
            refreshTokens.push_back(result.json()["refreshToken"].get<std::string>());
        else
            signUpFailed = true;
    }
    ASSERT_TRUE(signUpFailed) << "the account file never filled up";

    // Room again: no restart needed.
    rlimit room {};
    ::getrlimit(RLIMIT_FSIZE, &room);
    room.rlim_cur = room.rlim_max;
    ASSERT_EQ(::prlimit(process->pid(), RLIMIT_FSIZE, &room, nullptr), 0);
    auto after = httpRequest(port, "PUT", "/after.json?auth=" + admin, "1");
    EXPECT_EQ(after.status, 200) << "a write still fails once the disk has room: " << after.body;
    EXPECT_EQ(httpRequest(port, "GET", "/after.json?auth=" + admin).body, "1");
    auto signUp
        = httpRequest(port, "POST", SIGN_UP, R"({"returnSecureToken":true})", {{"Content-Type", "application/json"}});
    ASSERT_EQ(signUp.status, 200) << signUp.body;
    refreshTokens.push_back(signUp.json()["refreshToken"].get<std::string>());

    EXPECT_EQ(process->stop(SIGKILL), 128 + SIGKILL);
    process.reset();
    ServerProcess restarted(args);
    ASSERT_TRUE(restarted.ready()) << "the next start refused the data folder: " << restarted.errors();
    port = restarted.port();
    auto fill = httpRequest(port, "GET", "/fill.json?shallow=true&auth=" + admin).json();
    EXPECT_EQ(fill.size(), size_t(failedAt));
    EXPECT_FALSE(fill.contains("k" + std::to_string(failedAt)));
    EXPECT_EQ(httpRequest(port, "GET", "/after.json?auth=" + admin).body, "1");
    for (const std::string& token : {refreshTokens.front(), refreshTokens.back()}) {
        auto refreshed = httpRequest(port, "POST", REFRESH, "grant_type=refresh_token&refresh_token=" + token,
            {{"Content-Type", "application/x-www-form-urlencoded"}});
        EXPECT_EQ(refreshed.status, 200) << refreshed.body;
    }
    EXPECT_EQ(restarted.stop(SIGTERM), 0);
}

} // namespace
} // namespace vexlo::server::test
