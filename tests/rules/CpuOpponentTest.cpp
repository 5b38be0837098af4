/*
 * Holds the computer player to its rules for guessing and using items, with seeded random sources.
 * Tests write scored lines on the boards of a MatchState; CpuOpponent turns them into memory:
 * digits that are out, digits fixed at a place, a high/low result and candidates already drawn.
 * getCpuGuess draws from that memory, and runCpuLogic tests candidates against earlier lines until
 * one fits or the level's budget is spent. Board 2 holds the computer's guesses at _rightNumbers1,
 * board 1 the player's at _rightNumbers2.
 */
#include "rules/CpuOpponent.h"

#include "rules/ItemNames.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

class CpuOpponentTest : public ::testing::Test {
protected:
    // Out-digits, fixed digits and history live in _cpu, not in _state, so both have to be reset.
    // Otherwise what was learnt in one case would steer the guesses of the next.
    void useMode(RuleMode mode)
    {
        _state.resetForMatch(mode);
        _cpu.clearMemory();
    }

    // A scored line on a board, as the match flow leaves it.
    void line(int side, int turn, std::string const& guess, int hits, int blows)
    {
        _state.board(side).writeGuess(turn, guess);
        _state.board(side).writeResult(turn, Score {hits, blows});
    }

    // The computer's move of `turn`, scored and learnt from as `letCpuEnterNumbers` does.
    std::string playCpuTurn(int turn)
    {
        _state._currentTurn = turn;
        _state._currentPlayer = 2;
        // Zeroed so that the count read after the move belongs to this move alone; the budget
        // check in the full-game test depends on it.
        _cpu._cpuRetryCount = 0;
        std::string const guess = _cpu.runCpuLogic().guess;
        _cpu.enterCpuGuess(guess);
        return guess;
    }

    // Replaces the whole list, so an empty text clears it. Each digit is stored as a string of one
    // character.
    void setOutDigits(std::string const& digits)
    {
        _cpu._cpuOutNums.clear();
        for (char const d : digits) {
            _cpu._cpuOutNums.emplace_back(1, d);
        }
    }

    // Sorted, because the order in which digits were ruled out does not matter to the tests.
    std::string outDigits() const
    {
        std::string digits;
        for (auto const& d : _cpu._cpuOutNums) {
            digits += d;
        }
        std::sort(digits.begin(), digits.end());
        return digits;
    }

    // Members are built in the order they are declared, so _state and _random must stand before
    // _cpu, which is constructed from them.
    MatchState _state {RuleMode::Normal};
    RandomSource _random {20261223};
    CpuOpponent _cpu {_state, _random};
};

// Two rules decide. The number of shared digits must equal hits plus blows; then a digit in its
// old place conflicts only when there were no hits, and a shared digit off its place only when
// there were no blows. For "214" after "123" with 2/0, the shared digits 2 and 1 make the count
// right, but both are off their places and no blow was given, so it conflicts.
TEST_F(CpuOpponentTest, ConflictTestChecksSharedCountExactlyButPlacesOnlyForPresence)
{
    struct Case {
        char const* earlier;
        int hits;
        int blows;
        char const* candidate;
        bool conflict;
    };
    Case const cases[] = {
        {"123", 1, 1, "145", true}, // shares one digit, two needed
        {"123", 1, 1, "132", true}, // shares three
        {"123", 1, 1, "142", false},
        {"123", 1, 1, "124", false}, // would score 2 hits 0 blows, passes anyway
        {"123", 2, 0, "214", true}, // a shared digit off its place, no blow allowed
        {"123", 2, 0, "124", false},
        {"123", 0, 2, "143", true}, // a digit in its place, no hit allowed
        {"123", 0, 2, "310", false},
        {"123", 0, 0, "456", false},
        {"123", 0, 0, "451", true},
        {"123", 1, 1, "1", true}, // a short text is never read past its end
        {"123", 1, 1, "", true},
        {"1234", 2, 2, "1243", false},
    };
    for (auto const& c : cases) {
        useMode(std::string_view(c.earlier).size() == 4 ? RuleMode::Four : RuleMode::Normal);
        line(2, 1, c.earlier, c.hits, c.blows);
        EXPECT_EQ(_cpu.testConflict(c.candidate, 1), c.conflict) << c.candidate << " after " << c.earlier;
    }
    // Without a result there is nothing to compare with, so the candidate must pass.
    _state.board(2).writeGuess(2, "123"); // guessed, not yet scored
    EXPECT_FALSE(_cpu.testConflict("456", 2));
}

