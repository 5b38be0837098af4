/*
 * Replays a recorded match from both sides and grades guesses by how far they narrow down the
 * secrets still possible. `reviewMatch` hands the events, in the order they were played, to two
 * `SideAnalysis` objects. A side's own guesses and High/Low or Shot answers shrink its `Field`,
 * while the other side's Shuffle or Change maps that field onto the secrets it can have become.
 * `settle` then looks at what is left, and a record that contradicts itself stops the analysis of
 * that side while its guesses are still listed. `formatReview` turns the result into a text table.
 */
#include "rules/DeductionReview.h"

#include "rules/ItemPlay.h"
#include "rules/NumberSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexlo {

namespace {

// What one side can still believe about the other's secret.
class Field {
public:
    // Starts with the whole space possible. `_in` answers membership by index and `_members` lists
    // the same set for looping, so a change to one must be made to the other. Indexes are stored
    // in 16 bits, which limits how large the space may be.
    explicit Field(NumberSpace const& space)
        : _space(space)
        , _in(space.size(), 1)
    {
        _members.reserve(space.size());
        for (std::size_t i = 0; i < space.size(); ++i) {
            _members.push_back(static_cast<std::uint16_t>(i));
        }
    }

    std::size_t size() const { return _members.size(); }
    bool contains(std::size_t index) const { return _in[index] != 0; }
    std::uint16_t only() const { return _members.front(); }

    // The sum over the answers to `guess` of the squared number of secrets each leaves; the
    // all-hit leaves none. Divided by size() it is the expected number left.
    long squaredSplit(std::size_t guess) const
    {
        std::array<int, ANSWER_CODES> counts {};
        for (std::uint16_t const secret : _members) {
            ++counts[static_cast<std::size_t>(_space.code(guess, secret))];
        }
        // An all-hit answer ends the search, so its group counts as nothing left. Six secrets
        // split into groups of 3, 2 and the all-hit 1 give 9 + 4 = 13, or 13 / 6 = 2.17 expected
        // to remain.
        counts[static_cast<std::size_t>(_space.allHitCode())] = 0;
        long sum = 0;
        for (int const count : counts) {
            sum += static_cast<long>(count) * count;
        }
        return sum;
    }

    template <typename Keep> void keepIf(Keep keep)
    {
        // The predicate also updates `_in`, which works because it runs exactly once per member.
        // Indexes outside `_members` are already 0 there and need no visit.
        std::erase_if(_members, [&](std::uint16_t secret) {
            bool const kept = keep(secret);
            _in[secret] = kept ? 1 : 0;
            return !kept;
        });
    }

    // Every secret that `grow` reaches from one still possible; the old ones stay only when
    // `grow` reaches them too.
    template <typename Grow> void replaceBy(Grow grow)
    {
        // The new set is built apart from the old one, so that a secret just reached is not taken
        // as a starting point itself. Flags also merge a secret that is reached from several old
        // ones.
        std::vector<std::uint8_t> next(_space.size(), 0);
        for (std::uint16_t const secret : _members) {
            grow(secret, [&](std::size_t reached) { next[reached] = 1; });
        }
        _members.clear();
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (next[i] != 0) {
                _members.push_back(static_cast<std::uint16_t>(i));
            }
        }
        _in = std::move(next);
    }

private:
    NumberSpace const& _space;
    std::vector<std::uint8_t> _in;
    std::vector<std::uint16_t> _members;
};

unsigned digitBits(std::string_view text)
{
    // Bit d stands for digit d, so "03" gives 1 + 8 = 9. Characters that are not digits add
    // nothing.
    unsigned mask = 0;
    for (char const c : text) {
        if (c >= '0' && c <= '9') {
            mask |= 1U << (c - '0');
        }
    }
    return mask;
}

// One side's review: side `side` guessing at the other's secret.
class SideAnalysis {
public:
    // `secret` is the one held before the first event. When it is no valid number the cross-checks
    // against it are skipped, and the deduction rests on the recorded answers alone.
    SideAnalysis(NumberSpace const& space, int side, std::string secret)
        : _space(space)
        , _side(side)
        , _field(space)
        , _secret(std::move(secret))
    {
    }

    void take(MatchEvent const& event)
    {
        if (event.side == _side) {
            switch (event.kind) {
            case MatchEventKind::Guess:
                guess(event);
                return;
            case MatchEventKind::HighLow:
                highLow(event);
                return;
            case MatchEventKind::Shot:
                shot(event);
                return;
            case MatchEventKind::Shuffle:
            case MatchEventKind::Change:
                return; // the user's own secret: the other side's field
            }
        }
        // Of the other side's events only these two matter here, since they alter the secret being
        // guessed. Its guesses, High/Low and Shot concern this side's own secret and are passed
        // over.
        if (event.kind == MatchEventKind::Shuffle) {
            shuffle(event);
        } else if (event.kind == MatchEventKind::Change) {
            change(event);
        }
    }

