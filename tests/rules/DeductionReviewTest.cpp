/*
 * Checks how a recorded match is replayed into a judgement of each side's guesses, and how the
 * record itself is written, read and collected during play. Most tests write a match as text, turn
 * it into a transcript through a shared helper and compare the review with field sizes worked out
 * by hand. One test builds random games and compares the review with a slow search kept in this
 * file. The last three leave the judging aside and look at the text format and at the events a
 * live match state records. In a review, index 0 is the "you" side and index 1 the "opp" side.
 */
#include "rules/DeductionReview.h"

#include "rules/CpuOpponent.h"
#include "rules/ItemPlay.h"
#include "rules/MatchState.h"
#include "rules/NumberSpace.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

MatchTranscript parsed(std::string const& text)
{
    // A text that fails to parse marks the test as failed but does not stop it. The caller then
    // gets an empty transcript, so later checks may fail as well; the parse message is the one to
    // read first.
    ParsedTranscript result = parseTranscript(text);
    EXPECT_TRUE(result.transcript.has_value()) << "line " << result.error.line << ": " << result.error.message;
    return result.transcript.value_or(MatchTranscript {});
}

// Guess 012 (turn 1) splits the 720 secrets into 210 (0H 0B), 126 (1H 0B), 252 (0H 1B),
// 21 (2H 0B), 42 (1H 1B), 63 (0H 2B), 3 (1H 2B), 2 (0H 3B) and the all-hit: the squares of all
// but the all-hit sum to 129667. Every first guess is alike, so 012 is the best one.
constexpr double FIRST_GUESS_LEFT = 129667.0 / 720.0;

TEST(DeductionReviewTest, SecondGuessLeavesOneCandidate)
{
    // 012 answered 0H 3B leaves 120 and 201; 120 answered 0H 3B leaves 201 alone.
    MatchReview const review = reviewMatch(parsed("vexlo-match 1\n"
                                                  "mode normalMode\n"
                                                  "secrets 987 201\n"
                                                  "1 you guess 012 0H 3B\n"
                                                  "1 opp guess 345 0H 0B\n"
                                                  "2 you guess 120 0H 3B\n"
                                                  "3 you guess 201 3H 0B\n"));
    SideReview const& you = review.sides[0];
    // A fatal check, because the lines below index into the vector and would read past its end if
    // a guess were missing.
    ASSERT_EQ(you.guesses.size(), 3U);
    GuessReview const& first = you.guesses[0];
    EXPECT_EQ(first.before, 720);
    EXPECT_EQ(first.after, 2);
    // The bits are the base-2 logarithm of before / after, here 720 / 2 = 360. Halving the field
    // is worth exactly one bit, as the second guess shows with 2 / 1.
    EXPECT_NEAR(first.bits, std::log2(360.0), 1e-9);
    EXPECT_TRUE(first.couldBeSecret);
    EXPECT_EQ(first.bestGuess, "012");
    EXPECT_NEAR(first.bestExpectedLeft, FIRST_GUESS_LEFT, 1e-9);
    EXPECT_NEAR(first.expectedLeft, FIRST_GUESS_LEFT, 1e-9);
    EXPECT_EQ(first.verdict, GuessVerdict::Best);

    GuessReview const& second = you.guesses[1];
    EXPECT_EQ(second.before, 2);
    EXPECT_EQ(second.after, 1);
    EXPECT_NEAR(second.bits, 1.0, 1e-9);
    EXPECT_TRUE(second.couldBeSecret);
    // Either candidate leaves half a secret on average; of the two the smaller is named.
    EXPECT_EQ(second.bestGuess, "120");
    // With two candidates, guessing one of them finds it half the time and leaves nothing;
    // otherwise one secret is left. That is 1 x 1 / 2 = 0.5, as the all-hit group is not counted.
    EXPECT_NEAR(second.bestExpectedLeft, 0.5, 1e-9);
    EXPECT_EQ(second.verdict, GuessVerdict::Best);

    EXPECT_EQ(you.guesses[2].before, 1);
    EXPECT_EQ(you.guesses[2].verdict, GuessVerdict::Best);
    // Certainty dates from the guess whose answer left a single candidate (turn 2), not from the
    // turn in which the secret was finally named (turn 3).
    EXPECT_EQ(you.certainTurn, 2);
    EXPECT_EQ(you.inconsistentFromTurn, 0);

    // The other side: 345 with nothing shared leaves the 7 x 6 x 5 numbers without 3, 4, 5.
    SideReview const& opp = review.sides[1];
    ASSERT_EQ(opp.guesses.size(), 1U);
    EXPECT_EQ(opp.guesses[0].after, 210);
    // Zero stands for "no such turn" here, as it does in inconsistentFromTurn; real turns count
    // from 1.
    EXPECT_EQ(opp.certainTurn, 0);
}