// The consistency rule written out plainly, to hold the fast form against.
bool plainConflict(std::string const& candidate, std::string const& earlier, int hits, int blows)
{
    // Counting this way is right only because digits do not repeat within a number, so each shared
    // digit is counted once.
    int shared = 0;
    for (char const c : candidate) {
        shared += earlier.find(c) != std::string::npos ? 1 : 0;
    }
    if (shared != hits + blows) {
        return true;
    }
    // Both texts must have the same length here, since the candidate's index is also used on the
    // earlier guess. The caller draws both with length n.
    for (std::size_t i = 0; i < candidate.size(); ++i) {
        bool const inEarlier = earlier.find(candidate[i]) != std::string::npos;
        // One digit in place is a conflict only at zero hits. The number of such digits is not
        // compared with hits, so "124" after "123" with 1/1 passes with two digits in place.
        if (candidate[i] == earlier[i] && hits == 0) {
            return true;
        }
        if (candidate[i] != earlier[i] && inEarlier && blows == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(CpuOpponentTest, ConflictTestAgreesWithThePlainRuleEverywhere)
{
    for (RuleMode mode : {RuleMode::Normal, RuleMode::Four}) {
        useMode(mode);
        int const n = _state.numberLength();
        for (int sample = 0; sample < 12; ++sample) {
            std::string const earlier = getRandomUniqueNum(n, _random);
            for (int hits = 0; hits <= n; ++hits) {
                // Runs through each pair with hits + blows up to n, ten pairs for three digits and
                // fifteen for four. Pairs that no secret can produce, such as 2 hits and 1 blow
                // with three digits, are included, as both forms must agree there too.
                for (int blows = 0; hits + blows <= n; ++blows) {
                    line(2, 1, earlier, hits, blows);
                    for (int c = 0; c < 400; ++c) {
                        std::string const candidate = getRandomUniqueNum(n, _random);
                        // Stops at the first mismatch, since a wrong rule would otherwise fail
                        // thousands of times.
                        ASSERT_EQ(_cpu.testConflict(candidate, 1), plainConflict(candidate, earlier, hits, blows))
                            << candidate << " after " << earlier << " " << hits << "/" << blows;
                    }
                }
            }
        }
    }
}

// Only the two extremes teach something. With no shared digit all guessed digits are out; with all
// digits shared the others are out, seven of them for three digits and six for four. Anything
// between, such as 1/1 on "123", leaves the list as it was.
TEST_F(CpuOpponentTest, OutDigitsFollowTheSharedCount)
{
    struct Case {
        RuleMode mode;
        char const* guess;
        int hits;
        int blows;
        char const* startOut;
        char const* expectedOut;
    };
    Case const cases[] = {
        {RuleMode::Normal, "123", 0, 0, "", "123"},
        {RuleMode::Normal, "123", 0, 0, "39", "1239"}, // each digit once
        {RuleMode::Normal, "123", 1, 2, "9", "0456789"}, // all shared: the rest is out
        {RuleMode::Normal, "123", 1, 1, "9", "9"},
        {RuleMode::Four, "1234", 0, 4, "", "056789"},
        {RuleMode::Four, "1234", 1, 2, "0", "0"},
    };
    for (auto const& c : cases) {
        useMode(c.mode);
        setOutDigits(c.startOut);
        _state._currentTurn = 1;
        line(2, 1, c.guess, c.hits, c.blows);
        _cpu.manageCpuOutNums();
        EXPECT_EQ(outDigits(), c.expectedOut) << c.guess;
    }
}

TEST_F(CpuOpponentTest, LaterGuessesAvoidOutDigitsAndKeepToSharedDigits)
{
    // First 1, 2 and 3 go out. Then "987" with three blows puts out 0, 4, 5 and 6 as well, so just
    // 7, 8 and 9 remain.
    _state._rightNumbers1 = "789";
    _state._currentTurn = 1;
    line(2, 1, "123", 0, 0);
    _cpu.manageCpuOutNums();
    for (int i = 0; i < 300; ++i) {
        std::string const guess = _cpu.getCpuGuess();
        EXPECT_EQ(guess.find_first_of("123"), std::string::npos) << guess;
        EXPECT_TRUE(isValidNumber(guess, 3)) << guess;
    }
    line(2, 1, "987", 0, 3);
    _cpu.manageCpuOutNums();
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        std::string guess = _cpu.getCpuGuess();
        // Stored before sorting, because the set counts the different orders while the check below
        // only wants the digits.
        seen.insert(guess);
        std::sort(guess.begin(), guess.end());
        EXPECT_EQ(guess, "789");
    }
    // Three digits have six orders, and "987" is among them although it was already guessed:
    // getCpuGuess follows the memory and does not itself test against earlier lines.
    EXPECT_EQ(seen.size(), 6U);
}

TEST_F(CpuOpponentTest, FixedDigitsComeFromLinesWhoseHitsCoverAllButOutDigits)
{
    _state._currentTurn = 1;
    // Two hits among three digits do not say which two. Once 3 is known to be out, the hits must
    // be 1 and 2, so both places are certain.
    line(2, 1, "123", 2, 0);
    _cpu.manageCpuFixedNums();
    EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"", "", ""})) << "nothing without out-digits";

    setOutDigits("3");
    _cpu.manageCpuFixedNums();
    EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"1", "2", ""}));
    for (int i = 0; i < 100; ++i) {
        std::string const guess = _cpu.getCpuGuess();
        EXPECT_EQ(guess.substr(0, 2), "12");
        EXPECT_NE(guess[2], '3');
    }

    // A later line overwrites the same place; a stale line teaches nothing.
    _state._currentTurn = 3;
    line(2, 2, "143", 2, 0);
    line(2, 3, "563", 2, 0);
    _state.board(2).line(3).stale = true;
    _cpu.manageCpuFixedNums();
    EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"1", "4", ""}));
}

