// A game against an opponent that is a raw client of the server: it writes what it likes into
// its own entry (within the rules, and past them with the operator's credential, as a laxer
// deployment would let through). The game ignores what the room may not hold, never crashes,
// and plays on with what is valid. Also: who may write where in a room.

#include "RoomMatchSupport.h"
#include "match/ActivationRules.h"
#include "match/Countdown.h"

namespace vexlo::testing {
namespace {

using nlohmann::json;

json readyEntry(std::string const& nickname = "Mallory")
{
    return {{"state", "ready"}, {"nickname", nickname}, {"charaID", "3"}, {"frameID", "2"}, {"wallpaperID", "1"},
        {"rating", 1700}, {"date", "Sat Mar 7 09:00:00 GMT+0900 2026"}, {"season", App::CURRENT_SEASON},
        {"lastSeasonRank", 12}, {"numCrowns", 2}};
}

class RoomHostileTest : public RoomMatchTest {
protected:
    void SetUp() override
    {
        RoomMatchTest::SetUp();
        mallory = signUp();
        carol = signUp();
    }

    std::string prefix() const { return a.app->data._ruleMode == RuleMode::Item ? "itemMode/" : ""; }
    std::string roomId() const { return malloryFirst ? mallory.uid + "_" + a.uid() : a.uid() + "_" + mallory.uid; }
    std::string room() const { return prefix() + "games/" + roomId(); }
    std::string entry() const { return room() + "/players/" + mallory.uid; }

    // Mallory's write into her own entry, which the rules let through.
    void put(std::string const& field, json const& value)
    {
        ASSERT_EQ(writeAs(&mallory, entry() + "/" + field, value), 200) << field << " = " << value;
        seen(field, value);
    }
    // A write the rules would refuse, made with the operator's credential.
    void force(std::string const& field, json const& value)
    {
        ASSERT_EQ(writeAs(nullptr, entry() + (field.empty() ? "" : "/" + field), value), 200) << field;
        seen(field, value);
    }
    // A has had the snapshot that holds the value.
    void seen(std::string const& field, json const& value)
    {
        std::string const path = mallory.uid + (field.empty() ? "" : "/" + field);
        // As the database holds it: arrays become records.
        json const stored = net::DataSnapshot("", value).value();
        ASSERT_TRUE(waitFor([&] {
            auto const shown = a.room()._lastReceivedObject.child(path);
            return shown.exists() && shown.value() == stored;
        })) << field;
    }

    // A in the room with Mallory, A moving first, at the secret choice.
    // A searches; the test pairs it with Mallory as the matcher would (the room id in A's list
    // entry); Mallory's ready entry (one the rules refuse is written with the operator's
    // credential) makes both ready. With `toSetUp`, on until the set-up has begun.
    void pairWithMallory(
        RuleMode rule, json const& ready = readyEntry(), bool pastTheRules = false, bool toSetUp = true)
    {
        search(a, GameMode::Random, rule);
        advance(0.6);
        ASSERT_TRUE(waitFor([&] { return a.app->matchmaking.listening(); }));
        ASSERT_EQ(writeAs(nullptr, Matchmaking::pathPrefix(rule) + "matchmaking/" + a.uid(), roomId()), 200);
        ASSERT_TRUE(waitFor([&] { return a.roomState() == RoomState::WaitingReady; }));
        ASSERT_EQ(writeAs(pastTheRules ? nullptr : &mallory, entry(), ready), 200);
        ASSERT_TRUE(waitFor([&] { return a.roomState() == RoomState::WaitingInitNum; }));
        if (toSetUp) {
            ASSERT_TRUE(advanceUntil([&] { return a.flow()._duringGame; }, 4));
        }
    }
    // Past the secrets: A's is 123, Mallory's answer (already written) acknowledged both ways.
    void startTurns()
    {
        enter(a, "123");
        ASSERT_TRUE(waitFor([&] { return read(room() + "/players/" + a.uid() + "/answer") == "123"; }));
        put("state", "receiveAnswer");
        ASSERT_EQ(a.roomState(), RoomState::WaitingMyTurn);
        advance(RoomProtocol::START_SECONDS + 0.1);
        ASSERT_EQ(a.state()._currentTurn, 1);
    }
    // A's guess of the turn, acknowledged by Mallory.
    void guessAndAck(std::string const& guess)
    {
        int const turn = a.state()._currentTurn;
        enter(a, guess);
        put("state", "receiveTurn" + std::to_string(turn));
        ASSERT_EQ(a.roomState(), RoomState::WaitingOppTurn);
    }

