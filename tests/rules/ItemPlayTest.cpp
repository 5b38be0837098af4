/*
 * Checks the rules for choosing and using items, and what a use does to the secrets and to the
 * lines already on the boards. A shared fixture sets up an item match with known secrets, and its
 * helpers put the state into a given turn before an item is tried. Uses by the local side and by
 * the opponent go through different calls but change the same match state, which the tests read
 * back directly. A use that is refused must leave that state as it was.
 */
#include "rules/ItemPlay.h"

#include "rules/ItemNames.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Local secret 047 (classes LLH) and opponent secret 582 (HHL) are the basis of all numbers
// expected in the fixture's tests.
class ItemPlayTest : public ::testing::Test {
protected:
    ItemPlayTest()
    {
        // The match is reset first and the secrets are set afterwards, so that the tests start
        // from these fixed numbers.
        _state.resetForMatch(RuleMode::Item);
        _state._rightNumbers1 = "047";
        _state._rightNumbers2 = "582";
    }

    // Replaces the whole hand instead of adding to it, which lets a test hand out an item again
    // after it was used.
    void holdLocal(std::vector<std::string> items) { _state._selectedItems1 = std::move(items); }
    // Side `side` guessed `guess` in `turn` against the other side's secret.
    void play(int side, int turn, std::string const& guess)
    {
        // The player and turn set here stay in force after the call, so a test that goes on with
        // the other side's move has to set them again.
        _state._currentPlayer = side;
        _state._currentTurn = turn;
        _state.writeGuess(guess);
        _state.judgeAndShowHB(guess, _state.targetSecret(side));
    }
    void localMove(int turn)
    {
        _state._currentTurn = turn;
        _state._currentPlayer = 1;
        // Opens a new move for the local side. An item used in one move blocks the next item until
        // the following move has begun.
        _items.beginOwnMove();
    }

    // The state is declared before the item rules because members are built in this order and the
    // rules work on this very state.
    MatchState _state {RuleMode::Item};
    ItemPlay _items {_state};
};

TEST_F(ItemPlayTest, ChoosingKeepsAtMostTwoInTheOrderChosen)
{
    struct Step {
        std::string_view item;
        ItemPick pick;
        std::vector<std::string> chosen;
    };
    // The steps build on each other: each one starts from the hand the previous one left. Choosing
    // an item again takes it out, and the next one chosen goes to the end.
    Step const steps[] = {
        {"shot", ItemPick::Added, {"shot"}},
        {"shuffle", ItemPick::Added, {"shot", "shuffle"}},
        {"change", ItemPick::Ignored, {"shot", "shuffle"}}, // a third tile
        {"shot", ItemPick::Removed, {"shuffle"}},
        {"highLow", ItemPick::Added, {"shuffle", "highLow"}},
        {"bomb", ItemPick::Ignored, {"shuffle", "highLow"}},
    };
    for (auto const& step : steps) {
        EXPECT_EQ(_items.selectItem(step.item), step.pick) << step.item;
        EXPECT_EQ(_state._selectedItems1, step.chosen) << step.item;
    }
    EXPECT_TRUE(_items.choiceComplete());
    _items.reset();
    EXPECT_TRUE(_state._selectedItems1.empty());
    EXPECT_FALSE(_items.choiceComplete());
}

TEST_F(ItemPlayTest, OpponentItemsAreTwoDifferentNames)
{
    EXPECT_FALSE(_items.setOpponentItems("shot", "shot"));
    EXPECT_FALSE(_items.setOpponentItems("shot", ""));
    // A refused pair is refused as a whole; the valid first name is not kept.
    EXPECT_TRUE(_state._selectedItems2.empty());
    EXPECT_TRUE(_items.setOpponentItems("change", "highLow"));
    EXPECT_EQ(_state._selectedItems2, (std::vector<std::string> {"change", "highLow"}));
}