// A level may reject a set number of candidates per move, and the one drawn after that is taken
// even if it conflicts. Level 1 rejects 3 and takes the fourth, so the history holds budget + 1
// entries.
TEST_F(CpuOpponentTest, RejectionBudgetOfEachLevelThenTheNextCandidateIsTakenUntested)
{
    for (int level = 1; level <= 5; ++level) {
        useMode(RuleMode::Normal);
        _cpu.setLevel(level);
        // Together these lines leave only "9", so every candidate conflicts.
        line(2, 1, "012", 0, 0);
        line(2, 2, "345", 0, 0);
        line(2, 3, "678", 0, 0);
        _state._currentTurn = 4;
        _cpu._cpuRetryCount = 0;
        CpuMove const move = _cpu.runCpuLogic();
        int const budget = CPU_REJECTION_BUDGETS[static_cast<std::size_t>(level - 1)];
        EXPECT_EQ(_cpu._cpuRetryCount, budget) << level;
        // Has to stop the test on failure, because back() on an empty history is undefined.
        ASSERT_EQ(static_cast<int>(_cpu.cpuAllHistory().size()), budget + 1) << level;
        EXPECT_EQ(move.guess, _cpu.cpuAllHistory().back());
        std::set<std::string> const distinct(_cpu.cpuAllHistory().begin(), _cpu.cpuAllHistory().end());
        // Level 5 draws 301 different candidates out of the 720 three-digit numbers, so there are
        // plenty left to avoid repeats.
        EXPECT_EQ(static_cast<int>(distinct.size()), budget + 1) << "a rejected candidate is never drawn again";
    }
    EXPECT_EQ(CPU_REJECTION_BUDGETS, (std::array<int, 5> {3, 10, 15, 35, 300}));
}

TEST_F(CpuOpponentTest, StaleLinesAreLeftOutOfTheConflictTest)
{
    _cpu.setLevel(1);
    line(2, 1, "012", 0, 0);
    line(2, 2, "345", 0, 0);
    line(2, 3, "678", 0, 0);
    _state._currentTurn = 3;
    // The lines are marked while turn 3 is current, before the turn moves on. If they stayed
    // fresh, level 1 would spend its three rejections as in the test above; stale, they let the
    // first candidate through.
    _state.markStale(2);
    _state._currentTurn = 4;
    _cpu.runCpuLogic();
    EXPECT_EQ(_cpu._cpuRetryCount, 0);
    EXPECT_EQ(_cpu.cpuAllHistory().size(), 1U);
}

TEST_F(CpuOpponentTest, AcceptedGuessFitsEveryFreshLineWhileBudgetLasts)
{
    for (RuleMode mode : {RuleMode::Normal, RuleMode::Four}) {
        for (int game = 0; game < 40; ++game) {
            useMode(mode);
            _cpu.setLevel(5);
            _state._rightNumbers1 = getRandomUniqueNum(_state.numberLength(), _random);
            for (int turn = 1; turn <= MAX_TURNS && !_state._success2; ++turn) {
                std::string const guess = playCpuTurn(turn);
                ASSERT_TRUE(isValidNumber(guess, _state.numberLength())) << guess;
                // When the budget is used up the guess was taken untested and may conflict, so
                // only moves that stayed below it are checked.
                if (_cpu._cpuRetryCount < CPU_REJECTION_BUDGETS[4]) {
                    // Stops before the guess's own turn. That line is scored by now and shares all
                    // its digits with the guess, so it would conflict unless the score also
                    // accounts for all of them.
                    for (int earlier = 1; earlier < turn; ++earlier) {
                        EXPECT_FALSE(_cpu.testConflict(guess, earlier)) << guess << " turn " << earlier;
                    }
                }
            }
        }
    }
}