    server::test::TestUser mallory;
    server::test::TestUser carol;
    bool malloryFirst = false;
};

TEST_F(RoomHostileTest, TheOpponentsProfileIsCheckedFieldByField)
{
    struct Case {
        char const* what;
        json ready;
        std::string nickname;
        std::string chara;
        double rating;
        int rank;
        int crowns;
        bool pastTheRules = false;
    };
    json earlierSeason = readyEntry();
    earlierSeason["season"] = App::CURRENT_SEASON - 1;
    json wrongTypes = readyEntry();
    wrongTypes.update({{"nickname", 42}, {"charaID", 7}, {"rating", "1900"}, {"season", "15"}, {"numCrowns", -3},
        {"lastSeasonRank", 500}, {"frameID", {{"a", 1}}}});
    std::vector<Case> const cases {
        {"a valid entry", readyEntry("Mal lory\xe2\x98\x85"), "Mallory", "3", 1700, 12, 2},
        {"an earlier season", earlierSeason, "Mallory", "3", 1500, 12, 2},
        {"wrong types", wrongTypes, "", "0", 1500, 201, 0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        pairWithMallory(RuleMode::Normal, c.ready, c.pastTheRules, false);
        Matchmaking const& search = a.app->matchmaking;
        EXPECT_EQ(search._nickname2, c.nickname);
        EXPECT_EQ(search._chara2, c.chara);
        EXPECT_EQ(search._rating2, c.rating);
        EXPECT_EQ(search._lastSeasonRank2, c.rank);
        EXPECT_EQ(search._numCrowns2, c.crowns);
        if (&c != &cases.back()) {
            a.app->matchmaking.cancelSearching();
            advance(1.5);
        }
    }
    // A second ready changes nothing once both were ready.
    put("nickname", "Other");
    EXPECT_EQ(a.app->matchmaking._nickname2, "");
    EXPECT_EQ(a.roomState(), RoomState::WaitingInitNum);
}

TEST_F(RoomHostileTest, SecretsAndGuessesThatAreNotNumbersOfTheModeAreIgnored)
{
    pairWithMallory(RuleMode::Normal);
    for (json const& bad : {json("112"), json("4567")})
        put("answer", bad);
    force("answer", "12");
    force("answer", 456);
    EXPECT_EQ(a.state()._rightNumbers2, "");
    EXPECT_TRUE(read(room() + "/players/" + a.uid() + "/state") == "ready") << "no acknowledgement of a bad answer";
    put("answer", "456");
    EXPECT_EQ(a.state()._rightNumbers2, "456");
    ASSERT_TRUE(waitFor([&] { return read(room() + "/players/" + a.uid() + "/state") == "receiveAnswer"; }));
    startTurns();

    guessAndAck("789");
    // The acknowledgement of another turn does not count: A waits for its own.
    std::size_t const before = a.room().rejectedFields();
    for (json const& bad : {json("1123"), json("112"), json("4567")})
        put("turn1", bad);
    force("turn1", "11");
    force("turn1", 321);
    force("turn1", {{"x", "321"}});
    EXPECT_EQ(a.roomState(), RoomState::WaitingOppTurn);
    EXPECT_TRUE(a.state().board(2).line(1).guess.empty());
    EXPECT_GE(a.room().rejectedFields(), before + 4);
    put("sentEmoteAt1", "9");
    EXPECT_TRUE(a.room()._receivedEmotes.empty()) << "no such emote";

    put("turn1", "321");
    EXPECT_EQ(a.state().board(2).line(1).guess, "321");
    EXPECT_EQ(a.state().board(2).line(1).hits, 1);
    EXPECT_EQ(a.state().board(2).line(1).blows, 2);
    ASSERT_TRUE(waitFor([&] { return read(room() + "/players/" + a.uid() + "/state") == "receiveTurn1"; }));

    enter(a, "780");
    put("state", "receiveTurn1");
    EXPECT_EQ(a.roomState(), RoomState::SentMyTurn) << "an old acknowledgement is not this turn's";
    put("state", "receiveTurn2");
    ASSERT_EQ(a.roomState(), RoomState::WaitingOppTurn);
    put("turn1", "320");
    EXPECT_TRUE(a.state().board(2).line(2).guess.empty()) << "a rewritten earlier guess is not this turn's";
    put("turn2", "123");
    EXPECT_FALSE(a.flow()._duringGame);
    EXPECT_EQ(a.message(), "You lose...");
    EXPECT_TRUE(waitFor([&] { return read(room()).is_null(); }));
}

TEST_F(RoomHostileTest, EntriesAndRoomsOfTheWrongShapeAreIgnored)
{
    pairWithMallory(RuleMode::Normal);
    force("", "not an entry");
    force("", json::array({"ready", "456"}));
    ASSERT_EQ(writeAs(nullptr, room() + "/other", {{"answer", "456"}}), 200);
    ASSERT_EQ(writeAs(nullptr, room() + "/players/" + mallory.uid, readyEntry()), 200);
    put("answer", "456");
    EXPECT_EQ(a.state()._rightNumbers2, "456");
    EXPECT_TRUE(a.flow()._duringGame);
}

TEST_F(RoomHostileTest, ItemUsesTheOpponentDidNotChooseOrThatAreNoSuchUseAreIgnored)
{
    pairWithMallory(RuleMode::Item);
    a.app->matchScreen.items.selectItem("highLow");
    a.app->matchScreen.items.selectItem("change");
    put("answer", "456");
    EXPECT_EQ(a.state()._rightNumbers2, "") << "an Item Mode answer needs its items";
    put("items", {{"0", "shot"}, {"1", "shot"}});
    force("items", {{"0", "shot"}, {"1", "magic"}});
    EXPECT_EQ(a.state()._rightNumbers2, "");
    put("items", {{"0", "shot"}, {"1", "shuffle"}});
    EXPECT_EQ(a.state()._rightNumbers2, "456");
    EXPECT_EQ(a.state()._selectedItems2, (std::vector<std::string> {"shot", "shuffle"}));
    startTurns();

    guessAndAck("789");
    put("usedItemAt1", {{"itemName", "change"}, {"param", "457"}});
    put("usedItemAt1", {{"itemName", "shuffle"}, {"param", "789"}});
    force("usedItemAt1", {{"itemName", "shuffle"}, {"param", 564}});
    EXPECT_EQ(a.state()._selectedItems2.size(), 2u);
    EXPECT_EQ(a.state()._rightNumbers2, "456");
    put("usedItemAt1", {{"itemName", "shuffle"}, {"param", "564"}});
    EXPECT_EQ(a.state()._rightNumbers2, "564") << "the shuffled secret replaces the old one at once";
    EXPECT_EQ(a.state()._usedItems2, (std::vector<std::string> {"shuffle"}));
    EXPECT_TRUE(a.state().board(1).line(1).stale);
    put("usedItemAt1", {{"itemName", "shuffle"}, {"param", "645"}});
    EXPECT_EQ(a.state()._rightNumbers2, "564") << "a repeated use does nothing";
    put("turn1", "012");

    guessAndAck("564");
    EXPECT_EQ(a.state().board(1).line(2).hits, 3) << "judged against the shuffled secret";
    force("usedItemAt2", {{"itemName", "shot"}, {"param", "x"}});
    EXPECT_EQ(a.state()._selectedItems2, (std::vector<std::string> {"shot"}));
    put("turn2", "098");
    EXPECT_FALSE(a.flow()._duringGame);
    EXPECT_EQ(a.message(), "You win!");
}

// The opponent moves first and is quick: its guess of turn 1 is in the room before this device's
// first turn has begun, and its later guess comes in one write with the acknowledgement. Both are
// played once the move begins.
TEST_F(RoomHostileTest, AGuessThatArrivedBeforeTheMoveBeganIsPlayed)
{
    malloryFirst = true;
    pairWithMallory(RuleMode::Normal);
    put("answer", "456");
    enter(a, "123");
    ASSERT_TRUE(waitFor([&] { return read(room() + "/players/" + a.uid() + "/answer") == "123"; }));
    ASSERT_EQ(writeAs(&mallory, entry(), {{"state", "receiveAnswer"}, {"turn1", "789"}}, "PATCH"), 200);
    seen("turn1", "789");
    EXPECT_EQ(a.roomState(), RoomState::WaitingOppTurn);
    EXPECT_EQ(a.state()._currentTurn, 0) << "the first turn has not begun";
    advance(RoomProtocol::START_SECONDS + 0.1);
    ASSERT_TRUE(waitFor([&] { return a.state().board(2).line(1).guess == "789"; }));
    ASSERT_TRUE(waitFor([&] { return read(room() + "/players/" + a.uid() + "/state") == "receiveTurn1"; }));
    ASSERT_EQ(a.roomState(), RoomState::WaitingMyTurn);

    enter(a, "780");
    ASSERT_EQ(writeAs(&mallory, entry(), {{"state", "receiveTurn1"}, {"turn2", "012"}}, "PATCH"), 200);
    ASSERT_TRUE(waitFor([&] { return a.state().board(2).line(2).guess == "012"; }))
        << "the guess that came with the acknowledgement";
    EXPECT_EQ(a.roomState(), RoomState::WaitingMyTurn);
    EXPECT_EQ(a.state()._currentTurn, 2);
}

// The opponent never sends its secret: the 20 s of the set-up decide.
TEST_F(RoomHostileTest, TheSetUpCountdownDecidesASetUpThatNeverCompletes)
{
    struct Case {
        char const* what;
        double confirmAt; // seconds into the set-up; negative: never
        bool leftTwice; // during the pairing phase
        char const* message;
    };
    Case const cases[] = {
        {"confirmed at 5 s", 5, false, "You win!"},
        {"confirmed at 19 s", 19, false, "Game ended for bad connection"},
        {"never confirmed", -1, false, "Time's up..."},
        {"left twice before the set-up", 5, true, "Offline for seconds"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        pairWithMallory(RuleMode::Normal, readyEntry(), false, false);
        if (c.leftTwice) {
            for (int leave = 0; leave < 2; ++leave) {
                a.app->lifecycle.deactivate();
                advance(0.1);
                a.app->lifecycle.activate();
                ASSERT_TRUE(waitFor([&] { return !a.app->activation._isDeactivated; }));
            }
        }
        ASSERT_TRUE(advanceUntil([&] { return a.flow()._duringGame; }, 4));
        EXPECT_EQ(a.app->activation._leftDuringPreCountdown, c.leftTwice);
        double const start = loop.timeMs();
        if (c.confirmAt >= 0) {
            advance(c.confirmAt);
            enter(a, "123");
        }
        advance(Countdown::SETUP_SECONDS - (loop.timeMs() - start) / 1000 - 0.2);
        EXPECT_TRUE(a.flow()._duringGame);
        advance(0.3);
        EXPECT_FALSE(a.flow()._duringGame);
        EXPECT_EQ(a.message(), c.message);
        EXPECT_TRUE(waitFor([&] { return read(room()).is_null(); }));
        advance(4);
    }
}

// The opponent's secret was known when the own one was fixed, and the opponent never
// acknowledges it: 6 s later, with the boards still hidden, the match is a draw.
TEST_F(RoomHostileTest, BoardsNotShownSixSecondsAfterTheOwnSecretIsADraw)
{
    pairWithMallory(RuleMode::Normal);
    put("answer", "456");
    enter(a, "123");
    EXPECT_FALSE(a.app->countdown._countdownTimerRunning) << "the set-up countdown stops";
    advance(Countdown::BOARD_CHECK_SECONDS - 0.1);
    EXPECT_TRUE(a.flow()._duringGame);
    advance(0.2);
    EXPECT_FALSE(a.flow()._duringGame);
    EXPECT_EQ(a.message(), "Game ended for bad connection");
}

// The opponent's countdown runs out while the own connection is down: a draw, not a win.
TEST_F(RoomHostileTest, TheOpponentsTimeOutWithTheConnectionDownIsADraw)
{
    pairWithMallory(RuleMode::Normal);
    put("answer", "456");
    startTurns();
    guessAndAck("789");
    stopServer();
    advance(1 + turnTimeSeconds(RuleMode::Normal) + 0.9);
    EXPECT_TRUE(a.flow()._duringGame) << "the grace second";
    ASSERT_TRUE(advanceUntil([&] { return !a.flow()._duringGame; }, 6));
    EXPECT_EQ(a.message(), "Game ended for bad connection");
    EXPECT_NE(a.saved("_record").find("\"season15\":[0,0,1]"), std::string::npos) << a.saved("_record");
}

// The rules file: only the two players of a room read it, each writes only his own entry, and
// either may delete the whole room.
TEST_F(RoomHostileTest, NobodyWritesIntoAnotherPlayersEntryOrARoomHeIsNotIn)
{
    pairWithMallory(RuleMode::Normal);
    std::string const own = room() + "/players/" + a.uid();
    EXPECT_NE(writeAs(&mallory, own + "/state", "receiveAnswer"), 200) << "into the other player's entry";
    EXPECT_NE(writeAs(&mallory, own, readyEntry()), 200);
    EXPECT_NE(writeAs(&carol, room() + "/players/" + carol.uid, readyEntry()), 200) << "into a room of others";
    EXPECT_NE(writeAs(&carol, entry() + "/turn1", "123"), 200);
    EXPECT_NE(writeAs(&carol, room(), nullptr, "DELETE"), 200);
    EXPECT_NE(request("GET", "/" + room() + ".json", "", carol.idToken).status, 200);
    EXPECT_NE(writeAs(&mallory, entry(), nullptr, "DELETE"), 200) << "an entry is not deleted on its own";
    EXPECT_EQ(read(own + "/state"), "ready");
    EXPECT_EQ(writeAs(&mallory, room(), nullptr, "DELETE"), 200) << "a player ends the room for both";
    EXPECT_TRUE(read(room()).is_null());
}

} // namespace
} // namespace vexlo::testing