TEST(DeductionReviewTest, FirstTurnFindIsLucky)
{
    MatchReview const review = reviewMatch(parsed("vexlo-match 1\nmode normalMode\nsecrets 012 345\n"
                                                  "1 you guess 345 3H 0B\n"));
    GuessReview const& find = review.sides[0].guesses.at(0);
    EXPECT_EQ(find.before, 720);
    // After an all-hit the secret itself still counts as one candidate, so the field ends at 1 and
    // not 0, and the logarithm of 720 / 1 stays finite.
    EXPECT_EQ(find.after, 1);
    EXPECT_NEAR(find.bits, std::log2(720.0), 1e-9);
    // The find came while 720 secrets were possible, so it is credited to luck. A hit on the only
    // candidate left is rated Best instead, as the third guess of the test above shows.
    EXPECT_EQ(find.verdict, GuessVerdict::Lucky);
    EXPECT_EQ(review.sides[0].certainTurn, 1);
}

TEST(DeductionReviewTest, ItemModeHighLowAndShuffle)
{
    // High/Low of 581 is HHL: 5 x 4 x 5 = 100 secrets. 567 answered 1H 0B: 5 first and 8 or 9
    // second, or 6 second and 8 or 9 first (7 cannot stand last, a Low place), 0 to 4 last:
    // 20. The opponent's Shuffle opens them to every order of those twenty digit sets: 120. 158 answered 0H 3B leaves
    // the two orders of 1, 5, 8 with no digit in place (581, 815); 581 answered 0H 3B leaves 815.
    MatchReview const review = reviewMatch(parsed("vexlo-match 1\n"
                                                  "mode itemMode\n"
                                                  "secrets 047 581\n"
                                                  "result win\n"
                                                  "1 you highLow HHL\n"
                                                  "1 you guess 567 1H 0B\n"
                                                  "1 opp shuffle 815\n"
                                                  "1 opp guess 012 1H 0B\n"
                                                  "2 you guess 158 0H 3B\n"
                                                  "2 opp guess 345 1H 0B\n"
                                                  "3 you guess 581 0H 3B\n"
                                                  "4 you guess 815 3H 0B\n"));
    SideReview const& you = review.sides[0];
    ASSERT_EQ(you.guesses.size(), 4U);
    std::vector<std::pair<int, int>> counts;
    for (GuessReview const& line : you.guesses) {
        counts.emplace_back(line.before, line.after);
    }
    // A guess's "before" need not equal the previous "after". Item events between two guesses
    // change the field: it ends turn 1 at 20 and starts turn 2 at 120, because the Shuffle lies
    // between them.
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>> {{100, 20}, {120, 2}, {2, 1}, {1, 1}}));
    EXPECT_FALSE(you.guesses[0].couldBeSecret); // 567 is no HHL number
    EXPECT_TRUE(you.guesses[1].couldBeSecret);
    // 581 in turn 3 cuts two candidates to one. No Shuffle or Change by the opponent follows, so
    // that certainty stands to the end.
    EXPECT_EQ(you.certainTurn, 3);
    EXPECT_EQ(you.guesses[3].verdict, GuessVerdict::Best);
    // The secrets line gives the numbers at the start of the match. The final secret follows the
    // opponent's Shuffle from 581 to 815, and the later answers are checked against that.
    EXPECT_EQ(you.finalSecret, "815");
    EXPECT_EQ(you.inconsistentFromTurn, 0);

    // 012 against 047: 1H 0B, the 126 of the first-guess split; 345 then: 1H 0B again.
    SideReview const& opp = review.sides[1];
    ASSERT_EQ(opp.guesses.size(), 2U);
    EXPECT_EQ(opp.guesses[0].after, 126);
    // The opponent's own Shuffle changes the number that "you" is looking for. It must not disturb
    // this side's field, which is about 047.
    EXPECT_EQ(opp.inconsistentFromTurn, 0);
}

