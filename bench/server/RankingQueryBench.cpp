// A ranking board of 100,000 players read the way the game reads it: `limitToLast(200)` ordered
// by a child, through the game's own backend client (src/net), against vexlo-server in a child
// process with the project's rules file. Timed from the call to the parsed snapshot. Measured on
// their own: the first query after the board node is replaced (one PUT of the whole board) and
// the first after a restart, each with a write started together with it (a move in someone's
// match), whose latency shows whether the store's one thread was held up; then the steady
// state. With --reference PROGRAM a second server program (an earlier build) runs the same
// rounds, interleaved, so both sets of figures come from the same machine at the same time.
//
//   vexlo-bench-ranking-query [--reference PROGRAM] [--entries N] [--rounds N] [--queries N]

#include "ServerFixture.h"
#include "net/DataSnapshot.h"
#include "net/DatabaseClient.h"
#include "net/DatabaseQuery.h"
#include "net/DatabaseReference.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vexlo;
using namespace vexlo::net;
using server::test::ServerProcess;
using server::test::TempDir;
using Clock = std::chrono::steady_clock;

const std::string BOARD = "normalMode/ranking/season15/allTime";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class FixedTokens final : public IdTokenSource {
public:
    FixedTokens(std::string uid, std::string token)
        : _uid(std::move(uid))
        , _token(std::move(token))
    {
    }
    std::string uid() const override { return _uid; }
    void getIdToken(bool, TokenCallback callback) override { callback(_token); }

private:
    std::string _uid;
    std::string _token;
};

// 28 letters and digits, as the accounts' uids.
std::string uidOf(int i)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(static_cast<unsigned>(i));
    std::string uid;
    for (int c = 0; c < 28; ++c)
        uid += letters[random() % 62];
    return uid;
}

// Entries as the game writes them: ratings and wins with many ties.
std::string boardBody(int entries, std::mt19937& random)
{
    nlohmann::json board = nlohmann::json::object();
    std::normal_distribution<double> rating(1500, 180);
    for (int i = 0; i < entries; ++i) {
        int wins = std::uniform_int_distribution<int>(0, 400)(random);
        board[uidOf(i)] = {{"nickname", "player" + std::to_string(i)}, {"charaID", std::to_string(i % 40)},
            {"frameID", std::to_string(i % 12)}, {"rating", static_cast<int>(rating(random))}, {"wins", wins},
            {"appVer", "1.4.0"}, {"winRate", "55.17"}, {"averageWinTurn", 6.4}, {"recentWinTurns", "5/6/7/6/8"},
            {"lastSeasonRank", 0}, {"numCrowns", i % 5 == 0 ? 1 : 0}, {"updatedAt", "2026-12-27T09:00:00+09:00"}};
    }
    return board.dump();
}

struct Server {
    std::string program;
    TempDir dir;
    std::unique_ptr<ServerProcess> process;
    std::string admin;
    std::string uid;
    std::string idToken;
    double readyMs = 0;

    std::vector<std::string> args() const
    {
        return {"--port", "0", "--data-dir", dir.path().string(), "--rules", VEXLO_RULES_FILE, "--log-level", "warn",
            "--max-body", std::to_string(256 << 20), "--sign-ups-per-hour", "0"};
    }
    void start()
    {
        process = std::make_unique<ServerProcess>(program, args());
        if (!process->ready())
            throw std::runtime_error(program + " did not start: " + process->errors());
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(process->port()); }
};

// One query and one write started together, on fresh clients (new connections, as after a
// restart), on one loop.
struct Together {
    double queryMs = 0;
    double writeMs = 0;
    std::size_t children = 0;
};

Together queryWithWrite(Server& server, bool withWrite)
{
    RealClock clock;
    EventLoop loop(clock);
    HttpClient http(loop);
    FixedTokens player(server.uid, server.idToken);
    FixedTokens operatorTokens("operator", server.admin);
    DatabaseClient db(loop, http, &player, server.url());
    DatabaseClient writer(loop, http, &operatorTokens, server.url());
    Together result;
    bool queried = false;
    bool wrote = !withWrite;
    auto start = Clock::now();
    db.ref(BOARD).orderByChild("rating").limitToLast(200).once(
        [&](std::optional<DatabaseError> error, std::vector<DataSnapshot> children) {
            if (error)
                throw std::runtime_error("query failed: " + error->message);
            result.queryMs = msSince(start);
            result.children = children.size();
            queried = true;
        });
    if (withWrite) {
        auto writeStart = Clock::now();
        writer.ref("games/a_b/players/a/turn3").set("0123", [&](std::optional<DatabaseError> error) {
            if (error)
                throw std::runtime_error("write failed: " + error->message);
            result.writeMs = msSince(writeStart);
            wrote = true;
        });
    }
    while (!queried || !wrote)
        loop.runOnce(5);
    return result;
}

Together writeOnly(Server& server)
{
    RealClock clock;
    EventLoop loop(clock);
    HttpClient http(loop);
    FixedTokens operatorTokens("operator", server.admin);
    DatabaseClient writer(loop, http, &operatorTokens, server.url());
    Together result;
    bool wrote = false;
    auto start = Clock::now();
    writer.ref("games/a_b/players/a/turn3").set("0456", [&](std::optional<DatabaseError> error) {
        if (error)
            throw std::runtime_error("write failed: " + error->message);
        result.writeMs = msSince(start);
        wrote = true;
    });
    while (!wrote)
        loop.runOnce(5);
    return result;
}

