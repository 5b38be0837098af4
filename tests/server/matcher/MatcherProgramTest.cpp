// vexlo-matcher as a program and the matcher inside vexlo-server: settings, pairing through
// the real programs, and the credential kept out of every output.
#include "ReplayServer.h"
#include "ServerFixture.h"
#include "app/ServerSettings.h"
#include "matcher/MatcherSettings.h"

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;
using namespace vexlo::matcher;
using namespace vexlo::server::test;

namespace {

// The tests search messages and program output for this text, so it has to stay distinctive enough
// not to occur there by chance.
constexpr const char* SECRET = "s3cret-operator-credential";

// A file that cannot be opened reads as an empty string, so a caller sees missing text and not an
// error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MatcherSettingsTest, TheCredentialComesFromAFileOrTheEnvironmentOnly)
{
    TempDir dir;
    // The temporary stream is destroyed at the end of its statement, so the text is on disk before
    // the mode changes and before the parser reads the file.
    auto file = [&](const std::string& name, const std::string& text, mode_t mode) {
        auto path = dir.path() / name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path.string();
    };
    // The newline is part of the test: the expected credential has none, so the parser has to trim
    // it. The "empty" file holds nothing but a newline and must count as having no credential.
    std::string good = file("good", std::string(SECRET) + "\n", 0600);
    // Mode 0644 lets group and others read the file. The credential is still accepted, but with a
    // warning.
    std::string open = file("open", SECRET, 0644);
    std::string empty = file("empty", "\n", 0600);

    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
        std::string credential; // expected, when no error
        std::string error; // a part of the expected error
        bool warns = false;
    };
    const std::vector<Case> cases = {
        {{"--credential-file", good}, {}, SECRET, ""},
        {{}, {{"VEXLO_MATCHER_CREDENTIAL", std::string(" ") + SECRET + "\n"}}, SECRET, ""},
        // The file wins over the environment.
        {{"--credential-file", good}, {{"VEXLO_MATCHER_CREDENTIAL", "other"}}, SECRET, ""},
        {{"--credential-file", open}, {}, SECRET, "", true},
        {{"--credential-file", good, "--database-url", "http://192.168.1.5:8765"}, {}, SECRET, "", true},
        {{"--credential-file", good, "--database-url", "http://localhost:8765"}, {}, SECRET, ""},
        {{"--credential-file", good, "--database-url", "https://x.firebaseio.com"}, {}, SECRET, ""},
        {{}, {}, "", "no operator credential"},
        {{"--credential", SECRET}, {}, "", "not taken from the command line"},
        {{std::string("--credential=") + SECRET}, {}, "", "not taken from the command line"},
        {{"--credential-file", empty}, {}, "", "is empty"},
        {{"--credential-file", (dir.path() / "missing").string()}, {}, "", "cannot read"},
        {{"--credential-file", good, "--stale-seconds", "0"}, {}, "", "--stale-seconds must be"},
        {{"--credential-file", good, "--friend-stale-seconds", "x"}, {}, "", "--friend-stale-seconds must be"},
        {{"--credential-file", good, "--database-url", "ftp://x"}, {}, "", "must start with http"},
        {{"--credential-file", good, "--log-level", "loud"}, {}, "", "--log-level must be"},
        {{"--credential-file"}, {}, "", "needs a value"},
        {{"--bogus"}, {{"VEXLO_MATCHER_CREDENTIAL", SECRET}}, "", "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        std::string label = json(c.args).dump();
        // Stands in for getenv: null for a variable that is not set. The returned pointer refers
        // to text inside the case's own map, which outlives the call.
        auto settings = parseMatcherSettings(c.args, [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        if (c.error.empty()) {
            EXPECT_EQ(settings.error, "") << label;
            EXPECT_EQ(settings.options.credential, c.credential) << label;
            EXPECT_EQ(settings.warnings.size(), c.warns ? 1u : 0u) << label;
        } else {
            EXPECT_NE(settings.error.find(c.error), std::string::npos) << label << ": " << settings.error;
        }
        // Checked for good and bad cases alike. It matters most where the secret was given on the
        // command line, since an error that quoted the argument would reveal it.
        EXPECT_EQ(settings.error.find(SECRET), std::string::npos) << label;
    }
}

TEST(MatcherSettingsTest, AddressAndLimitsComeFromFlagsOverTheEnvironment)
{
    std::map<std::string, std::string> environment
        = {{"VEXLO_MATCHER_CREDENTIAL", SECRET}, {"VEXLO_DATABASE_URL", "https://from-env.example"}};
    // One lookup serves both calls below, so the second call shows a flag winning over a variable
    // that is still set.
    auto lookup = [&](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    };
    // With no flags the address comes from the environment and the limits from the defaults. Flags
    // take seconds while options hold milliseconds: 30 becomes 30000 and 900 becomes 900000.
    auto settings = parseMatcherSettings({}, lookup);
    EXPECT_EQ(settings.options.databaseUrl, "https://from-env.example");
    EXPECT_EQ(settings.options.staleAfterMs, 60000);
    EXPECT_EQ(settings.options.friendStaleAfterMs, 600000);

    settings = parseMatcherSettings({"--database-url", "http://127.0.0.1:9000", "--stale-seconds", "30",
                                        "--friend-stale-seconds", "900", "--log-level", "debug"},
        lookup);
    ASSERT_EQ(settings.error, "");
    EXPECT_EQ(settings.options.databaseUrl, "http://127.0.0.1:9000");
    EXPECT_EQ(settings.options.staleAfterMs, 30000);
    EXPECT_EQ(settings.options.friendStaleAfterMs, 900000);
    EXPECT_EQ(settings.logLevel, MatcherLogLevel::Debug);
}

TEST(MatcherSettingsTest, TheServersMatcherSettings)
{
    using vexlo::server::parseSettings;
    EXPECT_TRUE(parseSettings({}).settings.matcher) << "the server runs its matcher unless told not to";
    EXPECT_FALSE(parseSettings({"--no-matcher"}).settings.matcher);
    EXPECT_FALSE(parseSettings({"--matcher", "false"}).settings.matcher);

    TempDir dir;
    // The temporary stream closes at the end of the statement, so parseSettings finds the complete
    // file.
    std::ofstream(dir.path() / "settings.json")
        << R"({"matcher": false, "matcher-stale-seconds": 20, "matcher-friend-stale-seconds": 300})";
    auto fromFile = parseSettings({"--settings", (dir.path() / "settings.json").string()});
    ASSERT_EQ(fromFile.error, "");
    EXPECT_FALSE(fromFile.settings.matcher);
    EXPECT_EQ(fromFile.settings.matcherStaleSeconds, 20);
    EXPECT_EQ(fromFile.settings.matcherFriendStaleSeconds, 300);
    // Zero seconds and a word that is not a boolean must produce an error and not fall back to a
    // default.
    EXPECT_NE(parseSettings({"--matcher-stale-seconds", "0"}).error, "");
    EXPECT_NE(parseSettings({"--matcher", "maybe"}).error, "");
}

// Signs up two players and lists them under matchmaking; returns their uids.
std::vector<std::string> listTwo(
    uint16_t port, const std::string& apiKey = vexlo::server::ServerSettings::DEFAULT_API_KEY)
{
    std::vector<std::string> uids;
    for (int i = 0; i < 2; ++i) {
        // A failed step is reported with EXPECT, because ASSERT returns without a value and cannot
        // be used in a function that returns the uids.
        auto signUp = httpRequest(port, "POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=" + apiKey,
            R"({"returnSecureToken":true})", {{"Content-Type", "application/json"}});
        auto account = signUp.json();
        EXPECT_EQ(signUp.status, 200) << signUp.body;
        std::string uid = account.value("localId", "");
        // The player writes the entry with their own token, not as the operator. The body has to
        // be JSON, hence the quotes inside the string.
        auto listed = httpRequest(port, "PUT",
            "/matchmaking/" + uid + ".json?auth=" + urlEncode(account.value("idToken", "")), "\"placeholder\"");
        EXPECT_EQ(listed.status, 200) << listed.body;
        uids.push_back(uid);
    }
    return uids;
}

// Reads matchmaking as the operator until both entries hold a room id or realLimitMs passed.
json waitForRooms(uint16_t port, const std::string& admin, const std::vector<std::string>& uids, int realLimitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realLimitMs);
    json node;
    // The loop tests its deadline after the read, so matchmaking is read at least once even with a
    // tiny limit.
    do {
        node = httpRequest(port, "GET", "/matchmaking.json?auth=" + urlEncode(admin)).json();
        // The contains check has to come before node[uid]: on a missing key the operator would
        // insert null, which differs from "placeholder" and would pass for a room id.
        bool paired = node.is_object();
        for (const std::string& uid : uids)
            paired = paired && node.contains(uid) && node[uid] != "placeholder";
        if (paired)
            return node;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    // On a timeout the last state read is returned, not an error. The caller compares it with what
    // it expects.
    return node;
}

TEST(MatcherProgramTest, VexloServerPairsPlayersUnlessItsMatcherIsOff)
{
    struct Case {
        std::vector<std::string> extraArgs;
        bool pairs;
    };
    // With the matcher off nothing ever ends the wait early, so that case takes its full 1000 ms.
    // The pairing case returns as soon as both entries hold a room.
    for (const Case& c : {Case {{}, true}, Case {{"--no-matcher"}, false}}) {
        TempDir dir;
        // Port 0 lets the system pick a free port, which server.port() then reports. Debug level
        // makes the log as full as possible for the search for the secret at the end.
        std::vector<std::string> args
            = {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--log-level", "debug"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        ServerProcess server(args);
        ASSERT_TRUE(server.ready()) << server.errors();
        std::string admin;
        std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
        auto uids = listTwo(server.port());
        json node = waitForRooms(server.port(), admin, uids, c.pairs ? 5000 : 1000);
        if (c.pairs) {
            // The matcher may put either player first in the room id, so both orders pass. What
            // matters is that the two entries hold the same id.
            std::string room = node.value(uids[0], "");
            EXPECT_TRUE(room == uids[0] + "_" + uids[1] || room == uids[1] + "_" + uids[0]) << node.dump();
            EXPECT_EQ(node.value(uids[1], ""), room);
        } else {
            EXPECT_EQ(node, json({{uids[0], "placeholder"}, {uids[1], "placeholder"}}));
        }
        // The server is stopped before its log is searched, so lines written during shutdown are
        // covered too.
        EXPECT_EQ(server.stop(SIGTERM), 0);
        EXPECT_EQ(server.errors().find(admin), std::string::npos) << "the admin secret must never be logged";
    }
}

// vexlo-matcher as a child process; stderr goes to a file.
class MatcherProcess {
public:
    // Starts the program at once. Entries in environment replace inherited variables of the same
    // name, and the rest of the parent's environment is passed on.
    MatcherProcess(std::vector<std::string> args, std::map<std::string, std::string> environment = {})
    {
        // mkstemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/vexlo-matcher-stderr-XXXXXX";
        int errorFd = ::mkstemp(pattern);
        _errorFile = pattern;
        char outPattern[] = "/tmp/vexlo-matcher-stdout-XXXXXX";
        int outFd = ::mkstemp(outPattern);
        _outFile = outPattern;
        // Everything the child needs is made before the fork: the in-process server's threads
        // may hold the allocator's lock at that moment.
        std::string program = VEXLO_MATCHER_BIN;
        // These pointers lead into program and args, which must not change or go away before
        // execve has used them.
        std::vector<char*> argv {program.data()};
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** each = environ; *each; ++each) {
            std::string const variable = *each;
            // The name is the part before the first "=": "PATH=/bin" gives "PATH". Leaving out
            // replaced names keeps a variable from appearing twice with different values.
            if (!environment.contains(variable.substr(0, variable.find('='))))
                variables.push_back(variable);
        }
        for (auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        // Pointers are taken once variables is complete. Adding another string could move the
        // earlier ones and leave these pointers dangling.
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        // execve finds the end of both lists by their closing null pointer.
        envp.push_back(nullptr);
        _pid = ::fork();
        // The child makes nothing but system calls here. If execve fails it leaves through _exit
        // with 127, without running the parent's exit handlers, and wait() then reports 127.
        if (_pid == 0) {
            ::dup2(outFd, 1);
            ::dup2(errorFd, 2);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errorFd);
        ::close(outFd);
    }
    ~MatcherProcess()
    {
        // A child that was not waited for is killed and reaped first, so no process outlives the
        // test or keeps writing to files about to be removed.
        if (_status < 0)
            stop(SIGKILL);
        std::filesystem::remove(_errorFile);
        std::filesystem::remove(_outFile);
    }
    // Everything it printed, both streams.
    std::string output() const { return readFile(_outFile) + readFile(_errorFile); }
    // Polls by reading both files again from the start, so text printed before the call counts
    // too. It does not notice that the program has ended, and then waits out the full limit.
    bool waitFor(const std::string& text, int realLimitMs = 10000) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realLimitMs);
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    int stop(int signal)
    {
        // Once the child is reaped its pid may belong to another process, so a second call sends
        // no signal and returns the stored status.
        if (_status < 0) {
            ::kill(_pid, signal);
            wait();
        }
        return _status;
    }
    int wait()
    {
        if (_status < 0) {
            int status = 0;
            ::waitpid(_pid, &status, 0);
            // Death by signal maps to 128 plus its number, as shells do: SIGTERM, 15, gives 143. A
            // result of 0 after stop(SIGTERM) thus means that the program caught the signal and
            // exited normally.
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return _status;
    }

private:
    pid_t _pid = -1;
    // Negative until the child is reaped. Real results are 0 or more, so the sign alone tells the
    // two states apart.
    int _status = -1;
    std::filesystem::path _errorFile;
    std::filesystem::path _outFile;
};

TEST(MatcherProgramTest, PairsAgainstABackendWithoutPrintingItsCredential)
{
    InProcessServer server;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    TempDir dir;
    auto credential = dir.path() / "credential";
    std::ofstream(credential) << server.admin() << "\n";
    ::chmod(credential.c_str(), 0600);

    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
    };
    // The same run is made twice: settings from flags and a file, then from the environment alone.
    const std::vector<Case> cases = {
        {{"--database-url", url, "--credential-file", credential.string(), "--log-level", "debug"}, {}},
        {{"--log-level", "debug"}, {{"VEXLO_MATCHER_CREDENTIAL", server.admin()}, {"VEXLO_DATABASE_URL", url}}},
    };
    for (const Case& c : cases) {
        MatcherProcess matcher(c.args, c.environment);
        // Players are listed after the matcher reports that it is watching, so the pairing has to
        // come from a live change.
        ASSERT_TRUE(matcher.waitFor("watching " + url)) << matcher.output();
        auto uids = listTwo(server.port());
        json node = waitForRooms(server.port(), server.admin(), uids, 5000);
        std::string room = node.value(uids[0], "");
        EXPECT_TRUE(room == uids[0] + "_" + uids[1] || room == uids[1] + "_" + uids[0]) << node.dump();
        // The room can be visible in the database before the matcher's log line is written, so the
        // line is waited for and not looked up once.
        EXPECT_TRUE(matcher.waitFor("paired as " + room)) << matcher.output();
        EXPECT_EQ(matcher.stop(SIGTERM), 0) << matcher.output();
        // Searched after the program has ended, when both files hold everything it printed.
        EXPECT_EQ(matcher.output().find(server.admin()), std::string::npos) << "the credential must never be printed";
        // The next case starts from an empty list.
        server.request("DELETE", "/matchmaking.json", "", server.admin());
    }
}

TEST(MatcherProgramTest, ARefusedCredentialIsReportedWithoutShowingIt)
{
    InProcessServer server;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    // SECRET is not this server's admin credential, so the server turns the matcher away.
    MatcherProcess matcher({"--database-url", url}, {{"VEXLO_MATCHER_CREDENTIAL", SECRET}});
    ASSERT_TRUE(matcher.waitFor("refused the operator credential")) << matcher.output();
    EXPECT_EQ(matcher.stop(SIGTERM), 0);
    EXPECT_EQ(matcher.output().find(SECRET), std::string::npos) << matcher.output();
}

// A backend whose stream or reads carry 100,000 nested arrays: the matcher says it could not
// read them and runs on until it is stopped, where it used to overflow its stack.
TEST(MatcherProgramTest, ADeepAnswerIsReportedAndTheMatcherRunsOn)
{
    using vexlo::net::test::ReplayRequest;
    using vexlo::net::test::ReplayResponse;
    // The brackets balance, so this is valid JSON of 200,000 characters and its depth is the one
    // thing wrong with it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::string streamed; // the value of the stream's first put
        std::string read; // the answer to a read
        const char* mentions;
    };
    // The first case fails on the stream itself. The second streams two waiting players, which
    // gives the matcher a reason to read, and then answers that read with the deep text.
    const Case cases[] = {
        {"a deep event", deep, "{}", "event that could not be read (nested deeper than 64 levels)"},
        {"a deep read", R"({"u1":"placeholder","u2":"placeholder"})", deep,
            "could not be read (nested deeper than 64 levels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vexlo::net::test::ReplayServer backend;
        backend.setResponder([&c](const ReplayRequest& request) {
            // The Accept header is checked first, because a stream opened with GET would match the
            // next branch as well.
            if (request.header("Accept") == "text/event-stream")
                return ReplayResponse::eventStream(
                    {{"event: put\ndata: {\"path\":\"/\",\"data\":" + c.streamed + "}\n\n"}});
            if (request.method == "GET")
                return ReplayResponse::json(200, c.read, {{"ETag", "e1"}});
            return ReplayResponse::json(200, "null");
        });
        MatcherProcess matcher(
            {"--database-url", backend.url(""), "--log-level", "debug"}, {{"VEXLO_MATCHER_CREDENTIAL", SECRET}});
        // Output is cut to 2000 characters in the message, so that a log quoting the huge answer
        // cannot flood the report.
        EXPECT_TRUE(matcher.waitFor(c.mentions)) << matcher.output().substr(0, 2000);
        EXPECT_EQ(matcher.stop(SIGTERM), 0) << matcher.output().substr(0, 2000);
    }
}

TEST(MatcherProgramTest, HelpNamesEverySetting)
{
    MatcherProcess help({"--help"});
    // No signal is sent: the program has to print its help and end by itself with 0.
    EXPECT_EQ(help.wait(), 0);
    for (const char* setting : {"--database-url", "--credential-file", "--stale-seconds", "--friend-stale-seconds",
             "--log-level", "VEXLO_MATCHER_CREDENTIAL", "VEXLO_DATABASE_URL"})
        EXPECT_NE(help.output().find(setting), std::string::npos) << setting;
}

} // namespace