TEST_F(CpuOpponentTest, HundredKnownDrawsInARowForgetTheWholeMemory)
{
    setOutDigits("0456789"); // only the six orders of 1, 2, 3 remain
    // Has no effect on the draws in Normal mode; it is there so that the reset can be seen to
    // clear it.
    _cpu._cpuHighLowResult = "LLL";
    _state._currentTurn = 2; // no earlier scored line: nothing is rejected
    std::set<std::string> drawn;
    // Six moves give six different orders, because a candidate already in the history is drawn
    // again instead of being returned.
    for (int move = 0; move < 6; ++move) {
        drawn.insert(_cpu.runCpuLogic().guess);
    }
    EXPECT_EQ(drawn, (std::set<std::string> {"123", "132", "213", "231", "312", "321"}));
    EXPECT_EQ(outDigits(), "0456789") << "no reset while an unknown candidate is left";

    // Leaves 123 and 213 as possible candidates, and both are already in the history, so each draw
    // from now on is a known one.
    _cpu._cpuFixedNums = {"", "", "3"};
    // Counting the source's draws shows where the reset came: 100 known candidates of two
    // draws each (the third digit is fixed), then a fresh candidate of three and the delay.
    RandomSource expected = _random;
    // The copy above must be taken before this move, as it marks where the source stood. The move
    // should use 100 * 2 + 3 + 1 = 204 draws, after which both sources give the same next value. A
    // reset one draw earlier or later would shift them apart.
    std::string const guess = _cpu.runCpuLogic().guess;
    for (int draw = 0; draw < 100 * 2 + 3 + 1; ++draw) {
        expected.real();
    }
    EXPECT_EQ(expected.real(), _random.real()) << "the reset must follow exactly 100 known draws";
    EXPECT_EQ(outDigits(), "");
    EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"", "", ""}));
    EXPECT_EQ(_cpu._cpuHighLowResult, "");
    // The old six entries are gone, and only the guess drawn after the reset is remembered.
    EXPECT_EQ(_cpu.cpuAllHistory(), (std::vector<std::string> {guess}));
}

TEST_F(CpuOpponentTest, FirstGuessAvoidsThePlayersSecretWithOneRedraw)
{
    // Memory that leaves exactly two candidates, 123 and 124: one redraw halves the chance.
    auto const countSecretGuesses = [](int turn) {
        int hits = 0;
        // Each seed gets its own state, source and computer, so no history or memory carries over
        // between the 400 trials.
        for (std::uint64_t seed = 0; seed < 400; ++seed) {
            MatchState state(RuleMode::Normal);
            RandomSource random(seed);
            CpuOpponent cpu(state, random);
            state._rightNumbers1 = "123";
            state._currentTurn = turn;
            // With 1 and 2 fixed and six digits out, the last place can only be 3 or 4, each with
            // even chance. On the first turn the secret comes out only if both the draw and the
            // redraw hit it, 1/2 * 1/2 = 1/4.
            cpu._cpuFixedNums = {"1", "2", ""};
            for (char const d : std::string("056789")) {
                cpu._cpuOutNums.emplace_back(1, d);
            }
            hits += cpu.runCpuLogic().guess == "123" ? 1 : 0;
        }
        return hits;
    };
    int const firstTurn = countSecretGuesses(1);
    int const laterTurn = countSecretGuesses(2);
    // Expected 100 of 400 with the single redraw (none with unlimited redraws), 200 without.
    EXPECT_GT(firstTurn, 50);
    EXPECT_LT(firstTurn, 150);
    // The bounds lie 50 to each side of the expected count, about five standard deviations, so the
    // ranges for one redraw and for none do not overlap.
    EXPECT_GT(laterTurn, 150);
    EXPECT_LT(laterTurn, 250);
}

// When no digit fits a place, the memory is dropped for that guess and a valid number is drawn
// from all ten digits, so the computer can always move.
TEST_F(CpuOpponentTest, ExhaustedSlotFallsBackToAFullyRandomGuess)
{
    struct Case {
        RuleMode mode;
        char const* out;
        char const* highLow;
    };
    Case const cases[] = {
        {RuleMode::Item, "0123456", "LHH"}, // 7, 8, 9 left, but a Low digit is wanted first
        {RuleMode::Normal, "01234567", ""}, // two digits for three slots
        {RuleMode::Four, "012345", ""}, // four digits for four slots: no fallback
    };
    for (auto const& c : cases) {
        useMode(c.mode);
        setOutDigits(c.out);
        _cpu._cpuHighLowResult = c.highLow;
        int const n = _state.numberLength();
        // Out-digits plus places above 10 means too few digits are left: 8 + 3 = 11 falls back,
        // while 6 + 4 = 10 still just fits. The first case has 7 + 3 = 10 and fails only through
        // its high/low result, so that is tested separately.
        bool const exhausted
            = std::string_view(c.out).size() + static_cast<std::size_t>(n) > 10 || !std::string_view(c.highLow).empty();
        std::set<char> used;
        for (int i = 0; i < 300; ++i) {
            std::string const guess = _cpu.getCpuGuess();
            ASSERT_TRUE(isValidNumber(guess, n)) << guess;
            used.insert(guess.begin(), guess.end());
        }
        // The fallback ignores the memory: every digit shows up, out-digits included.
        EXPECT_EQ(used.size(), exhausted ? 10U : static_cast<std::size_t>(n)) << c.out;
    }
}