TEST(DeductionReviewTest, ChangeOpensTheChangedPlaceWithinItsClass)
{
    // Certain of 581 after the all-hit-free path below, then a Change of the second card (8 is
    // High: 6, 7 or 9 may come, not 5) gives three secrets again, and certainty is undone.
    MatchReview const review = reviewMatch(parsed("vexlo-match 1\n"
                                                  "mode itemMode\n"
                                                  "secrets 047 581\n"
                                                  "1 you guess 158 0H 3B\n"
                                                  "2 you guess 815 0H 3B\n"
                                                  "2 opp change 591\n"
                                                  "3 you guess 591 3H 0B\n"));
    SideReview const& you = review.sides[0];
    ASSERT_EQ(you.guesses.size(), 3U);
    EXPECT_EQ(you.guesses[1].after, 1);
    // The changed place is treated as known. From 581 the second card can become 6, 7 or 9, which
    // gives 3 secrets. If the place were open, the first card would add 3 more and the last card 4
    // (0, 2, 3, 4), making 10.
    EXPECT_EQ(you.guesses[2].before, 3);
    EXPECT_EQ(you.guesses[2].verdict, GuessVerdict::Lucky);
    // Turn 2 had left one candidate, but the Change took that certainty away, so the turn reported
    // is the later one in which the field came down to one again.
    EXPECT_EQ(you.certainTurn, 3);
}

// One damaged match: the lines that follow the two header lines, the turn from which the "you"
// side must be reported as not fitting, and how many of its guesses must still be analysed before
// that point.
struct BadRecord {
    char const* name;
    char const* moves;
    int inconsistentFrom;
    int analysedGuesses;
};

TEST(DeductionReviewTest, RecordsThatDoNotFitStopAtTheirTurn)
{
    // Each row breaks one rule. In the four rows with an item event, the guess's answer is right
    // for the secret then in force, so the item line alone has to trigger the stop. For instance,
    // 123 against 581 does score 0H 1B, but 581 is HHL and not LLL. In the row with unknown
    // secrets there is nothing to score against, so only the emptied field can reveal the problem,
    // at turn 3.
    BadRecord const cases[] = {
        // A Change the player never saw: 531 scores 3 hits against 531, not against 581.
        {"unseen change", "secrets 047 581\n1 you guess 123 0H 1B\n2 you guess 531 3H 0B\n", 2, 1},
        // Nothing can answer 0H 0B to 123, 456 and 789 alike: only 0 would be left.
        {"no secret fits",
            "secrets - -\n1 you guess 123 0H 0B\n2 you guess 456 0H 0B\n3 you guess 789 0H 0B\n"
            "4 you guess 012 0H 1B\n",
            3, 2},
        {"repeated digit", "secrets 047 581\n1 you guess 112 0H 1B\n", 1, 0},
        {"wrong high/low", "secrets 047 581\n1 you highLow LLL\n1 you guess 123 0H 1B\n", 1, 0},
        {"wrong shot", "secrets 047 581\n1 you shot 5 2\n1 you guess 123 0H 1B\n", 1, 0},
        {"shuffle with new digits", "secrets 047 581\n1 opp shuffle 582\n2 you guess 123 0H 1B\n", 1, 0},
        {"change of two cards", "secrets 047 581\n1 opp change 690\n2 you guess 123 0H 0B\n", 1, 0},
    };
    for (BadRecord const& bad : cases) {
        SCOPED_TRACE(bad.name);
        MatchReview const review = reviewMatch(parsed(std::string("vexlo-match 1\nmode itemMode\n") + bad.moves));
        SideReview const& you = review.sides[0];
        EXPECT_EQ(you.inconsistentFromTurn, bad.inconsistentFrom);
        EXPECT_FALSE(you.problem.empty());
        // No certainty may be claimed for a record that does not fit, even where it contains an
        // all-hit, as the 531 row does.
        EXPECT_EQ(you.certainTurn, 0);
        int analysed = 0;
        // The list may hold guesses that were not analysed, so the flag is counted and not the
        // length of the list.
        for (GuessReview const& line : you.guesses) {
            analysed += line.analysed ? 1 : 0;
        }
        EXPECT_EQ(analysed, bad.analysedGuesses);
        EXPECT_EQ(review.sides[1].inconsistentFromTurn, 0); // the other side is not concerned
    }
}