TEST_F(ItemPlayTest, UseRulesOwnMoveHeldOncePerMoveAndOnceInTheMatch)
{
    holdLocal({"highLow", "shot"});
    _state._currentTurn = 1;
    _state._currentPlayer = 2;
    EXPECT_EQ(_items.checkLocalUse(ITEM_HIGH_LOW), ItemRefusal::NotOwnMove);
    EXPECT_FALSE(_items.useHighLow());

    localMove(1);
    EXPECT_EQ(_items.checkLocalUse(ITEM_CHANGE), ItemRefusal::NotHeld);
    EXPECT_EQ(_items.useHighLow(), "HHL");
    // The Shot is held, so the only thing against it is that this move has already had its item.
    EXPECT_EQ(_items.checkLocalUse(ITEM_SHOT), ItemRefusal::OnePerMove);
    EXPECT_FALSE(_items.useShot('5'));
    // A used item has left the hand, and that reason is given before the limit of one per move,
    // which would apply here as well.
    EXPECT_EQ(_items.checkLocalUse(ITEM_HIGH_LOW), ItemRefusal::NotHeld);

    localMove(2);
    auto const shot = _items.useShot('8');
    ASSERT_TRUE(shot);
    // Positions count from 0: the 8 in 582 stands at 1.
    EXPECT_EQ(shot->position, 1);
    EXPECT_TRUE(_state._selectedItems1.empty());
    EXPECT_EQ(_state._usedItems1, (std::vector<std::string> {"highLow", "shot"}));
    localMove(3);
    EXPECT_FALSE(_items.useShot('8'));
    EXPECT_EQ(_state._usedItems1.size(), 2U);
}

TEST_F(ItemPlayTest, ShotOfADigitKnownAbsentIsAllowedAndSaysAbsentAgain)
{
    holdLocal({"shot", "change"});
    play(1, 1, "913"); // 9, 1, 3 are all absent from 582
    localMove(2);
    auto const shot = _items.useShot('9');
    ASSERT_TRUE(shot);
    // A digit that is absent still gives a result, whose found() is false. An empty result means
    // that the Shot was refused.
    EXPECT_FALSE(shot->found());
    EXPECT_FALSE(_items.useShot('x'));
}

TEST_F(ItemPlayTest, NoShuffleNorChangeRightAfterTheOpponentsAllHitInTurnFive)
{
    holdLocal({"shuffle", "highLow"});
    play(2, 5, "047"); // the opponent moves first and finds the local secret
    localMove(5);
    // The opponent has already found 047, so a new order or digit now would come after the
    // decision. High/Low leaves the local secret alone and stays allowed, as checked below.
    EXPECT_EQ(_items.checkLocalUse(ITEM_SHUFFLE), ItemRefusal::AfterAllHit);
    EXPECT_FALSE(_items.useShuffle("740"));
    EXPECT_EQ(_state._rightNumbers1, "047");
    EXPECT_EQ(_items.checkLocalUse(ITEM_HIGH_LOW), ItemRefusal::None);
    holdLocal({"change"});
    EXPECT_EQ(_items.checkLocalUse(ITEM_CHANGE), ItemRefusal::AfterAllHit);
}

TEST_F(ItemPlayTest, LocalShuffleInTurnFourAsSecondPlayerStalesOpponentLinesOneToFour)
{
    holdLocal({"shuffle", "shot"});
    for (int turn = 1; turn <= 4; ++turn) {
        play(2, turn, "123");
        // The opponent moves first in each turn, so at the local move of turn 4 it has four lines
        // and the local side three.
        if (turn < 4)
            play(1, turn, "123");
    }
    localMove(4);
    EXPECT_FALSE(_items.useShuffle("044")); // not the same digits
    EXPECT_FALSE(_items.useShuffle("0471"));
    // The two refused orders cost neither the item nor the move, or this third try could not
    // succeed.
    ASSERT_TRUE(_items.useShuffle("704"));
    EXPECT_EQ(_state._rightNumbers1, "704");
    // These four answers were given for 047 and no longer describe 704. The local side's own lines
    // are about 582 and stay valid.
    for (int turn = 1; turn <= 4; ++turn)
        EXPECT_TRUE(_state.board(2).line(turn).stale) << turn;
    EXPECT_FALSE(_state.board(2).line(5).stale);
    EXPECT_FALSE(_state.board(1).line(3).stale);
    play(2, 5, "456");
    // A guess made after the Shuffle is scored against the new order, so its line counts as fresh.
    EXPECT_FALSE(_state.board(2).line(5).stale);
}