TEST_F(CpuOpponentTest, ThinkingDelayTable)
{
    struct Case {
        CpuMatchKind kind;
        int turn;
        int lowMs;
        int highMs;
    };
    // For Single the range is the same on early and late turns. For Disguised it grows up to turn
    // 5 and then stays, as turn 6 shows.
    Case const cases[] = {
        {CpuMatchKind::Single, 1, 2000, 5000},
        {CpuMatchKind::Single, 9, 2000, 5000},
        {CpuMatchKind::Disguised, 1, 2000, 3000},
        {CpuMatchKind::Disguised, 2, 2000, 4000},
        {CpuMatchKind::Disguised, 3, 3000, 8000},
        {CpuMatchKind::Disguised, 4, 6000, 10000},
        {CpuMatchKind::Disguised, 5, 8000, 20000},
        {CpuMatchKind::Disguised, 6, 8000, 20000},
    };
    for (auto const& c : cases) {
        _cpu.setMatchKind(c.kind);
        _state._currentTurn = c.turn;
        int low = 1 << 30;
        int high = 0;
        // The checks below want the exact ends of each range. The widest, 8000 to 20000 in steps
        // of 100, has 121 values, so 3000 draws reach both ends with near certainty.
        for (int i = 0; i < 3000; ++i) {
            int const delay = _cpu.thinkingDelayMs();
            ASSERT_EQ(delay % 100, 0) << "whole tenths of a second";
            low = std::min(low, delay);
            high = std::max(high, delay);
        }
        EXPECT_EQ(low, c.lowMs) << "turn " << c.turn;
        EXPECT_EQ(high, c.highMs) << "turn " << c.turn;
    }
}

TEST_F(CpuOpponentTest, ItemChoiceNeverHoldsBothShuffleAndChange)
{
    std::map<std::string, int> firsts;
    for (int i = 0; i < 2000; ++i) {
        _cpu.chooseCpuItems();
        auto const& items = _state._selectedItems2;
        ASSERT_EQ(items.size(), 2U);
        EXPECT_NE(items[0], items[1]);
        bool const shuffle = std::find(items.begin(), items.end(), ITEM_SHUFFLE) != items.end();
        bool const change = std::find(items.begin(), items.end(), ITEM_CHANGE) != items.end();
        EXPECT_FALSE(shuffle && change);
        ++firsts[items[0]];
    }
    // An item that never came first would be missing from the map, not counted as zero, so the
    // size is checked before the counts.
    ASSERT_EQ(firsts.size(), 4U);
    for (auto const& [item, count] : firsts) {
        EXPECT_GT(count, 400) << item; // 500 expected for each
    }
}

// highLow and shot are used ahead of shuffle and change, whatever the player has scored. Shuffle
// and change wait until a line of the player comes close, and how close depends on the level: a
// single hit is enough at level 4 but not at level 3.
TEST_F(CpuOpponentTest, ItemDecisionFollowsThePlayersBoard)
{
    struct Line {
        int turn;
        int hits;
        int blows;
    };
    struct Case {
        std::vector<std::string> held;
        int level;
        std::vector<Line> playerLines;
        int currentTurn;
        char const* expectedItem; // "" for a guess without item
        int expectedTurn;
        char const* expectedKind;
    };
    std::vector<Case> const cases = {
        {{}, 5, {}, 1, "", 0, ""}, {{"shuffle", "highLow"}, 5, {{1, 2, 0}}, 2, "highLow", 0, ""},
        {{"change", "shot"}, 5, {{1, 2, 0}}, 2, "shot", 0, ""},
        {{"shuffle"}, 3, {{1, 1, 0}}, 2, "", 0, ""}, // a single hit is not enough at level 3
        {{"shuffle"}, 4, {{1, 1, 0}}, 2, "shuffle", 0, ""}, // but it is at level 4
        {{"change"}, 4, {{1, 1, 1}}, 2, "change", 1, "hit"},
        {{"change"}, 1, {{1, 0, 1}, {2, 2, 0}}, 2, "change", 2, "hit"}, // hits are looked at before blows
        {{"change"}, 3, {{1, 1, 0}, {2, 0, 2}}, 2, "change", 2, "blow"},
        {{"shuffle"}, 5, {{1, 0, 3}}, 1, "shuffle", 0, ""}, {{"shuffle"}, 5, {{1, 0, 1}}, 1, "", 0, ""},
        {{"change"}, 5, {{1, 2, 0}, {2, 3, 0}}, 2, "", 0, ""}, // the player just found the secret
        {{"shuffle"}, 5, {{1, 2, 0}}, 2, "shuffle", 0, ""}, // moving first, line 2 still empty
    };
    // The index goes into the messages because several cases differ only in level or lines and
    // could not be told apart otherwise.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        useMode(RuleMode::Item);
        _cpu.setLevel(c.level);
        _state._rightNumbers1 = "987";
        _state._selectedItems2 = c.held;
        for (auto const& l : c.playerLines) {
            line(1, l.turn, "123", l.hits, l.blows);
        }
        _state._currentTurn = c.currentTurn;
        CpuDecision const decision = _cpu.runCpuItemLogic();
        if (std::string_view(c.expectedItem).empty()) {
            EXPECT_TRUE(std::holds_alternative<CpuMove>(decision)) << "case " << i;
            continue;
        }
        // Must stop the test on a plain guess, since std::get throws when the variant holds the
        // other type.
        ASSERT_TRUE(std::holds_alternative<CpuItemUse>(decision)) << "case " << i;
        auto const& use = std::get<CpuItemUse>(decision);
        EXPECT_EQ(use.itemName, c.expectedItem) << "case " << i;
        EXPECT_EQ(use.delayMs, 1000);
        // Turn and kind matter only for change; the other rows list 0 and an empty text there,
        // which are not compared.
        if (use.itemName == ITEM_CHANGE) {
            EXPECT_EQ(use.changeTurn, c.expectedTurn) << "case " << i;
            EXPECT_EQ(use.changeKind, c.expectedKind) << "case " << i;
        }
    }
}

