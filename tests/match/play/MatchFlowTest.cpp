// Whole matches against the computer on the virtual clock: how each one ends, what it
// writes, and that nothing of a match acts after it is over.

#include "MatchApp.h"
#include "match/Countdown.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "ui/ConfettiParticle.h"

#include <nlohmann/json.hpp>

namespace vexlo::testing {

namespace {

constexpr char const* MY_SECRET = "012";

// A number of the same length that shares no digit with the given one.
std::string missFor(std::string const& number)
{
    std::string miss;
    // Takes unused digits from 9 downwards, so 012 gives 987 and 0123 gives 9876. With more than
    // five different digits in the number too few are left, and the result comes out shorter.
    for (char digit = '9'; digit >= '0' && miss.size() < number.size(); --digit) {
        if (number.find(digit) == std::string::npos)
            miss += digit;
    }
    return miss;
}

// The saved triple of a level; a record never stored holds the default [0, 0, 0].
nlohmann::json levelRecord(std::string const& savedRecord, std::string const& level)
{
    nlohmann::json const record = nlohmann::json::parse(savedRecord);
    if (record.is_null())
        return {0, 0, 0};
    // A stored record without this level makes at throw, which fails the test instead of passing
    // as zeros.
    return record.at(level);
}

// One way for turn one to end: who starts, which side finds the other's number, and what must
// follow. The result word serves twice, as the end of the mc_game.mc_ path that must be shown and
// as the choice of the expected saved triple.
struct TurnOneCase {
    char const* name;
    int firstPlayer;
    bool localFinds;
    bool cpuFinds;
    char const* result;
    char const* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(TurnOneCase const& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

class MatchFlowTest : public MatchApp { };

class TurnOneEndTest : public MatchApp, public ::testing::WithParamInterface<TurnOneCase> { };

// The second player always answers in the same turn: a first player's all-hit is a win only
// when the answer misses, a draw when it finds too.
TEST_P(TurnOneEndTest, EndsAsTheRulesSay)
{
    TurnOneCase const& c = GetParam();
    startSingle(3);
    setFirstPlayer(c.firstPlayer);
    confirmSecret(MY_SECRET);
    // The computer's number is empty until the player confirms his own, so it can be read only
    // after confirmSecret.
    std::string const cpuSecret = state()._rightNumbers2;
    ASSERT_EQ(cpuSecret.size(), 3u);
    // Each guess is either the other side's exact number or one that shares no digit with it, so a
    // partial hit cannot blur the outcome.
    std::string const cpuGuess = c.cpuFinds ? MY_SECRET : missFor(MY_SECRET);
    std::string const localGuess = c.localFinds ? cpuSecret : missFor(cpuSecret);

    if (c.firstPlayer == 1) {
        guess(localGuess);
        EXPECT_TRUE(flow()._duringGame) << "the second player answers first";
        EXPECT_EQ(state()._currentPlayer, 2);
        // Calling the computer's move directly fixes its guess and skips the thinking delay.
        flow().letCpuEnterNumbers(cpuGuess);
    } else {
        flow().letCpuEnterNumbers(cpuGuess);
        EXPECT_TRUE(flow()._duringGame) << "the second player answers first";
        guess(localGuess);
    }

    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_message"), c.message);
    EXPECT_TRUE(shown(std::string("mc_game.mc_") + c.result));
    EXPECT_EQ(flow().pendingStepCount(), 0u) << "the computer's next step is cancelled";
    EXPECT_FALSE(app->countdown._countdownTimerRunning);
    EXPECT_FALSE(shown("mc_game.mc_buttons"));
    bool confetti = false;
    for (auto const& child : app->stage.children())
        confetti = confetti || dynamic_cast<ConfettiParticle*>(child.get()) != nullptr;
    EXPECT_EQ(confetti, std::string(c.result) == "win") << "confetti only for a win";
    // This holds for a draw as well as a win: the colour marks the all-hit, not the outcome.
    if (c.localFinds) {
        EXPECT_EQ(as<TextField>("mc_game.mc_board1.tf_hit1").textFormat().color, MatchScreen::ALL_HIT_COLOR);
    }

    // The opponent's cards turn face up from 1 s on, the result screen comes at 3 s.
    advance(1.5);
    EXPECT_FALSE(shown("mc_game.mc_player2.mc_hiddenCard3"));
    EXPECT_EQ(text("mc_game.mc_player2.mc_card1.tf_number"), cpuSecret.substr(0, 1));
    EXPECT_FALSE(shown("mc_game.btn_retry"));
    // 1.5 s and 1.6 s make 3.1 s since the end, just past the moment the result screen comes.
    advance(1.6);
    EXPECT_TRUE(shown("mc_game.btn_retry"));
    EXPECT_EQ(as<Button>("mc_game.btn_back").y(), MatchResults::RESULT_BACK_Y);

    // The triple counts wins, losses and draws, in that order.
    nlohmann::json const expected = std::string(c.result) == "win" ? nlohmann::json {1, 0, 0}
        : std::string(c.result) == "lose"                          ? nlohmann::json {0, 1, 0}
                                                                   : nlohmann::json {0, 0, 1};
    // This has to stay the last check, because savedJson closes the App that the checks above look
    // at.
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv3"), expected);
}

// For each starter there are three rows: only the player finds, only the computer finds, or both
// do. A turn in which neither finds is absent because it would not end the match. The lambda turns
// each name into a part of the test's name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Outcomes, TurnOneEndTest,
    ::testing::Values(TurnOneCase {"LocalFirstFindsCpuMisses", 1, true, false, "win", "あなたの勝ち！"},
        TurnOneCase {"LocalFirstFindsCpuAnswersWithAllHit", 1, true, true, "draw", "引き分けです"},
        TurnOneCase {"LocalFirstMissesCpuFinds", 1, false, true, "lose", "あなたの負け…"},
        TurnOneCase {"CpuFirstFindsLocalMisses", 2, false, true, "lose", "あなたの負け…"},
        TurnOneCase {"CpuFirstFindsLocalAnswersWithAllHit", 2, true, true, "draw", "引き分けです"},
        TurnOneCase {"CpuFirstMissesLocalFinds", 2, true, false, "win", "あなたの勝ち！"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(MatchFlowTest, TenTurnsWithoutAFindAreADraw)
{
    startSingle(2);
    setFirstPlayer(1);
    confirmSecret(MY_SECRET);
    // The computer's number stays the same for the whole match, so one missing guess serves all
    // ten turns.
    std::string const miss = missFor(state()._rightNumbers2);
    for (int turn = 1; turn <= MAX_TURNS; ++turn) {
        ASSERT_TRUE(flow()._duringGame) << "turn " << turn;
        EXPECT_EQ(state()._currentTurn, turn);
        // The large message rises above the keypad's last rows in turns 7 to 9.
        double const y = turn >= 7 && turn <= 9 ? 451 : 531;
        EXPECT_EQ(as<TextField>("mc_game.tf_largeMessage").y(), y) << "turn " << turn;
        guess(miss);
        // The turn number rises only after the second player's move, so both moves of a round
        // belong to the same line of the boards.
        EXPECT_EQ(state()._currentTurn, turn) << "the first player's move keeps the turn";
        flow().letCpuEnterNumbers(missFor(MY_SECRET));
        // Ten turns take 5 s in all, far from any turn's time limit.
        advance(0.5);
    }
    EXPECT_FALSE(flow()._duringGame);
    // The last turn ends the match without counting on to an eleventh.
    EXPECT_EQ(state()._currentTurn, MAX_TURNS);
    EXPECT_EQ(text("mc_game.tf_message"), "引き分けです");
    EXPECT_EQ(state().getWinTurn(), 10);
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn10"), missFor(MY_SECRET));
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv2"), (nlohmann::json {0, 0, 1}));
}

TEST_F(MatchFlowTest, ALocalMoveThatRunsOutOfTimeIsLost)
{
    startSingle(1);
    setFirstPlayer(1);
    confirmSecret(MY_SECRET);
    // confirmSecret ran 0.1 s into the turn, so the clock now stands at 59.9 s of 60; the 0.3 s
    // below carry it to 60.2 s.
    advance(59.8);
    EXPECT_TRUE(flow()._duringGame);
    // A guess confirmed just before the end is played; here the player waits too long.
    advance(0.3);
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_message"), "時間切れです…");
    EXPECT_TRUE(shown("mc_game.mc_lose"));
    // The move never came: its line is left empty, without the thinking marker.
    EXPECT_EQ(text("mc_game.mc_board1.tf_turn1"), "");
    EXPECT_FALSE(state().board(1).line(1).thinking);
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv1"), (nlohmann::json {0, 1, 0}));
}

TEST_F(MatchFlowTest, AGuessJustBeforeTheEndIsPlayed)
{
    startSingle(1);
    setFirstPlayer(1);
    confirmSecret(MY_SECRET);
    advance(59.8);
    guess(missFor(state()._rightNumbers2));
    // The second passes the 60 s mark of the turn that was just played, which must no longer
    // matter. It is also shorter than the computer's least thinking time of 2 s, so the computer
    // is still to move.
    advance(1);
    EXPECT_TRUE(flow()._duringGame);
    EXPECT_EQ(state()._currentPlayer, 2);
    EXPECT_EQ(text("mc_game.mc_board1.tf_hit1"), "0");
}

TEST_F(MatchFlowTest, NoSecretWithinTheSetUpLosesAndRevealsNothing)
{
    startSingle(4);
    EXPECT_EQ(state()._currentTurn, 0);
    // The set-up began 0.5 s into startSingle's 1.1 s.
    advance(19.3);
    EXPECT_TRUE(flow()._duringGame);
    advance(0.2);
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_message"), "時間切れです…");
    // The result screen comes 3 s after the end, which is also well past the time when the
    // opponent's cards would turn.
    advance(3.1);
    EXPECT_TRUE(shown("mc_game.mc_player2.mc_hiddenCard1")) << "the computer never chose, so nothing turns up";
    EXPECT_TRUE(shown("mc_game.btn_retry"));
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv4"), (nlohmann::json {0, 1, 0}));
}

TEST_F(MatchFlowTest, TheComputersCountdownEndIsAWin)
{
    startSingle(5);
    setFirstPlayer(2);
    confirmSecret(MY_SECRET);
    // A thinking delay that never ends: the countdown on the wall clock still does.
    app->tweens.pauseAll();
    // With the 0.1 s left over from confirmSecret this makes 60.3 s of the computer's turn, just
    // past its limit.
    advance(60.2);
    app->tweens.resumeAll();
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_message"), "あなたの勝ち！");
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1"), "") << "no thinking marker after the computer's time-out";
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv5"), (nlohmann::json {1, 0, 0}));
}

TEST_F(MatchFlowTest, TheComputerSeemsToChooseItsNumberForTwoToSixSeconds)
{
    startSingle(3);
    // The set-up began 0.6 s ago.
    advance(1.3);
    EXPECT_TRUE(shown("mc_game.tf_status2"));
    EXPECT_TRUE(shown("mc_game.tf_status1"));
    advance(4.2);
    EXPECT_FALSE(shown("mc_game.tf_status2"));
    EXPECT_TRUE(shown("mc_game.tf_status1")) << "the player's own label waits for his number";
    EXPECT_EQ(state()._rightNumbers2, "") << "the computer draws its number with the player's";
    confirmSecret(MY_SECRET);
    EXPECT_FALSE(shown("mc_game.tf_status1"));
    EXPECT_EQ(state()._rightNumbers2.size(), 3u);
}

TEST_F(MatchFlowTest, TheComputerAnswersAfterItsThinkingDelay)
{
    startSingle(3);
    setFirstPlayer(2);
    confirmSecret(MY_SECRET);
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1"), "- - -");
    advance(1.9);
    EXPECT_EQ(state()._currentPlayer, 2) << "single play thinks at least 2 s";
    // The turn is now 0.1 + 1.9 + 3.2 = 5.2 s old, so even the longest delay of 5 s has run out
    // and the computer has moved by itself.
    advance(3.2);
    EXPECT_EQ(state()._currentPlayer, 1) << "and at most 5 s";
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1").size(), 3u);
    EXPECT_TRUE(app->matchScreen.keypadOn());
}

TEST_F(MatchFlowTest, QuittingWritesNothingAndThePendingMoveNeverReachesTheNextMatch)
{
    startSingle(3);
    setFirstPlayer(2);
    confirmSecret(MY_SECRET);
    // Read while the first match is under way, so a later difference could only come from quitting
    // it or from the second match.
    double const playCount = app->data._playCount;
    tap("mc_game.btn_back");
    ASSERT_TRUE(flow().quitDialogOpen());
    EXPECT_EQ(text("dialog.panel.tf_title"), "確認");
    // The match goes on behind the dialog until the player decides.
    EXPECT_TRUE(flow()._duringGame);
    // The first dialog button confirms the quit; the second one keeps the match going.
    tap("dialog.panel.btn_dialog1");
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(flow().pendingStepCount(), 0u);
    EXPECT_EQ(app->stage.child("dialog"), nullptr);
    advance(1);
    EXPECT_TRUE(shown("mc_home"));
    EXPECT_FALSE(shown("mc_game"));

    // A new match at once: the old computer move (due within 5 s) must not land in it.
    startSingle(3);
    setFirstPlayer(1);
    // 6 s outlast the old move's longest delay, while the new match is still in its 20 s set-up
    // and has no computer move of its own. Anything on the computer's board would therefore come
    // from the match that was quit.
    advance(6);
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1"), "");
    EXPECT_EQ(state().board(2).line(1).guess, "");
    EXPECT_EQ(app->data._playCount, playCount) << "quitting counts nothing; the new match has not started yet";
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv3"), (nlohmann::json {0, 0, 0}));
}

TEST_F(MatchFlowTest, CancelInTheQuitDialogKeepsPlaying)
{
    startSingle(3);
    setFirstPlayer(1);
    confirmSecret(MY_SECRET);
    tap("mc_game.btn_back");
    tap("dialog.panel.btn_dialog2");
    EXPECT_FALSE(flow().quitDialogOpen());
    EXPECT_TRUE(flow()._duringGame);
    // Playing on to a win shows that the cancelled dialog left the keypad and the match working.
    guess(state()._rightNumbers2);
    flow().letCpuEnterNumbers(missFor(MY_SECRET));
    EXPECT_EQ(text("mc_game.tf_message"), "あなたの勝ち！");
}

TEST_F(MatchFlowTest, TheEndClosesAnOpenQuitDialog)
{
    startSingle(3);
    setFirstPlayer(1);
    confirmSecret(MY_SECRET);
    tap("mc_game.btn_back");
    // No move is made, so the player's 60 s run out behind the dialog and end the match while it
    // is open.
    advance(61);
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_FALSE(flow().quitDialogOpen());
    EXPECT_EQ(app->stage.child("dialog"), nullptr);
}

TEST_F(MatchFlowTest, LateEventsAfterTheEndChangeNothing)
{
    startSingle(3);
    setFirstPlayer(1);
    confirmSecret(MY_SECRET);
    // The match is won in the ordinary way first: the player finds the number and the computer's
    // answer misses.
    guess(state()._rightNumbers2);
    flow().letCpuEnterNumbers(missFor(MY_SECRET));
    ASSERT_EQ(text("mc_game.tf_message"), "あなたの勝ち！");

    // A second end, a late computer move, a late time-out, a late confirm.
    flow().loseGame("backgroundTimeUp");
    flow().drawGame();
    flow().letCpuEnterNumbers(MY_SECRET);
    app->countdown.judgeFixedInitNum();
    flow().enterNumbers();
    EXPECT_EQ(text("mc_game.tf_message"), "あなたの勝ち！");
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1"), missFor(MY_SECRET));
    // A second ending that got through would show here as an added loss or draw, even if the
    // message had stayed.
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv3"), (nlohmann::json {1, 0, 0}));
}

TEST_F(MatchFlowTest, PlayAgainKeepsTheLevelAndTheRecordsAddUp)
{
    chooseRuleMode("fourMode");
    startSingle(3);
    for (int match = 1; match <= 3; ++match) {
        // Play Again leads back to the set-up, so the starter and the secret have to be given anew
        // for each match.
        setFirstPlayer(1);
        confirmSecret("0123");
        EXPECT_EQ(flow()._cpuLevel, 3);
        EXPECT_EQ(text("mc_game.mc_player2.tf_rate"), "強さ: 3");
        guess(state()._rightNumbers2);
        flow().letCpuEnterNumbers(missFor("0123"));
        EXPECT_EQ(text("mc_game.tf_history"), std::to_string(match) + "勝 0敗 0分");
        EXPECT_EQ(text("mc_game.tf_rateChange"), "シングルとフレンドはレート変動なし");
        advance(3.1);
        // The third match stays on its result screen, from where the back button leads home.
        if (match < 3) {
            tap("mc_game.btn_retry");
            // Two cover fades: the result screen's and the set-up's.
            advance(1.6);
            ASSERT_TRUE(flow()._duringGame);
        }
    }
    tap("mc_game.btn_back");
    advance(1.5);
    ASSERT_TRUE(shown("mc_home"));
    openSinglePlay();
    std::string const lines = text("mc_singlePlay.tf_records");
    // Four lines in a row are expected, with the three wins on the third and its neighbours
    // untouched. A search is used so that other text around them does not matter.
    EXPECT_NE(lines.find("0勝 0敗 0分\n0勝 0敗 0分\n3勝 0敗 0分\n0勝 0敗 0分"), std::string::npos) << lines;
    EXPECT_EQ(app->data._playCount, 3);

    std::string const four = savedJson("_record_four");
    EXPECT_EQ(levelRecord(four, "Lv3"), (nlohmann::json {3, 0, 0}));
    // savedJson has closed the App, so it is restarted on the same folder. Wins kept under
    // _record_four must not turn up under _record, the normal mode's key.
    launch();
    EXPECT_EQ(levelRecord(savedJson("_record"), "Lv3"), (nlohmann::json {0, 0, 0})) << "other modes unchanged";
}

TEST_F(MatchFlowTest, TheComputerMovesFirstInAboutHalfOfTheMatches)
{
    int computerFirst = 0;
    constexpr int MATCHES = 400;
    for (int i = 0; i < MATCHES; ++i) {
        // The set-up is entered and accepted by direct calls, without taps or cover fades, which
        // keeps 400 rounds short. acceptInitNumbers is the step that draws the starter, and
        // quitting ends the match before anyone moves.
        app->matchScreen.initGameView();
        flow().acceptInitNumbers();
        computerFirst += flow()._firstPlayer == 2;
        flow().quitGame();
        advance(0.6);
    }
    // Four standard deviations of a fair coin over 400 matches.
    EXPECT_GT(computerFirst, MATCHES / 2 - 40);
    EXPECT_LT(computerFirst, MATCHES / 2 + 40);
}

// SetUp runs after construction, so launch already sees this override and starts the App in
// English.
class EnglishMatchTest : public MatchApp {
protected:
    std::string language() const override { return "en"; }
};

TEST_F(EnglishMatchTest, MessagesAndRecordLinesAreEnglish)
{
    startSingle(1);
    EXPECT_EQ(text("mc_game.tf_message"), "Choose YOUR Number first");
    EXPECT_EQ(text("mc_game.mc_player2.tf_nickname"), "Computer");
    EXPECT_EQ(text("mc_game.mc_player2.tf_rate"), "Level: 1");
    setFirstPlayer(2);
    confirmSecret(MY_SECRET);
    EXPECT_EQ(text("mc_game.mc_player1.mc_order.tf"), "2st");
    EXPECT_EQ(text("mc_game.tf_message"), "Opponent is thinking...");
    flow().letCpuEnterNumbers(MY_SECRET);
    // The computer started and has found the number, so the match waits for this answer; its miss
    // makes the loss final.
    guess(missFor(state()._rightNumbers2));
    EXPECT_EQ(text("mc_game.tf_message"), "You lose...");
    EXPECT_EQ(text("mc_game.tf_history"), "0W 1L 0D");
    EXPECT_EQ(text("mc_game.tf_rateChange"), "Rating doesnt change in this mode");
    advance(3.1);
    EXPECT_EQ(text("mc_game.tf_retry"), "Play Again");
}

} // namespace vexlo::testing
