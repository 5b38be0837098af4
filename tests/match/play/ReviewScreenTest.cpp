// The deduction review in the game: every ended match is kept (at most 20, the oldest
// dropped), the result screen's button opens the one just played, the past matches list opens
// any kept one, and damaged records show as such without touching the save store.

#include "match/ReviewScreen.h"

#include "MatchApp.h"
#include "app/PlayerData.h"
#include "match/MatchResults.h"
#include "match/SinglePlayScreen.h"
#include "rules/MatchTranscript.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

namespace vexlo::testing {

class ReviewScreenTest : public MatchApp {
protected:
    // A level-1 single match won in one guess: the opponent's secret is set before the first
    // turn, and the result screen is up.
    void winAtOnce()
    {
        startSingle(1);
        setFirstPlayer(1);
        confirmSecret("012");
        state()._rightNumbers2 = "987";
        guess("345");
        advance(8);
        guess("987");
        advance(MatchResults::RESULT_UI_DELAY_SECONDS + 5);
    }
    std::string listText() const
    {
        std::string all;
        for (DisplayObject* element : app->review.listElements())
            if (auto* field = dynamic_cast<TextField*>(element))
                all += field->text() + "\n";
        return all;
    }
};

TEST_F(ReviewScreenTest, TheResultScreenOpensTheReviewOfTheMatchJustPlayed)
{
    winAtOnce();
    ASSERT_EQ(app->data._matchReviews.size(), 1U);
    ParsedTranscript const kept = parseTranscript(app->data._matchReviews.back());
    ASSERT_TRUE(kept.transcript);
    EXPECT_EQ(kept.transcript->result, "win");
    EXPECT_EQ(kept.transcript->secret1, "012");
    EXPECT_EQ(kept.transcript->secret2, "987");
    ASSERT_GE(kept.transcript->events.size(), 2U);
    EXPECT_EQ(kept.transcript->events.front(), (MatchEvent {1, 1, MatchEventKind::Guess, "345", {0, 0}}));

    // The review button sits beside Play Again, back and share, which stay where they were.
    ASSERT_TRUE(shown("mc_game.btn_review"));
    EXPECT_TRUE(shown("mc_game.btn_retry"));
    EXPECT_TRUE(shown("mc_game.btn_share"));
    EXPECT_EQ(object("mc_game.btn_back").y(), MatchResults::RESULT_BACK_Y);
    tap("mc_game.btn_review");
    ASSERT_TRUE(app->review.shown());
    std::string const list = listText();
    // 345 with nothing shared leaves 7 x 6 x 5 = 210 of the 720.
    EXPECT_NE(list.find("345   0H 0B\n720 → 210通り"), std::string::npos) << list;
    EXPECT_NE(list.find("987   3H 0B"), std::string::npos) << list;
    EXPECT_NE(list.find("ここで答えが確定"), std::string::npos) << list;
    EXPECT_NE(app->review.scroll(), nullptr);

    tap("mc_review.btn_back");
    EXPECT_FALSE(app->review.shown());
    tap("mc_game.btn_retry"); // the result screen still answers
    advance(1);
    EXPECT_FALSE(shown("mc_game.btn_review"));
}

TEST_F(ReviewScreenTest, KeepsTheLastTwentyAndShowsDamagedOnesAsUnreadable)
{
    shutDown();
    {
        LocalStore store(folder);
        SaveList kept;
        kept.push_back(SaveValue("vexlo-match 1\nmode normalMode\nsecrets 012 345\n1 you guess 3"));
        kept.push_back(SaveValue("vexlo-match 9\nmode someFutureMode\n"));
        for (int i = 0; i < 18; ++i)
            kept.push_back(SaveValue("vexlo-match 1\nmode fourMode\nsecrets 0123 4567\n1 you guess 4567 4H 0B\n"));
        store.write("_matchReviews", SaveValue(std::move(kept)));
        store.write("_ownedCoins", SaveValue(321));
        ASSERT_TRUE(store.flush());
    }
    launch();
    winAtOnce();
    TextList const& kept = app->data._matchReviews;
    ASSERT_EQ(kept.size(), ReviewScreen::MAX_KEPT);
    // The oldest (the cut one) went; the other damaged one is now the oldest.
    EXPECT_EQ(kept.front().rfind("vexlo-match 9", 0), 0U);
    EXPECT_NE(kept.back().find("result win"), std::string::npos);

    tap("mc_game.btn_review");
    tap("mc_review.btn_past");
    advance(0.1);
    std::string const list = listText();
    EXPECT_EQ(list.rfind("1.  ノーマル  勝ち  2手", 0), 0U) << list;
    EXPECT_NE(list.find("20.  読めない記録"), std::string::npos) << list;
    // The oldest lies below the list's window: a drag that starts on a row scrolls the list up
    // (and opens nothing), and then a tap on the oldest row opens it.
    Container& rows = as<Container>("mc_review.mc_list");
    double const top = rows.y();
    Rect const first = object("mc_review.mc_list.tf_match3").boundsIn(nullptr);
    Point const start {first.x + first.width / 2, first.y + first.height / 2};
    app->stage.pointerDown({start});
    for (int step = 1; step <= 10; ++step) {
        app->stage.pointerMove({{start.x, start.y - 50.0 * step}});
        advance(1.0 / 60);
    }
    app->stage.pointerUp({{start.x, start.y - 500}});
    advance(2);
    EXPECT_LT(rows.y(), top - 300);
    EXPECT_EQ(app->review.scroll()->min(), rows.y()); // settled at the end of the list
    tap("mc_review.mc_list.tf_match19");
    advance(0.1);
    EXPECT_NE(listText().find("この記録は読めません（1行目）"), std::string::npos) << listText();
    tap("mc_review.btn_past");
    tap("mc_review.mc_list.tf_match0");
    advance(0.1);
    EXPECT_NE(listText().find("987   3H 0B"), std::string::npos) << listText();
    tap("mc_review.btn_back");

    std::string const before = savedJson("_matchReviews");
    EXPECT_EQ(savedJson("_ownedCoins"), "321");
    EXPECT_NE(before.find("vexlo-match 9"), std::string::npos);
}

TEST_F(ReviewScreenTest, ALongMatchScrollsAndAnInconsistentTurnIsMarked)
{
    // Ten turns of 4-Digit guesses; the opponent's answer of turn 6 does not fit the secret.
    std::string record = "vexlo-match 1\nmode fourMode\nsecrets 0123 4567\nresult lose\n";
    char const* const mine[] = {"0189", "2345", "6789", "1230", "4560", "5674", "7456", "6475", "5746", "4576"};
    for (int turn = 1; turn <= 10; ++turn) {
        std::string const guess = mine[turn - 1];
        Score const score = scoreGuess(guess, "4567", 4);
        record += std::to_string(turn) + " you guess " + guess + " " + std::to_string(score.hits) + "H "
            + std::to_string(score.blows) + "B\n";
        record += std::to_string(turn) + " opp guess 9876 " + std::string(turn == 6 ? "1H" : "0H") + " 0B\n";
    }
    app->data._matchReviews = {record};
    app->review.showKeptReview(0);
    Scroll const* scroll = app->review.scroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LT(scroll->min(), scroll->max()); // taller than its window
    std::string const list = listText();
    EXPECT_NE(list.find("4576   2H 2B"), std::string::npos) << list;
    EXPECT_NE(list.find("この回から記録が合いません"), std::string::npos) << list;
    EXPECT_EQ(list.find("\n10\n"), list.rfind("\n10\n")); // one turn label per turn
    EXPECT_NE(list.find("\n10\n"), std::string::npos) << list;
}

TEST_F(ReviewScreenTest, TheSinglePlayRecordOpensTheKeptMatchesAndComesBack)
{
    winAtOnce();
    tap("mc_game.btn_back");
    advance(1);
    openSinglePlay();
    ASSERT_TRUE(app->singlePlay.listening());
    tap("mc_singlePlay.btn_review");
    EXPECT_TRUE(app->review.shown());
    // The level buttons wait under the review.
    EXPECT_FALSE(app->singlePlay.listening());
    EXPECT_EQ(listText().rfind("1.  ノーマル  勝ち  2手", 0), 0U) << listText();
    tap("mc_review.mc_list.tf_match0");
    advance(0.1);
    EXPECT_NE(listText().find("987   3H 0B"), std::string::npos);
    key(KeyCode::Escape); // the back button
    EXPECT_FALSE(app->review.shown());
    EXPECT_TRUE(shown("mc_singlePlay"));
    ASSERT_TRUE(app->singlePlay.listening());
    tap("mc_singlePlay.btn_2"); // under the cover again, and it answers
    advance(1.1);
    EXPECT_TRUE(flow()._duringGame);
}

TEST_F(ReviewScreenTest, AKeptListOfAnotherTypeReadsAsNoneAndLeavesTheRestAlone)
{
    shutDown();
    {
        LocalStore store(folder);
        store.write("_matchReviews", SaveValue(42));
        store.write("_ownedCoins", SaveValue(55));
        ASSERT_TRUE(store.flush());
    }
    launch();
    EXPECT_TRUE(app->data._matchReviews.empty());
    app->review.showPastMatches();
    EXPECT_TRUE(shown("mc_review.tf_empty"));
    app->review.hideReview();
    EXPECT_EQ(savedJson("_ownedCoins"), "55");
}

} // namespace vexlo::testing