TEST_F(CpuOpponentTest, HighLowFirstThenShuffleKeptUntilThePlayerComesClose)
{
    useMode(RuleMode::Item);
    _cpu.setLevel(5);
    _state._rightNumbers1 = "987";
    _state._rightNumbers2 = "012";
    _state._selectedItems2 = {"shuffle", "highLow"};
    // Plays one full round: the player's guess is written and judged while player 1 is current,
    // and only then does the computer decide. The secret is read again at each call, so the last
    // round is judged against the shuffled one.
    auto const step = [&](int turn, std::string const& playerGuess) {
        _state._currentTurn = turn;
        _state._currentPlayer = 1;
        _state.writeGuess(playerGuess);
        _state.judgeAndShowHB(playerGuess, _state._rightNumbers2);
        _state._currentPlayer = 2;
        _cpu._cpuRetryCount = 0;
        return _cpu.runCpuItemLogic();
    };
    auto const itemOf = [](CpuDecision const& d) {
        auto const* use = std::get_if<CpuItemUse>(&d);
        return use != nullptr ? use->itemName : std::string();
    };

    CpuDecision const first = step(1, "345"); // 0 hits 0 blows
    ASSERT_EQ(itemOf(first), "highLow");
    // Using an item also yields a guess for the same turn, and that guess has to be entered like a
    // plain one.
    _cpu.enterCpuGuess(_cpu.applyItemUse(std::get<CpuItemUse>(first)).move.guess);
    EXPECT_EQ(_state._selectedItems2, (std::vector<std::string> {"shuffle"}));

    CpuDecision const second = step(2, "134"); // 0 hits 1 blow: not yet
    ASSERT_EQ(itemOf(second), "");
    _cpu.enterCpuGuess(std::get<CpuMove>(second).guess);

    CpuDecision const third = step(3, "120"); // 0 hits 3 blows
    ASSERT_EQ(itemOf(third), "shuffle");
    CpuItemOutcome const shuffled = _cpu.applyItemUse(std::get<CpuItemUse>(third));
    // The earlier answers were given for the old order of digits, so all three lines lose their
    // meaning.
    for (int turn = 1; turn <= 3; ++turn) {
        EXPECT_TRUE(_state.board(1).line(turn).stale) << turn;
    }
    EXPECT_TRUE(_state._selectedItems2.empty());
    EXPECT_EQ(_state._usedItems2, (std::vector<std::string> {"highLow", "shuffle"}));
    EXPECT_TRUE(isValidNumber(shuffled.move.guess, 3));
    // Both items are used up, so whatever this guess scores against the new order, only a plain
    // guess is left.
    EXPECT_TRUE(std::holds_alternative<CpuMove>(step(4, "201")));
}

TEST_F(CpuOpponentTest, HighLowSteersLaterGuessesInItemModeOnly)
{
    useMode(RuleMode::Item);
    // Digits below 5 are Low and the rest High, so 0, 5, 8 reads LHH.
    _state._rightNumbers1 = "058";
    _state._selectedItems2 = {"highLow", "shot"};
    _state._currentTurn = 1;
    CpuItemOutcome const outcome = _cpu.applyItemUse(std::get<CpuItemUse>(_cpu.runCpuItemLogic()));
    EXPECT_EQ(outcome.highLow, "LHH");
    EXPECT_EQ(_state._selectedItems2, (std::vector<std::string> {"shot"}));
    EXPECT_EQ(_state._usedItems2, (std::vector<std::string> {"highLow"}));
    auto const matchesClasses
        = [](std::string const& guess) { return guess[0] < '5' && guess[1] >= '5' && guess[2] >= '5'; };
    EXPECT_TRUE(matchesClasses(outcome.move.guess)) << outcome.move.guess;
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(matchesClasses(_cpu.getCpuGuess()));
    }

    // The mode is changed directly rather than through useMode, so the LHH result stays in memory.
    // The guesses that break it show that Normal mode ignores it.
    _state._ruleMode = RuleMode::Normal;
    bool anyOther = false;
    for (int i = 0; i < 200; ++i) {
        anyOther = anyOther || !matchesClasses(_cpu.getCpuGuess());
    }
    EXPECT_TRUE(anyOther);
}

