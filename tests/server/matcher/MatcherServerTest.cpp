// The matcher against a real vexlo-server in this process, with players who list themselves as
// the game does (their own tokens, the repository's rules).
#include "MatcherTestSupport.h"
#include "runtime/Clock.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vexlo;
using namespace vexlo::matcher;
using namespace vexlo::matcher::test;
using server::test::InProcessServer;

namespace {

// Matchers and players share one event loop and one HTTP client, and the tests drive that loop
// with runUntil and runFor. Checks through stored() ask the server directly as its admin, so they
// show what the database holds and not what a player was told.
class MatcherServerTest : public ::testing::Test {
protected:
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

    // The backoff and retry times are a fraction of a second, so tests that force a conflict or a
    // lost connection finish quickly. Lines of severity Problem are collected, and a test can
    // require that there were none.
    MatcherOptions options(std::uint64_t seed = 1)
    {
        MatcherOptions options;
        options.databaseUrl = url();
        options.credential = server->admin();
        options.randomSeed = seed;
        options.stream.initialBackoffMs = 50;
        options.stream.maxBackoffMs = 200;
        options.retryAfterMs = 100;
        options.log = [this](Severity severity, const std::string& line) {
            if (severity == Severity::Problem)
                problems.push_back(line);
        };
        return options;
    }
    // Returns once the matcher is watching, so a player listed afterwards reaches it as a change.
    // The matchers are held by pointer, so the returned reference stays valid when another one is
    // added.
    Matcher& startMatcher(MatcherOptions options)
    {
        matchers.push_back(std::make_unique<Matcher>(loop, http, std::move(options)));
        matchers.back()->start();
        EXPECT_TRUE(runUntil(loop, [&] { return matchers.back()->watching(); }));
        return *matchers.back();
    }
    Matcher& startMatcher() { return startMatcher(options()); }

    // The player has an account but is not listed yet, which lets a test choose the moment of
    // listing.
    Player& player()
    {
        players.push_back(std::make_unique<Player>(loop, http, url(), server->signUp()));
        return *players.back();
    }
    // Lists a new player under `node` and waits for the write's acknowledgement.
    Player& listed(const std::string& node)
    {
        Player& p = player();
        p.list(node);
        EXPECT_TRUE(runUntil(loop, [&] { return p.listed; }));
        EXPECT_TRUE(p.listedOk) << "the rules refused the listing under " << node;
        return p;
    }
    // True when all the given players hold a room at once. If the time limit of runUntil passes
    // first the result is false, and the calling test fails.
    bool waitPaired(const std::vector<Player*>& who)
    {
        return runUntil(loop, [&] {
            for (Player* p : who)
                if (!p->paired())
                    return false;
            return true;
        });
    }
    // A path with nothing stored reads as JSON null, which the tests use to show that an entry is
    // gone.
    json stored(const std::string& path)
    {
        return server->request("GET", "/" + path + ".json", "", server->admin()).json();
    }

