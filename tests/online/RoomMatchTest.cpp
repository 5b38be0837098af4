// Whole online matches between two real games through a real server: the room's exchange from
// the ready entries to the removal of the room, seen from both sides, with the time limits, the
// background rules and a server that goes away.

#include "RoomMatchSupport.h"
#include "match/ActivationRules.h"
#include "match/Countdown.h"
#include "match/ItemPanel.h"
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
    EXPECT_FALSE(a.room().listeningRoom());
    EXPECT_FALSE(b.room().listeningRoom());
    EXPECT_TRUE(waitFor([&] { return read("games/" + roomId()).is_null(); })) << "the room is removed";
    EXPECT_EQ(a.room().rejectedFields(), 0u);
    EXPECT_EQ(b.room().rejectedFields(), 0u);
}

TEST_F(RoomMatchTest, FriendMatchInFourDigitsBothFindTheSecretInTheSameTurn)
{
    pair(GameMode::Friend, RuleMode::Four, "passあ");
    std::string const room = "fourMode/watchwords/pass%E3%81%82/games/" + roomId();
    EXPECT_TRUE(read(room + "/players/" + a.uid()).is_object()) << "the friend room lies under the watchword";
    exchangeSecrets("1234", "5678");
    play(a, "5678");
    play(b, "1234");
    ASSERT_TRUE(bothEnded());
    EXPECT_EQ(a.message(), "Draw");
    EXPECT_EQ(b.message(), "Draw");
    EXPECT_EQ(a.state().board(2).line(1).hits, 4);
    EXPECT_NE(a.saved("_friendRecord_four").find("[0,0,1]"), std::string::npos) << a.saved("_friendRecord_four");
    EXPECT_NE(b.saved("_friendRecord_four").find("[0,0,1]"), std::string::npos);
    EXPECT_EQ(a.saved("_record").find("season15"), std::string::npos) << "no random record";
    EXPECT_TRUE(waitFor([&] { return read(room).is_null(); }));
}

// Every item once: A's High/Low and Shot, B's Change and Shuffle, each seen by the other side.
TEST_F(RoomMatchTest, ItemMatchEveryItemReachesTheOtherSide)
{
    pair(GameMode::Random, RuleMode::Item);
    ItemPanel& itemsA = a.app->matchScreen.items;
    ItemPanel& itemsB = b.app->matchScreen.items;
    itemsA.selectItem("highLow");
    itemsA.selectItem("shot");
    itemsB.selectItem("change");
    itemsB.selectItem("shuffle");
    exchangeSecrets("123", "456");
    EXPECT_EQ(a.state()._selectedItems2, (std::vector<std::string> {"change", "shuffle"}));
    EXPECT_EQ(b.state()._selectedItems2, (std::vector<std::string> {"highLow", "shot"}));
    json const items = read("itemMode/games/" + roomId() + "/players/" + b.uid() + "/items");
    EXPECT_EQ(items, json::array({"change", "shuffle"})) << "sent with the secret";

    itemsA.showItemDialog("highLow");
    itemsA.useHighLow();
    ASSERT_TRUE(waitFor([&] { return b.state()._usedItems2 == std::vector<std::string> {"highLow"}; }));
    play(a, "789");

    // B changes its first digit to 0: A's next guesses are judged against 056.
    itemsB.showItemDialog("change");
    itemsB.selectChangeCard(1);
    itemsB.selectChangeNumber('0');
    itemsB.useChange();
    ASSERT_EQ(b.state()._rightNumbers1, "056");
    ASSERT_TRUE(waitFor([&] { return a.state()._rightNumbers2 == "056"; }));
    EXPECT_TRUE(a.state().board(1).line(1).stale) << "A's earlier lines were judged against the old secret";
    play(b, "789");

    ASSERT_EQ(a.state()._currentTurn, 2);
    itemsA.showItemDialog("shot");
    itemsA.selectShotNumber('5');
    itemsA.useShot();
    ASSERT_TRUE(waitFor([&] { return b.state()._usedItems2.size() == 2; }));
    advance(0.6);
    EXPECT_EQ(b.app->matchScreen.items.eyeText(2), "5") << "B's card 2 shows the 5 A shot at";
    play(a, "789");

    // B's Shuffle may leave the order as it was; it is still used up and seen.
    itemsB.showItemDialog("shuffle");
    itemsB.useShuffle();
    ASSERT_TRUE(waitFor([&] { return a.state()._usedItems2.size() == 2; }));
    EXPECT_EQ(a.state()._rightNumbers2, b.state()._rightNumbers1);
    play(b, "987");
    play(a, "056");
    play(b, "654");
    ASSERT_TRUE(bothEnded());
    EXPECT_EQ(a.message(), "You win!");
    EXPECT_EQ(b.message(), "You lose...");
    EXPECT_EQ(a.room().rejectedFields() + b.room().rejectedFields(), 0u);
    EXPECT_TRUE(waitFor([&] { return read("itemMode/games/" + roomId()).is_null(); }));
}