TEST_F(ItemPlayTest, ChangeTakesADigitOfTheSameClassNotInTheSecret)
{
    struct Case {
        int position;
        char digit;
        bool applied;
    };
    Case const cases[] = {
        {0, '5', false}, // 0 is Low, 5 High
        {0, '4', false}, // already in the secret
        {3, '1', false}, // no such card
        {-1, '1', false},
        {2, '7', false}, // unchanged
        {2, '9', true},
    };
    // Low is 0 to 4 and High is 5 to 9. For the 0 in 047 that leaves 1, 2 and 3, as 0 and 4 are in
    // the secret; for the 7 it leaves 5, 6, 8 and 9.
    EXPECT_EQ(changeChoices("047", 0), "123");
    EXPECT_EQ(changeChoices("047", 2), "5689");
    for (auto const& c : cases) {
        // Hand and move are renewed for each row, so a refusal can only come from the position or
        // the digit.
        holdLocal({"change"});
        localMove(1);
        EXPECT_EQ(_items.useChange(c.position, c.digit), c.applied) << c.position << c.digit;
    }
    EXPECT_EQ(_state._rightNumbers1, "049");
    // One entry after six tries: refused changes are not counted as used.
    EXPECT_EQ(_state._usedItems1, (std::vector<std::string> {"change"}));
}

TEST_F(ItemPlayTest, OpponentUsesNeedTheItemHeldAndTheirMove)
{
    _items.setOpponentItems("shot", "change");
    _state._currentTurn = 2;
    _state._currentPlayer = 1;
    // The text carries what the item needs: the digit for a Shot, the whole new secret for a
    // Change, and nothing for High/Low.
    EXPECT_FALSE(_items.oppUse(ITEM_SHOT, "4")); // not its move
    _state._currentPlayer = 2;
    EXPECT_FALSE(_items.oppUse(ITEM_HIGH_LOW, "")); // not chosen
    EXPECT_FALSE(_items.oppUse(ITEM_SHOT, "44"));
    auto const shot = _items.oppUse(ITEM_SHOT, "4");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->shot.position, 1);
    // The first use took the Shot out of the opponent's hand, so the same message arriving twice
    // has no second effect.
    EXPECT_FALSE(_items.oppUse(ITEM_SHOT, "4")); // a repeated delivery
    EXPECT_EQ(_state._usedItems2, (std::vector<std::string> {"shot"}));

    play(1, 1, "123");
    play(1, 2, "456");
    // The two guesses above left the local side as the current player, and the opponent's use
    // would be refused for that reason alone.
    _state._currentPlayer = 2;
    EXPECT_FALSE(_items.oppUse(ITEM_CHANGE, "582")); // the same secret: ignored
    EXPECT_FALSE(_items.oppUse(ITEM_CHANGE, "55"));
    EXPECT_FALSE(_state.board(1).line(1).stale);
    auto const change = _items.oppUse(ITEM_CHANGE, "592");
    ASSERT_TRUE(change);
    // The place is found by comparing the old and new secrets: 582 and 592 differ only at position
    // 1, and 8 and 9 are both High.
    EXPECT_EQ(change->changedPosition, 1);
    EXPECT_EQ(_state._rightNumbers2, "592");
    EXPECT_TRUE(_state.board(1).line(2).stale);
    EXPECT_TRUE(_state._selectedItems2.empty());
}

TEST_F(ItemPlayTest, OpponentHighLowAndShuffle)
{
    _items.setOpponentItems("highLow", "shuffle");
    _state._currentTurn = 1;
    _state._currentPlayer = 2;
    // The opponent asks about the local secret, so the letters are those of 047.
    EXPECT_EQ(_items.oppUse(ITEM_HIGH_LOW, "")->highLow, "LLH");
    EXPECT_FALSE(_items.oppUse(ITEM_SHUFFLE, "5a2"));
    ASSERT_TRUE(_items.oppUse(ITEM_SHUFFLE, "258"));
    EXPECT_EQ(_state._rightNumbers2, "258");
    // No guess was written on this line, so lines are marked stale by their turn and not by what
    // they hold.
    EXPECT_TRUE(_state.board(1).line(1).stale);
}

TEST(ItemHelpers, ShuffleSlotsAndClassLetters)
{
    struct Case {
        double x;
        int slot;
    };
    // The borders belong to the slot on the right: 200 is already slot 2 and 341 already slot 3.
    // Values far to the right stay in slot 3.
    for (Case const c : {Case {0, 1}, Case {199.9, 1}, Case {200, 2}, Case {340.9, 2}, Case {341, 3}, Case {900, 3}})
        EXPECT_EQ(shuffleSlotAt(c.x), c.slot) << c.x;
    // 4 is the highest Low digit and 5 the lowest High one. The letters follow the length of the
    // number, so four digits give four letters.
    EXPECT_EQ(highLowLetters("0459"), "LLHH");
    EXPECT_TRUE(isItemName("change"));
    // Item names are compared with their exact case.
    EXPECT_FALSE(isItemName("Change"));
}

} // namespace
} // namespace vexlo