    // Held by pointer so that a test can shut the server down and put another in its place.
    std::unique_ptr<InProcessServer> server = std::make_unique<InProcessServer>();
    // Members are destroyed in reverse order, so the clock, loop and HTTP client outlive the
    // players and matchers that use them.
    RealClock clock;
    EventLoop loop {clock};
    net::HttpClient http {loop};
    std::vector<std::unique_ptr<Player>> players; // before the matchers: destroyed after them
    std::vector<std::unique_ptr<Matcher>> matchers;
    std::vector<std::string> problems;
};

TEST_F(MatcherServerTest, TwoPlayersArePairedOnceWithOneRoomIdInBothEntries)
{
    Matcher& matcher = startMatcher();
    Player& a = listed("matchmaking");
    Player& b = listed("matchmaking");
    ASSERT_TRUE(waitPaired({&a, &b}));
    runFor(loop, 300); // time for a second pairing to show, if there were one

    // roomIds() is compared as a whole list, so a second room given later would show even if the
    // final value looked right.
    EXPECT_EQ(a.roomIds(), std::vector<std::string> {a.room()});
    EXPECT_EQ(b.roomIds(), std::vector<std::string> {a.room()});
    EXPECT_EQ(pairOf(a.room()), (std::set<std::string> {a.uid(), b.uid()}));
    EXPECT_EQ(stored("matchmaking"), json({{a.uid(), a.room()}, {b.uid(), a.room()}}));
    EXPECT_EQ(matcher.stats().pairs, 1u);
    // One write for one pair: both entries are filled by the same request, so neither player can
    // be left with a room the other lacks.
    EXPECT_EQ(matcher.stats().writes, 1u);
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(MatcherServerTest, OfThreePlayersTheFirstTwoArePairedAndTheThirdWaitsForTheNext)
{
    // listed() waits for each acknowledgement, so the arrival order a, b, c is fixed and the test
    // can name who is left over.
    startMatcher();
    Player& a = listed("itemMode/matchmaking");
    Player& b = listed("itemMode/matchmaking");
    Player& c = listed("itemMode/matchmaking");
    ASSERT_TRUE(waitPaired({&a, &b}));
    runFor(loop, 300);
    EXPECT_EQ(pairOf(a.room()), (std::set<std::string> {a.uid(), b.uid()}));
    EXPECT_FALSE(c.paired());
    EXPECT_EQ(stored(c.entry()), PLACEHOLDER);

    Player& d = listed("itemMode/matchmaking");
    ASSERT_TRUE(waitPaired({&c, &d}));
    EXPECT_EQ(pairOf(c.room()), (std::set<std::string> {c.uid(), d.uid()}));
    EXPECT_EQ(a.roomIds().size(), 1u) << "an entry that holds a room id is never paired again";
}

TEST_F(MatcherServerTest, PlayersOfDifferentModesOrWatchwordsNeverMeet)
{
    Matcher& matcher = startMatcher();
    // "%E3%81%82" is a Japanese watchword as the game escapes it.
    const std::vector<std::string> nodes = {"matchmaking", "itemMode/matchmaking", "fourMode/matchmaking",
        "watchwords/%E3%81%82/matchmaking", "watchwords/open%20sesame/matchmaking",
        "itemMode/watchwords/%E3%81%82/matchmaking", "fourMode/watchwords/%E3%81%82/matchmaking"};
    // One player in each of the seven lists. Were two lists mixed up, two of these players would
    // be paired.
    std::vector<Player*> first;
    for (const std::string& node : nodes)
        first.push_back(&listed(node));
    // Without this wait the next check could pass merely because the matcher had not seen the
    // players yet.
    ASSERT_TRUE(runUntil(loop, [&] { return matcher.lists() == nodes.size(); }))
        << "the matcher sees " << matcher.lists() << " lists";
    runFor(loop, 300);
    for (Player* p : first)
        EXPECT_FALSE(p->paired()) << p->entry() << " was paired with " << p->room();

    // A partner in the same list is found in each of them.
    std::vector<Player*> second;
    for (const std::string& node : nodes)
        second.push_back(&listed(node));
    std::vector<Player*> everyone = first;
    everyone.insert(everyone.end(), second.begin(), second.end());
    ASSERT_TRUE(waitPaired(everyone));
    // Both vectors follow the order of nodes, so index i names the two players of the same list.
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(pairOf(first[i]->room()), (std::set<std::string> {first[i]->uid(), second[i]->uid()})) << nodes[i];
    // The players hear of their room before the matcher's write is acknowledged.
    EXPECT_TRUE(runUntil(loop, [&] { return matcher.stats().pairs == nodes.size(); })) << matcher.stats().pairs;
}

TEST_F(MatcherServerTest, PlayersWhoWaitedBeforeTheMatcherStartedArePairedWhenItDoes)
{
    // These four are listed before any matcher runs, so it has to find them in the data already
    // stored and not in later changes.
    Player& a = listed("watchwords/w/matchmaking");
    Player& b = listed("watchwords/w/matchmaking");
    Player& c = listed("matchmaking");
    Player& d = listed("matchmaking");
    // A friend room of an earlier match sits beside the list and stays as it is.
    json room = {{"players", {{"x", {{"state", "ready"}}}}}};
    ASSERT_EQ(server->request("PUT", "/watchwords/w/games/x_y.json", room.dump(), server->admin()).status, 200);

    startMatcher();
    ASSERT_TRUE(waitPaired({&a, &b, &c, &d}));
    EXPECT_EQ(pairOf(a.room()), (std::set<std::string> {a.uid(), b.uid()}));
    EXPECT_EQ(pairOf(c.room()), (std::set<std::string> {c.uid(), d.uid()}));
    EXPECT_EQ(stored("watchwords/w/games/x_y"), room);
}

TEST_F(MatcherServerTest, APlayerWhoCancelsBeforePairingIsNeverPaired)
{
    startMatcher();
    Player& a = listed("watchwords/w/matchmaking");
    a.cancel();
    // The cancel is acknowledged before b is listed. The race between a cancel and a pairing is
    // left to the next test.
    ASSERT_TRUE(runUntil(loop, [&] { return a.cancelled; }));
    Player& b = listed("watchwords/w/matchmaking");
    runFor(loop, 400);
    EXPECT_FALSE(b.paired());
    EXPECT_FALSE(a.paired());
    EXPECT_TRUE(stored(a.entry()).is_null());
}

TEST_F(MatcherServerTest, ACancelBetweenTheMatchersReadAndItsWriteWinsOverThePairing)
{
    MatcherOptions withCancel = options();
    // The hook captures this pointer by reference. It is still null when the matcher starts and is
    // set once the player exists.
    Player* canceller = nullptr;
    int writesSeen = 0;
    withCancel.beforeWrite = [&](const std::string&) {
        // The first write would pair the canceller: the player's own delete lands just before it.
        if (writesSeen++ == 0 && canceller) {
            // Sent with the player's own token, and the answer is awaited, so the delete is
            // complete before the matcher's write goes out. Later writes pass undisturbed.
            ASSERT_EQ(
                server->request("DELETE", "/" + canceller->entry() + ".json", "", canceller->token()).status, 200);
        }
    };
    Matcher& matcher = startMatcher(std::move(withCancel));
    Player& a = listed("matchmaking");
    canceller = &a;
    Player& b = listed("matchmaking");
    runFor(loop, 400);
    // The entry changed after the matcher read it, so its write is refused and counted as a
    // conflict. Written without that condition, it would bring the deleted entry back.
    EXPECT_GE(matcher.stats().conflicts, 1u);
    EXPECT_FALSE(b.paired());
    EXPECT_FALSE(a.paired());
    EXPECT_TRUE(stored(a.entry()).is_null()) << "the cancelled entry came back";

    // After the conflict b must still be waiting and available, so the next arrival is paired with
    // b.
    Player& c = listed("matchmaking");
    ASSERT_TRUE(waitPaired({&b, &c}));
    EXPECT_EQ(pairOf(b.room()), (std::set<std::string> {b.uid(), c.uid()}));
}

TEST_F(MatcherServerTest, ConcurrentArrivalsAndTwoMatchersNeverGiveAnEntryTwoRooms)
{
    // Two matchers watch the same lists with different random seeds, so both try to pair the same
    // players and their writes compete.
    Matcher& one = startMatcher(options(11));
    Matcher& two = startMatcher(options(12));
    const int count = 40;
    // All accounts are made first, so the loop after this one can send the 40 listings close
    // together.
    for (int i = 0; i < count; ++i)
        player();
    for (auto& p : players)
        p->list("fourMode/matchmaking"); // all at once, without waiting for any answer
    std::vector<Player*> everyone;
    for (auto& p : players)
        everyone.push_back(p.get());
    ASSERT_TRUE(waitPaired(everyone));
    runFor(loop, 500);

    std::map<std::string, std::set<std::string>> seenBy; // room id -> the players who saw it
    for (auto& p : players) {
        ASSERT_EQ(p->roomIds().size(), 1u) << p->uid() << " saw " << json(p->roomIds()).dump();
        seenBy[p->room()].insert(p->uid());
        EXPECT_EQ(stored(p->entry()), p->room());
    }
    // 40 players make 20 rooms. The loop below then requires that each room was seen by exactly
    // the two players its id names.
    EXPECT_EQ(seenBy.size(), size_t(count / 2));
    for (const auto& [room, who] : seenBy)
        EXPECT_EQ(who, pairOf(room)) << room;
    // Each pair may be counted by one matcher alone, for example 11 and 9. The wait is needed
    // because a player can see the room before the matcher hears that its write succeeded.
    EXPECT_TRUE(runUntil(loop, [&] { return one.stats().pairs + two.stats().pairs == uint64_t(count / 2); }));
    EXPECT_EQ(one.stats().pairs + two.stats().pairs, uint64_t(count / 2));
}

TEST_F(MatcherServerTest, StreamsReopenWhenTheServerComesBack)
{
    startMatcher();
    uint16_t port = server->port();
    std::filesystem::path data = server->storeDir();
    server::test::TempDir keep; // the replacement takes over the same folder and port
    // Copied while the first server still exists, so its data is at hand when the replacement
    // starts.
    std::filesystem::copy(data, keep.path() / "data", std::filesystem::copy_options::recursive);
    server.reset();
    runFor(loop, 300);
    // The matcher and the players keep the address they were given, so the new server has to
    // listen on the same port.
    server
        = std::make_unique<InProcessServer>(InProcessServer::Options {.port = port, .dataDir = keep.path() / "data"});
    ASSERT_TRUE(runUntil(loop, [&] { return matchers.back()->watching(); }));

    Player& a = listed("matchmaking");
    Player& b = listed("matchmaking");
    ASSERT_TRUE(waitPaired({&a, &b}));
    EXPECT_EQ(pairOf(a.room()), (std::set<std::string> {a.uid(), b.uid()}));
}

// Stale entries, on the matcher's virtual clock.
class MatcherStaleTest : public ::testing::Test {
protected:
    InProcessServer server;
    VirtualClock clock {1'800'000'000'000};
    EventLoop loop {clock};
    net::HttpClient http {loop};
    std::vector<std::unique_ptr<Player>> players;
    // Declared last and so destroyed first, while the loop and HTTP client it uses still exist.
    std::unique_ptr<Matcher> matcher;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    Player& listed(const std::string& node)
    {
        players.push_back(std::make_unique<Player>(loop, http, url(), server.signUp()));
        Player& p = *players.back();
        p.list(node);
        EXPECT_TRUE(runUntil(loop, [&] { return p.listed && p.listedOk; }));
        return p;
    }
    json stored(const std::string& path)
    {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    }
    // Moves the matcher's time on, then lets the network catch up.
    void advance(double ms)
    {
        // Passing a limit makes the matcher send a delete to a real server, so moving the clock is
        // not enough: the loop has to run on until the answers are in.
        loop.advance(ms);
        runFor(loop, 300);
    }
};

TEST_F(MatcherStaleTest, EntriesThatWaitedLongerThanTheirLimitAreRemoved)
{
    MatcherOptions options;
    options.databaseUrl = url();
    options.credential = server.admin();
    // 60 seconds for ordinary lists and 600 for those under a watchword. Both are set here so that
    // the steps below do not depend on the defaults.
    options.staleAfterMs = 60000;
    options.friendStaleAfterMs = 600000;
    matcher = std::make_unique<Matcher>(loop, http, options);
    matcher->start();
    ASSERT_TRUE(runUntil(loop, [&] { return matcher->watching(); }));

    Player& random = listed("matchmaking");
    Player& friendly = listed("itemMode/watchwords/w/matchmaking");
    Player& p = listed("fourMode/matchmaking");
    Player& q = listed("fourMode/matchmaking");
    ASSERT_TRUE(runUntil(loop, [&] { return p.paired() && q.paired(); }));
    runFor(loop, 200);

    // 59,000 ms is just under the shorter limit, so nothing may be gone yet.
    advance(59000);
    EXPECT_EQ(stored(random.entry()), PLACEHOLDER);
    EXPECT_EQ(stored(p.entry()), p.room());

    // Now 61,000 ms in all: past 60,000 but far from 600,000.
    advance(2000);
    EXPECT_TRUE(stored(random.entry()).is_null());
    // Paired entries their players never deleted go the same way.
    EXPECT_TRUE(stored("fourMode/matchmaking").is_null());
    EXPECT_EQ(stored(friendly.entry()), PLACEHOLDER) << "a friend search waits longer";

    // 61,000 plus 540,000 makes 601,000 ms, just past the longer limit.
    advance(540000);
    EXPECT_TRUE(stored(friendly.entry()).is_null());
    // One lone player, the two paired entries and the friend search make four.
    EXPECT_EQ(matcher->stats().removedStale, 4u);
    EXPECT_EQ(matcher->lists(), 0u) << "emptied lists are forgotten";
}

} // namespace
