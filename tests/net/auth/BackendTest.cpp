// The whole client built from its settings, as the game and vexlo-db build it.
#include "net/Backend.h"

#include "AuthTestSupport.h"
#include "ServerFixture.h"
#include "runtime/Clock.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using nlohmann::json;
using vexlo::EventLoop;
using vexlo::RealClock;
using vexlo::net::Backend;
using vexlo::net::BackendMode;
using vexlo::net::BackendSettings;
using vexlo::net::DatabaseError;
using vexlo::net::DataSnapshot;
using vexlo::net::SignInResult;
using vexlo::net::test::loopbackSettings;
using vexlo::server::test::InProcessServer;
using vexlo::server::test::TempDir;

namespace {

// Turns a real-clock loop until done or a few seconds have passed.
bool turnUntil(EventLoop& loop, std::function<bool()> const& done)
{
    // The limit is measured on the steady clock, so a condition that never comes true fails the
    // test after about ten seconds instead of hanging it.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        loop.runOnce(5);
    // Asked once more after the loop, so a condition met by the last turn still counts when the
    // deadline has passed.
    return done();
}

// Reads the server's event log, one JSON value per line. A log that can't be opened gives an empty
// list, while a line that isn't JSON makes json::parse throw and fails the test.
std::vector<json> collectedEvents(InProcessServer const& server)
{
    std::ifstream in(server.storeDir() / "analytics.jsonl");
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

TEST(BackendTest, SignsInReadsWhatItWroteAndSendsTheLastEventsAtTheEnd)
{
    InProcessServer server;
    TempDir data;
    RealClock clock;
    EventLoop loop(clock);
    BackendSettings settings = loopbackSettings(server.port());
    settings.mode = BackendMode::Remote;
    Backend backend(loop, settings, data.path());
    ASSERT_EQ(backend.localServer(), nullptr) << "only the local mode starts a server";

    std::optional<SignInResult> signedIn;
    backend.auth().signInAnonymously([&](SignInResult const& result) { signedIn = result; });
    ASSERT_TRUE(turnUntil(loop, [&] { return signedIn.has_value(); }));
    ASSERT_TRUE(signedIn->ok) << signedIn->error;

    // The path contains the uid, so it can only be built once the sign-in above has succeeded.
    std::string const entry = "matchmaking/" + backend.auth().uid();
    std::optional<json> read;
    backend.database()->ref(entry).set("placeholder", [&](std::optional<DatabaseError> error) {
        // A failed ASSERT leaves only this lambda: the read is then never sent, and the wait below
        // runs out and ends the test.
        ASSERT_FALSE(error) << error->message;
        // Sent from the write's callback, so the read can't overtake the write.
        backend.database()->ref(entry).once(
            [&](std::optional<DatabaseError>, DataSnapshot snapshot) { read = snapshot.value(); });
    });
    ASSERT_TRUE(turnUntil(loop, [&] { return read.has_value(); }));
    EXPECT_EQ(*read, "placeholder");

    // Logged just before the end: a batch would wait 10 s, the end of the run sends it.
    backend.analytics().logEvent("played_game", {{"gameMode", "single"}});
    // The loop isn't turned by the test after logEvent, so this call has to deliver the event
    // itself before the log is read.
    backend.finishPendingWork();
    auto const events = collectedEvents(server);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "played_game");
    EXPECT_EQ(events[0]["params"]["gameMode"], "single");
}

TEST(BackendTest, WithoutABackendSignInFailsAndThereIsNoDatabase)
{
    TempDir data;
    RealClock clock;
    EventLoop loop(clock);
    BackendSettings settings;
    settings.mode = BackendMode::None;
    Backend backend(loop, settings, data.path());
    EXPECT_EQ(backend.database(), nullptr);
    std::optional<SignInResult> signedIn;
    backend.auth().signInAnonymously([&](SignInResult const& result) { signedIn = result; });
    // The refusal also comes through the callback, so the loop is turned for it just as for a real
    // answer.
    ASSERT_TRUE(turnUntil(loop, [&] { return signedIn.has_value(); }));
    EXPECT_FALSE(signedIn->ok);
    backend.analytics().logEvent("played_game");
    backend.finishPendingWork(); // nothing to send, nothing to wait for
}

} // namespace
