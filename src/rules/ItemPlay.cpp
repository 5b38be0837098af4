/*
 * Applies item uses to a `MatchState`, for the local player and for the opponent. A local use
 * first tests its own argument, then calls `takeLocal`, which asks `checkLocalUse` and moves the
 * item from the held list to the used one; only then are secrets, stale lines and the transcript
 * touched. `oppUse` does its checks first and moves the item last. The flag for one item per move
 * belongs to the local side and stays set until `beginOwnMove` or `reset`, so the match flow has
 * to call the former at each own move.
 */
#include "rules/ItemPlay.h"

#include "rules/ItemNames.h"

#include <algorithm>
#include <array>

namespace vexlo {

namespace {

constexpr std::array<std::string_view, 4> ITEM_NAMES = {ITEM_HIGH_LOW, ITEM_SHOT, ITEM_SHUFFLE, ITEM_CHANGE};
constexpr double SHUFFLE_SLOT2_X = 200;
constexpr double SHUFFLE_SLOT3_X = 341;

bool holds(std::vector<std::string> const& items, std::string_view item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool isItemName(std::string_view name)
{
    return std::find(ITEM_NAMES.begin(), ITEM_NAMES.end(), name) != ITEM_NAMES.end();
}

char classLetter(char digit)
{
    return digit >= '5' ? 'H' : 'L';
}

std::string highLowLetters(std::string_view secret)
{
    std::string letters;
    for (char const digit : secret)
        letters.push_back(classLetter(digit));
    return letters;
}

// For secret 507 and position 0 the old digit 5 is high, so the choices are 6, 8 and 9: 5 and 7
// drop out because the secret holds them. A position outside the secret gives "", which
// `useChange` relies on to refuse it before indexing.
std::string changeChoices(std::string_view secret, int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= secret.size())
        return {};
    char const old = secret[static_cast<std::size_t>(position)];
    std::string choices;
    for (char digit = '0'; digit <= '9'; ++digit) {
        if (classLetter(digit) == classLetter(old) && secret.find(digit) == std::string_view::npos)
            choices.push_back(digit);
    }
    return choices;
}

// A card on a boundary belongs to the slot on its right: 199 gives 1, 200 gives 2 and 341 gives 3.
int shuffleSlotAt(double x)
{
    if (x < SHUFFLE_SLOT2_X)
        return 1;
    return x < SHUFFLE_SLOT3_X ? 2 : 3;
}

void ItemPlay::reset()
{
    _state._selectedItems1.clear();
    _state._usedItems1.clear();
    _state._selectedItems2.clear();
    _state._usedItems2.clear();
    _usedThisMove = false;
}

ItemPick ItemPlay::selectItem(std::string_view item)
{
    auto& chosen = _state._selectedItems1;
    // The choice is frozen once the first item has been used; otherwise a used item could be
    // picked again.
    if (!isItemName(item) || !_state._usedItems1.empty())
        return ItemPick::Ignored;
    auto const found = std::find(chosen.begin(), chosen.end(), item);
    if (found != chosen.end()) {
        chosen.erase(found);
        return ItemPick::Removed;
    }
    if (chosen.size() >= ITEMS_PER_SIDE)
        return ItemPick::Ignored;
    chosen.emplace_back(item);
    return ItemPick::Added;
}

bool ItemPlay::setOpponentItems(std::string_view first, std::string_view second)
{
    if (!isItemName(first) || !isItemName(second) || first == second)
        return false;
    _state._selectedItems2 = {std::string(first), std::string(second)};
    _state._usedItems2.clear();
    return true;
}

ItemRefusal ItemPlay::checkLocalUse(std::string_view item) const
{
    if (_state._currentTurn < 1 || _state._currentPlayer != 1)
        return ItemRefusal::NotOwnMove;
    if (!holds(_state._selectedItems1, item))
        return ItemRefusal::NotHeld;
    if (_usedThisMove)
        return ItemRefusal::OnePerMove;
    if (item == ITEM_SHUFFLE || item == ITEM_CHANGE) {
        HistoryBoard const& opponent = _state.board(2);
        // The clamp keeps a turn past the last line from throwing. Hits without a value never
        // equal the length, so a line whose guess has not been judged yet does not refuse the
        // item.
        int const turn = std::min(_state._currentTurn, opponent.lineCount());
        if (opponent.line(turn).hits == _state.numberLength())
            return ItemRefusal::AfterAllHit;
    }
    return ItemRefusal::None;
}

void ItemPlay::record(int side, MatchEventKind kind, std::string number, ShotResult shot)
{
    MatchEvent event;
    event.side = side;
    event.kind = kind;
    event.number = std::move(number);
    event.digit = shot.digit;
    event.position = shot.position;
    _state.recordEvent(std::move(event));
}

// Held and used are separate lists, so an item moved here is no longer held and a second use is
// refused. Callers check that `from` holds the item, since it is added to `to` either way.
void ItemPlay::moveItem(std::vector<std::string>& from, std::vector<std::string>& to, std::string_view item)
{
    auto const found = std::find(from.begin(), from.end(), item);
    if (found != from.end())
        from.erase(found);
    to.emplace_back(item);
}

bool ItemPlay::takeLocal(std::string_view item)
{
    if (checkLocalUse(item) != ItemRefusal::None)
        return false;
    moveItem(_state._selectedItems1, _state._usedItems1, item);
    _usedThisMove = true;
    return true;
}

std::optional<std::string> ItemPlay::useHighLow()
{
    if (!takeLocal(ITEM_HIGH_LOW))
        return std::nullopt;
    std::string letters = highLowLetters(_state._rightNumbers2);
    record(1, MatchEventKind::HighLow, letters);
    return letters;
}

std::optional<ShotResult> ItemPlay::useShot(char digit)
{
    // `takeLocal` spends the item, so it stands last in the condition: a character that is no
    // digit must not cost the Shot.
    if (!isDigit(digit) || !takeLocal(ITEM_SHOT))
        return std::nullopt;
    std::size_t const at = _state._rightNumbers2.find(digit);
    ShotResult const result {digit, at == std::string::npos ? -1 : static_cast<int>(at)};
    record(1, MatchEventKind::Shot, {}, result);
    return result;
}

bool ItemPlay::useShuffle(std::string_view newSecret)
{
    // Comparing sorted copies tests that both hold the same digits, whatever their order: 507 and
    // 750 both sort to 057. The unchanged order passes as well and uses up the item.
    std::string sortedOld = _state._rightNumbers1;
    std::string sortedNew(newSecret);
    std::sort(sortedOld.begin(), sortedOld.end());
    std::sort(sortedNew.begin(), sortedNew.end());
    if (sortedOld != sortedNew || !takeLocal(ITEM_SHUFFLE))
        return false;
    _state._rightNumbers1 = std::string(newSecret);
    _state.markStale(2);
    record(1, MatchEventKind::Shuffle, _state._rightNumbers1);
    return true;
}

bool ItemPlay::useChange(int position, char digit)
{
    if (changeChoices(_state._rightNumbers1, position).find(digit) == std::string::npos || !takeLocal(ITEM_CHANGE))
        return false;
    _state._rightNumbers1[static_cast<std::size_t>(position)] = digit;
    _state.markStale(2);
    record(1, MatchEventKind::Change, _state._rightNumbers1);
    return true;
}

std::optional<OppItemEffect> ItemPlay::oppUse(std::string_view item, std::string_view param)
{
    if (_state._currentTurn < 1 || _state._currentPlayer != 2 || !holds(_state._selectedItems2, item))
        return std::nullopt;
    OppItemEffect effect;
    effect.itemName = std::string(item);
    std::string& secret = _state._rightNumbers2;
    int const length = _state.numberLength();
    if (item == ITEM_HIGH_LOW) {
        effect.highLow = highLowLetters(_state._rightNumbers1);
        record(2, MatchEventKind::HighLow, effect.highLow);
    } else if (item == ITEM_SHOT) {
        if (param.size() != 1 || !isDigit(param[0]))
            return std::nullopt;
        std::size_t const at = _state._rightNumbers1.find(param[0]);
        effect.shot = {param[0], at == std::string::npos ? -1 : static_cast<int>(at)};
        record(2, MatchEventKind::Shot, {}, effect.shot);
    } else if (item == ITEM_SHUFFLE) {
        if (!isValidNumber(param, length))
            return std::nullopt;
        secret = std::string(param);
        _state.markStale(1);
        record(2, MatchEventKind::Shuffle, secret);
    } else {
        if (!isValidNumber(param, length) || param == secret)
            return std::nullopt;
        // The places are compared before `secret` is overwritten, as the position would be lost
        // afterwards. Going from 507 to 537 gives 1, the first place that differs.
        auto const differ = std::mismatch(secret.begin(), secret.end(), param.begin(), param.end());
        effect.changedPosition = static_cast<int>(differ.first - secret.begin());
        secret = std::string(param);
        _state.markStale(1);
        record(2, MatchEventKind::Change, secret);
    }
    // Reached only after the branch taken has accepted its parameter, so a refused use leaves the
    // item held.
    moveItem(_state._selectedItems2, _state._usedItems2, item);
    return effect;
}

} // namespace vexlo
