// Two signed-in players run a match room through the real rules, as the game does: each writes
// only its own entry and both hear every change on their room stream.
#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

// Opens a stream for each player, lets one write its entry, then runs a table of allowed and
// forbidden requests and checks that only the allowed ones show up as events.
TEST(RoomOverHttpTest, PlayersShareTheirRoomAndNobodyElseGetsIn)
{
    InProcessServer server;
    TestUser a = server.signUp();
    TestUser b = server.signUp();
    TestUser stranger = server.signUp();
    // The room's key joins both uids with an underscore, and the rules decide from it who may come
    // in.
    const std::string room = "/games/" + a.uid + "_" + b.uid;

    SseClient streamA(server.port(), server.withAuth(room + ".json", a.idToken));
    SseClient streamB(server.port(), server.withAuth(room + ".json", b.idToken));
    ASSERT_EQ(streamA.status(), 200);
    ASSERT_EQ(streamB.status(), 200);
    // Each stream starts with the room's present state. It is taken off here so that the next
    // event read is a real change.
    ASSERT_TRUE(streamA.next());
    ASSERT_TRUE(streamB.next());
    SseClient spy(server.port(), server.withAuth(room + ".json", stranger.idToken));
    EXPECT_EQ(spy.status(), 401);

    const std::string ready = R"({"state":"ready","nickname":"A","charaID":"0","frameID":"0","wallpaperID":"0",
        "rating":1500,"date":"2026/12/23 5:00","season":15,"lastSeasonRank":201,"numCrowns":0})";
    ASSERT_EQ(server.request("PUT", room + "/players/" + a.uid + ".json", ready, a.idToken).status, 200);
    auto seen = streamB.next();
    ASSERT_TRUE(seen);
    // The path in an event is relative to the location being streamed, so the room's own path is
    // not part of it.
    EXPECT_EQ(seen->json()["path"], "/players/" + a.uid);
    EXPECT_EQ(seen->json()["data"]["state"], "ready");
    ASSERT_TRUE(streamA.next()); // the writer hears its own write too

    struct Case {
        const char* name;
        // Null stands for a request without any token.
        const TestUser* who;
        std::string method;
        std::string path;
        std::string body;
        int status;
    };
    // The order matters: the room is deleted last, since the rows before it need it to exist.
    const std::vector<Case> cases = {
        {"own guess", &b, "PUT", room + "/players/" + b.uid + "/turn1.json", "\"012\"", 200},
        {"guess of the wrong form", &b, "PUT", room + "/players/" + b.uid + "/turn2.json", "\"12a\"", 401},
        {"writing the opponent's entry", &b, "PUT", room + "/players/" + a.uid + "/turn1.json", "\"345\"", 401},
        {"stranger writing an entry", &stranger, "PUT", room + "/players/" + stranger.uid + ".json", ready, 401},
        {"stranger deleting the room", &stranger, "DELETE", room + ".json", "", 401},
        {"someone else's user record", &a, "PUT", "/users/" + b.uid + ".json", R"({"installDate":"d","updatedAt":"u"})",
            401},
        {"no sign-in at all", nullptr, "GET", room + ".json", "", 401},
        {"a player deletes the room", &a, "DELETE", room + ".json", "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = server.request(c.method, c.path, c.body, c.who ? c.who->idToken : "");
        EXPECT_EQ(result.status, c.status) << result.body;
        if (c.status == 401) {
            EXPECT_EQ(result.json(), nlohmann::json({{"error", "Permission denied"}}));
        }
    }
    // Six refused requests lie between the guess and the deletion. As the stream goes straight
    // from one to the other, none of them caused an event.
    auto turn = streamA.next();
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->json(), nlohmann::json({{"path", "/players/" + b.uid + "/turn1"}, {"data", "012"}}));
    auto gone = streamA.next();
    ASSERT_TRUE(gone);
    // Deleting the streamed location itself is reported as null at "/".
    EXPECT_EQ(gone->json(), nlohmann::json({{"path", "/"}, {"data", nullptr}}));
}

} // namespace
} // namespace vexlo::server::test
