// vexlo-server as a program: its command line, start-up failures, shutdown and crash recovery.
#include "ServerFixture.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

namespace vexlo::server::test {
namespace {

// Arguments for a server that can start in any test: port 0 lets the system choose a free port,
// which the test then asks the process for, and the data folder belongs to the caller.
std::vector<std::string> baseArgs(const std::filesystem::path& dataDir)
{
    return {"--port", "0", "--data-dir", dataDir.string(), "--rules", VEXLO_RULES_FILE, "--log-level", "warn"};
}

TEST(ServerProgramTest, HelpListsTheSettingsAndExits)
{
    // The program must print its help and end with status 0, without needing a data folder or
    // rules.
    ServerProcess process({"--help"});
    EXPECT_EQ(process.wait(), 0);
    for (const char* option : {"--port", "--bind", "--data-dir", "--api-key", "--log-level", "--settings"})
        EXPECT_NE(process.output().find(option), std::string::npos) << option;
}

TEST(ServerProgramTest, StartUpProblemsEndWithAClearMessage)
{
    TempDir dir;
    // Stays up through the whole table, so that its port is truly taken when the "busy port" row
    // tries it.
    ServerProcess first(baseArgs(dir.path() / "a"));
    ASSERT_TRUE(first.ready()) << first.errors();
    // A plain file where a folder is needed: no data folder can be created below it.
    std::ofstream(dir.path() / "file") << "x";
    std::ofstream(dir.path() / "settings.json") << R"({"port": "seven"})";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The exit status tells two kinds of failure apart: 1 when the settings were understood but
    // the server could not start with them, 2 when a flag or the settings file itself is wrong.
    const std::vector<Case> cases = {
        {"busy port",
            {"--port", std::to_string(first.port()), "--data-dir", (dir.path() / "b").string(), "--rules",
                VEXLO_RULES_FILE},
            1, "already in use"},
        {"folder below a file",
            {"--port", "0", "--data-dir", (dir.path() / "file" / "data").string(), "--rules", VEXLO_RULES_FILE}, 1,
            "cannot use the data folder"},
        {"missing rules", {"--port", "0", "--data-dir", (dir.path() / "c").string(), "--rules", "/nonexistent"}, 1,
            "cannot load the rules"},
        {"unknown flag", {"--colour", "red"}, 2, "unknown option --colour"},
        {"bad number", {"--port", "99999"}, 2, "--port must be a whole number"},
        {"bad settings file", {"--settings", (dir.path() / "settings.json").string()}, 2, "setting \"port\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess process(c.args);
        // The process must end by itself without ever becoming ready, and the message must be on
        // its error output.
        EXPECT_FALSE(process.ready());
        EXPECT_EQ(process.wait(), c.status);
        EXPECT_NE(process.errors().find(c.message), std::string::npos) << process.errors();
    }
}

TEST(ServerProgramTest, SettingsFileIsReadAndFlagsWinOverIt)
{
    TempDir dir;
    std::ofstream(dir.path() / "settings.json")
        << R"({"api-key": "from-file", "project-id": "from-file-project", "port": 1})";
    auto args = baseArgs(dir.path() / "data");
    // The flags stay in place behind --settings, so both sources name a port.
    args.insert(args.begin(), {"--settings", (dir.path() / "settings.json").string()});
    ServerProcess process(args); // --port 0 from the flags beats the file's port 1
    ASSERT_TRUE(process.ready()) << process.errors();
    // No flag gives an API key, so a sign-up accepted with "from-file" shows that the file was
    // read.
    auto signUp
        = httpRequest(process.port(), "POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=from-file", "{}");
    EXPECT_EQ(signUp.status, 200) << signUp.body;
    EXPECT_EQ(process.stop(SIGTERM), 0);
}

TEST(ServerProgramTest, SigtermEndsStreamsAndExitsCleanly)
{
    TempDir dir;
    ServerProcess process(baseArgs(dir.path() / "data"));
    ASSERT_TRUE(process.ready()) << process.errors();
    std::string admin;
    // The server keeps the operator's secret in its data folder, so it can be read once the
    // process is ready.
    std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
    SseClient stream(process.port(), "/s.json?auth=" + admin);
    ASSERT_EQ(stream.status(), 200);
    // Waits for the first event, so that the stream is fully open when the signal comes. An open
    // stream must not hold up the exit.
    ASSERT_TRUE(stream.next());
    EXPECT_EQ(process.stop(SIGTERM), 0);
    EXPECT_TRUE(stream.waitClosed());
    EXPECT_EQ(process.errors().find(admin), std::string::npos) << "the admin secret must never be logged";
}

// Requests still arriving while SIGTERM closes the idle connections: a read that had already
// received its bytes when its connection was closed must not parse into a parser that is gone
// (the sanitizer build catches it; the exit status says the shutdown stayed clean).
TEST(ServerProgramTest, SigtermWhileRequestsArriveExitsCleanly)
{
    // The outcome depends on timing, so several rounds give the race more chances to appear.
    for (int round = 0; round < 3; ++round) {
        TempDir dir;
        ServerProcess process(baseArgs(dir.path() / "data"));
        ASSERT_TRUE(process.ready()) << process.errors();
        std::atomic<bool> go {true};
        std::atomic<int> answered {0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 8; ++r) {
            readers.emplace_back([&] {
                // The rules refuse this read without sign-in, so 401 is the normal answer. Any
                // other result, such as a failed connection after the stop, ends the reader.
                while (go && httpRequest(process.port(), "GET", "/nothing.json").status == 401)
                    ++answered;
            });
        }
        // The signal is sent only after 200 answers, when all the readers have had time to start
        // and requests keep arriving.
        while (answered < 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(process.stop(SIGTERM), 0) << process.errors();
        go = false;
        for (auto& reader : readers)
            reader.join();
    }
}

TEST(ServerProgramTest, KillDuringAWriteBurstLosesNoAcknowledgedWrite)
{
    // The folder outlives both processes: the second server must find what the first one left
    // there.
    TempDir dir;
    auto args = baseArgs(dir.path() / "data");
    std::string admin;
    std::vector<std::pair<std::string, int>> acknowledged;
    std::mutex mutex;
    {
        ServerProcess process(args);
        ASSERT_TRUE(process.ready()) << process.errors();
        std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
        std::atomic<bool> go {true};
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; go; ++i) {
                    // Writer and counter make the key unique, such as w3_17 with the value 17, so
                    // no later write can hide a lost one.
                    std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                    auto result = httpRequest(
                        process.port(), "PUT", "/burst/" + key + ".json?auth=" + admin, std::to_string(i));
                    if (result.status != 200)
                        return; // the server is gone
                    std::lock_guard lock(mutex);
                    // Noted only after the 200 arrived. A write cut off by the kill may or may not
                    // have been stored, and the test makes no claim about it.
                    acknowledged.emplace_back(key, i);
                }
            });
        }
        // Kill once a good number of writes were acknowledged, while the writers still write.
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= 1500)
                break;
        }
        // SIGKILL gives the program no chance to flush or tidy up. The status is 128 plus the
        // signal number, 137 here.
        EXPECT_EQ(process.stop(SIGKILL), 128 + SIGKILL);
        go = false;
        for (auto& writer : writers)
            writer.join();
    }
    ServerProcess restarted(args);
    ASSERT_TRUE(restarted.ready()) << restarted.errors();
    auto all = httpRequest(restarted.port(), "GET", "/burst.json?auth=" + admin).json();
    ASSERT_TRUE(all.is_object());
    size_t missing = 0;
    // The counters start at 0, so the default of -1 never equals an acknowledged value: a key that
    // is absent and one with a wrong value both count as missing.
    for (auto& [key, value] : acknowledged)
        missing += all.value(key, -1) == value ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
    EXPECT_EQ(restarted.stop(SIGTERM), 0);
}

} // namespace
} // namespace vexlo::server::test
