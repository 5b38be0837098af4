// Every operation of the rules core that takes a number from outside, fed arbitrary text:
// scoring and validity, a remote guess written and judged on the board, a received secret,
// and the computer reading the player's board and secret (its items and its guesses).
//
// Input: one byte choosing the rule mode and the computer's level, then texts separated by
// newlines: the local secret, the opponent's secret, then remote guesses one per turn.

#include "rules/CpuOpponent.h"
#include "rules/MatchState.h"
#include "rules/Numbers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace vexlo;

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto const end = text.find('\n');
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    RuleMode const mode = data[0] % 3 == 0 ? RuleMode::Normal : data[0] % 3 == 1 ? RuleMode::Item : RuleMode::Four;
    int const level = 1 + (data[0] / 3) % 5;
    std::vector<std::string_view> const texts
        = splitLines(std::string_view(reinterpret_cast<char const*>(data + 1), size - 1));

    MatchState state(mode);
    int const n = state.numberLength();
    for (std::string_view const a : texts) {
        for (std::string_view const b : texts) {
            Score const score = scoreGuess(a, b, n);
            check(score.hits >= 0 && score.blows >= 0 && score.hits <= n && score.hits + score.blows <= n * n);
            if (isValidNumber(a, n) && isValidNumber(b, n)) {
                check(score.hits + score.blows <= n);
                check((score.hits == n) == (a == b));
            }
        }
    }

    // The opponent's secret and guesses as received; the local secret as the player chose it.
    RandomSource random(size);
    CpuOpponent cpu(state, random);
    cpu.setLevel(level);
    state._rightNumbers1 = texts.size() > 0 ? std::string(texts[0]) : std::string();
    state._rightNumbers2 = texts.size() > 1 ? std::string(texts[1]) : std::string();
    if (mode == RuleMode::Item) {
        cpu.chooseCpuItems();
    }
    int expectedWinTurn = -1;
    for (int turn = 1; turn <= MAX_TURNS; ++turn) {
        state._currentTurn = turn;
        // Side 1's line holds an outside text, as a remote guess would.
        std::string const remote = texts.size() > static_cast<std::size_t>(turn + 1)
            ? std::string(texts[static_cast<std::size_t>(turn + 1)])
            : std::string();
        state._currentPlayer = 1;
        state.writeGuess(remote);
        if (remote.empty() && expectedWinTurn < 0) {
            expectedWinTurn = turn - 1;
        }
        Score const judged = state.judgeAndShowHB(remote, state._rightNumbers2);
        check(judged.hits <= n);

        // The computer answers on side 2, reading that line and the local secret.
        state._currentPlayer = 2;
        cpu._cpuRetryCount = 0;
        CpuMove const move = cpu.decideMoveAtOnce(mode == RuleMode::Item);
        check(isValidNumber(move.guess, n));
        if (turn > 1) {
            cpu.testConflict(remote, turn - 1); // an outside text as the candidate
        }
        check(move.delayMs >= 2000 && move.delayMs <= 5000);
        state.writeGuess(move.guess);
        state.judgeAndShowHB(move.guess, state._rightNumbers1);
        cpu.manageCpuOutNums();
        cpu.manageCpuFixedNums();
        check(cpu._cpuFixedNums.size() == static_cast<std::size_t>(n));
        check(cpu._cpuOutNums.size() <= 10);
        if (turn == 5 && !remote.empty()) {
            cpu.onPlayerChange(static_cast<int>(remote[0]) % 5 - 1, remote[0]);
            state.markStale(2);
        }
    }
    check(state.getWinTurn() == (expectedWinTurn < 0 ? MAX_TURNS : expectedWinTurn));
    return 0;
}