TEST_F(CpuOpponentTest, ShotFixesAFoundDigitOrRulesItOut)
{
    useMode(RuleMode::Item);
    std::set<char> tested;
    for (int i = 0; i < 200; ++i) {
        // Memory, held items and used items are set afresh in each pass; otherwise digits learnt
        // from earlier shots would shrink the choice and the used list would grow past one entry.
        _cpu.clearMemory();
        _state._rightNumbers1 = "047";
        _state._selectedItems2 = {"shot"};
        _state._usedItems2.clear();
        _state._currentTurn = 2;
        setOutDigits("0");
        _cpu._cpuFixedNums = {"", "", "7"};
        CpuItemOutcome const outcome = _cpu.letCpuUseShot();
        tested.insert(outcome.shotDigit);
        // Of the digits that can be tested only 4 is in the secret 047, at place 1, so it becomes
        // fixed there. Any other digit misses, gives position -1 and joins the out-digits.
        if (outcome.shotDigit == '4') {
            EXPECT_EQ(outcome.shotPosition, 1);
            EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"", "4", "7"}));
            EXPECT_EQ(outDigits(), "0");
        } else {
            EXPECT_EQ(outcome.shotPosition, -1);
            EXPECT_EQ(outDigits(), std::string("0") + outcome.shotDigit);
        }
        EXPECT_EQ(_state._usedItems2, (std::vector<std::string> {"shot"}));
    }
    // 0 is already out and 7 already fixed, so neither is worth testing, and the other eight all
    // turn up.
    EXPECT_EQ(tested, (std::set<char> {'1', '2', '3', '4', '5', '6', '8', '9'}));

    // Nothing left to test: any of the ten digits.
    _cpu.clearMemory();
    setOutDigits("012345689");
    _cpu._cpuFixedNums = {"", "", "7"};
    char const digit = _cpu.letCpuUseShot().shotDigit;
    EXPECT_TRUE(digit >= '0' && digit <= '9');
}

TEST_F(CpuOpponentTest, ChangeReplacesTheExposedDigitWithinItsClass)
{
    struct Case {
        char const* secret;
        char const* playerGuess;
        char const* kind;
        int position; // -1: any
        char const* allowed;
    };
    // The first guessed digit that matches the kind picks the place in the secret. For a blow that
    // is where the secret holds the digit: "312" against "123" starts with 3, which stands at
    // place 2. The new digit is one of the same class not yet in the secret, so Low digits without
    // 1, 2 and 3 leave 0 and 4.
    Case const cases[] = {
        {"123", "193", "hit", 0, "04"},
        {"123", "456", "hit", -1, ""},
        {"123", "312", "blow", 2, "04"},
        {"123", "451", "blow", 0, "04"}, // g[0], g[1] absent, g[2] found
        {"567", "675", "blow", 1, "89"},
        {"567", "", "hit", -1, ""}, // outside text on the board is read safely
        {"567", "x", "blow", -1, ""},
    };
    for (auto const& c : cases) {
        useMode(RuleMode::Item);
        _state._rightNumbers1 = "098";
        _state._rightNumbers2 = c.secret;
        _state._selectedItems2 = {"change"};
        // The 0/0 score does not fit most of these guesses; the place is found from the digits
        // themselves.
        line(1, 1, c.playerGuess, 0, 0);
        line(1, 2, "999", 0, 0);
        _state._currentTurn = 2;
        CpuItemOutcome const outcome = _cpu.letCpuUseChange(1, c.kind);
        std::string const& now = _state._rightNumbers2;
        ASSERT_TRUE(isValidNumber(now, 3)) << now;
        EXPECT_EQ(outcome.newSecret, now);
        int const p = outcome.changedPosition;
        ASSERT_TRUE(p >= 0 && p < 3);
        // With no matching digit any place may be changed, so only the general rules below are
        // checked.
        if (c.position >= 0) {
            EXPECT_EQ(p, c.position) << c.secret << " " << c.playerGuess;
            EXPECT_NE(std::string_view(c.allowed).find(now[static_cast<std::size_t>(p)]), std::string_view::npos);
        }
        for (int i = 0; i < 3; ++i) {
            char const before = c.secret[i];
            if (i == p) {
                EXPECT_NE(now[i], before);
                EXPECT_EQ(now[i] >= '5', before >= '5') << "class kept";
            } else {
                EXPECT_EQ(now[i], before);
            }
        }
        // Lines up to the current turn 2 go stale, and turn 3, not yet played, must stay fresh.
        EXPECT_TRUE(_state.board(1).line(1).stale && _state.board(1).line(2).stale);
        EXPECT_FALSE(_state.board(1).line(3).stale);
        EXPECT_EQ(_state._usedItems2, (std::vector<std::string> {"change"}));
        EXPECT_TRUE(isValidNumber(outcome.move.guess, 3));
    }
}

