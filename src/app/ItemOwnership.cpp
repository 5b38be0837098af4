/*
 * Maps an item kind to its fields in PlayerData and makes the changes to them. The selectors
 * return references to the fields themselves, and the functions that change something edit through
 * those and then hand the same field to PlayerData to store. Ownership is checked before an item
 * is added or chosen.
 */
#include "app/ItemOwnership.h"

#include <algorithm>

namespace vexlo {

namespace {

bool holds(TextList const& list, std::string_view id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

TextList& ownedItems(PlayerData& data, ItemKind kind)
{
    // Wallpaper leaves the switch for the return below, so a kind added without a case of its own
    // would silently use the wallpaper list.
    switch (kind) {
    case ItemKind::Avatar:
        return data._ownedCharas;
    case ItemKind::Frame:
        return data._ownedFrames;
    case ItemKind::Wallpaper:
        break;
    }
    return data._ownedWallpapers;
}

TextList const& ownedItems(PlayerData const& data, ItemKind kind)
{
    // The other overload only picks a field and writes nothing, so casting const away changes no
    // data, and the result is const again.
    return ownedItems(const_cast<PlayerData&>(data), kind);
}

TextList& newOwnedItems(PlayerData& data, ItemKind kind)
{
    switch (kind) {
    case ItemKind::Avatar:
        return data._newOwnedCharas;
    case ItemKind::Frame:
        return data._newOwnedFrames;
    case ItemKind::Wallpaper:
        break;
    }
    return data._newOwnedWallpapers;
}

TextList const& newOwnedItems(PlayerData const& data, ItemKind kind)
{
    return newOwnedItems(const_cast<PlayerData&>(data), kind);
}

std::string& currentItem(PlayerData& data, ItemKind kind)
{
    switch (kind) {
    case ItemKind::Avatar:
        return data._currentChara;
    case ItemKind::Frame:
        return data._currentFrame;
    case ItemKind::Wallpaper:
        break;
    }
    return data._currentWallpaper;
}

std::string const& currentItem(PlayerData const& data, ItemKind kind)
{
    return currentItem(const_cast<PlayerData&>(data), kind);
}

// Reads the stored count, not the list's size, so it is current only after updateOwnedCounts().
double numOwnedItems(PlayerData const& data, ItemKind kind)
{
    switch (kind) {
    case ItemKind::Avatar:
        return data._numAvatars;
    case ItemKind::Frame:
        return data._numAvatarFrames;
    case ItemKind::Wallpaper:
        break;
    }
    return data._numWallpapers;
}

bool ownsItem(PlayerData const& data, ItemKind kind, std::string_view id)
{
    // The default item is owned even when a damaged save lost it from the list.
    return id == DEFAULT_ITEM_ID || holds(ownedItems(data, kind), id);
}

AddResult addOwnedItem(PlayerData& data, ItemKind kind, std::string_view id, MarkNew markNew)
{
    // Checked before ownership, so an owned id that the catalogue doesn't know gives NotInCatalog,
    // not AlreadyOwned.
    if (!findCatalogItem(kind, id))
        return AddResult::NotInCatalog;
    if (ownsItem(data, kind, id))
        return AddResult::AlreadyOwned;
    TextList& owned = ownedItems(data, kind);
    owned.emplace_back(id);
    data.store(owned);
    if (markNew == MarkNew::Yes) {
        TextList& fresh = newOwnedItems(data, kind);
        // The new list can already hold an id that the owned list lacks; this avoids a duplicate.
        if (!holds(fresh, id)) {
            fresh.emplace_back(id);
            data.store(fresh);
        }
    }
    data.updateOwnedCounts();
    return AddResult::Added;
}

bool setCurrentItem(PlayerData& data, ItemKind kind, std::string_view id)
{
    if (!ownsItem(data, kind, id))
        return false;
    // The copy is made first, so id may even be a view of the string being replaced.
    data.setAndStore(currentItem(data, kind), std::string(id));
    return true;
}

bool clearNewItems(PlayerData& data, ItemKind kind)
{
    TextList& fresh = newOwnedItems(data, kind);
    // Returning early avoids a needless store.
    if (fresh.empty())
        return false;
    fresh.clear();
    data.store(fresh);
    return true;
}

bool hasNewItems(PlayerData const& data)
{
    return std::any_of(std::begin(ITEM_KINDS), std::end(ITEM_KINDS),
        [&](ItemKind kind) { return !newOwnedItems(data, kind).empty(); });
}

} // namespace vexlo
