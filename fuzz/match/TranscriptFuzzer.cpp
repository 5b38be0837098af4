// A kept match record, as the save store or `vexlo-sim review` hands it over, fed arbitrary
// text: the parser refuses or reads it, what it reads writes back to the same record, and the
// review of it ends with counts that fit together.

#include "rules/DeductionReview.h"
#include "rules/MatchTranscript.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace vexlo;
    ParsedTranscript const parsed = parseTranscript(std::string_view(reinterpret_cast<char const*>(data), size));
    if (!parsed.transcript) {
        check(parsed.error.line >= 1 && !parsed.error.message.empty());
        return 0;
    }
    ParsedTranscript const again = parseTranscript(writeTranscript(*parsed.transcript));
    check(again.transcript.has_value() && *again.transcript == *parsed.transcript);

    MatchReview const review = reviewMatch(*parsed.transcript);
    for (SideReview const& side : review.sides) {
        for (GuessReview const& line : side.guesses) {
            if (!line.analysed)
                continue;
            check(line.after >= 1 && line.after <= line.before);
            check(line.bestExpectedLeft <= line.expectedLeft + 1e-9);
            check(line.bits >= 0);
        }
        check(side.inconsistentFromTurn == 0 || !side.problem.empty());
    }
    return 0;
}
