#pragma once
// The computer opponent: its memory of the player's secret, its guesses, its items and its
// thinking delays. It plays side 2 of a MatchState and reads only what a player could see
// (its own board, the player's board, its own items' answers) plus, on its very first guess,
// the player's secret, which it avoids hitting at once.
//
// Not for: scheduling. Every decision comes back as a value with the delay after which the
// match flow should carry it out (`letCpuEnterNumbers` after `CpuMove::delayMs`, the item use
// after `CpuItemUse::delayMs`). Nothing here waits or holds a timer.
//
// Traps:
// - `testConflict` is deliberately weak: it checks the count of shared digits exactly but
//   hits and blows only for presence, so an accepted guess need not fit the whole history.
//   The rejection budget of the level is the only other strength setting.
// - The history of drawn candidates also forbids repeats across moves; when 100 draws in a
//   row are all known, the whole memory is forgotten (fixed and out-digits included).
// - The item uses change the match state (the computer's secret, item lists, stale lines
//   of board 1) and then choose the guess, as a single step.
// - It keeps references to the match state and the random source: both must outlive it.

#include "rules/MatchState.h"
#include "runtime/Random.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexlo {

// Rejections a move may spend on `testConflict`, for levels 1 to 5.
inline constexpr std::array<int, 5> CPU_REJECTION_BUDGETS = {3, 10, 15, 35, 300};
// From this level on a single hit of the player is enough to trigger Shuffle or Change.
inline constexpr int CPU_SINGLE_HIT_TRIGGER_LEVEL = 4;
// Draws in a row that may all be known candidates before the memory is forgotten.
inline constexpr int CPU_HISTORY_REPEAT_LIMIT = 100;
// An item use comes this long before the guess is prepared.
inline constexpr int CPU_ITEM_DELAY_MS = 1000;

// Single play, or a random match that the computer plays in disguise (slower, more human).
enum class CpuMatchKind { Single, Disguised };

struct CpuMove {
    std::string guess;
    int delayMs = 0;
};

// An item the computer will use after `delayMs`; `changeTurn` and `changeKind` ("hit" or
// "blow") only for "change".
struct CpuItemUse {
    std::string itemName;
    int changeTurn = 0;
    std::string changeKind;
    int delayMs = CPU_ITEM_DELAY_MS;
};

using CpuDecision = std::variant<CpuItemUse, CpuMove>;

// What an item use of the computer did, for the screen, and the guess it chose afterwards.
struct CpuItemOutcome {
    std::string itemName;
    std::string highLow; // "highLow": one "H" or "L" per digit of the player's secret
    char shotDigit = 0; // "shot": the digit tested
    int shotPosition = -1; // "shot": its place in the player's secret, -1 when absent
    int changedPosition = -1; // "change": the place of the computer's secret that changed
    std::string newSecret; // "shuffle", "change": the computer's secret now
    CpuMove move;
};

class CpuOpponent {
public:
    CpuOpponent(MatchState& state, RandomSource& random);

    void setLevel(int level);
    void setMatchKind(CpuMatchKind kind) { _matchKind = kind; }

    // Memory as at the set-up of a match.
    void clearMemory();
    // Forgets history, out-digits, fixed digits and the high/low result.
    void resetMemory();

    // The computer's two items into `_selectedItems2`; never both "shuffle" and "change".
    void chooseCpuItems();
    // Item Mode start of a move: an item to use first, or straight away the move.
    CpuDecision runCpuItemLogic();
    // The guess of this move and the thinking delay before it is entered.
    CpuMove runCpuLogic();
    // True when the candidate contradicts line `turn` of the computer's board.
    bool testConflict(std::string_view candidate, int turn) const;
    std::string getCpuGuess();
    // After the computer's guess of the current turn has been scored, in this order.
    void manageCpuOutNums();
    void manageCpuFixedNums();
    // The rule part of the flow's `letCpuEnterNumbers`: the guess into the current line of
    // board 2 (side 2 must be the current player), scored against the player's secret, then
    // the memory updated. Deciding the match stays with the flow.
    Score enterCpuGuess(std::string_view guess);

