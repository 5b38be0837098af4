/*
 * Plays the computer's side of a number-guessing match. Its memory holds digits known to be
 * absent, digits fixed to a place, High/Low classes and the candidates already drawn. A move draws
 * random numbers that fit this memory and rejects those that contradict the computer's own scored
 * lines, within a budget set by the level; in item mode an item may be used first, and the guess
 * follows in the same move. enterCpuGuess then scores the guess and feeds the result back into the
 * memory. Side 1 is the player and side 2 the computer, for boards and secrets alike.
 */
#include "rules/CpuOpponent.h"

#include "rules/ItemNames.h"

#include <algorithm>
#include <bit>

namespace vexlo {

namespace {

constexpr std::string_view DIGITS = "0123456789";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isHigh(char digit)
{
    return digit >= '5';
}

bool contains(std::vector<std::string> const& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Character `i` of a text, or 0 past its end: lines and secrets may hold short outside text.
char charAt(std::string_view text, std::size_t i)
{
    return i < text.size() ? text[i] : '\0';
}

// Numbers have at most four characters: a plain loop beats a library search call here.
bool holds(std::string_view text, char c)
{
    for (char const each : text) {
        if (each == c) {
            return true;
        }
    }
    return false;
}

unsigned digitBit(char digit)
{
    // The argument must be a digit, as any other character would shift by an invalid amount;
    // callers with outside text test isDigit first. '3' gives 8, the bit with index 3.
    return 1U << (digit - '0');
}

} // namespace

CpuOpponent::CpuOpponent(MatchState& state, RandomSource& random)
    : _state(state)
    , _random(random)
{
    // A level-5 move adds up to 301 candidates; growing from empty would move them all often.
    _cpuAllHistory.reserve(512);
    clearMemory();
}

void CpuOpponent::setLevel(int level)
{
    _cpuLevel = std::clamp(level, 1, 5);
}

void CpuOpponent::clearMemory()
{
    // The retry count is cleared here and not in resetMemory, because drawUnknownCandidate calls
    // that one in the middle of a move: a count set back to zero there would undo the bound on the
    // loop in runCpuLogic.
    resetMemory();
    _cpuRetryCount = 0;
}

void CpuOpponent::resetMemory()
{
    clearHistory();
    _cpuOutNums.clear();
    // One entry per place of the number, where an empty string means the digit is unknown. The
    // code that fixes digits checks against this size and does not grow the list, so a new number
    // length needs a reset first.
    _cpuFixedNums.assign(static_cast<std::size_t>(_state.numberLength()), std::string());
    _cpuHighLowResult.clear();
}

int CpuOpponent::rejectionBudget() const
{
    // Levels 1 to 5 map to entries 0 to 4. The clamp is repeated here so that the index holds even
    // if the level was not set through setLevel.
    return CPU_REJECTION_BUDGETS[static_cast<std::size_t>(std::clamp(_cpuLevel, 1, 5) - 1)];
}

bool CpuOpponent::isOutDigit(char digit) const
{
    return std::any_of(_cpuOutNums.begin(), _cpuOutNums.end(),
        [digit](std::string const& out) { return out.size() == 1 && out[0] == digit; });
}

void CpuOpponent::addOutDigit(char digit)
{
    if (isDigit(digit) && !isOutDigit(digit)) {
        _cpuOutNums.emplace_back(1, digit);
    }
}

bool CpuOpponent::inHistory(Drawn const& candidate) const
{
    // Numbers with distinct digits are looked up by key in the bit index; other texts have no key
    // and need the slower list search.
    if (candidate.key >= 0) {
        return _historyIndex.test(static_cast<std::size_t>(candidate.key));
    }
    return contains(_cpuAllHistory, candidate.text());
}

void CpuOpponent::rememberCandidate(Drawn const& candidate)
{
    // The list and the bit index must change together, here and in clearHistory, because inHistory
    // asks just one of them for a given candidate.
    _cpuAllHistory.emplace_back(candidate.text());
    if (candidate.key >= 0) {
        _historyIndex.set(static_cast<std::size_t>(candidate.key));
    }
}

void CpuOpponent::clearHistory()
{
    _cpuAllHistory.clear();
    _historyIndex.reset();
}

// ---- Items -------------------------------------------------------------------------------

void CpuOpponent::chooseCpuItems()
{
    std::vector<std::string> list {
        std::string(ITEM_HIGH_LOW), std::string(ITEM_SHOT), std::string(ITEM_SHUFFLE), std::string(ITEM_CHANGE)};
    auto const first = static_cast<std::size_t>(getRandomInt(0, static_cast<int>(list.size()) - 1, _random));
    std::string const firstItem = list[first];
    // Taking the first item out keeps the second draw from picking it again.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(first));
    // Shuffle and Change both only defend the own secret: holding both would waste an item.
    if (firstItem == ITEM_SHUFFLE || firstItem == ITEM_CHANGE) {
        list = {std::string(ITEM_HIGH_LOW), std::string(ITEM_SHOT)};
    }
    auto const second = static_cast<std::size_t>(getRandomInt(0, static_cast<int>(list.size()) - 1, _random));
    _state._selectedItems2 = {firstItem, list[second]};
    _state._usedItems2.clear();
}

CpuDecision CpuOpponent::runCpuItemLogic()
{
    auto const& held = _state._selectedItems2;
    if (held.empty()) {
        return runCpuLogic();
    }
    // Items that reveal something are used as soon as possible, High/Low before Shot and one per
    // decision. Shuffle and Change wait until a line of the player's shows that a guess has come
    // close.
    if (contains(held, ITEM_HIGH_LOW)) {
        return CpuItemUse {std::string(ITEM_HIGH_LOW)};
    }
    if (contains(held, ITEM_SHOT)) {
        return CpuItemUse {std::string(ITEM_SHOT)};
    }
    bool const holdsShuffle = contains(held, ITEM_SHUFFLE);
    if (holdsShuffle || contains(held, ITEM_CHANGE)) {
        HistoryBoard const& playerBoard = _state.board(1);
        int const lastTurn = std::min(_state._currentTurn, playerBoard.lineCount());
        // The player has just found the secret as first mover: defending now is not allowed.
        if (lastTurn >= 1 && playerBoard.line(lastTurn).hits == 3) {
            return runCpuLogic();
        }
        auto const defend = [&](int turn, char const* kind) -> CpuDecision {
            if (holdsShuffle) {
                return CpuItemUse {std::string(ITEM_SHUFFLE)};
            }
            return CpuItemUse {std::string(ITEM_CHANGE), turn, kind};
        };
        // The earliest matching turn wins, and all turns are searched for hits before any is
        // searched for blows: with 3 blows in turn 1 and 2 hits in turn 2, turn 2 is the one
        // defended against.
        for (int turn = 1; turn <= lastTurn; ++turn) {
            auto const hits = playerBoard.line(turn).hits;
            // Hits may be unset on a line without a result; an empty optional equals no number, so
            // such a line triggers nothing.
            if (hits == 2 || (hits == 1 && _cpuLevel >= CPU_SINGLE_HIT_TRIGGER_LEVEL)) {
                return defend(turn, "hit");
            }
        }
        for (int turn = 1; turn <= lastTurn; ++turn) {
            auto const blows = playerBoard.line(turn).blows;
            if (blows == 2 || blows == 3) {
                return defend(turn, "blow");
            }
        }
    }
    return runCpuLogic();
}

void CpuOpponent::takeItem(std::string_view name)
{
    auto& held = _state._selectedItems2;
    // The name must not be a view into the held list, since the erase would change or free that
    // text before it is added to the used items. The callers here pass the item constants.
    auto const found = std::find(held.begin(), held.end(), name);
    if (found != held.end()) {
        held.erase(found);
    }
    _state._usedItems2.emplace_back(name);
}

CpuItemOutcome CpuOpponent::letCpuUseHighLow()
{
    takeItem(ITEM_HIGH_LOW);
    std::string const& secret = _state._rightNumbers1;
    std::size_t const length = std::min(secret.size(), static_cast<std::size_t>(_state.numberLength()));
    for (std::size_t i = 0; i < length; ++i) {
        // For the secret "274" this appends "LHL". The guess at the end of this method already
        // profits, as makeGuessPlan turns the letters into a class for each place.
        _cpuHighLowResult.push_back(isHigh(secret[i]) ? 'H' : 'L');
    }
    CpuItemOutcome outcome;
    outcome.itemName = ITEM_HIGH_LOW;
    outcome.highLow = _cpuHighLowResult;
    recordItem(MatchEventKind::HighLow, outcome.highLow);
    outcome.move = runCpuLogic();
    return outcome;
}

CpuItemOutcome CpuOpponent::letCpuUseShot()
{
    takeItem(ITEM_SHOT);
    // The shot goes to a digit the memory knows nothing about, because an absent or already fixed
    // digit would reveal nothing new.
    std::string candidates;
    for (char const digit : DIGITS) {
        bool const fixed = std::any_of(_cpuFixedNums.begin(), _cpuFixedNums.end(),
            [digit](std::string const& f) { return f.size() == 1 && f[0] == digit; });
        if (!isOutDigit(digit) && !fixed) {
            candidates.push_back(digit);
        }
    }
    // When each digit is either out or fixed, all ten are allowed again, so the random index below
    // has a valid range.
    if (candidates.empty()) {
        candidates = DIGITS;
    }
    char const digit
        = candidates[static_cast<std::size_t>(getRandomInt(0, static_cast<int>(candidates.size()) - 1, _random))];

    CpuItemOutcome outcome;
    outcome.itemName = ITEM_SHOT;
    outcome.shotDigit = digit;
    std::string const& secret = _state._rightNumbers1;
    std::size_t const length = std::min(secret.size(), _cpuFixedNums.size());
    for (std::size_t p = 0; p < length; ++p) {
        if (secret[p] == digit) {
            outcome.shotPosition = static_cast<int>(p);
            _cpuFixedNums[p] = std::string(1, digit);
        }
    }
    // Either result teaches something: a digit that is found is fixed to its place above, a miss
    // marks it as absent. Both happen before runCpuLogic, so the guess of this move uses them.
    if (outcome.shotPosition < 0) {
        addOutDigit(digit);
    }
    recordItem(MatchEventKind::Shot, {}, digit, outcome.shotPosition);
    outcome.move = runCpuLogic();
    return outcome;
}

CpuItemOutcome CpuOpponent::letCpuUseShuffle()
{
    takeItem(ITEM_SHUFFLE);
    std::vector<char> digits(_state._rightNumbers2.begin(), _state._rightNumbers2.end());
    std::vector<char> const reordered = shuffleArray(digits, _random);
    _state._rightNumbers2.assign(reordered.begin(), reordered.end());
    // The results on the player's board belong to the old order of the secret, so they are marked
    // once it has changed.
    _state.markStale(1);

    CpuItemOutcome outcome;
    outcome.itemName = ITEM_SHUFFLE;
    outcome.newSecret = _state._rightNumbers2;
    recordItem(MatchEventKind::Shuffle, outcome.newSecret);
    outcome.move = runCpuLogic();
    return outcome;
}

CpuItemOutcome CpuOpponent::letCpuUseChange(int turn, std::string_view kind)
{
    takeItem(ITEM_CHANGE);
    std::string& secret = _state._rightNumbers2;
    std::string const guess = _state.board(1).line(turn).guess;
    int const length = std::min(static_cast<int>(secret.size()), 3);

    // The digit to replace is one the player's line has found. With the secret "274", the guess
    // "174" and kind "hit", place 1 is chosen for the 7.
    int position = -1;
    if (kind == "hit") {
        for (int i = 0; i < length && position < 0; ++i) {
            if (charAt(guess, static_cast<std::size_t>(i)) == secret[static_cast<std::size_t>(i)]) {
                position = i;
            }
        }
    } else {
        // For a blow, the first guessed digit found anywhere in the secret decides, and the place
        // is the one in the secret: "412" against "274" gives place 2, where the 4 stands.
        for (std::size_t g = 0; g < 3 && position < 0; ++g) {
            auto const found = secret.find(charAt(guess, g));
            if (charAt(guess, g) != '\0' && found != std::string::npos) {
                position = static_cast<int>(found);
            }
        }
    }
    if (position < 0) {
        position = getRandomInt(0, 2, _random);
    }

    CpuItemOutcome outcome;
    outcome.itemName = ITEM_CHANGE;
    if (position < length) {
        auto const p = static_cast<std::size_t>(position);
        // The new digit keeps the class of the old one, so an earlier High/Low stays true.
        std::string candidates;
        for (char const digit : DIGITS) {
            // Digits already in the secret are left out, the old one among them, so the digit
            // really changes and no digit repeats. Replacing the 7 of "274" leaves 5, 6, 8 and 9
            // to choose from.
            if (isHigh(digit) == isHigh(secret[p]) && secret.find(digit) == std::string::npos) {
                candidates.push_back(digit);
            }
        }
        // At least two remain for a valid secret; none only for a text that is not one.
        if (!candidates.empty()) {
            secret[p] = candidates[static_cast<std::size_t>(
                getRandomInt(0, static_cast<int>(candidates.size()) - 1, _random))];
            outcome.changedPosition = position;
        }
    }
    _state.markStale(1);
    outcome.newSecret = secret;
    recordItem(MatchEventKind::Change, outcome.newSecret);
    outcome.move = runCpuLogic();
    return outcome;
}

void CpuOpponent::recordItem(MatchEventKind kind, std::string number, char digit, int position)
{
    MatchEvent event;
    event.side = 2;
    event.kind = kind;
    event.number = std::move(number);
    event.digit = digit;
    event.position = position;
    _state.recordEvent(std::move(event));
}

CpuItemOutcome CpuOpponent::applyItemUse(CpuItemUse const& use)
{
    if (use.itemName == ITEM_HIGH_LOW) {
        return letCpuUseHighLow();
    }
    if (use.itemName == ITEM_SHOT) {
        return letCpuUseShot();
    }
    if (use.itemName == ITEM_SHUFFLE) {
        return letCpuUseShuffle();
    }
    // Whatever is not one of the three names above is treated as Change, so the use must carry a
    // valid turn and kind, as runCpuItemLogic fills them in.
    return letCpuUseChange(use.changeTurn, use.changeKind);
}

CpuMove CpuOpponent::decideMoveAtOnce(bool itemMode)
{
    if (!itemMode) {
        return runCpuLogic();
    }
    CpuDecision const decision = runCpuItemLogic();
    if (auto const* use = std::get_if<CpuItemUse>(&decision)) {
        // Only the move is handed back; the item's effects on the secrets, the held items and the
        // recorded events have already taken place by then.
        return applyItemUse(*use).move;
    }
    return std::get<CpuMove>(decision);
}

void CpuOpponent::onPlayerShuffle()
{
    // A shuffle moves digits without replacing them: places and classes are forgotten, while the
    // absent digits stay valid. Candidates already tried may be right in the new order, so the
    // history goes too.
    std::fill(_cpuFixedNums.begin(), _cpuFixedNums.end(), std::string());
    clearHistory();
    _cpuHighLowResult.clear();
}

void CpuOpponent::onPlayerChange(int position, char newDigit)
{
    // The new digit was absent from the secret, so any out-digit of its class may be it now.
    std::erase_if(_cpuOutNums,
        [newDigit](std::string const& out) { return out.size() == 1 && isHigh(out[0]) == isHigh(newDigit); });
    // The replaced digit has just left the secret, so a known one becomes an out-digit. This has
    // to follow the erase above, which would otherwise drop it again when it shares the new
    // digit's class. With 1, 6 and 8 out, a fixed 5 and the new digit 7, the out-digits end up as
    // 1 and 5.
    if (position >= 0 && static_cast<std::size_t>(position) < _cpuFixedNums.size()) {
        std::string& fixed = _cpuFixedNums[static_cast<std::size_t>(position)];
        if (!fixed.empty()) {
            addOutDigit(fixed[0]);
            fixed.clear();
        }
    }
    clearHistory();
}

// ---- Guessing ----------------------------------------------------------------------------

unsigned CpuOpponent::outDigitMask() const
{
    unsigned mask = 0;
    for (std::string const& out : _cpuOutNums) {
        if (out.size() == 1 && isDigit(out[0])) {
            mask |= digitBit(out[0]);
        }
    }
    return mask;
}

std::string CpuOpponent::getCpuGuess()
{
    // This is a single draw that fits the memory; it is neither compared with the scored lines nor
    // remembered as tried.
    return std::string(drawGuess(makeGuessPlan()).text());
}

CpuOpponent::GuessPlan CpuOpponent::makeGuessPlan() const
{
    // The plan is the memory in a form that can be drawn from repeatedly: fixed digits in their
    // slots, open slots as '\0', and the digits still allowed in the pool. With 0, 1 and 9 out and
    // 7 fixed at place 1, the pool is 2, 3, 4, 5, 6, 8 and only slot 1 is filled.
    GuessPlan plan;
    plan.length
        = std::min(static_cast<std::size_t>(_state.numberLength()), static_cast<std::size_t>(MAX_NUMBER_LENGTH));
    unsigned const outMask = outDigitMask();
    for (char const digit : DIGITS) {
        if ((outMask & digitBit(digit)) == 0) {
            plan.pool[plan.poolSize++] = digit;
        }
    }
    for (std::size_t i = 0; i < plan.length && i < _cpuFixedNums.size(); ++i) {
        std::string const& fixed = _cpuFixedNums[i];
        if (fixed.size() != 1) {
            continue;
        }
        std::string_view const placed(plan.slots.data(), plan.length);
        auto const poolEnd = plan.pool.begin() + static_cast<std::ptrdiff_t>(plan.poolSize);
        auto const inPool = std::find(plan.pool.begin(), poolEnd, fixed[0]);
        // A fixed digit leaves the pool so that no other slot can draw it. One that is missing
        // from the pool but not yet placed is an out-digit, and the fixed place wins over that.
        if (inPool != poolEnd) {
            std::copy(inPool + 1, poolEnd, inPool);
            --plan.poolSize;
        } else if (holds(placed, fixed[0])) {
            continue; // the same digit fixed twice: leave this slot to the pool
        }
        plan.slots[i] = fixed[0];
    }
    if (_state._ruleMode == RuleMode::Item && !_cpuHighLowResult.empty()) {
        for (std::size_t i = 0; i < plan.length && i < _cpuHighLowResult.size(); ++i) {
            plan.classes[i] = _cpuHighLowResult[i];
        }
    }
    return plan;
}

// The slots that the memory leaves open, filled in order from what is left of the pool.
CpuOpponent::Drawn CpuOpponent::Drawn::from(std::string_view text)
{
    // Text beyond the capacity of the array is cut off. index must run after the digits are set,
    // since key and mask are derived from them.
    Drawn drawn;
    drawn.length = std::min(text.size(), drawn.digits.size());
    std::copy_n(text.begin(), drawn.length, drawn.digits.begin());
    drawn.index();
    return drawn;
}

void CpuOpponent::Drawn::index()
{
    // For "274" the key grows 2, 27, 274 and the mask has bits 2, 4 and 7 set. Leading zeros
    // vanish, so "012" and "12" share the key 12: keys tell candidates apart only among numbers of
    // one length. When the key ends as -1 the mask is incomplete and must not be used.
    key = 0;
    mask = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char const c = digits[i];
        if (!isDigit(c) || (mask & digitBit(c)) != 0) {
            key = -1; // not a number: the slow paths handle it
            return;
        }
        key = key * 10 + (c - '0');
        mask |= digitBit(c);
    }
}

CpuOpponent::Drawn CpuOpponent::drawGuess(GuessPlan const& plan)
{
    // The draw uses up its own copy of the pool, so the same plan serves the next candidate too.
    std::array<char, 10> pool = plan.pool;
    std::size_t poolSize = plan.poolSize;
    auto const takeFromPool = [&](std::size_t index) {
        char const digit = pool[index];
        for (std::size_t k = index + 1; k < poolSize; ++k) {
            pool[k - 1] = pool[k];
        }
        --poolSize;
        return digit;
    };
    Drawn drawn;
    drawn.digits = plan.slots;
    drawn.length = plan.length;
    auto& slots = drawn.digits;
    for (std::size_t i = 0; i < plan.length; ++i) {
        if (slots[i] != '\0') {
            continue;
        }
        if (plan.classes[i] != '\0') {
            bool const wantHigh = plan.classes[i] == 'H';
            // This collects pool positions, not digits: with 2, 3, 5, 8 left and class H it holds
            // 2 and 3, and picking the second takes the 8. The positions are valid only until the
            // next digit is taken from the pool.
            std::array<std::size_t, 10> matching {};
            std::size_t matchCount = 0;
            for (std::size_t k = 0; k < poolSize; ++k) {
                if (isHigh(pool[k]) == wantHigh) {
                    matching[matchCount++] = k;
                }
            }
            // With no digit of the wanted class left, the plan cannot be met. A fresh random
            // number replaces the whole draw, fixed digits included, so the caller still gets a
            // guess.
            if (matchCount == 0) {
                return Drawn::from(getRandomUniqueNum(static_cast<int>(plan.length), _random));
            }
            auto const pick = static_cast<std::size_t>(getRandomInt(0, static_cast<int>(matchCount) - 1, _random));
            slots[i] = takeFromPool(matching[pick]);
        } else {
            if (poolSize == 0) {
                return Drawn::from(getRandomUniqueNum(static_cast<int>(plan.length), _random));
            }
            auto const pick = static_cast<std::size_t>(getRandomInt(0, static_cast<int>(poolSize) - 1, _random));
            slots[i] = takeFromPool(pick);
        }
    }
    drawn.index();
    return drawn;
}

bool CpuOpponent::testConflict(std::string_view candidate, int turn) const
{
    BoardLine const& line = _state.board(2).line(turn);
    if (!line.hasResult()) {
        return false;
    }
    return conflicts(EarlierLine::from(line, _state.numberLength()), Drawn::from(candidate));
}

std::vector<CpuOpponent::EarlierLine> CpuOpponent::earlierLines() const
{
    std::vector<EarlierLine> lines;
    HistoryBoard const& own = _state.board(2);
    // The current turn is left out because its guess is only now being chosen.
    int const lastTurn = std::min(_state._currentTurn - 1, own.lineCount());
    for (int turn = 1; turn <= lastTurn; ++turn) {
        BoardLine const& line = own.line(turn);
        // A stale line's score no longer describes the present secret, and rejecting candidates by
        // it could rule out the right number.
        if (!line.stale && line.hasResult()) {
            lines.push_back(EarlierLine::from(line, _state.numberLength()));
        }
    }
    return lines;
}

CpuOpponent::EarlierLine CpuOpponent::EarlierLine::from(BoardLine const& line, int numberLength)
{
    EarlierLine earlier;
    // The guess may be shorter than the number, so its own length is kept beside numberLength,
    // which conflicts uses for the candidate. allDigits tells whether digitMask describes the
    // whole guess.
    earlier.length = std::min({line.guess.size(), static_cast<std::size_t>(std::max(numberLength, 0)),
        static_cast<std::size_t>(MAX_NUMBER_LENGTH)});
    std::copy_n(line.guess.begin(), earlier.length, earlier.digits.begin());
    earlier.hits = line.hits.value_or(0);
    earlier.blows = line.blows.value_or(0);
    earlier.numberLength = std::clamp(numberLength, 0, MAX_NUMBER_LENGTH);
    for (std::size_t i = 0; i < earlier.length; ++i) {
        char const c = earlier.digits[i];
        earlier.digitMask |= isDigit(c) ? digitBit(c) : 0;
        earlier.allDigits = earlier.allDigits && isDigit(c);
    }
    return earlier;
}

bool CpuOpponent::conflicts(EarlierLine const& line, Drawn const& candidate)
{
    // The shortcut must give the same verdict as the text version below, so anything that the
    // masks cannot represent goes there.
    if (candidate.key < 0 || !line.allDigits || candidate.length != static_cast<std::size_t>(line.numberLength)) {
        return conflicts(line, candidate.text());
    }
    // Distinct digits on both sides: presence is a bit test, and the rule reduces to counts.
    int const shared = std::popcount(candidate.mask & line.digitMask);
    if (shared != line.hits + line.blows) {
        return true;
    }
    int samePlaces = 0;
    for (std::size_t i = 0; i < line.length && i < candidate.length; ++i) {
        samePlaces += candidate.digits[i] == line.digits[i] ? 1 : 0;
    }
    // Hits and blows matter one by one only when either is zero. After "274" with 2 hits and no
    // blows, "729" shares two digits but has them in other places, so it conflicts; "279" keeps
    // both in place and passes.
    return (line.hits == 0 && samePlaces > 0) || (line.blows == 0 && shared > samePlaces);
}

bool CpuOpponent::conflicts(EarlierLine const& line, std::string_view candidate)
{
    std::string_view const earlier(line.digits.data(), line.length);
    std::string_view const tested = candidate.substr(0, static_cast<std::size_t>(line.numberLength));

    // Presence in the earlier guess by its digit mask; any other character by a search.
    auto const inEarlier = [&](char c) {
        return line.allDigits ? isDigit(c) && (line.digitMask & digitBit(c)) != 0 : holds(earlier, c);
    };
    // Here a repeated digit counts once for each occurrence, which a bit mask cannot express; that
    // is why the shortcut requires distinct digits.
    int shared = 0;
    for (char const c : tested) {
        shared += inEarlier(c) ? 1 : 0;
    }
    if (shared != line.hits + line.blows) {
        return true;
    }
    for (std::size_t i = 0; i < tested.size(); ++i) {
        bool const samePlace = i < earlier.size() && tested[i] == earlier[i];
        if (samePlace && line.hits == 0) {
            return true;
        }
        if (!samePlace && line.blows == 0 && inEarlier(tested[i])) {
            return true;
        }
    }
    return false;
}

CpuOpponent::Drawn CpuOpponent::drawUnknownCandidate(GuessPlan& plan)
{
    Drawn candidate = drawGuess(plan);
    // The only hidden fact the computer uses: its first guess should not win outright.
    if (_state._currentTurn == 1 && candidate.text() == _state._rightNumbers1) {
        candidate = drawGuess(plan);
    }
    int repeats = 0;
    while (inHistory(candidate)) {
        // The memory may leave few numbers open, or just one when each place is fixed, and then
        // this loop could repeat without end. At the limit the memory is dropped. The plan is a
        // reference, so the caller's later draws start from the empty memory as well.
        if (++repeats >= CPU_HISTORY_REPEAT_LIMIT) {
            resetMemory();
            plan = makeGuessPlan();
            return drawGuess(plan);
        }
        candidate = drawGuess(plan);
    }
    return candidate;
}

CpuMove CpuOpponent::runCpuLogic()
{
    int const budget = rejectionBudget();
    // The lines cannot change during the move: read them off the board once.
    std::vector<EarlierLine> const lines = earlierLines();
    auto const conflictsWithHistory = [&lines](Drawn const& candidate) {
        return std::any_of(
            lines.begin(), lines.end(), [&candidate](EarlierLine const& line) { return conflicts(line, candidate); });
    };
    // The memory changes during the move only when it is forgotten, so it is read once too.
    GuessPlan plan = makeGuessPlan();
    Drawn candidate;
    // A plain loop, at most budget + 1 passes: each pass draws a new candidate.
    for (;;) {
        candidate = drawUnknownCandidate(plan);
        // Rejected candidates are remembered as well, so a later pass or a later move does not
        // spend its budget on them again.
        rememberCandidate(candidate);
        // Once the budget is spent, the candidate is played even if it contradicts a line. With a
        // budget of 2 and a count of 0, two candidates can be rejected and the third is final. The
        // count is not set back here, so rejections in one move also reduce what later moves have,
        // until clearMemory.
        if (_cpuRetryCount >= budget || !conflictsWithHistory(candidate)) {
            break;
        }
        ++_cpuRetryCount;
    }
    return CpuMove {std::string(candidate.text()), thinkingDelayMs()};
}

int CpuOpponent::thinkingDelayMs()
{
    struct Range {
        int low;
        int high;
    };
    // The bounds are tenths of a second: 20 to 50 means 2 to 5 seconds, and a draw of 45 returns
    // 4500. A disguised opponent takes longer as the turns go on, up to 20 seconds from turn 5.
    Range range {20, 50};
    if (_matchKind == CpuMatchKind::Disguised) {
        int const turn = _state._currentTurn;
        range = turn <= 1 ? Range {20, 30}
            : turn == 2   ? Range {20, 40}
            : turn == 3   ? Range {30, 80}
            : turn == 4   ? Range {60, 100}
                          : Range {80, 200};
    }
    // Whole tenths of a second.
    return getRandomInt(range.low, range.high, _random) * 100;
}

// ---- Memory after a scored guess ---------------------------------------------------------

void CpuOpponent::manageCpuOutNums()
{
    BoardLine const& line = _state.board(2).line(_state._currentTurn);
    if (!line.hasResult()) {
        return;
    }
    // Only the two extremes say something certain about single digits. With none shared, each
    // guessed digit is absent; with all shared, each digit not guessed is absent. After "274" with
    // 3 blows, that is 0, 1, 3, 5, 6, 8 and 9.
    int const shared = *line.hits + *line.blows;
    std::string_view const guess
        = std::string_view(line.guess).substr(0, static_cast<std::size_t>(_state.numberLength()));
    if (shared == 0) {
        for (char const digit : guess) {
            addOutDigit(digit);
        }
    } else if (shared == _state.numberLength()) {
        _cpuOutNums.clear();
        for (char const digit : DIGITS) {
            if (guess.find(digit) == std::string_view::npos) {
                _cpuOutNums.emplace_back(1, digit);
            }
        }
    }
}

Score CpuOpponent::enterCpuGuess(std::string_view guess)
{
    // The order matters: the score has to be on the board before the memory is updated from it,
    // and the fixed places are worked out from the out-digits, so those come first.
    _state.writeGuess(guess);
    Score const score = _state.judgeAndShowHB(guess, _state._rightNumbers1);
    manageCpuOutNums();
    manageCpuFixedNums();
    return score;
}

void CpuOpponent::manageCpuFixedNums()
{
    if (_cpuOutNums.empty()) {
        return;
    }
    HistoryBoard const& own = _state.board(2);
    int const length = _state.numberLength();
    int const lastTurn = std::min(_state._currentTurn, own.lineCount());
    // All lines are gone through again, not just the newest, because a digit newly known to be
    // absent can make an old line conclusive.
    for (int turn = 1; turn <= lastTurn; ++turn) {
        BoardLine const& line = own.line(turn);
        if (line.stale || !line.hasResult()) {
            continue;
        }
        std::string_view const guess = std::string_view(line.guess).substr(0, static_cast<std::size_t>(length));
        int const outCount
            = static_cast<int>(std::count_if(guess.begin(), guess.end(), [this](char c) { return isOutDigit(c); }));
        // If the hits equal the number of digits not ruled out, each of those digits must stand in
        // its right place. For "274" with 1 hit and 2 and 7 out, 3 - 2 = 1 matches, so the 4 is
        // fixed at index 2.
        if (*line.hits != length - outCount) {
            continue;
        }
        for (std::size_t i = 0; i < guess.size() && i < _cpuFixedNums.size(); ++i) {
            if (!isOutDigit(guess[i])) {
                _cpuFixedNums[i] = std::string(1, guess[i]);
            }
        }
    }
}

} // namespace vexlo
