#pragma once
// The items of Item Mode as rules: the choice of two, who may use which item when, and what
// each use does to the match state (secrets, item lists, stale board lines).
//
// Side 1 is the local player, side 2 the opponent, as in MatchState. The display of a use
// (dialogs, icons, messages) is the match screen's; this says only whether a use is allowed
// and what it changes. A refused use changes nothing, so a repeated or late delivery of the
// same use is harmless.
//
// Traps: Shuffle and Change make the other side's earlier lines stale (lines 1 to the current
// turn); the line of the current turn counts, even when it holds no guess yet.

#include "rules/MatchState.h"

#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

inline constexpr std::size_t ITEMS_PER_SIDE = 2;

// What a tap on an item tile of the choice did.
enum class ItemPick { Added, Removed, Ignored };

// Why a use of the local player is not allowed; None when it is.
enum class ItemRefusal {
    None,
    NotOwnMove, // the opponent moves, or the match has not started
    NotHeld, // not chosen, or already used
    OnePerMove, // an item was already used in this move
    AfterAllHit, // Shuffle or Change right after the opponent's all-hit in this turn
};

// The answer of a Shot: the digit tested and its place in the secret (-1 when absent).
struct ShotResult {
    char digit = 0;
    int position = -1;

    bool found() const { return position >= 0; }
};

// What an opponent's use changed, for the screen.
struct OppItemEffect {
    std::string itemName;
    std::string highLow; // "highLow": the class letters of the local secret
    ShotResult shot; // "shot"
    int changedPosition = -1; // "change"
};

bool isItemName(std::string_view name);
// "H" for 5 to 9, "L" for 0 to 4.
char classLetter(char digit);
std::string highLowLetters(std::string_view secret);
// The digits a Change may put at `position` of `secret`: of the same class, not in the secret.
std::string changeChoices(std::string_view secret, int position);
// The Shuffle dialog's slot (1 to 3) under a card at x.
int shuffleSlotAt(double x);

class ItemPlay {
public:
    explicit ItemPlay(MatchState& state)
        : _state(state)
    {
    }

    // Both sides hold nothing, as at the reset of every match.
    void reset();

    // The local choice in the set-up: a tap on the tile of `item`.
    ItemPick selectItem(std::string_view item);
    bool choiceComplete() const { return _state._selectedItems1.size() == ITEMS_PER_SIDE; }
    // The opponent's two items (the computer's choice or the room's); false for anything but
    // two different item names.
    bool setOpponentItems(std::string_view first, std::string_view second);

    // A new own move of the local player: one item may be used again.
    void beginOwnMove() { _usedThisMove = false; }
    bool usedThisMove() const { return _usedThisMove; }
    ItemRefusal checkLocalUse(std::string_view item) const;

    // The local uses; nullopt / false (and nothing changed) when refused or invalid.
    std::optional<std::string> useHighLow();
    std::optional<ShotResult> useShot(char digit);
    // `newSecret` must hold the same digits as the local secret.
    bool useShuffle(std::string_view newSecret);
    bool useChange(int position, char digit);

    // The opponent's uses received from the room: nullopt for an item it does not hold, when
    // it does not move, or for a param that is not a valid use (a Change that changes nothing).
    std::optional<OppItemEffect> oppUse(std::string_view item, std::string_view param);

private:
    bool takeLocal(std::string_view item);
    void record(int side, MatchEventKind kind, std::string number, ShotResult shot = {});
    static void moveItem(std::vector<std::string>& from, std::vector<std::string>& to, std::string_view item);

    MatchState& _state;
    bool _usedThisMove = false;
};

} // namespace vexlo
