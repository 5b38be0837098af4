#pragma once
// The player's cosmetic items by kind: the owned list (`_ownedCharas` and its twins), the list
// of items won but not yet seen on their profile tab (`_newOwned...`), the current choice
// (`_current...`) and the derived count (`_numAvatars`, `_numAvatarFrames`, `_numWallpapers`).
//
// Every change stores its keys at once; the caller flushes (a gacha roll flushes all its
// effects together). Nothing here removes an item from an owned list, and item "0" is never
// added: it is owned from the first start.
//
// Traps: a save store written by a newer version may hold ids this build does not know. They
// stay in the lists (they count, and come back to life after an update); the screens draw the
// default picture for them.

#include "app/PlayerData.h"
#include "rules/ItemCatalog.h"

#include <string>
#include <string_view>

namespace vexlo {

TextList& ownedItems(PlayerData& data, ItemKind kind);
TextList const& ownedItems(PlayerData const& data, ItemKind kind);
TextList& newOwnedItems(PlayerData& data, ItemKind kind);
TextList const& newOwnedItems(PlayerData const& data, ItemKind kind);
std::string& currentItem(PlayerData& data, ItemKind kind);
std::string const& currentItem(PlayerData const& data, ItemKind kind);
// `_numAvatars`, `_numAvatarFrames` or `_numWallpapers`.
double numOwnedItems(PlayerData const& data, ItemKind kind);

bool ownsItem(PlayerData const& data, ItemKind kind, std::string_view id);

enum class MarkNew { No, Yes };
enum class AddResult { Added, AlreadyOwned, NotInCatalog };

// Appends a catalogue item to the owned list (and, with MarkNew::Yes, to the new-item list),
// stores both and updates the derived counts. An owned item (the default one included) is
// AlreadyOwned and an id outside the catalogue NotInCatalog; neither changes anything.
AddResult addOwnedItem(PlayerData& data, ItemKind kind, std::string_view id, MarkNew markNew);
// Makes an owned item the current one and stores it; false (and nothing changes) for an item
// that is not owned.
bool setCurrentItem(PlayerData& data, ItemKind kind, std::string_view id);
// Empties the kind's new-item list and stores it; false when it was already empty.
bool clearNewItems(PlayerData& data, ItemKind kind);
// True when any kind has new items (the home screen's profile badge).
bool hasNewItems(PlayerData const& data);

} // namespace vexlo
