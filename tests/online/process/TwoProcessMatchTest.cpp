// Whole online matches between two `vexlo` programs on the real clock, each driven by a headless
// script with its own data folder, through one `vexlo-server` program with its matcher and the
// repository's rules file. The scripts follow the match by what the screens show (wait-for),
// never by fixed times, so a loaded machine makes a run slower, not a failure; each wait's limit
// is far beyond what a working run needs.
//
// The four matches (a random and a friend match in Normal and in 4-Digit Mode) run side by side
// on the one server: random searches of different rule modes and friend searches of different
// watchwords never meet.

#include "ServerFixture.h"
#include "TestHttpClient.h"
#include "app/App.h"
#include "match/GameMode.h"
#include "online/WatchwordKey.h"
#include "rules/RuleMode.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using server::test::ServerProcess;
using server::test::TempDir;

// One `vexlo --headless --clock real` run; standard output and errors go to files of its folder.
class GameProcess {
public:
    GameProcess(fs::path const& folder, std::string const& script, std::string const& backend)
        : _folder(folder)
    {
        fs::create_directories(folder);
        std::ofstream(folder / "script.txt") << script;
        std::vector<std::string> args {VEXLO_BIN_DIR "/vexlo", "--headless", "--clock", "real", "--lang", "en",
            "--backend", backend, "--data-dir", (folder / "data").string(), "--script",
            (folder / "script.txt").string()};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string const outPath = (folder / "out.txt").string();
        std::string const errPath = (folder / "err.txt").string();
        _pid = ::fork();
        if (_pid == 0) {
            ::freopen(outPath.c_str(), "w", stdout);
            ::freopen(errPath.c_str(), "w", stderr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~GameProcess()
    {
        if (_status < 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    GameProcess(GameProcess const&) = delete;
    GameProcess& operator=(GameProcess const&) = delete;

    // The exit status once the run has ended by `deadline`; -1 (and the run killed) after it.
    int wait(std::chrono::steady_clock::time_point deadline)
    {
        while (_status < 0) {
            int status = 0;
            pid_t const done = ::waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, nullptr, 0);
                _status = 128 + SIGKILL;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return _status;
    }
    std::string output() const { return read(_folder / "out.txt"); }
    std::string errors() const { return read(_folder / "err.txt"); }
    // The value of a save key as the script's closing print-save wrote it; null when not printed.
    json saved(std::string const& key) const
    {
        std::istringstream lines(output());
        for (std::string line; std::getline(lines, line);) {
            json const record = json::parse(line, nullptr, false);
            if (record.is_object() && record.value("key", "") == key)
                return record["value"];
        }
        return nullptr;
    }

private:
    static std::string read(fs::path const& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path _folder;
    pid_t _pid = -1;
    int _status = -1;
};

// The script of one player: past the help to the home once signed in, into the rule mode's
// panel, the search, the secret, one guess, and the end message; then the saved results.
std::string playerScript(RuleMode rule, GameMode mode, std::string const& watchword, std::string const& secret,
    std::string const& guess, std::string const& endMessage)
{
    // Each wait is for something a working run shows within seconds.
    std::string const limit = " 40\n";
    std::string const panel = rule == RuleMode::Four ? "mc_fourMode" : "mc_normalMode";
    std::string script
        = "wait-for mc_help.btn_back" + limit + "tap mc_help.btn_back\n" + "wait-for mc_home.tf_uid not \"\"" + limit;
    if (rule == RuleMode::Four) {
        // The first visit of the mode shows its help.
        script += "wait-for mc_home.mc_normalMode.btn_fourMode" + limit + "tap mc_home.mc_normalMode.btn_fourMode\n"
            + "wait-for mc_help.btn_back" + limit + "tap mc_help.btn_back\n";
    }
    if (mode == GameMode::Random) {
        script
            += "wait-for mc_home." + panel + ".btn_randomMatch" + limit + "tap mc_home." + panel + ".btn_randomMatch\n";
    } else {
        script += "wait-for mc_home." + panel + ".btn_friendMatch" + limit + "tap mc_home." + panel
            + ".btn_friendMatch\n" + "wait-for mc_friendMatch.btn_enter" + limit + "focus mc_friendMatch.tf_watchword\n"
            + "type \"" + watchword + "\"\n" + "tap mc_friendMatch.btn_enter\n";
    }
    script += "wait-for mc_game.tf_message \"Choose YOUR Number first\"" + limit + "type " + secret + "\nkey Enter\n"
        + "wait-for mc_game.tf_message \"Guess opponent's number\"" + limit + "type " + guess + "\nkey Enter\n"
        + "wait-for mc_game.tf_message \"" + endMessage + "\""
        + limit
        // The result's buttons come after the records are written.
        + "wait-for mc_game.btn_retry" + limit;
    std::string const suffix = rule == RuleMode::Four ? "_four" : "";
    for (std::string const key : {"_uid", "_record", "_rating", "_friendRecord"})
        script += "print-save " + key + (key == "_uid" ? "" : suffix) + "\n";
    return script;
}

struct MatchCase {
    char const* name;
    RuleMode rule;
    GameMode mode;
    char const* watchword; // friend matches
    // A hides the first and guesses the second secret; B hides the second and guesses `guessB`.
    char const* secretA;
    char const* secretB;
    char const* guessB;
    char const* endA;
    char const* endB;
};

// A finds B's secret with its one guess, B misses: A wins whoever moves first (the second mover
// still answers in the same turn). In a friend match both find it: a draw.
MatchCase const CASES[] = {
    {"random normal", RuleMode::Normal, GameMode::Random, "", "123", "456", "789", "You win!", "You lose..."},
    {"random four", RuleMode::Four, GameMode::Random, "", "1234", "5678", "9012", "You win!", "You lose..."},
    {"friend normal", RuleMode::Normal, GameMode::Friend, "meet here", "123", "456", "123", "Draw", "Draw"},
    {"friend four", RuleMode::Four, GameMode::Friend, "meet there", "1234", "5678", "1234", "Draw", "Draw"},
};

class TwoProcessMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready()) << server.errors();
        std::ifstream(serverData.path() / "data" / "admin-secret") >> admin;
        ASSERT_FALSE(admin.empty());
    }
    // A node of the server's database, read with the operator's credential.
    json read(std::string path)
    {
        // Escaped keys (a watchword) travel escaped once more.
        for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 3))
            path.replace(at, 1, "%25");
        auto const result = server::test::httpRequest(
            server.port(), "GET", "/" + path + ".json?auth=" + server::test::urlEncode(admin), "");
        return result.status == 200 ? result.json() : json("status " + std::to_string(result.status));
    }
    // Deletes the games send as they end may still be on their way: polls (real time).
    bool becomesNull(std::string const& path)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!read(path).is_null()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    TempDir serverData;
    ServerProcess server {{"--port", "0", "--data-dir", (serverData.path() / "data").string(), "--sign-ups-per-hour",
        "0", "--log-level", "error"}};
    std::string admin;
};

TEST_F(TwoProcessMatchTest, RandomAndFriendMatchesPlayToTheirEndsInNormalAndFourDigitMode)
{
    TempDir games;
    std::string const backend = "http://127.0.0.1:" + std::to_string(server.port());
    struct Pair {
        std::unique_ptr<GameProcess> a;
        std::unique_ptr<GameProcess> b;
    };
    std::vector<Pair> pairs;
    for (MatchCase const& c : CASES) {
        fs::path const folder = games.path() / std::string(c.name).replace(std::string(c.name).find(' '), 1, "-");
        pairs.push_back({std::make_unique<GameProcess>(folder / "a",
                             playerScript(c.rule, c.mode, c.watchword, c.secretA, c.secretB, c.endA), backend),
            std::make_unique<GameProcess>(
                folder / "b", playerScript(c.rule, c.mode, c.watchword, c.secretB, c.guessB, c.endB), backend)});
    }
    // Only a broken run comes near this.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    std::string const season = "season" + std::to_string(App::CURRENT_SEASON);

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        MatchCase const& c = CASES[i];
        SCOPED_TRACE(c.name);
        GameProcess& a = *pairs[i].a;
        GameProcess& b = *pairs[i].b;
        ASSERT_EQ(a.wait(deadline), 0) << a.errors() << a.output();
        ASSERT_EQ(b.wait(deadline), 0) << b.errors() << b.output();
        std::string const uidA = a.saved("_uid");
        std::string const uidB = b.saved("_uid");
        ASSERT_FALSE(uidA.empty());
        ASSERT_NE(uidA, uidB);
        std::string const suffix = c.rule == RuleMode::Four ? "_four" : "";
        std::string const prefix = c.rule == RuleMode::Four ? "fourMode/" : "";

        json const recordA = a.saved("_record" + suffix);
        json const recordB = b.saved("_record" + suffix);
        json const ratingA = a.saved("_rating" + suffix);
        json const ratingB = b.saved("_rating" + suffix);
        if (c.mode == GameMode::Random) {
            // One win and one loss, each counted once; the ratings move by 20 either way.
            EXPECT_EQ(recordA[season], json::array({1, 0, 0})) << recordA;
            EXPECT_EQ(recordB[season], json::array({0, 1, 0})) << recordB;
            EXPECT_EQ(ratingA[season], 1520) << ratingA;
            EXPECT_EQ(ratingB[season], 1480) << ratingB;
            for (GameProcess const* player : {&a, &b})
                EXPECT_TRUE(player->saved("_friendRecord" + suffix).empty()) << "no friend record";
            EXPECT_TRUE(becomesNull(prefix + "matchmaking/" + uidA)) << read(prefix + "matchmaking");
            EXPECT_TRUE(becomesNull(prefix + "matchmaking/" + uidB)) << read(prefix + "matchmaking");
            EXPECT_TRUE(becomesNull(prefix + "games/" + uidA + "_" + uidB));
            EXPECT_TRUE(becomesNull(prefix + "games/" + uidB + "_" + uidA));
        } else {
            // A draw counted once under the watchword; no random record, no rating moved.
            json const once = {{c.watchword, json::array({0, 0, 1})}};
            EXPECT_EQ(a.saved("_friendRecord" + suffix), once);
            EXPECT_EQ(b.saved("_friendRecord" + suffix), once);
            for (json const& record : {recordA, recordB})
                EXPECT_EQ(record[season], json::array({0, 0, 0})) << record;
            for (json const& rating : {ratingA, ratingB})
                EXPECT_TRUE(rating.is_null() || rating[season] == 1500) << rating;
            std::string const under = prefix + "watchwords/" + escapeWatchword(c.watchword);
            EXPECT_TRUE(becomesNull(under + "/matchmaking")) << read(under);
            EXPECT_TRUE(becomesNull(under + "/games")) << read(under);
        }
    }
    // Nothing of any match is left in the lists or the rooms.
    for (std::string const prefix : {"", "fourMode/"}) {
        EXPECT_TRUE(becomesNull(prefix + "matchmaking")) << read(prefix + "matchmaking");
        EXPECT_TRUE(becomesNull(prefix + "games")) << read(prefix + "games");
    }
}

} // namespace
} // namespace vexlo