// The plain rule the review's fast path must match: the field by filtering every number with
// every fact, the best guess by trying all numbers.
struct PlainBest {
    // Sum of the squared group sizes for the best guess so far; -1 means that no guess has been
    // tried yet. Divided by fieldSize it gives the expected number of secrets left.
    long split = -1;
    std::string guess;
    int fieldSize = 0;
};

// `own`, the guess under review, is named when it is as good as the best.
PlainBest plainBest(std::vector<MatchEvent> const& facts, int length, std::string const& own)
{
    NumberSpace const space(length);
    std::vector<std::string> field;
    for (std::size_t i = 0; i < space.size(); ++i) {
        std::string const& secret = space.text(i);
        bool fits = true;
        for (MatchEvent const& fact : facts) {
            // Guesses, High/Low and Shots narrow the field. Any other kind of event passes through
            // without effect, so this search is valid only for matches in which the secret stays
            // the same.
            if (fact.kind == MatchEventKind::Guess) {
                fits = fits && scoreGuess(fact.number, secret, length) == fact.score;
            } else if (fact.kind == MatchEventKind::HighLow) {
                fits = fits && highLowLetters(secret) == fact.number;
            } else if (fact.kind == MatchEventKind::Shot) {
                // A digit that is not in the secret is recorded as position -1, so "not found" has
                // to be mapped to -1 before comparing.
                auto const at = secret.find(fact.digit);
                fits = fits && (at == std::string::npos ? -1 : static_cast<int>(at)) == fact.position;
            }
        }
        if (fits) {
            field.push_back(secret);
        }
    }
    PlainBest best;
    best.fieldSize = static_cast<int>(field.size());
    long ownSplit = -1;
    for (std::size_t g = 0; g < space.size(); ++g) {
        // One counter for each answer, at hits * 5 + blows. With up to four cards both numbers lie
        // between 0 and 4, so no two answers share a counter and the highest index is 24. For
        // example, 1H 2B goes to 7.
        std::vector<long> counts(25, 0);
        for (std::string const& secret : field) {
            Score const score = scoreGuess(space.text(g), secret, length);
            // An all-hit leaves nothing to look for, so its group is kept out of the sum. This is
            // what makes a guess that could be the secret slightly better than one that splits the
            // rest alike.
            if (score.hits != length) {
                ++counts[static_cast<std::size_t>(score.hits * 5 + score.blows)];
            }
        }
        long split = 0;
        for (long const count : counts) {
            // A group of n secrets comes up n times and leaves n each time, hence n * n. Groups of
            // 3 and 1 give 9 + 1 = 10, or 2.5 secrets on average over a field of 4.
            split += count * count;
        }
        bool const possible = std::find(field.begin(), field.end(), space.text(g)) != field.end();
        bool const bestPossible = std::find(field.begin(), field.end(), best.guess) != field.end();
        // A smaller sum wins. On a tie, a number that could be the secret replaces one that could
        // not; otherwise the earlier number in the space's order stays. The review has to break
        // ties in the same way for the names to match.
        if (best.split < 0 || split < best.split || (split == best.split && possible && !bestPossible)) {
            best.split = split;
            best.guess = space.text(g);
        }
        if (space.text(g) == own) {
            ownSplit = split;
        }
    }
    bool const ownPossible = std::find(field.begin(), field.end(), own) != field.end();
    bool const bestPossible = std::find(field.begin(), field.end(), best.guess) != field.end();
    // The reviewed guess takes over the name on an equal sum, unless it could not be the secret
    // while the best one could. With 120 and 201 left, both have a sum of 1, so a player who
    // guessed 201 sees 201 named and not 120.
    if (ownSplit == best.split && (ownPossible || !bestPossible)) {
        best.guess = own;
    }
    return best;
}

