// vexlo-sim: how strong is the computer opponent at each level? Plays the computer against
// random secrets (a new secret per game, unchanged during the game), seeded so that a run
// can be repeated, and prints a Markdown table next to a strategy that always guesses a
// number consistent with every answer and the best possible averages.

#include "CpuSimulation.h"
#include "OptimalSearch.h"
#include "rules/DeductionReview.h"
#include "rules/Numbers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

void printUsage()
{
    std::puts("usage: vexlo-sim [--games N] [--seed S] [--secret NUMBER] [--no-exact]\n"
              "       vexlo-sim review FILE|-   the deduction review of a match record\n"
              "  --games N    games per row (default 2000)\n"
              "  --secret X   the same secret in every game (only rows of its length are played);\n"
              "               by default every game draws its own\n"
              "  --seed S     seed of the random source (default 1)\n"
              "  --no-exact   skip the exact search for the 3-digit optimum (a few seconds)");
}

// Prints one table row, followed by a note row if some searches hit the limit. Those games are in
// the average and the worst case as 201 guesses each, so the note tells the reader that both
// figures are affected.
void printRow(char const* who, char const* mode, vexlo::SearchFigures const& f)
{
    std::printf("| %s | %s | %d | %.3f | %d | %.2f%% |\n", who, mode, f.games, f.averageGuesses, f.worstGuesses,
        100.0 * f.shareWithinTen);
    if (f.unfinished > 0) {
        std::printf("|   (%d games not finished within %d guesses, counted as %d) | | | | | |\n", f.unfinished,
            vexlo::SIM_TURN_LIMIT, vexlo::SIM_TURN_LIMIT + 1);
    }
}

// Records are small; a larger file is no record.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

// Prints the deduction review of one record, read from a file or, for `-`, from standard input.
// The result is the exit code of the program: 1 if the file cannot be opened, 2 if the text is too
// long or does not parse, 0 once the review is printed.
int review(char const* path)
{
    std::string text;
    if (std::strcmp(path, "-") == 0) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "vexlo-sim: cannot read %s\n", path);
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Exactly 65,536 bytes still pass.
    if (text.size() > MAX_RECORD_BYTES) {
        std::fprintf(stderr, "vexlo-sim: %s is larger than a match record can be\n", path);
        return 2;
    }
    vexlo::ParsedTranscript const parsed = vexlo::parseTranscript(text);
    // An empty transcript means that parsing failed, and only then is the error used. Messages go
    // to stderr so that stdout carries nothing but the review.
    if (!parsed.transcript) {
        std::fprintf(stderr, "vexlo-sim: %s:%d: %s\n", path, parsed.error.line, parsed.error.message.c_str());
        return 2;
    }
    std::fputs(vexlo::formatReview(*parsed.transcript, vexlo::reviewMatch(*parsed.transcript)).c_str(), stdout);
    return 0;
}

} // namespace