    // Moves the review out, so it is called once, after the last event.
    SideReview finish()
    {
        _review.finalSecret = _secret;
        return std::move(_review);
    }

private:
    int length() const { return _space.length(); }
    bool stopped() const { return _review.inconsistentFromTurn != 0; }
    bool secretKnown() const { return isValidNumber(_secret, length()); }

    void inconsistent(int turn, std::string why)
    {
        // Only the first contradiction is kept. The turn is raised to at least 1 because 0 means
        // "no contradiction" to `stopped`, and any certainty drawn from the broken record is
        // withdrawn.
        if (!stopped()) {
            _review.inconsistentFromTurn = std::max(turn, 1);
            _review.problem = std::move(why);
            _review.certainTurn = 0;
        }
    }

    // After a fact of turn `turn`: nothing left is a record that does not fit; one left is
    // certainty; more again (after a Shuffle or Change) undoes it.
    void settle(int turn)
    {
        if (_field.size() == 0) {
            inconsistent(turn, "no secret gives every answer up to turn " + std::to_string(turn));
        } else if (_field.size() == 1 && _review.certainTurn == 0) {
            // Set only while it is 0, so it keeps the earliest turn of certainty. If turn 5 leaves
            // one secret, a Change in turn 6 opens several and turn 7 leaves one again, the value
            // goes 5, 0, 7.
            _review.certainTurn = turn;
        } else if (_field.size() > 1) {
            _review.certainTurn = 0;
        }
    }

    void guess(MatchEvent const& event)
    {
        GuessReview line;
        line.turn = event.turn;
        line.guess = event.number;
        line.score = event.score;
        auto const index = _space.indexOf(event.number);
        // A guess without an index stops the analysis here, so `*index` further down is reached
        // only when it holds a value.
        if (!stopped() && !index) {
            inconsistent(event.turn,
                "the guess " + event.number + " of turn " + std::to_string(event.turn)
                    + " is no number of distinct digits");
        }
        int const answer = answerCode(event.score);
        if (!stopped() && secretKnown() && answerCode(scoreGuess(event.number, _secret, length())) != answer) {
            inconsistent(event.turn,
                "the answer of turn " + std::to_string(event.turn) + " is not what " + event.number + " scores against "
                    + _secret);
        }
        if (stopped()) {
            _review.guesses.push_back(std::move(line));
            return;
        }
        // Only `_usedDigits` takes in this guess now. `_usedBefore` must lag until the
        // alternatives have been compared, or they would be listed as if this guess had already
        // been answered.
        _usedDigits |= _space.digitMask(*index);
        std::size_t const size = _field.size();
        line.before = static_cast<int>(size);
        line.couldBeSecret = _field.contains(*index);
        long const own = _field.squaredSplit(*index);

        // The smallest split over every class of guesses, before this guess's digits count
        // as used: what the player could have played instead.
        long best = -1;
        std::size_t bestGuess = 0;
        bool bestPossible = false;
        // Digits that no fact has told apart are interchangeable, so one guess per class is
        // enough: before any fact, 0123 and 4567 split the field alike. On equal splits, one that
        // could itself be the secret is preferred. `best` starts at -1 because 0 is a real result,
        // reached by guessing the only secret left.
        for (std::uint16_t const candidate : _space.canonicalGuesses(_usedBefore, _classesKnown)) {
            long const split = _field.squaredSplit(candidate);
            bool const possible = _field.contains(candidate);
            if (best < 0 || split < best || (split == best && possible && !bestPossible)) {
                best = split;
                bestGuess = candidate;
                bestPossible = possible;
            }
        }
        _usedBefore = _usedDigits;
        // Not zero here: an empty field makes `settle` record a contradiction, and a stopped side
        // has returned above.
        auto const n = static_cast<double>(size);
        line.expectedLeft = static_cast<double>(own) / n;
        // A guess as good as the best found is named itself, unless the one found could be
        // the secret and the guess could not.
        if (own == best && (line.couldBeSecret || !bestPossible)) {
            bestGuess = *index;
        }
        line.bestGuess = _space.text(bestGuess);
        line.bestExpectedLeft = static_cast<double>(best) / n;

        std::size_t const guessIndex = *index;
        _field.keepIf([&](std::uint16_t secret) { return _space.code(guessIndex, secret) == answer; });
        line.after = static_cast<int>(_field.size());
        // An answer that fits none of the remaining secrets leaves zero. The line then counts as
        // not analysed, and `settle` reports the contradiction below.
        line.analysed = line.after > 0;
        if (line.after > 0) {
            // Each bit halves the field: going from 64 possible secrets to 16 is log2(4) = 2 bits.
            line.bits = std::log2(n / static_cast<double>(line.after));
        }
        // Tested first, so a hit among three or more candidates is lucky even when the guess was
        // also the best one. With one or two left, a hit is graded by its split like other
        // guesses.
        if (answer == _space.allHitCode() && size >= 3) {
            line.verdict = GuessVerdict::Lucky;
        } else if (own == best) {
            line.verdict = GuessVerdict::Best;
        } else if (2 * own <= 3 * best + static_cast<long>(size)) {
            // Kept in whole numbers by doubling both sides. With 10 secrets and a best split of 20
            // the limit is 2 * own <= 70, so 35 (3.5 left against 2.0) is still good and 36 is
            // not.
            line.verdict = GuessVerdict::Good; // within half as many again, plus half a secret
        } else {
            line.verdict = GuessVerdict::Inaccurate;
        }
        _review.guesses.push_back(std::move(line));
        settle(event.turn);
    }

