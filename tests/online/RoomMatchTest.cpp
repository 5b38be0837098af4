// Whole online matches between two real games through a real server: the room's exchange from
// the ready entries to the removal of the room, seen from both sides.

#include "RoomMatchSupport.h"
#include "match/Countdown.h"
#include "match/MatchResults.h"

namespace vexlo::testing {
namespace {

using nlohmann::json;

TEST_F(RoomMatchTest, RandomMatchFirstPlayerFindsTheSecretAndTheSecondMisses)
{
    pair(GameMode::Random, RuleMode::Normal);
    json const players = read("games/" + roomId() + "/players");
    ASSERT_TRUE(players.is_object()) << players;
    EXPECT_EQ(players[a.uid()]["state"], "ready");
    EXPECT_EQ(players[b.uid()]["nickname"], "NoName");
    EXPECT_EQ(players[b.uid()]["season"], App::CURRENT_SEASON);
    EXPECT_EQ(a.app->matchmaking._rating2, 1500);
    EXPECT_EQ(a.flow()._firstPlayer, 1);
    EXPECT_EQ(b.flow()._firstPlayer, 2);

    exchangeSecrets("123", "456");
    play(a, "789");
    play(b, "789");
    ASSERT_EQ(a.state()._currentTurn, 2);
    play(a, "456");
    EXPECT_TRUE(a.flow()._duringGame) << "the second player answers in the same turn";
    play(b, "012");
    ASSERT_TRUE(bothEnded());

    EXPECT_EQ(a.state().board(1).line(2).hits, 3);
    EXPECT_EQ(b.state().board(2).line(2).hits, 3) << "B judged A's guess against its own secret";
    EXPECT_EQ(b.state().board(1).line(2).guess, "012");
    EXPECT_EQ(a.state().board(2).line(2).guess, "012");
    EXPECT_EQ(a.message(), "You win!");
    EXPECT_EQ(b.message(), "You lose...");
    EXPECT_NE(a.saved("_record").find("\"season15\":[1,0,0]"), std::string::npos) << a.saved("_record");
    EXPECT_NE(b.saved("_record").find("\"season15\":[0,1,0]"), std::string::npos) << b.saved("_record");
    EXPECT_EQ(a.roomState(), RoomState::None);
    EXPECT_FALSE(a.room().listening());
    EXPECT_FALSE(b.room().listening());
    EXPECT_TRUE(waitFor([&] { return read("games/" + roomId()).is_null(); })) << "the room is removed";
    EXPECT_EQ(a.room().rejectedFields(), 0u);
    EXPECT_EQ(b.room().rejectedFields(), 0u);
}

} // namespace
} // namespace vexlo::testing
