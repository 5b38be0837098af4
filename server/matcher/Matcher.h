#pragma once
// The backend matcher: pairs players who wait in the database for an opponent. A client of the
// database protocol with the operator's credential, so it runs the same against vexlo-server
// and against any compatible backend.
//
// What it watches: for each rule-mode prefix ("", "itemMode", "fourMode") the random-match
// list P/matchmaking and the friend lists P/watchwords/W/matchmaking of every watchword W. The
// latter come from one stream on P/watchwords per prefix: a new watchword needs no discovery
// (its first entry arrives on that stream like any other change) and the matcher holds six
// streams whatever the number of watchwords. The price is that the friend rooms under
// P/watchwords/W/games stream to the matcher too (every guess of every friend match, and all
// open friend rooms each time the stream opens); their events are dropped once their path shows
// they are not below a matchmaking node, and no copy of them is kept.
//
// What it writes: when a list holds two entries with "placeholder", one room id, the first
// mover's uid + "_" + the other's (the first mover drawn at random), into both entries, in
// order of arrival; entries that waited longer than the limit are removed (the listings of
// clients that crashed). Each change is one write of the whole list, made conditional on the
// list being exactly what the matcher has just read (a fresh read with its ETag, then a PUT
// with if-match): an entry cancelled, listed again or paired by a second matcher meanwhile
// makes the write fail with 412, nothing is written, and the matcher reads again. So an entry
// is paired at most once, a cancelled entry is never brought back, and two entries are never
// paired apart: both get the room id in the same write or neither does. (A multi-path PATCH of
// the two entries would touch less, but the protocol has no conditional PATCH: unconditioned, it
// could pair an entry twice or write a room id into an entry its player has just deleted.)
//
// Not for: rooms (the players run them), bans (each player refuses a banned opponent itself).
// Traps:
// - a list's time of arrival is the matcher's own (entries carry none): a matcher that
//   restarts sees every waiting entry as new, so stale removal starts over for them.
// - a backend without conditional writes is not served: without an ETag the matcher pairs
//   nothing and says so.
// - one loop thread; nothing here locks. The credential is in every URL and never logged.

#include "matcher/NodeStream.h"
#include "matcher/WaitingList.h"
#include "net/HttpClient.h"
#include "runtime/EventLoop.h"
#include "runtime/WeakHandle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vexlo::matcher {

struct MatcherOptions {
    std::string databaseUrl; // origin, e.g. http://127.0.0.1:8765
    std::string credential; // the operator's: vexlo-server's admin secret or a database secret
    // Random-match entries live about 10 s in the game (the switch to the computer deletes
    // them); friend entries wait as long as the friend takes to come.
    double staleAfterMs = 60000;
    double friendStaleAfterMs = 600000;
    double staleCheckIntervalMs = 1000;
    // After a failed read or write (not a conflict, which retries at once).
    double retryAfterMs = 1000;
    std::uint64_t randomSeed = 0; // 0: from the system
    NodeStreamOptions stream;
    // Problems (a refused credential, an unreachable backend) and notes (each pairing).
    std::function<void(Severity, const std::string&)> log;
    // Runs just before a conditional write is sent, with the list's path (tests use it to change
    // the list between the matcher's read and its write).
    std::function<void(const std::string& path)> beforeWrite;
};

struct MatcherStats {
    std::uint64_t pairs = 0;
    std::uint64_t removedStale = 0;
    std::uint64_t writes = 0; // conditional writes that succeeded
    std::uint64_t conflicts = 0; // conditional writes refused because the list had changed
    std::uint64_t failures = 0; // reads and writes that failed otherwise
};

class Matcher final : public Trackable {
public:
    static constexpr const char* PREFIXES[] = {"", "itemMode", "fourMode"};

    Matcher(EventLoop& loop, net::HttpClient& http, MatcherOptions options);
    ~Matcher() override;
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    void start();
    // Every stream has delivered its node's current value.
    bool watching() const;
    const MatcherStats& stats() const { return _stats; }
    // Lists known now (each waiting list the streams have shown and not yet seen emptied).
    std::size_t lists() const { return _lists.size(); }

private:
    struct List {
        std::string path;
        WaitingList waiting;
        bool busy = false; // a read or write is on its way
        bool again = false; // something changed meanwhile: look once more when done
        EventId retry = 0;
    };

    void onPlainChange(const std::string& listPath, const std::vector<StreamPut>& puts);
    void onWatchwordsChange(const std::string& prefix, const std::vector<StreamPut>& puts);
    List& list(const std::string& path, bool friendList);
    void touched(List& list);
    // NOTE: may destroy the list.
    void forgetIfIdle(List& list);
    void reconcile(const std::string& path);
    void onRead(const std::string& path, net::HttpResponse response);
    // Plans from the list as read (`current`, with its ETag) and writes the plan if it changes anything.
    void write(List& list, const nlohmann::json& current, const std::string& etag);
    void onWrite(const std::string& path, const WaitingPlan& plan, net::HttpResponse response);
    void done(List& list, bool lookAgain);
    void failed(List& list, const std::string& what);
    void checkStale();
    void log(Severity severity, const std::string& line) const;
    std::string url(const std::string& path) const;
    double now() const { return _loop.timeMs(); }

    EventLoop& _loop;
    net::HttpClient& _http;
    MatcherOptions _options;
    std::mt19937_64 _random;
    std::vector<std::unique_ptr<NodeStream>> _streams;
    std::map<std::string, std::unique_ptr<List>> _lists;
    MatcherStats _stats;
    EventId _staleTimer = 0;
    bool _warnedNoEtag = false;
};

} // namespace vexlo::matcher