    void highLow(MatchEvent const& event)
    {
        if (stopped()) {
            return;
        }
        if (secretKnown() && highLowLetters(_secret) != event.number) {
            inconsistent(event.turn, "High/Low of turn " + std::to_string(event.turn) + " does not fit " + _secret);
            return;
        }
        // From now on a High and a Low digit are no longer interchangeable, so `canonicalGuesses`
        // must tell them apart when it lists alternatives.
        _classesKnown = true;
        std::string const letters = event.number;
        _field.keepIf([&](std::uint16_t secret) { return highLowLetters(_space.text(secret)) == letters; });
        settle(event.turn);
    }

    void shot(MatchEvent const& event)
    {
        if (stopped()) {
            return;
        }
        if (secretKnown()) {
            auto const at = _secret.find(event.digit);
            int const position = at == std::string::npos ? -1 : static_cast<int>(at);
            if (position != event.position) {
                inconsistent(event.turn, "Shot of turn " + std::to_string(event.turn) + " does not fit " + _secret);
                return;
            }
        }
        _usedDigits |= digitBits(std::string_view(&event.digit, 1));
        // Unlike a guess, a Shot is not compared with alternatives, so its digit counts as used at
        // once for the next guess.
        _usedBefore = _usedDigits;
        char const digit = event.digit;
        int const position = event.position;
        _field.keepIf([&](std::uint16_t secret) {
            std::string const& text = _space.text(secret);
            auto const at = text.find(digit);
            // Position 2 keeps the secrets with the digit in third place, and -1 keeps those
            // without it. A secret lacking the digit yields `npos`, which matches no real
            // position.
            return position < 0 ? at == std::string::npos : at == static_cast<std::size_t>(position);
        });
        settle(event.turn);
    }

    void shuffle(MatchEvent const& event)
    {
        if (stopped()) {
            return;
        }
        if (secretKnown()) {
            // Sorted copies are compared because a Shuffle may reorder the digits but not replace
            // them.
            std::string before = _secret;
            std::string after = event.number;
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            if (before != after) {
                inconsistent(event.turn, "the Shuffle of turn " + std::to_string(event.turn) + " changed digits");
                return;
            }
        }
        // Later answers are checked against the new secret, so this must follow the comparison
        // with the old one.
        _secret = event.number;
        _field.replaceBy([&](std::uint16_t secret, auto reach) {
            std::string order = _space.text(secret);
            // `next_permutation` stops after the highest order, so starting unsorted would miss
            // the lower ones. A single four-digit secret grows to 24, its old order included,
            // which undoes any certainty.
            std::sort(order.begin(), order.end());
            do {
                if (auto const index = _space.indexOf(order)) {
                    reach(*index);
                }
            } while (std::next_permutation(order.begin(), order.end()));
        });
        settle(event.turn);
    }

    void change(MatchEvent const& event)
    {
        if (stopped()) {
            return;
        }
        int position = -1; // -1: the record does not say which card changed
        if (secretKnown()) {
            int differences = 0;
            // Counts the places that differ and remembers the last of them, stopping at the
            // shorter of the two lengths.
            for (int i = 0; i < length() && static_cast<std::size_t>(i) < event.number.size(); ++i) {
                if (_secret[static_cast<std::size_t>(i)] != event.number[static_cast<std::size_t>(i)]) {
                    ++differences;
                    position = i;
                }
            }
            std::string const choices = changeChoices(_secret, position);
            if (differences != 1
                || choices.find(event.number[static_cast<std::size_t>(position)]) == std::string::npos) {
                inconsistent(event.turn, "the Change of turn " + std::to_string(event.turn) + " is no valid change");
                return;
            }
        }
        _secret = event.number;
        _classesKnown = true;
        int const length = _space.length();
        _field.replaceBy([&](std::uint16_t secret, auto reach) {
            std::string text = _space.text(secret);
            for (int p = 0; p < length; ++p) {
                // With the place known, only that card is varied. Otherwise each place is tried,
                // and the field takes in whatever a change of any one card could produce.
                if (position >= 0 && p != position) {
                    continue;
                }
                // Taken from the unchanged text, before the loop below overwrites this place. The
                // old digit is put back afterwards so that the next place again starts from the
                // original secret.
                std::string const choices = changeChoices(text, p);
                char const old = text[static_cast<std::size_t>(p)];
                for (char const digit : choices) {
                    text[static_cast<std::size_t>(p)] = digit;
                    if (auto const index = _space.indexOf(text)) {
                        reach(*index);
                    }
                }
                text[static_cast<std::size_t>(p)] = old;
            }
        });
        settle(event.turn);
    }

