// vexlo-db as a user runs it: a child process against a real server in this process.
#include "ReplayServer.h"
#include "ServerFixture.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::net::test {
namespace {

using server::test::InProcessServer;
using server::test::TempDir;

// One run of vexlo-db with its standard output and error kept apart.
class DbProcess {
public:
    // The child runs alongside the test from here until wait() or the destructor collects it. args
    // holds the words after the program name, which goes in front as argv[0].
    explicit DbProcess(std::vector<std::string> args)
    {
        int out[2];
        int err[2];
        // dup2 gives the child copies on 1 and 2 without the O_CLOEXEC flag, so only those copies
        // survive execv. A write end leaked into another child would hold the pipe open and delay
        // the end of file that wait() reads for.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // Everything the child needs is made before the fork: other threads of this process
        // (servers of the tests) may hold the allocator's lock at that moment.
        std::string program = VEXLO_DB_BIN;
        // The pointers lead into program and args, so neither string may change between here and
        // execv.
        std::vector<char*> argv {program.data()};
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        _pid = ::fork();
        // Between fork and execv the child makes only plain system calls, for the reason given
        // above. If execv returns, the program could not be started, and 127 reports that as a
        // shell would.
        if (_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps only the read ends. With its own write ends still open, a read would
        // not report end of file after the child exits.
        _out = out[0];
        _err = err[0];
    }

    ~DbProcess()
    {
        // A negative _status means that the child has not been collected, for example because a
        // failed ASSERT left the test early. The kill comes first so that wait() does not sit out
        // a program that is still listening.
        if (_status < 0) {
            ::kill(_pid, SIGKILL);
            wait();
        }
        closeFds();
    }

    // The next line of standard output, waiting up to timeoutMs of real time.
    std::optional<std::string> nextLine(int timeoutMs = 10000)
    {
        // The deadline is fixed once, so a line that arrives in pieces does not restart the
        // timeout. On timeout or end of file the result is nullopt, and an unfinished line stays
        // in _stdout.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            // The buffer is searched before reading, because one read may bring several lines and
            // the later ones must be handed out without waiting for new data.
            if (auto const end = _stdout.find('\n'); end != std::string::npos) {
                std::string line = _stdout.substr(0, end);
                _stdout.erase(0, end + 1);
                return line;
            }
            auto const left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(_out, _stdout, int(left.count())))
                return std::nullopt;
        }
    }

    // Waits for the end and keeps everything it wrote.
    int wait()
    {
        // A child can be reaped only once, so later calls return the stored status.
        if (_status >= 0)
            return _status;
        // Reading comes before waitpid because a child blocked on a full pipe would not exit. Each
        // loop ends at end of file or after 20 seconds without data.
        while (readSome(_out, _stdout, 20000)) { }
        while (readSome(_err, _stderr, 20000)) { }
        int status = 0;
        ::waitpid(_pid, &status, 0);
        // A normal exit keeps its code, and death by signal becomes 128 plus the signal: SIGKILL,
        // 9, gives 137. Neither is negative, which leaves -1 free to mean "not collected yet".
        _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return _status;
    }

    // Lines already taken by nextLine() are gone from here; only the rest remains.
    std::string const& output() const { return _stdout; }
    std::string const& errors() const { return _stderr; }

private:
    // Appends at most one read of up to 4096 bytes. False covers timeout, error and end of file
    // alike, so callers cannot tell them apart.
    static bool readSome(int fd, std::string& into, int timeoutMs)
    {
        if (fd < 0)
            return false;
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t const n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, std::size_t(n));
        return true;
    }

    void closeFds()
    {
        for (int* fd : {&_out, &_err})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    pid_t _pid = -1;
    int _out = -1;
    int _err = -1;
    int _status = -1;
    std::string _stdout;
    std::string _stderr;
};