TEST_F(CpuOpponentTest, ShuffleReordersTheOwnDigitsAndStalesThePlayersLines)
{
    useMode(RuleMode::Item);
    std::set<std::string> orders;
    for (int i = 0; i < 200; ++i) {
        // The secret is put back each time, so every shuffle starts from the same order and the
        // old one can be recognised among the results.
        _state._rightNumbers2 = "357";
        _state._selectedItems2 = {"shuffle"};
        _state._usedItems2.clear();
        line(1, 1, "753", 0, 3);
        _state._currentTurn = 1;
        CpuItemOutcome const outcome = _cpu.letCpuUseShuffle();
        std::string sorted = outcome.newSecret;
        orders.insert(sorted);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, "357");
        EXPECT_TRUE(_state.board(1).line(1).stale);
        EXPECT_TRUE(_state._selectedItems2.empty());
    }
    EXPECT_EQ(orders.size(), 6U) << "every order, the old one included";
}

TEST_F(CpuOpponentTest, PlayersShuffleAndChangeUnteachTheComputer)
{
    _state._rightNumbers1 = "185";
    _state._currentTurn = 2;
    // A move is made first so that the history has an entry; otherwise finding it empty later
    // would prove nothing. The memory is set only afterwards.
    _cpu.runCpuLogic();
    setOutDigits("069");
    _cpu._cpuFixedNums = {"1", "", "8"};
    _cpu._cpuHighLowResult = "LHH";

    // A shuffle moves digits without replacing them, so what is known about places is lost while
    // out-digits stay true.
    _cpu.onPlayerShuffle();
    EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"", "", ""}));
    EXPECT_TRUE(_cpu.cpuAllHistory().empty());
    EXPECT_EQ(_cpu._cpuHighLowResult, "");
    EXPECT_EQ(outDigits(), "069");

    _cpu._cpuFixedNums = {"1", "", "8"};
    _cpu._cpuHighLowResult = "LHH";
    _cpu.runCpuLogic();
    // The new digit is High, so 6 and 9 can no longer be ruled out, while the Low 0 still can. The
    // old 8 was fixed at this place and has now left the secret, so it becomes an out-digit and
    // the place is open again. The high/low result stays, because the class has not changed.
    _cpu.onPlayerChange(2, '5'); // 8 becomes 5: High out-digits may now be in the secret
    EXPECT_EQ(outDigits(), "08");
    EXPECT_EQ(_cpu._cpuFixedNums, (std::vector<std::string> {"1", "", ""}));
    EXPECT_TRUE(_cpu.cpuAllHistory().empty());
    EXPECT_EQ(_cpu._cpuHighLowResult, "LHH");

    // The new digit is Low, which frees 0. Nothing was fixed at place 1, so the digit that left is
    // unknown and none is added.
    _cpu.onPlayerChange(1, '3'); // no fixed digit there
    EXPECT_EQ(outDigits(), "8");
    _cpu.onPlayerChange(7, '3'); // a bad place changes only the classes
    EXPECT_EQ(outDigits(), "8");
}

TEST_F(CpuOpponentTest, OwnItemsReadShortOutsideSecretsSafely)
{
    useMode(RuleMode::Item);
    // Covers texts that are empty, too short, too long or not digits. None may cause a read past
    // the end, and the guess that comes with the shot must still be valid.
    for (std::string const secret : {"", "0", "05", "0589", "a\x7f"}) {
        _cpu.clearMemory();
        _state._rightNumbers1 = secret;
        _state._currentTurn = 1;
        _state._selectedItems2 = {"highLow", "shot"};
        EXPECT_LE(_cpu.letCpuUseHighLow().highLow.size(), 3U);
        CpuItemOutcome const shot = _cpu.letCpuUseShot();
        // A hit must lie inside both the text and the three places; for an empty secret this
        // leaves only -1.
        EXPECT_LT(shot.shotPosition, static_cast<int>(std::min<std::size_t>(secret.size(), 3)));
        EXPECT_TRUE(isValidNumber(shot.move.guess, 3));
    }
    // Its own secret is never outside text, but a text with no digit left to change to
    // stays as it is instead of reading past an empty list.
    _state._rightNumbers2 = "01234";
    _state._selectedItems2 = {"change"};
    // All three places match, so a digit is found to replace, but the secret already holds every
    // Low digit from 0 to 4 and none is left to swap in.
    line(1, 1, "012", 3, 0);
    CpuItemOutcome const change = _cpu.letCpuUseChange(1, "hit");
    EXPECT_EQ(change.changedPosition, -1);
    EXPECT_EQ(_state._rightNumbers2, "01234");
}

} // namespace
} // namespace vexlo