TEST(DeductionReviewTest, BestGuessMatchesTheSearchOverEveryNumber)
{
    // A fixed seed makes the same six games come up in each run, so a failure can be repeated.
    RandomSource random(7);
    for (int game = 0; game < 6; ++game) {
        bool const items = game % 2 == 1;
        // Games 1, 3 and 5 use items, game 4 has four cards, and games 0 and 2 are plain. The slow
        // search tries each number against each secret left, so the four-card game, with 10 x 9 x
        // 8 x 7 = 5040 numbers, is the costly one and gets three turns instead of four.
        int const length = game == 4 ? 4 : 3;
        RuleMode const mode = length == 4 ? RuleMode::Four : (items ? RuleMode::Item : RuleMode::Normal);
        MatchTranscript transcript;
        transcript.ruleMode = mode;
        // Only secret2 is set, because all events belong to side 1, which guesses against the
        // other side's number.
        transcript.secret2 = getRandomUniqueNum(length, random);
        if (items) {
            // The secret's classes and one Shot first: the free digits split by class.
            transcript.events.push_back({1, 1, MatchEventKind::HighLow, highLowLetters(transcript.secret2)});
            char const digit = static_cast<char>('0' + getRandomInt(0, 9, random));
            auto const at = transcript.secret2.find(digit);
            transcript.events.push_back(
                {1, 1, MatchEventKind::Shot, "", {}, digit, at == std::string::npos ? -1 : static_cast<int>(at)});
        }
        for (int turn = 1; turn <= (length == 4 ? 3 : 4); ++turn) {
            std::string const guess = getRandomUniqueNum(length, random);
            transcript.events.push_back(
                {turn, 1, MatchEventKind::Guess, guess, scoreGuess(guess, transcript.secret2, length)});
        }
        MatchReview const review = reviewMatch(transcript);
        // The facts known before the guess being checked. An event is added only after its
        // comparison, so the search does not see the answer to the guess it is judging.
        std::vector<MatchEvent> known;
        std::size_t line = 0;
        for (MatchEvent const& event : transcript.events) {
            if (event.kind == MatchEventKind::Guess) {
                SCOPED_TRACE("game " + std::to_string(game) + ", turn " + std::to_string(event.turn));
                PlainBest const plain = plainBest(known, length, event.number);
                // The index moves on with guesses only; High/Low and Shot events have no line of
                // their own in the review.
                GuessReview const& reviewed = review.sides[0].guesses.at(line++);
                EXPECT_EQ(reviewed.before, plain.fieldSize);
                EXPECT_EQ(reviewed.bestGuess, plain.guess);
                // The division is sound because the true secret fits all facts, so the field holds
                // at least one number.
                EXPECT_NEAR(reviewed.bestExpectedLeft, static_cast<double>(plain.split) / plain.fieldSize, 1e-9);
            }
            known.push_back(event);
        }
    }
}

TEST(MatchTranscriptTest, WrittenTextReadsBackTheSame)
{
    // The data covers the awkward spots of the format: a secret that is not known, a Shot that
    // found nothing (-1), and events of both sides in a mixed order.
    MatchTranscript transcript;
    transcript.ruleMode = RuleMode::Item;
    transcript.secret1 = "047";
    transcript.result = "lose";
    transcript.events = {
        {1, 1, MatchEventKind::HighLow, "HHL"},
        {1, 1, MatchEventKind::Guess, "012", {1, 0}},
        {1, 2, MatchEventKind::Shot, "", {}, '7', 2},
        {2, 1, MatchEventKind::Shot, "", {}, '3', -1},
        {2, 2, MatchEventKind::Shuffle, "740"},
        {3, 2, MatchEventKind::Change, "720"},
    };
    std::string const text = writeTranscript(transcript);
    // An empty secret is written as "-", which keeps the line at two fields.
    EXPECT_NE(text.find("secrets 047 -\n"), std::string::npos);
    // Positions count from 0 in memory and from 1 in the text, so position 2 is written as 3.
    EXPECT_NE(text.find("1 opp shot 7 3\n"), std::string::npos);
    EXPECT_EQ(parsed(text), transcript);
}