class VexloDbProgramTest : public ::testing::Test {
protected:
    std::vector<std::string> with(std::vector<std::string> words, std::string const& dataDir = "")
    {
        // Without a dataDir, the runs of a test share the folder "client" and so act as one
        // installation. The options go before the words of the command.
        std::vector<std::string> args {"--backend", "http://127.0.0.1:" + std::to_string(server.port()), "--data-dir",
            dataDir.empty() ? (folder.path() / "client").string() : dataDir, "--timeout", "10"};
        args.insert(args.end(), words.begin(), words.end());
        return args;
    }

    // Runs to the end; returns standard output.
    std::string run(std::vector<std::string> words, int expectedExit = 0)
    {
        DbProcess process(with(std::move(words)));
        EXPECT_EQ(process.wait(), expectedExit) << process.errors();
        return process.output();
    }

    std::string uid() { return trimmed(run({"uid"})); }

    static std::string trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    InProcessServer server;
    TempDir folder;
};

TEST_F(VexloDbProgramTest, KeepsItsUserFromRunToRunAndReadsBackWhatItWrote)
{
    // Both uid() calls start a new process, so an equal answer must come from what the first run
    // left in the data folder.
    std::string const me = uid();
    ASSERT_FALSE(me.empty());
    EXPECT_EQ(uid(), me);

    DbProcess other(with({"uid"}, (folder.path() / "other").string()));
    ASSERT_EQ(other.wait(), 0);
    EXPECT_NE(trimmed(other.output()), me) << "a new folder is a new installation";

    run({"set", "matchmaking/" + me, "\"placeholder\""});
    EXPECT_EQ(run({"get", "matchmaking/" + me}), "\"placeholder\"\n");
    run({"remove", "matchmaking/" + me});
    EXPECT_EQ(run({"get", "matchmaking/" + me}), "null\n");
}

TEST_F(VexloDbProgramTest, ListenPrintsTheValueNowAndAfterEachChange)
{
    std::string const me = uid();
    DbProcess listener(with({"listen", "matchmaking/" + me, "--count", "3"}));
    // Reading the first line before the set proves that the listener has its starting value.
    // Without this wait the set could come first and "null" would never be printed.
    EXPECT_EQ(listener.nextLine(), "null");
    run({"set", "matchmaking/" + me, "\"placeholder\""});
    EXPECT_EQ(listener.nextLine(), "\"placeholder\"");
    run({"remove", "matchmaking/" + me});
    EXPECT_EQ(listener.nextLine(), "null");
    // The three lines read above use up --count 3, so the listener ends by itself and is not
    // killed.
    EXPECT_EQ(listener.wait(), 0);
}

TEST_F(VexloDbProgramTest, PushPrintsTheNewKeyAndCallReturnsTheFunctionsResult)
{
    std::string const me = uid();
    std::string const key = trimmed(run({"push", "matchedWords", "\"secret words\""}));
    EXPECT_EQ(key.size(), 20u);

    // The argument must be JSON, so dump() puts quotes around the id. Parsing without exceptions
    // turns bad output into a value that fails is_object() with a readable message.
    auto const answer = nlohmann::json::parse(run({"call", "date", nlohmann::json(me).dump()}), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["timestamp"], server.clock().nowMs());
}

TEST_F(VexloDbProgramTest, ARefusedRequestPrintsTheServersErrorAndExitsWith1)
{
    std::string const someoneElse = "nobody";
    // The path names an id other than the caller's own, which the server's rules refuse.
    DbProcess process(with({"set", "matchmaking/" + someoneElse, "\"placeholder\""}));
    EXPECT_EQ(process.wait(), 1);
    EXPECT_NE(process.errors().find("Permission denied"), std::string::npos) << process.errors();
    EXPECT_EQ(process.output(), "");
}