// Runs either the review command or the strength tables. `review` counts only as the first
// argument and takes exactly one path; otherwise every argument must be a known option. The tables
// follow in a fixed order: computer levels, the always consistent player, then the best possible
// strategy.
int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "review") == 0) {
        if (argc != 3) {
            printUsage();
            return 2;
        }
        return review(argv[2]);
    }
    int games = 2000;
    unsigned long long seed = 1;
    bool exact = true;
    std::string fixedSecret;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last fails the `i + 1 < argc` test and falls
        // through to the usage text with exit code 2.
        if (std::strcmp(argv[i], "--games") == 0 && i + 1 < argc) {
            // atoi returns 0 for text that is no number, so such input, like 0 or a negative
            // count, ends up as one game. This also keeps the count lists from being empty.
            games = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--secret") == 0 && i + 1 < argc) {
            fixedSecret = argv[++i];
            // The number is checked against its own length, so one call serves both lengths; the
            // size test then admits only 3 and 4 digits.
            if (!vexlo::isValidNumber(fixedSecret, static_cast<int>(fixedSecret.size()))
                || (fixedSecret.size() != 3 && fixedSecret.size() != 4)) {
                std::fprintf(
                    stderr, "vexlo-sim: %s is no 3- or 4-digit number of distinct digits\n", fixedSecret.c_str());
                return 2;
            }
        } else if (std::strcmp(argv[i], "--no-exact") == 0) {
            exact = false;
        } else {
            printUsage();
            // Asking for help is a success, while an unknown argument is an error, though both
            // print the same text.
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    using vexlo::RuleMode;
    // The joined "secret ..." string is a temporary that lives until printf has returned, so its
    // c_str() stays valid.
    std::printf("Guesses to find a secret; %d games per row, seed %llu, %s.\n\n", games, seed,
        fixedSecret.empty() ? "a random secret per game" : ("secret " + fixedSecret).c_str());
    // The secret of one game: the fixed one, or a fresh draw (which also advances the source).
    auto const secretFor = [&](int length, vexlo::RandomSource& random) {
        return fixedSecret.empty() ? vexlo::getRandomUniqueNum(length, random) : fixedSecret;
    };
    auto const playsLength
        = [&](int length) { return fixedSecret.empty() || static_cast<int>(fixedSecret.size()) == length; };
    std::puts("| player | rule mode | games | average guesses | worst | found within 10 turns |");
    std::puts("|---|---|---|---|---|---|");
    for (int level = 1; level <= 5; ++level) {
        for (RuleMode mode : {RuleMode::Normal, RuleMode::Item, RuleMode::Four}) {
            if (!playsLength(vexlo::numberLength(mode))) {
                continue;
            }
            // Each row gets its own source, so its figures do not depend on which rows were played
            // before it. With seed 1, level 2 and a mode of value 1 the seed is 1000003 + 20 + 1 =
            // 1000024. The factor 10 keeps level and mode apart as long as mode values stay below
            // 10.
            vexlo::RandomSource random(seed * 1000003ULL + static_cast<unsigned long long>(level * 10)
                + static_cast<unsigned long long>(mode));
            std::vector<int> counts;
            for (int game = 0; game < games; ++game) {
                // The secret and the search draw from the same source, so changing how many draws
                // one game makes alters all later games of the row.
                std::string const secret = secretFor(vexlo::numberLength(mode), random);
                counts.push_back(vexlo::playCpuSearch(mode, level, secret, random));
            }
            std::string const who = "computer level " + std::to_string(level);
            printRow(who.c_str(), std::string(vexlo::ruleModeName(mode)).c_str(), vexlo::summarise(counts));
        }
    }
    for (int length : {3, 4}) {
        if (!playsLength(length)) {
            continue;
        }
        // Seeded apart from the level rows, so adding or removing levels leaves these two rows as
        // they are. Seed 1 and 3 digits give 7919 + 3 = 7922.
        vexlo::RandomSource random(seed * 7919ULL + static_cast<unsigned long long>(length));
        std::vector<int> counts;
        for (int game = 0; game < games; ++game) {
            std::string const secret = secretFor(length, random);
            counts.push_back(vexlo::playConsistentSearch(length, secret, random));
        }
        printRow("always consistent", length == 3 ? "3 digits" : "4 digits", vexlo::summarise(counts));
    }

    // This table depends on --no-exact alone; the number of games, the seed and a fixed secret
    // have no effect on it.
    std::puts("");
    std::puts("| best possible strategy | average guesses | worst | source |");
    std::puts("|---|---|---|---|");
    if (exact) {
        vexlo::OptimalSearch search(3);
        // Solving the full set first fills the stored results, which worstOfOptimum then reuses on
        // the same object.
        long const total = search.totalGuesses();
        int const worst = search.worstOfOptimum();
        std::printf("| 3 digits | %.4f (%ld / %d) | %d (of the optimal strategy found) | computed here: exact "
                    "branch-and-bound search over all "
                    "%d numbers |\n",
            static_cast<double>(total) / search.numberCount(), total, search.numberCount(), worst,
            search.numberCount());
    } else {
        std::puts("| 3 digits | about 4.965 | - | reference value, not computed in this run (--no-exact) |");
    }
    std::puts("| 4 digits | 5.2131 (26274 / 5040) | 7 | published result, not computed here |");
    return 0;
}