// The player to move lets the time run out: he loses at once; the opponent's countdown started
// 1 s into the move and ends after 60 s (80 s) and 1 s of grace, then the connectivity test.
TEST_F(RoomMatchTest, AMoveLeftToRunOutLosesAndTheOpponentWinsAfterTheGrace)
{
    for (auto [rule, seconds] : {std::pair {RuleMode::Normal, 60.0}, std::pair {RuleMode::Four, 80.0}}) {
        SCOPED_TRACE(seconds);
        pair(GameMode::Random, rule);
        exchangeSecrets(rule == RuleMode::Four ? "1234" : "123", rule == RuleMode::Four ? "5678" : "456");
        advance(seconds - 0.2);
        EXPECT_TRUE(a.flow()._duringGame);
        advance(0.3);
        EXPECT_FALSE(a.flow()._duringGame);
        EXPECT_EQ(a.message(), "Time's up...");
        advance(1.5);
        EXPECT_TRUE(b.flow()._duringGame) << "still in the grace second";
        ASSERT_TRUE(advanceUntil([&] { return !b.flow()._duringGame; }, 5));
        EXPECT_EQ(b.message(), "You win!");
        EXPECT_TRUE(waitFor([&] {
            return read(std::string(rule == RuleMode::Four ? "fourMode/" : "") + "games/" + roomId()).is_null();
        }));
        // Each pairing may make the other game the first mover: the mode's record tells.
        std::string const record = rule == RuleMode::Four ? "_record_four" : "_record";
        EXPECT_NE(a.saved(record).find("\"season15\":[0,1,0]"), std::string::npos) << a.saved(record);
        EXPECT_NE(b.saved(record).find("\"season15\":[1,0,0]"), std::string::npos) << b.saved(record);
        advance(4);
    }
}

// The opponent vanishes after the secrets (its game ends without a word): the guess is stored
// but never acknowledged, and 8 s later the player wins.
TEST_F(RoomMatchTest, AnOpponentThatVanishesLosesToTheAcknowledgementCheck)
{
    pair(GameMode::Random, RuleMode::Normal);
    exchangeSecrets("123", "456");
    std::string const room = "games/" + roomId();
    b.app.reset();
    enter(a, "789");
    ASSERT_TRUE(waitFor([&] { return read(room + "/players/" + a.uid() + "/turn1") == "789"; }));
    ASSERT_TRUE(waitFor([&] { return a.room()._lastReceivedObject.hasChild(a.uid() + "/turn1"); }));
    advance(RoomProtocol::ACK_TIMEOUT_SECONDS - 0.1);
    EXPECT_TRUE(a.flow()._duringGame);
    advance(0.2);
    EXPECT_FALSE(a.flow()._duringGame);
    EXPECT_EQ(a.message(), "Opponent turned offline");
    EXPECT_NE(a.saved("_record").find("\"season15\":[1,0,0]"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return read(room).is_null(); }));
}

// The guess never comes back from the room (the server is gone): a draw for bad connection.
TEST_F(RoomMatchTest, AGuessThatNeverReachesTheRoomIsADrawForBadConnection)
{
    pair(GameMode::Random, RuleMode::Normal);
    exchangeSecrets("123", "456");
    stopServer();
    enter(a, "789");
    advance(RoomProtocol::ACK_TIMEOUT_SECONDS + 0.1);
    EXPECT_FALSE(a.flow()._duringGame);
    EXPECT_EQ(a.message(), "Game ended for bad connection");
    EXPECT_NE(a.saved("_record").find("\"season15\":[0,0,1]"), std::string::npos) << a.saved("_record");
}