TEST(MatchTranscriptTest, DamagedTextIsRefusedWithItsLine)
{
    struct Case {
        char const* text;
        int line;
    };
    Case const cases[] = {
        {"", 1}, {"vexlo-match 2\nmode normalMode\n", 1}, // another version
        {"# a comment\nmode normalMode\n", 2}, // no header
        {"vexlo-match 1\nsecrets 012 345\n", 2}, // the mode first
        {"vexlo-match 1\nmode normalMode\nsecrets 0123 345\n", 3},
        {"vexlo-match 1\nmode normalMode\nsecrets 012 345\n1 you guess 012 2H 2B\n", 4},
        {"vexlo-match 1\nmode normalMode\nsecrets 012 345\n11 you guess 012 0H 0B\n", 4},
        {"vexlo-match 1\nmode normalMode\nsecrets 012 345\n1 she guess 012 0H 0B\n", 4},
        {"vexlo-match 1\nmode normalMode\nsecrets 012 345\n1 you shot 7 4\n", 4},
        {"vexlo-match 1\nmode normalMode\nsecrets 012 345\n1 you teleport 012\n", 4},
        {"vexlo-match 1\nmode normalMode\n1 you guess 012 0H 0B\n", 3}, // a move before the secrets
        {"vexlo-match 1\nmode normalMode\n", 3}, // no secrets at all: the end of the text
    };
    for (Case const& bad : cases) {
        SCOPED_TRACE(bad.text);
        ParsedTranscript const result = parseTranscript(bad.text);
        EXPECT_FALSE(result.transcript.has_value());
        EXPECT_FALSE(result.error.message.empty());
        EXPECT_EQ(result.error.line, bad.line);
    }
}

TEST(MatchTranscriptTest, TheMatchStateRecordsGuessesAndItemsOfBothSides)
{
    MatchState state(RuleMode::Item);
    // The reset comes before the secrets and items are set by hand, since it starts a new match
    // and, as the end of this test shows, clears what was recorded.
    state.resetForMatch(RuleMode::Item);
    state._rightNumbers1 = "047";
    state._rightNumbers2 = "581";
    state._selectedItems1 = {"highLow", "shuffle"};
    ItemPlay items(state);
    RandomSource random(3);
    CpuOpponent cpu(state, random);
    state._selectedItems2 = {"shot", "highLow"};

    state._currentTurn = 1;
    state._currentPlayer = 1;
    items.beginOwnMove();
    ASSERT_TRUE(items.useHighLow());
    state.writeGuess("567");
    // Writing a guess and judging it together yield one event, with the score in it. 567 against
    // 581 has only the 5 in place, so 1H 0B is expected below.
    state.judgeAndShowHB("567", state._rightNumbers2);
    state._currentPlayer = 2;
    CpuMove const move = cpu.decideMoveAtOnce(true); // High/Low first
    cpu.enterCpuGuess(move.guess);
    state._currentTurn = 2;
    state._currentPlayer = 1;
    items.beginOwnMove();
    ASSERT_TRUE(items.useShuffle("704"));

    MatchTranscript const& transcript = state.transcript();
    // The Shuffle to 704 does not rewrite this field: the transcript keeps the starting secret and
    // holds the new order as an event.
    EXPECT_EQ(transcript.secret1, "047");
    EXPECT_EQ(transcript.secret2, "581");
    ASSERT_EQ(transcript.events.size(), 5U);
    EXPECT_EQ(transcript.events[0], (MatchEvent {1, 1, MatchEventKind::HighLow, "HHL"}));
    EXPECT_EQ(transcript.events[1], (MatchEvent {1, 1, MatchEventKind::Guess, "567", {1, 0}}));
    EXPECT_EQ(transcript.events[2], (MatchEvent {1, 2, MatchEventKind::HighLow, "LLH"}));
    EXPECT_EQ(transcript.events[3].kind, MatchEventKind::Guess);
    // The CPU's guess depends on the random source, so it is compared with the move that was
    // returned and not with a fixed number.
    EXPECT_EQ(transcript.events[3].number, move.guess);
    EXPECT_EQ(transcript.events[4], (MatchEvent {2, 1, MatchEventKind::Shuffle, "704"}));
    // The CPU's answers came from 047 and the Shuffle only reorders those digits, so a review of
    // the recorded match must find no contradiction.
    EXPECT_EQ(reviewMatch(transcript).sides[1].inconsistentFromTurn, 0);

    state.resetForMatch(RuleMode::Normal);
    EXPECT_TRUE(state.transcript().events.empty());
}

} // namespace
} // namespace vexlo
