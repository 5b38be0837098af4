// Item Mode on a headless App and the virtual clock: the item choice, the local uses through
// their dialogs (taps, drags, keys), the opponent's uses as the player sees them, the
// computer using its items in whole matches, and what late or doubled input does.

#include "MatchApp.h"
#include "app/NativeAlert.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "rules/ItemNames.h"

#include <nlohmann/json.hpp>

namespace vexlo::testing {

namespace {

// The digits 0 and 4 fall in the class shown as L (below 5) and 7 in the class shown as H. Several
// expectations further down rest on exactly this mix, so another value would break them.
constexpr char const* MY_SECRET = "047";

} // namespace

// The items and the computer's moves are driven through the real screens, while the secrets and
// item lists are read, and sometimes overwritten, straight in the match state. That is how a test
// can aim a guess or hand the opponent a certain item.
class ItemModeTest : public MatchApp {
protected:
    void SetUp() override
    {
        // The base set-up has to come first. The rule mode is chosen before a test starts a match,
        // so each match here begins with the item choice.
        MatchApp::SetUp();
        chooseRuleMode("itemMode");
    }

    ItemPanel& items() const { return app->matchScreen.items; }
    // The keypad is also on while the secret is being entered, so keypadOn() alone does not prove
    // that a move is due. waitForMyMove adds the turn number to rule out the set-up.
    bool keypadReady() const
    {
        return flow()._duringGame && state()._currentPlayer == 1 && app->matchScreen.keypadOn();
    }
    // Runs the clock until the local player may move (false when the match ended first).
    bool waitForMyMove()
    {
        // At most 200 steps of 0.25 s, that is 50 s, which stays below the 60 s a move may take.
        // The check comes before the advance, so no time passes when the move is already due.
        for (int step = 0; step < 200 && flow()._duringGame; ++step) {
            // Turn 0 is the set-up; the first real move has turn 1.
            if (keypadReady() && state()._currentTurn >= 1)
                return true;
            advance(0.25);
        }
        return false;
    }
    // A single play of the level with the two items chosen and the secret confirmed.
    void startWithItems(int level, int firstPlayer, std::vector<std::string> const& chosen)
    {
        startSingle(level);
        setFirstPlayer(firstPlayer);
        // The item names are the same strings the state keeps in _selectedItems1, and each tile is
        // called "mc_" plus that name. Both tiles must be tapped before the confirm, which is
        // refused with fewer than two items.
        for (auto const& item : chosen)
            tap("mc_game.mc_" + item);
        confirmSecret(MY_SECRET);
    }
    // A guess sharing no digit with either secret's digits seen so far.
    std::string missFor(std::string const& secret) const
    {
        std::string miss;
        // With the secret "123" the scan from 9 downwards skips 7, which is in MY_SECRET, and
        // gives "986". Two secrets of three digits rule out at most six digits, so at least four
        // remain and the result has three digits. Such a guess scores nothing, which ends the move
        // without ending the match by a hit.
        for (char digit = '9'; digit >= '0' && miss.size() < 3; --digit) {
            if (secret.find(digit) == std::string::npos && std::string(MY_SECRET).find(digit) == std::string::npos)
                miss += digit;
        }
        return miss;
    }
    // Any word other than "down" and "move" counts as a release. The pointer id is 0 throughout; a
    // test that needs a second finger calls the stage itself with another id.
    void pointer(char const* what, Point at)
    {
        // The view makes == compare the characters; comparing the two char pointers would compare
        // addresses.
        std::string_view const kind = what;
        if (kind == "down")
            app->stage.pointerDown({at, 0});
        else if (kind == "move")
            app->stage.pointerMove({at, 0});
        else
            app->stage.pointerUp({at, 0});
        // A gesture takes no virtual time, so it uses up nothing of the running countdown.
        advance(0);
    }
    // Cards move during a drag, so the centre must be asked for again whenever a new gesture
    // starts. The point goes unchanged into the stage's pointer calls.
    Point centreOf(std::string const& path) const
    {
        Rect const b = object(path).boundsIn(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
};

TEST_F(ItemModeTest, ChoiceTakesTwoTilesAndConfirmNeedsThreeDigitsAndTwoItems)
{
    startSingle(1);
    EXPECT_TRUE(shown("mc_game.tf_selectItems"));
    // The digits and the tiles are entered in mixed order on purpose: neither two digits with one
    // item nor three digits with one item may bring up the confirm.
    type("04");
    tap("mc_game.mc_shot");
    EXPECT_FALSE(shown("mc_game.mc_buttons.btn_enter"));
    type("7");
    EXPECT_TRUE(shown("mc_game.tf_itemAlert")) << "three digits, one item";
    EXPECT_FALSE(shown("mc_game.mc_buttons.btn_enter"));
    tap("mc_game.mc_change");
    EXPECT_FALSE(shown("mc_game.tf_itemAlert"));
    EXPECT_TRUE(shown("mc_game.mc_buttons.btn_enter"));
    EXPECT_FALSE(object("mc_game.mc_highLow").colorTransform().isIdentity()) << "the two others are dimmed";
    EXPECT_EQ(object("mc_game.mc_shot").filters().size(), 1u) << "a chosen tile glows";

    tap("mc_game.mc_highLow"); // a third tile does nothing
    EXPECT_EQ(state()._selectedItems1, (std::vector<std::string> {"shot", "change"}));
    tap("mc_game.mc_shot"); // removing one restores every tile and hides the confirm
    EXPECT_EQ(state()._selectedItems1, (std::vector<std::string> {"change"}));
    EXPECT_TRUE(object("mc_game.mc_highLow").colorTransform().isIdentity());
    EXPECT_TRUE(object("mc_game.mc_shot").filters().empty());
    EXPECT_FALSE(shown("mc_game.mc_buttons.btn_enter"));
    EXPECT_TRUE(shown("mc_game.tf_itemAlert"));
    // The Enter key must obey the same condition as the button that is now hidden.
    key(KeyCode::Enter);
    EXPECT_TRUE(state()._rightNumbers1.empty()) << "no confirm with one item";

    // "047" is still in the slots from the start of the test, so the second item alone completes
    // the choice.
    tap("mc_game.mc_highLow");
    tap("mc_game.mc_buttons.btn_enter");
    EXPECT_EQ(state()._rightNumbers1, MY_SECRET);
    EXPECT_FALSE(shown("mc_game.mc_shot"));
    EXPECT_TRUE(shown("mc_game.mc_player1.icon_change"));
    EXPECT_TRUE(shown("mc_game.use_highLow"));
    // The computer's own choice is read only after this wait, and it too must hold exactly two
    // items.
    advance(0.8);
    EXPECT_EQ(state()._selectedItems2.size(), 2u);
    for (auto const& item : state()._selectedItems2)
        EXPECT_TRUE(shown("mc_game.mc_player2.icon_" + item)) << item;
}

TEST_F(ItemModeTest, HighLowThenShotThenTheOpponentsChangeOfThatCard)
{
    startWithItems(1, 1, {"highLow", "shot"});
    ASSERT_TRUE(waitForMyMove());
    // A copy is needed, because the computer may change its secret later while the letters checked
    // below belong to this one.
    std::string const cpu = state()._rightNumbers2;
    tap("mc_game.use_highLow");
    ASSERT_EQ(items().openDialog(), ITEM_HIGH_LOW);
    tap("mc_game.mc_highLowDialog.btn_enter");
    EXPECT_FALSE(items().dialogOpen());
    EXPECT_LT(object("mc_game.use_shot").alpha(), 1) << "one item per move";
    pointer("down", centreOf("mc_game.use_shot")); // dimmed: nothing opens
    pointer("up", centreOf("mc_game.use_shot"));
    EXPECT_FALSE(items().dialogOpen());
    advance(0.5);
    for (int card = 1; card <= 3; ++card) {
        // Digits from 5 up read H, the rest L: a secret "294" would show L, H, L. Cards count from
        // 1 and string positions from 0.
        std::string const letter(1, cpu[static_cast<std::size_t>(card - 1)] >= '5' ? 'H' : 'L');
        EXPECT_EQ(text("mc_game.mc_player2.mc_card" + std::to_string(card) + ".tf_number"), letter);
    }
    // Only one item may be used per move, so a missing guess passes the turn on and the Shot waits
    // for the next move.
    guess(missFor(cpu));
    ASSERT_TRUE(waitForMyMove());
    std::string const now = state()._rightNumbers2; // the computer may have changed it
    tap("mc_game.use_shot");
    // The digit at position 1 belongs to card 2, so this Shot is sure to find something.
    type(std::string(1, now[1]));
    key(KeyCode::Enter);
    EXPECT_EQ(state()._usedItems1, (std::vector<std::string> {"highLow", "shot"}));
    advance(0.5);
    EXPECT_EQ(text("mc_game.mc_player2.mc_card2.tf_number"), std::string(1, now[1]));
    EXPECT_FALSE(shown("mc_game.mc_player2.mc_hiddenCard2"));

    // The opponent's Change of that card shows its class letter again, with the change icon.
    guess(missFor(now));
    // The computer picked its own items, which may not include Change or may have been used.
    // Overwriting both lists makes the call below valid in each run.
    state()._selectedItems2 = {"change"};
    state()._usedItems2.clear();
    std::string changed = now;
    // Picks the first free digit of the same class: "294" becomes "254", and "950" becomes "960"
    // because 5 is taken. A class has five digits and the secret holds at most three of them, so
    // the search ends inside the class.
    for (char d = now[1] >= '5' ? '5' : '0'; changed == now; ++d) {
        if (now.find(d) == std::string::npos)
            changed[1] = d;
    }
    // The opponent's use counts only during its own move, so its thinking must not have finished
    // yet.
    ASSERT_EQ(state()._currentPlayer, 2);
    items().letOppUseChange(changed);
    EXPECT_EQ(text("mc_game.mc_player2.mc_card2.tf_number"), std::string(1, changed[1] >= '5' ? 'H' : 'L'));
    advance(0.7);
    EXPECT_TRUE(items().hasChangeIcon(2));
    items().letOppUseChange(changed); // a repeated delivery does nothing
    EXPECT_EQ(state()._usedItems2, (std::vector<std::string> {"change"}));
}

TEST_F(ItemModeTest, NoShuffleNorChangeAfterTheOpponentsAllHitInTurnFive)
{
    // The computer moves first, so the local player still has his reply in the turn in which his
    // secret is found.
    startWithItems(1, 2, {"shuffle", "shot"});
    for (int turn = 1; turn <= 4; ++turn) {
        ASSERT_TRUE(waitForMyMove()) << turn;
        guess(missFor(state()._rightNumbers2));
    }
    // The computer's move of turn 5 finds the secret.
    for (int step = 0; step < 40 && state()._currentPlayer != 2; ++step)
        advance(0.1);
    ASSERT_EQ(state()._currentTurn, 5);
    // The exact secret is entered in the computer's place. The match goes on, because the second
    // player may still answer in turn 5, and that reply is the move the rule restricts.
    flow().letCpuEnterNumbers(MY_SECRET);
    ASSERT_TRUE(keypadReady());
    tap("mc_game.use_shuffle");
    ASSERT_NE(app->alert.current(), nullptr);
    EXPECT_EQ(app->alert.current()->title, "注意");
    EXPECT_EQ(app->alert.current()->message, "相手に3Hitで正解されたあとは Shuffle と Change を使うことはできません");
    EXPECT_EQ(app->alert.current()->button, "とじる");
    EXPECT_FALSE(items().dialogOpen());
    // The alert has to be gone before the next tap can reach the use button.
    app->alert.close();
    tap("mc_game.use_shot");
    EXPECT_EQ(items().openDialog(), ITEM_SHOT) << "High/Low and Shot stay allowed";
}

TEST_F(ItemModeTest, ShuffleDragInTurnFourAsSecondPlayerStalesTheOpponentsLinesOneToFour)
{
    // With the computer first, it already has four lines on its board when the local player makes
    // his fourth move.
    startWithItems(1, 2, {"shuffle", "shot"});
    for (int turn = 1; turn <= 3; ++turn) {
        ASSERT_TRUE(waitForMyMove()) << turn;
        guess(missFor(state()._rightNumbers2));
    }
    ASSERT_TRUE(waitForMyMove());
    ASSERT_EQ(state()._currentTurn, 4);
    // A lucky hit by the computer would forbid the Shuffle and make the rest of the test
    // meaningless, so it stops here instead.
    ASSERT_NE(state().board(2).line(4).hits, 3) << "the computer found the secret";
    tap("mc_game.use_shuffle");
    ASSERT_EQ(items().openDialog(), ITEM_SHUFFLE);
    // Card 1 dragged into slot 3: the order becomes (old 2, old 3, old 1).
    Point const start = centreOf("mc_game.mc_shuffleDialog.mc_card1");
    pointer("down", start);
    pointer("down", centreOf("mc_game.mc_shuffleDialog.mc_card2")); // a second touch starts nothing
    pointer("move", {start.x + 150, start.y + 300}); // beyond the drag area: clamped
    pointer("move", {start.x + 300, start.y});
    // The other cards make room while the drag is still running: card 2 has moved to the first
    // slot before the release.
    EXPECT_EQ(object("mc_game.mc_shuffleDialog.mc_card2").x(), 114);
    pointer("up", {start.x + 300, start.y});
    // The slots lie at x 114, 255 and 396. A card taken from 114 and moved by 300 would stand at
    // 414, so it settles in the third slot, at its usual height despite the earlier move
    // downwards.
    EXPECT_EQ(object("mc_game.mc_shuffleDialog.mc_card1").x(), 396);
    EXPECT_EQ(object("mc_game.mc_shuffleDialog.mc_card1").y(), 194);
    EXPECT_EQ(items().cardInSlot(1), 2);
    EXPECT_EQ(items().cardInSlot(3), 1);
    tap("mc_game.mc_shuffleDialog.btn_enter");
    // The slots now hold old cards 2, 3 and 1, so "047" turns into 4, 7, 0.
    EXPECT_EQ(state()._rightNumbers1, "470");
    for (int turn = 1; turn <= 4; ++turn)
        EXPECT_TRUE(state().board(2).line(turn).stale) << turn;
    EXPECT_FALSE(state().board(2).line(5).stale);
    advance(0.5);
    EXPECT_EQ(text("mc_game.mc_player1.mc_card3.tf_number"), "0");
}

TEST_F(ItemModeTest, ChangingACardTheOpponentFoundByShotLeavesOnlyItsClass)
{
    startWithItems(1, 2, {"change", "highLow"});
    // The opponent's items can be used only once the game has left the set-up, hence the wait for
    // turn 1, limited to 4 s.
    for (int step = 0; step < 40 && state()._currentTurn < 1; ++step)
        advance(0.1);
    state()._selectedItems2 = {"shot", "highLow"};
    state()._usedItems2.clear();
    // The 4 of "047" sits on card 2, so the eye of card 2 shows the digit itself. High/Low then
    // adds H for the 7 on card 3.
    items().letOppUseShot("4");
    advance(0.5);
    EXPECT_EQ(items().eyeText(2), "4");
    items().letOppUseHighLow(); // a digit known stays
    EXPECT_EQ(items().eyeText(2), "4");
    EXPECT_EQ(items().eyeText(3), "H");
    flow().letCpuEnterNumbers("123");
    ASSERT_TRUE(waitForMyMove());
    tap("mc_game.use_change");
    items().selectChangeNumber('3'); // not yet: no card chosen
    EXPECT_FALSE(shown("mc_game.mc_changeDialog.btn_enter"));
    // Card 2 holds 4, so the low digits are offered without 0 and 4, which are in the secret: 1, 2
    // and 3 remain.
    tap("mc_game.mc_changeDialog.mc_card2");
    EXPECT_FALSE(shown("mc_game.mc_changeDialog.btn_5")) << "only digits of its class";
    EXPECT_FALSE(shown("mc_game.mc_changeDialog.btn_0")) << "only digits not in the secret";
    type("2");
    EXPECT_TRUE(shown("mc_game.mc_changeDialog.btn_enter"));
    key(KeyCode::Enter);
    EXPECT_EQ(state()._rightNumbers1, "027");
    advance(0.7);
    // The opponent knew the digit 4; after the Change it knows only that the new digit is a low
    // one, since a Change keeps the class.
    EXPECT_EQ(items().eyeText(2), "L");
    EXPECT_TRUE(state().board(2).line(1).stale);
}

TEST_F(ItemModeTest, OpenDialogClosesAtTheTimeUpAndLateUsesDoNothing)
{
    startWithItems(1, 1, {"shot", "shuffle"});
    ASSERT_TRUE(waitForMyMove());
    tap("mc_game.use_shot");
    type("5");
    key(KeyCode::Escape);
    EXPECT_FALSE(items().dialogOpen());
    EXPECT_TRUE(state()._usedItems1.empty()) << "Escape uses nothing";
    tap("mc_game.use_shot");
    type("5");
    // The move lasts 60 s, so the time-up comes with the dialog open and a digit already typed in
    // it.
    advance(61);
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_FALSE(items().dialogOpen());
    EXPECT_FALSE(shown("mc_game.mc_shotDialog"));
    EXPECT_FALSE(shown("mc_game.mc_buttonsCover"));
    // Taken as a copy, so that it can be compared after the late calls.
    auto const cpuUsed = state()._usedItems2;
    key(KeyCode::Enter);
    // Direct calls skip the dialog and the buttons, so the use functions themselves have to refuse
    // once the match is over.
    items().useShot();
    items().letOppUseShot("0");
    items().letOppUseHighLow();
    EXPECT_TRUE(state()._usedItems1.empty());
    EXPECT_EQ(state()._usedItems2, cpuUsed);
}

// A drag that leaves the stage ends there, snapped into a slot; a second finger starts nothing;
// a drag running when the match ends leaves no dialog and no Shuffle.
TEST_F(ItemModeTest, DragLeavingTheStageSnapsAndAMatchEndDuringADragAppliesNothing)
{
    startWithItems(1, 1, {"shuffle", "shot"});
    ASSERT_TRUE(waitForMyMove());
    tap("mc_game.use_shuffle");
    Point const start = centreOf("mc_game.mc_shuffleDialog.mc_card3");
    pointer("down", start);
    app->stage.pointerDown({centreOf("mc_game.mc_shuffleDialog.mc_card1"), 7}); // another finger
    // Had the second finger taken hold of card 1, this move would have carried it along; it has to
    // stay at 114.
    app->stage.pointerMove({{start.x - 400, start.y}, 7});
    advance(0);
    EXPECT_EQ(object("mc_game.mc_shuffleDialog.mc_card1").x(), 114);
    pointer("move", {start.x - 150, start.y});
    // Leaving the stage acts as the release. Card 3 stood at 396 - 150 = 246, nearest to the slot
    // at 255, and card 2 has taken over the third slot.
    app->stage.pointerLeave();
    advance(0);
    EXPECT_EQ(object("mc_game.mc_shuffleDialog.mc_card3").x(), 255) << "released into the slot under it";
    EXPECT_EQ(items().cardInSlot(2), 3);
    EXPECT_EQ(items().cardInSlot(3), 2);
    pointer("up", {start.x - 150, start.y});

    pointer("down", centreOf("mc_game.mc_shuffleDialog.mc_card1"));
    pointer("move", {300, 500});
    advance(61); // the time-up ends the match in the middle of the drag
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_FALSE(items().dialogOpen());
    pointer("move", {500, 500});
    pointer("up", {500, 500});
    // The dialog's last order was 1, 3, 2, which would have made the secret "074". It must stay
    // "047".
    items().useShuffle();
    EXPECT_EQ(state()._rightNumbers1, MY_SECRET);
    EXPECT_TRUE(state()._usedItems1.empty());
}

// Whole matches at every level: the computer uses its items on its own, the match ends on
// the result screen and the Item Mode record of the level counts it.
TEST_F(ItemModeTest, WholeMatchesAtEveryLevelWithTheComputersItems)
{
    for (int level = 1; level <= 5; ++level) {
        startWithItems(level, 1, {"highLow", "shot"});
        bool cpuUsed = false;
        // Twelve rounds are only a limit; the loop normally leaves when the match ends.
        for (int move = 0; move < 12 && flow()._duringGame; ++move) {
            if (!waitForMyMove())
                break;
            cpuUsed = cpuUsed || !state()._usedItems2.empty();
            // The local player misses on purpose and leaves his own items unused, so the match
            // lasts as long as the computer needs and its items get their chance.
            guess(missFor(state()._rightNumbers2));
        }
        // Looks once more, because the computer may have used an item in a move after the last
        // check in the loop.
        cpuUsed = cpuUsed || !state()._usedItems2.empty();
        advance(8);
        EXPECT_FALSE(flow()._duringGame) << level;
        EXPECT_TRUE(cpuUsed) << level;
        EXPECT_TRUE(shown("mc_game.btn_retry")) << level;
        EXPECT_FALSE(shown("mc_game.use_highLow")) << "the result screen has no use buttons";
        // The next level is started from the home, so the way back must be finished first.
        app->results.goHome();
        advance(1.5);
    }
    nlohmann::json const record = nlohmann::json::parse(savedJson("_record_item"));
    for (int level = 1; level <= 5; ++level) {
        auto const counts = record.at("Lv" + std::to_string(level));
        // How a match ends depends on the computer's play, so the test adds up the three result
        // counts: one match per level makes exactly 1.
        EXPECT_EQ(counts[0].get<int>() + counts[1].get<int>() + counts[2].get<int>(), 1) << level;
    }
    EXPECT_EQ(nlohmann::json::parse(savedJson("_record")).dump(), "null") << "Normal Mode's record is untouched";
}

} // namespace vexlo::testing