TEST_F(RoomMatchTest, EmotesShowOncePerTurn)
{
    pair(GameMode::Friend, RuleMode::Normal, "emotes");
    b.room().sendEmoteSending("1", 0);
    ASSERT_TRUE(waitFor([&] { return a.room()._receivedEmotes.contains(0); })) << "one emote in the set-up";
    exchangeSecrets("123", "456");
    b.room().sendEmoteSending("2", 1);
    ASSERT_TRUE(waitFor([&] { return a.room()._receivedEmotes.contains(1); }));
    b.room().sendEmoteSending("3", 1);
    ASSERT_TRUE(waitFor(
        [&] { return read("watchwords/emotes/games/" + roomId() + "/players/" + b.uid() + "/sentEmoteAt1") == "3"; }));
    waitFor([] { return false; }, 100);
    EXPECT_EQ(a.room()._receivedEmotes, (std::map<int, std::string> {{0, "1"}, {1, "2"}}));
    Container const& panel = dynamic_cast<Container const&>(*a.app->screens.game().child("mc_player2"));
    EXPECT_NE(panel.child("icon_emote2"), nullptr);
    EXPECT_EQ(panel.child("icon_emote3"), nullptr) << "the second emote of turn 1 is not shown";
    play(a, "789");
    b.room().sendEmoteSending("3", 1);
    b.room().sendEmoteSending("0", 2);
    play(b, "789");
    ASSERT_TRUE(waitFor([&] { return a.room()._receivedEmotes.contains(2); }));
    EXPECT_EQ(a.room()._receivedEmotes.at(2), "0");
}

// Leaving the game during the own move: 5 s away and the match goes on, 6 s and it is lost.
TEST_F(RoomMatchTest, BackgroundForFiveSecondsGoesOnAndForSixLoses)
{
    for (double away : {5.0, 6.0}) {
        SCOPED_TRACE(away);
        pair(GameMode::Random, RuleMode::Normal);
        exchangeSecrets("123", "456");
        a.app->lifecycle.deactivate();
        advance(away);
        a.app->lifecycle.activate();
        ASSERT_TRUE(advanceUntil([&] { return !a.app->activation._isDeactivated; }, 1));
        if (away < ActivationRules::BACKGROUND_LIMIT_MS / 1000) {
            ASSERT_TRUE(a.flow()._duringGame);
            play(a, "789");
            EXPECT_EQ(b.state().board(2).line(1).guess, "789");
            play(b, "123");
            ASSERT_TRUE(bothEnded());
            EXPECT_EQ(b.message(), "You win!");
        } else {
            EXPECT_FALSE(a.flow()._duringGame);
            EXPECT_EQ(a.message(), "Offline for seconds");
            ASSERT_TRUE(advanceUntil([&] { return !b.flow()._duringGame; }, 60));
            EXPECT_EQ(b.message(), "You win!");
        }
        EXPECT_TRUE(waitFor([&] { return read("games/" + roomId()).is_null(); }));
        advance(4);
    }
}

// A remote guess that arrives after the own countdown ran out in the background loses the match.
TEST_F(RoomMatchTest, AGuessArrivingAfterTheCountdownRanOutInTheBackgroundLoses)
{
    pair(GameMode::Random, RuleMode::Normal);
    exchangeSecrets("123", "456");
    play(a, "789");
    ASSERT_EQ(a.roomState(), RoomState::WaitingOppTurn);
    a.app->countdown._backgroundTimeUp = true;
    enter(b, "012");
    ASSERT_TRUE(waitFor([&] { return !a.flow()._duringGame; }));
    EXPECT_TRUE(a.state().board(2).line(1).guess.empty()) << "the guess is not played";
    EXPECT_EQ(a.message(), "Offline for seconds");
}

// The server goes away mid-match and comes back with its data: both streams reconnect and the
// match plays on to its end.
TEST_F(RoomMatchTest, TheServerRestartingMidMatchLeavesTheMatchPlayable)
{
    pair(GameMode::Random, RuleMode::Normal);
    exchangeSecrets("123", "456");
    play(a, "789");
    stopServer();
    advance(0.5);
    startServer();
    // The streams come back after their back-off (1 s, with jitter).
    advance(3);
    play(b, "780");
    EXPECT_EQ(a.state().board(2).line(1).guess, "780");
    play(a, "456");
    play(b, "123");
    ASSERT_TRUE(bothEnded());
    EXPECT_EQ(a.message(), "Draw");
    EXPECT_EQ(b.message(), "Draw");
    EXPECT_TRUE(waitFor([&] { return read("games/" + roomId()).is_null(); }));
}

} // namespace
} // namespace vexlo::testing