    NumberSpace const& _space;
    int _side;
    Field _field;
    std::string _secret; // the other side's secret as the record stands at this point
    unsigned _usedDigits = 0; // digits some fact has told apart from the others
    unsigned _usedBefore = 0; // the same before the guess under review
    bool _classesKnown = false; // High and Low digits have been told apart
    SideReview _review;
};

} // namespace

std::string_view verdictName(GuessVerdict verdict)
{
    switch (verdict) {
    case GuessVerdict::Best:
        return "best";
    case GuessVerdict::Good:
        return "good";
    case GuessVerdict::Inaccurate:
        return "inaccurate";
    case GuessVerdict::Lucky:
        return "lucky";
    }
    // Reached only by a value outside the enumerators.
    return "good";
}

MatchReview reviewMatch(MatchTranscript const& transcript)
{
    // Shared by both analyses, which hold references to it, so it must be declared before them and
    // outlive them.
    NumberSpace const space(numberLength(transcript.ruleMode));
    // The secrets are crossed: side 1 guesses at `secret2` and side 2 at `secret1`.
    SideAnalysis first(space, 1, transcript.secret2);
    SideAnalysis second(space, 2, transcript.secret1);
    for (MatchEvent const& event : transcript.events) {
        // Both sides see each event, because an item used by one can change what the other may
        // believe.
        first.take(event);
        second.take(event);
    }
    MatchReview review;
    review.ruleMode = transcript.ruleMode;
    review.sides = {first.finish(), second.finish()};
    return review;
}

std::string formatReview(MatchTranscript const& transcript, MatchReview const& review)
{
    std::string out;
    char row[160];
    out += std::string(ruleModeName(transcript.ruleMode));
    if (!transcript.result.empty()) {
        out += ", " + transcript.result + " for you";
    }
    out += "\n";
    for (int side = 1; side <= 2; ++side) {
        SideReview const& each = review.sides[static_cast<std::size_t>(side - 1)];
        std::string const secret = each.finalSecret.empty() ? std::string("unknown") : each.finalSecret;
        out += "\n" + std::string(side == 1 ? "you, guessing the opponent's " : "opp, guessing your ") + "secret ("
            + secret + " at the end)\n";
        // The column widths here must match those of the two row formats below, or the table no
        // longer lines up.
        std::snprintf(row, sizeof row, "%4s  %-6s %-7s %6s %6s %6s  %-8s %-6s %9s  %s\n", "turn", "guess", "answer",
            "before", "after", "bits", "possible", "best", "best left", "verdict");
        out += row;
        for (GuessReview const& line : each.guesses) {
            std::string const answer = std::to_string(line.score.hits) + "H " + std::to_string(line.score.blows) + "B";
            if (!line.analysed) {
                std::snprintf(row, sizeof row, "%4d  %-6s %-7s %6s\n", line.turn, line.guess.c_str(), answer.c_str(),
                    "(not analysed)");
            } else {
                // `%s` needs text ending in a null character, which a `string_view` does not
                // promise, so the verdict name is copied into a string that lives until the call
                // is done.
                std::snprintf(row, sizeof row, "%4d  %-6s %-7s %6d %6d %6.2f  %-8s %-6s %9.2f  %s\n", line.turn,
                    line.guess.c_str(), answer.c_str(), line.before, line.after, line.bits,
                    line.couldBeSecret ? "yes" : "no", line.bestGuess.c_str(), line.bestExpectedLeft,
                    std::string(verdictName(line.verdict)).c_str());
            }
            out += row;
        }
        // A contradiction is reported ahead of certainty. The certain turn is the one still
        // standing at the end of the match, so a certainty undone by a later Shuffle or Change is
        // not shown.
        if (each.inconsistentFromTurn != 0) {
            out += "inconsistent from turn " + std::to_string(each.inconsistentFromTurn) + ": " + each.problem + "\n";
        } else if (each.certainTurn != 0) {
            out += "secret certain after turn " + std::to_string(each.certainTurn) + "\n";
        } else {
            out += "secret never certain\n";
        }
    }
    return out;
}

} // namespace vexlo
