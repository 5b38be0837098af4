// The match keypad: its input rules by tap and by keyboard, the confirm button, and the
// keys that stand for the back button.

#include "MatchApp.h"
#include "app/Covers.h"
#include "match/MatchScreen.h"
#include "runtime/Shape.h"

#include <optional>

namespace vexlo::testing {

namespace {

// Used both for tapping the confirm button and for asking whether it is shown.
constexpr char const* ENTER = "mc_game.mc_buttons.btn_enter";

// One row of the input rules: what is typed in which rule mode, and what the keypad shows
// afterwards. The slots are written as KeypadTest::slots() reads them.
struct InputCase {
    char const* name;
    char const* ruleMode;
    char const* typed; // digits; "<" deletes
    char const* slots; // the four slots, "-" for an empty one
    bool confirmShown;
};

// GoogleTest finds this function by its name and argument type and prints the case's name in a
// failure in place of raw bytes.
void PrintTo(InputCase const& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

class KeypadTest : public MatchApp {
protected:
    // All four slots are read in both rule modes, so a full number of three digits reads "123-".
    std::string slots() const
    {
        std::string shownSlots;
        for (int i = 1; i <= 4; ++i)
            shownSlots += text("mc_game.mc_buttons.tf_number" + std::to_string(i));
        return shownSlots;
    }
    void enter(std::string const& keys)
    {
        // Each character becomes its own key press, so "123<4" types three digits, deletes the 3
        // and types 4, which leaves "124-".
        for (char const c : keys) {
            if (c == '<')
                key(KeyCode::Backspace);
            else
                type(std::string(1, c));
        }
    }
};

// Takes the helpers from KeypadTest and adds the parameter, so the plain tests below are not
// repeated for each row.
class KeypadInputTest : public KeypadTest, public ::testing::WithParamInterface<InputCase> { };

TEST_P(KeypadInputTest, FollowsTheInputRules)
{
    InputCase const& c = GetParam();
    // The mode decides how many digits make a full number, so it is set before the match starts.
    chooseRuleMode(c.ruleMode);
    startSingle(1);
    enter(c.typed);
    EXPECT_EQ(slots(), c.slots);
    EXPECT_EQ(shown(ENTER), c.confirmShown);
    EXPECT_EQ(shown("mc_game.mc_buttons.tf_enter"), c.confirmShown);
    // Every entered digit's key is hidden, every other one shown.
    for (char digit = '0'; digit <= '9'; ++digit) {
        // Worked out from the expected slots and not from the typed keys: after "123<" the key 3
        // must be back, and a digit refused because the number was full keeps its key.
        bool const entered = std::string(c.slots).find(digit) != std::string::npos;
        EXPECT_EQ(shown(std::string("mc_game.mc_buttons.btn_") + digit), !entered) << digit;
    }
}

// The rows come in pairs around the limits: the last digit entered and deleted again, and one
// digit too many. The names become parts of the test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, KeypadInputTest,
    ::testing::Values(InputCase {"ADigitEntersOnce", "normalMode", "77", "7---", false},
        InputCase {"ThreeDigitsShowTheConfirm", "normalMode", "123", "123-", true},
        InputCase {"AFourthDigitDoesNothingWithThree", "normalMode", "1234", "123-", true},
        InputCase {"DeletingTheThirdHidesTheConfirm", "normalMode", "123<", "12--", false},
        InputCase {"EnteringItAgainShowsIt", "normalMode", "123<4", "124-", true},
        InputCase {"DeleteOnEmptySlotsDoesNothing", "normalMode", "<<", "----", false},
        InputCase {"FourDigitsWaitForTheFourth", "fourMode", "123", "123-", false},
        InputCase {"TheFourthShowsTheConfirm", "fourMode", "1234", "1234", true},
        InputCase {"DeletingTheFourthHidesIt", "fourMode", "1234<", "123-", false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(KeypadTest, TapsFollowTheSameRules)
{
    startSingle(1);
    // These taps begin with digits out of order and include 0, so the slots must keep the order of
    // entry and a leading or middle zero.
    tap("mc_game.mc_buttons.btn_7");
    EXPECT_FALSE(shown("mc_game.mc_buttons.btn_7")) << "a used digit cannot be tapped again";
    tap("mc_game.mc_buttons.btn_0");
    tap("mc_game.mc_buttons.btn_5");
    EXPECT_EQ(slots(), "705-");
    tap("mc_game.mc_buttons.btn_delete");
    EXPECT_EQ(slots(), "70--");
    // Deleting gives the digit's key back, which the next tap relies on.
    EXPECT_TRUE(shown("mc_game.mc_buttons.btn_5"));
    tap("mc_game.mc_buttons.btn_5");
    tap(ENTER);
    EXPECT_EQ(state()._rightNumbers1, "705");
}

TEST_F(KeypadTest, EnterConfirmsOnlyAFullNumber)
{
    startSingle(1);
    type("12");
    key(KeyCode::Enter);
    // A refused Enter must leave the secret empty and the keypad on, so that the third digit can
    // still be typed.
    EXPECT_EQ(state()._rightNumbers1, "");
    EXPECT_TRUE(app->matchScreen.keypadOn());
    type("3");
    key(KeyCode::Enter);
    // The secret is stored and the keypad switched off at once; only the cards and the slots
    // follow with a delay.
    EXPECT_EQ(state()._rightNumbers1, "123");
    EXPECT_FALSE(app->matchScreen.keypadOn());
    // The cards turn up one by one, each clearing its slot.
    EXPECT_EQ(text("mc_game.mc_player1.mc_card1.tf_number"), "1");
    // The first card turns without a wait, the second within 0.25 s and the third within 0.45 s.
    // Each takes its digit out of the slot, so the slots empty from the left.
    EXPECT_EQ(slots(), "-23-");
    advance(0.25);
    EXPECT_EQ(slots(), "--3-");
    advance(0.2);
    EXPECT_EQ(slots(), "----");
    EXPECT_EQ(text("mc_game.mc_player1.mc_card3.tf_number"), "3");
}

TEST_F(KeypadTest, TheKeyboardIsIgnoredWhileTheKeypadIsOff)
{
    startSingle(1);
    // With the computer to move first, the keypad stays off after the secret is confirmed. Typed
    // keys must then reach neither the slots nor the first line of the board.
    setFirstPlayer(2);
    confirmSecret("123");
    ASSERT_FALSE(app->matchScreen.keypadOn());
    type("456");
    key(KeyCode::Enter);
    EXPECT_EQ(slots(), "----");
    EXPECT_EQ(state().board(1).line(1).guess, "");
}

TEST_F(KeypadTest, AGuessIsDrawnWithItsCountsAndLetterSpacing)
{
    startSingle(1);
    setFirstPlayer(1);
    confirmSecret("123");
    std::string const secret = state()._rightNumbers2;
    // Its digits reversed: the middle one stays in place when there are three.
    std::string const reversed(secret.rbegin(), secret.rend());
    // A secret "492" is guessed as "294": the 9 is in its place and counts as the hit, 2 and 4 are
    // in the secret but elsewhere and count as the two blows. The digits of a secret differ, so
    // this holds for each one the computer may pick.
    type(reversed);
    key(KeyCode::Enter);
    auto const& cell = as<TextField>("mc_game.mc_board1.tf_turn1");
    EXPECT_EQ(cell.text(), reversed);
    EXPECT_EQ(cell.textFormat().letterSpacing, MatchScreen::GUESS_LETTER_SPACING);
    EXPECT_EQ(text("mc_game.mc_board1.tf_hit1"), "1");
    EXPECT_EQ(text("mc_game.mc_board1.tf_blow1"), "2");
    // One hit of three must not take the colour kept for a full hit.
    EXPECT_NE(as<TextField>("mc_game.mc_board1.tf_hit1").textFormat().color, MatchScreen::ALL_HIT_COLOR);
}

// The drawn plate of a shape child (the first figure's box) in the screen's space.
Rect plateOf(DisplayObject const& shapeObject, Point offset)
{
    // A child of another type gives null. The check records the failure, and the empty box
    // returned below keeps the test from reading through a null pointer.
    auto const* shape = displayCast<Shape const>(&shapeObject);
    EXPECT_TRUE(shape);
    if (!shape)
        return {};
    Rect box = shape->figures().at(0).box;
    box.x += offset.x + shape->x();
    box.y += offset.y + shape->y();
    return box;
}

bool inside(Rect const& inner, Rect const& outer, double margin)
{
    // Touching the margin still counts as inside: in a plate from 0 to 100 with a margin of 4, a
    // box may reach from 4 to 96.
    return inner.x >= outer.x + margin && inner.y >= outer.y + margin
        && inner.x + inner.width <= outer.x + outer.width - margin
        && inner.y + inner.height <= outer.y + outer.height - margin;
}

// In both digit layouts every line of the boards, the last included, is drawn inside its
// board with room to spare, and each card inside its player's panel, apart from the next.
TEST_F(KeypadTest, BoardLinesAndCardsStayInsideTheirPanels)
{
    for (char const* ruleMode : {"normalMode", "fourMode"}) {
        SCOPED_TRACE(ruleMode);
        if (std::string(ruleMode) != "normalMode") {
            // The first mode uses the app the fixture started. The second needs a new one, because
            // the first pass leaves its match running.
            shutDown();
            launch();
        }
        chooseRuleMode(ruleMode);
        startSingle(1);
        setFirstPlayer(1);
        // The secret must have as many digits as the mode asks for, or the confirm would not be
        // accepted.
        confirmSecret(std::string(ruleMode) == "fourMode" ? "0123" : "012");
        int const length = state().numberLength();
        for (int side = 1; side <= 2; ++side) {
            auto& board = as<Container>("mc_game.mc_board" + std::to_string(side));
            Rect const plate = plateOf(board.childAt(0), {board.x(), board.y()});
            for (int turn = 1; turn <= MAX_TURNS; ++turn) {
                for (char const* column : {"no", "turn", "hit", "blow"}) {
                    auto& cell = board.requireAs<TextField>("tf_" + std::string(column) + std::to_string(turn));
                    // The cells are filled by hand with wide content, a full row of eights or the
                    // two-digit "10", so the last line is measured even though no turn has reached
                    // it.
                    cell.setText(std::string(column) == "turn" ? std::string(length, '8') : "10");
                    // The laid-out line: 2 points of gutter, then the text's height.
                    Rect const line {
                        board.x() + cell.x(), board.y() + cell.y(), cell.boxWidth(), 2 + cell.textHeight()};
                    EXPECT_TRUE(inside(line, plate, 4)) << board.name() << "." << cell.name();
                }
            }
            auto& panel = as<Container>("mc_game.mc_player" + std::to_string(side));
            Rect const panelPlate = plateOf(panel.childAt(0), {panel.x(), panel.y()});
            // Starts empty for each player, so a first card is not compared with the last card of
            // the other panel.
            std::optional<Rect> previous;
            for (int card = 1; card <= length; ++card) {
                auto& cardObject = panel.requireAs<Container>("mc_card" + std::to_string(card));
                Rect const cardPlate
                    = plateOf(cardObject.childAt(0), {panel.x() + cardObject.x(), panel.y() + cardObject.y()});
                EXPECT_TRUE(inside(cardPlate, panelPlate, 6)) << panel.name() << ".mc_card" << card;
                if (previous) {
                    // Measured from the right edge of one card to the left edge of the next: a
                    // card from 100 to 160 lets the next begin at 168 or later.
                    EXPECT_GE(cardPlate.x - (previous->x + previous->width), 8) << "mc_card" << card;
                }
                previous = cardPlate;
            }
        }
    }
}

TEST_F(KeypadTest, EscapeAsksToQuitAndAgainCancels)
{
    startSingle(1);
    key(KeyCode::Escape);
    ASSERT_TRUE(flow().quitDialogOpen());
    // The same key closes the question it opened, and the match has to be running still.
    key(KeyCode::Escape);
    EXPECT_FALSE(flow().quitDialogOpen());
    EXPECT_TRUE(flow()._duringGame);
}

TEST_F(KeypadTest, EscapeOnTheResultScreenGoesHome)
{
    startSingle(1);
    // Nothing is entered, so the set-up runs out of time and the match ends without a move.
    advance(20);
    ASSERT_FALSE(flow()._duringGame);
    // Between the end of the match and the result screen the key must do nothing; the second
    // press, 3 s later, is the one that leads home.
    key(KeyCode::Escape);
    EXPECT_TRUE(shown("mc_game")) << "no back button before the result screen";
    advance(3);
    key(KeyCode::Escape);
    advance(1);
    EXPECT_TRUE(shown("mc_home"));
    EXPECT_FALSE(shown("mc_game"));
}

TEST_F(KeypadTest, EscapeOnTheSinglePlayScreenGoesBack)
{
    openSinglePlay();
    ASSERT_TRUE(shown("mc_singlePlay"));
    key(KeyCode::Escape);
    EXPECT_FALSE(shown("mc_singlePlay"));
    // A cover left behind would block the home, so the test also opens the screen a second time.
    EXPECT_FALSE(app->covers.coverShown());
    // The home takes touches again.
    openSinglePlay();
    EXPECT_TRUE(shown("mc_singlePlay"));
}

} // namespace vexlo::testing