TEST_F(VexloDbProgramTest, SettingsShowWhereEverythingGoesButNeverTheSecret)
{
    ::setenv("VEXLO_ANALYTICS_API_SECRET", "do-not-print-me", 1);
    // The child inherits the environment of this process, so the variable has to be set before
    // run() and is removed afterwards to keep it out of later tests.
    std::string const shown = run({"settings"});
    ::unsetenv("VEXLO_ANALYTICS_API_SECRET");
    auto const settings = nlohmann::json::parse(shown, nullptr, false);
    ASSERT_TRUE(settings.is_object()) << shown;
    EXPECT_EQ(settings["databaseUrl"], "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(settings["analyticsApiSecret"], "(set)");
    EXPECT_EQ(shown.find("do-not-print-me"), std::string::npos);
}

TEST_F(VexloDbProgramTest, BadArgumentsPrintTheUsageAndExitWith2)
{
    struct Case {
        std::vector<std::string> words;
        char const* mentions;
    };
    // These mistakes are in the command line itself and give 2, while a request refused by the
    // server gives 1. The last case is valid JSON of the wrong kind.
    Case const cases[] = {
        {{}, "no command"},
        {{"frob"}, "unknown command"},
        {{"get"}, "wrong number of arguments"},
        {{"set", "a", "{not json"}, "not JSON"},
        {{"get", "a", "--count", "2"}, "--count"},
        {{"query", "a", "b", "--last", "0"}, "--last"},
        {{"update", "a", "3"}, "object"},
    };
    for (auto const& c : cases) {
        DbProcess process(with(c.words));
        EXPECT_EQ(process.wait(), 2) << c.mentions;
        EXPECT_NE(process.errors().find(c.mentions), std::string::npos) << process.errors();
    }
}

// A backend that answers every read, event and call with 100,000 nested arrays: each command
// reports an unreadable answer and exits with 1, where it used to overflow its stack.
TEST(VexloDbDeepAnswerTest, ADeepAnswerIsAnErrorNotACrash)
{
    std::string const deep = std::string(100000, '[') + std::string(100000, ']');
    ReplayServer backend;
    // The sign-in gets an ordinary answer, so that the failure comes from the command's own
    // request. The order matters: the last return catches whatever the earlier tests let through.
    backend.setResponder([&deep](ReplayRequest const& request) {
        if (request.target.starts_with("/identitytoolkit.googleapis.com/"))
            return ReplayResponse::json(
                200, R"({"localId":"u1","idToken":"t1","refreshToken":"r1","expiresIn":"3600"})");
        if (request.target.starts_with("/functions/"))
            return ReplayResponse::json(200, R"({"result":)" + deep + "}");
        if (request.header("Accept") == "text/event-stream")
            return ReplayResponse::eventStream({{"event: put\ndata: {\"path\":\"/\",\"data\":" + deep + "}\n\n"}});
        return ReplayResponse::json(200, deep);
    });
    TempDir folder;
    struct Case {
        std::vector<std::string> words;
        char const* mentions;
    };
    // The value for "set" is 100,000 bytes long, which fits the 131,072 bytes of one argument.
    Case const cases[] = {
        {{"get", "a"}, "nested deeper than 64 levels"},
        {{"query", "a", "b"}, "nested deeper than 64 levels"},
        {{"listen", "a"}, "nested deeper than 64 levels"},
        {{"call", "date"}, "nested deeper than 64 levels"},
        // The same bound holds for a value given on the command line (one argument may hold
        // at most 128 KiB).
        {{"set", "a", std::string(50000, '[') + std::string(50000, ']')}, "nested deeper than 64 levels"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.words[0]);
        // A folder per command gives each run a fresh installation, with nothing carried over from
        // the case before.
        std::vector<std::string> args {
            "--backend", backend.url(""), "--data-dir", (folder.path() / c.words[0]).string(), "--timeout", "10"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        DbProcess process(args);
        int const code = process.wait();
        // "set" fails on its own argument and gives 2; the others fail on the answer and give 1.
        // The message is cut to 300 characters in case it repeats the nested text.
        EXPECT_EQ(code, c.words[0] == "set" ? 2 : 1) << process.errors().substr(0, 300);
        EXPECT_NE(process.errors().find(c.mentions), std::string::npos) << process.errors().substr(0, 300);
        EXPECT_EQ(process.output(), "");
    }
}

} // namespace
} // namespace vexlo::net::test