    CpuItemOutcome letCpuUseHighLow();
    CpuItemOutcome letCpuUseShot();
    CpuItemOutcome letCpuUseShuffle();
    CpuItemOutcome letCpuUseChange(int turn, std::string_view kind);
    // Carries out a decision of `runCpuItemLogic`.
    CpuItemOutcome applyItemUse(CpuItemUse const& use);
    // The whole decision of a move with no waiting: the item logic in Item Mode (an item it
    // picks is used at once), the plain logic otherwise. For simulations and tests; the
    // match flow waits out each delay instead.
    CpuMove decideMoveAtOnce(bool itemMode);

    // What the player's own items teach or unteach the computer.
    void onPlayerShuffle();
    void onPlayerChange(int position, char newDigit);

    // A fresh draw from the delay table for the current turn.
    int thinkingDelayMs();
    std::vector<std::string> const& cpuAllHistory() const { return _cpuAllHistory; }

    int _cpuLevel = 1;
    std::vector<std::string> _cpuOutNums; // one-digit texts
    std::vector<std::string> _cpuFixedNums; // n texts, "" or one digit
    std::string _cpuHighLowResult;
    int _cpuRetryCount = 0;

private:
    int rejectionBudget() const;
    bool isOutDigit(char digit) const;
    unsigned outDigitMask() const;
    void addOutDigit(char digit);

    void clearHistory();
    // What the memory makes of a guess before any digit is drawn: the digits left to draw
    // from, the fixed slots ('\0' = open) and the High/Low class per slot ('\0' = any).
    struct GuessPlan {
        std::array<char, 10> pool {};
        std::size_t poolSize = 0;
        std::array<char, MAX_NUMBER_LENGTH> slots {};
        std::array<char, MAX_NUMBER_LENGTH> classes {};
        std::size_t length = 0;
    };
    // A drawn candidate kept off the heap: most draws are thrown away at once.
    struct Drawn {
        std::array<char, MAX_NUMBER_LENGTH> digits {};
        std::size_t length = 0;
        int key = -1; // the digits read as a decimal number; -1 unless distinct digits
        unsigned mask = 0; // one bit per digit, when `key` is set

        std::string_view text() const { return {digits.data(), length}; }
        void index();
        static Drawn from(std::string_view text);
    };
    bool inHistory(Drawn const& candidate) const;
    void rememberCandidate(Drawn const& candidate);
    GuessPlan makeGuessPlan() const;
    Drawn drawGuess(GuessPlan const& plan);
    // Draws until the candidate is not in the history; `plan` is renewed if memory is reset.
    Drawn drawUnknownCandidate(GuessPlan& plan);
    // A fresh, scored line of the computer's board, copied out for the candidate loop.
    struct EarlierLine {
        std::array<char, MAX_NUMBER_LENGTH> digits {};
        std::size_t length = 0;
        int numberLength = 0;
        int hits = 0;
        int blows = 0;
        unsigned digitMask = 0;
        bool allDigits = true;

        static EarlierLine from(BoardLine const& line, int numberLength);
    };
    static bool conflicts(EarlierLine const& line, std::string_view candidate);
    static bool conflicts(EarlierLine const& line, Drawn const& candidate);
    std::vector<EarlierLine> earlierLines() const;
    void takeItem(std::string_view name);
    void recordItem(MatchEventKind kind, std::string number, char digit = 0, int position = -1);

    MatchState& _state;
    RandomSource& _random;
    CpuMatchKind _matchKind = CpuMatchKind::Single;
    std::vector<std::string> _cpuAllHistory;
    // Membership of the history by the candidate's digits read as a decimal number, so a
    // level-5 move does not scan thousands of texts per draw.
    std::bitset<10000> _historyIndex;
};

} // namespace vexlo