std::vector<double> steadyQueries(Server& server, int count)
{
    RealClock clock;
    EventLoop loop(clock);
    HttpClient http(loop);
    FixedTokens player(server.uid, server.idToken);
    DatabaseClient db(loop, http, &player, server.url());
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        auto start = Clock::now();
        db.ref(BOARD)
            .orderByChild(i % 2 ? "wins" : "rating")
            .limitToLast(200)
            .once([&](std::optional<DatabaseError> error, std::vector<DataSnapshot> children) {
                if (error || children.size() != 200)
                    throw std::runtime_error("steady query failed");
                times.push_back(msSince(start));
                done = true;
            });
        while (!done)
            loop.runOnce(5);
    }
    return times;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

struct Figures {
    std::map<std::string, std::vector<double>> values;
    void add(const std::string& name, double value) { values[name].push_back(value); }
};

void round(Server& server, int entries, int queries, std::mt19937& random, Figures& figures)
{
    server.start();
    std::ifstream secretFile(server.dir.path() / "admin-secret");
    std::getline(secretFile, server.admin);
    auto signUp = server::test::httpRequest(server.process->port(), "POST",
        "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key", R"({"returnSecureToken":true})");
    server.idToken = signUp.json().value("idToken", "");
    server.uid = signUp.json().value("localId", "");
    if (server.idToken.empty())
        throw std::runtime_error("sign-up failed: " + signUp.body);

    // The board node replaced as a whole: every index of it is built again.
    std::string body = boardBody(entries, random);
    auto put = Clock::now();
    auto written
        = server::test::httpRequest(server.process->port(), "PUT", "/" + BOARD + ".json?auth=" + server.admin, body);
    if (written.status != 200)
        throw std::runtime_error("filling the board failed: " + std::to_string(written.status));
    figures.add("put of the board, ms", msSince(put));
    Together afterPut = queryWithWrite(server, true);
    if (afterPut.children != 200)
        throw std::runtime_error("the first query found " + std::to_string(afterPut.children) + " children");
    figures.add("first query after the board is replaced, ms", afterPut.queryMs);
    figures.add("write started with it, ms", afterPut.writeMs);

    std::vector<double> steady = steadyQueries(server, queries);
    figures.add("steady query p50, ms", percentile(steady, 0.5));
    figures.add("steady query p99, ms", percentile(steady, 0.99));

    // The same replacement with a write alone: what the replacement itself costs a write (its
    // log record is large enough to start a snapshot, whose disk traffic the write's sync meets).
    written = server::test::httpRequest(
        server.process->port(), "PUT", "/" + BOARD + ".json?auth=" + server.admin, boardBody(entries, random));
    if (written.status != 200)
        throw std::runtime_error("replacing the board failed: " + std::to_string(written.status));
    Together writeAlone = writeOnly(server);
    figures.add("write alone after the board is replaced, ms", writeAlone.writeMs);

    server.process->stop(SIGTERM);
    auto restart = Clock::now();
    server.start();
    server.readyMs = msSince(restart);
    figures.add("restart until ready, ms", server.readyMs);
    Together afterRestart = queryWithWrite(server, true);
    figures.add("first query after a restart, ms", afterRestart.queryMs);
    figures.add("write started with it (after a restart), ms", afterRestart.writeMs);
    // Until the indexes built at start are taken in, queries are scans (off the store's thread).
    double indexedAfter = -1;
    for (int i = 0; i < 200 && indexedAfter < 0; ++i) {
        Together next = queryWithWrite(server, false);
        if (next.queryMs < 15)
            indexedAfter = msSince(restart) - server.readyMs;
    }
    figures.add("queries indexed again, ms after ready", indexedAfter);
    server.process->stop(SIGTERM);
    server.process.reset();
}

} // namespace

int main(int argc, char** argv)
{
    std::string reference;
    int entries = 100000;
    int rounds = 3;
    int queries = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--reference")
            reference = argv[i + 1];
        else if (flag == "--entries")
            entries = std::stoi(argv[i + 1]);
        else if (flag == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (flag == "--queries")
            queries = std::stoi(argv[i + 1]);
    }
    std::vector<std::pair<std::string, std::string>> programs = {{"this build", VEXLO_SERVER_BIN}};
    if (!reference.empty())
        programs.emplace_back("reference", reference);
    std::vector<Figures> figures(programs.size());
    std::mt19937 random(15);
    try {
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                Server server;
                server.program = programs[p].second;
                round(server, entries, queries, random, figures[p]);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlo-bench-ranking-query: %s\n", e.what());
        return 1;
    }
    std::printf("limitToLast(200) by a child over %d entries, %d rounds (min .. max over rounds)\n", entries, rounds);
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("\n%s (%s)\n", programs[p].first.c_str(), programs[p].second.c_str());
        for (const auto& [name, values] : figures[p].values) {
            auto [low, high] = std::minmax_element(values.begin(), values.end());
            std::printf("  %-50s %9.2f .. %9.2f\n", name.c_str(), *low, *high);
        }
    }
    return 0;
}
