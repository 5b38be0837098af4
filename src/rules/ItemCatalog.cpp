/*
 * Builds the three fixed lists of cosmetic items once and answers lookups in them. Lookups and
 * pools go through `catalogOf`, which creates the lists at its first call and then hands out
 * references to them, so the pointers and spans given out stay valid while the program runs. The
 * existence tests rest on `findCatalogItem`, and `drawableItemId` rests on those tests to replace
 * an unknown id by the default one.
 */
#include "rules/ItemCatalog.h"

#include <algorithm>
#include <array>

namespace vexlo {

namespace {

constexpr char const* REWARD = "reward";

// The position in NAMES becomes the id, the list number and the name at once, so a name inserted
// in the middle would shift the ids after it. The array size has to match the list: a missing
// entry would be a null pointer, from which no std::string may be built.
std::vector<CatalogItem> makeCharaMaster()
{
    // Ids 24 to 27 are the rare avatars.
    static constexpr std::array<char const*, 28> NAMES
        = {"Default", "Asian Male", "Asian Female", "White Male", "White Female", "Black Male", "Black Female",
            "Knit Cap Girl", "Man with Glasses", "Maid", "Grandpa", "Grandma", "Cowboy", "Purple Madam", "Samurai Male",
            "Samurai Female", "Funky Man", "Kungfu Girl", "Iron Hero", "Skull Man", "Ash Hair Man", "Tracksuit Girl",
            "Bad Boy", "High School Girl", "Grumpy Cat", "Shiba Dog", "Santa Claus", "Bride"};
    std::vector<CatalogItem> items;
    for (int i = 0; i < static_cast<int>(NAMES.size()); ++i)
        items.push_back({std::to_string(i), i, NAMES[i], REWARD, i >= 24 ? Rarity::Rare : Rarity::Common, 0});
    return items;
}

std::vector<CatalogItem> makeFrameMaster()
{
    // Ids 18 to 29 are the rare frames.
    std::vector<CatalogItem> items;
    for (int i = 0; i < 30; ++i)
        items.push_back({std::to_string(i), i, {}, REWARD, i >= 18 ? Rarity::Rare : Rarity::Common, 0});
    return items;
}

// The first bound that fits wins, so the tests must stay in rising order: 1 and 2 cost 5, 3 to 6
// cost 10, 7 to 10 cost 15, 11 to 14 cost 30, and 15 to 18 cost 45.
int wallpaperPrice(int id)
{
    if (id == 0)
        return 0;
    if (id <= 2)
        return 5;
    if (id <= 6)
        return 10;
    if (id <= 10)
        return 15;
    if (id <= 14)
        return 30;
    return 45;
}

std::vector<CatalogItem> makeWallpaperMaster()
{
    std::vector<CatalogItem> items;
    for (int i = 0; i < 19; ++i)
        items.push_back({std::to_string(i), i, {}, REWARD, Rarity::Common, wallpaperPrice(i)});
    return items;
}

std::vector<CatalogItem> const& catalogOf(ItemKind kind)
{
    static std::vector<CatalogItem> const charaMaster = makeCharaMaster();
    static std::vector<CatalogItem> const frameMaster = makeFrameMaster();
    static std::vector<CatalogItem> const wallpaperMaster = makeWallpaperMaster();
    switch (kind) {
    case ItemKind::Avatar:
        return charaMaster;
    case ItemKind::Frame:
        return frameMaster;
    case ItemKind::Wallpaper:
        break;
    }
    return wallpaperMaster;
}

} // namespace

std::string_view itemKindName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Avatar:
        return "avatar";
    case ItemKind::Frame:
        return "frame";
    case ItemKind::Wallpaper:
        break;
    }
    return "wallpaper";
}

std::span<CatalogItem const> itemCatalog(ItemKind kind)
{
    return catalogOf(kind);
}

CatalogItem const* findCatalogItem(ItemKind kind, std::string_view id)
{
    // Keys are exactly the decimal texts: "07", " 7" or "+7" name no item.
    auto const& items = catalogOf(kind);
    auto found = std::find_if(items.begin(), items.end(), [&](CatalogItem const& item) { return item.id == id; });
    return found == items.end() ? nullptr : &*found;
}

bool testCharaExist(std::string_view id)
{
    return id == CPU_CHARA_ID || findCatalogItem(ItemKind::Avatar, id);
}

bool testFrameExist(std::string_view id)
{
    return findCatalogItem(ItemKind::Frame, id) != nullptr;
}

bool testWallpaperExist(std::string_view id)
{
    return findCatalogItem(ItemKind::Wallpaper, id) != nullptr;
}

bool testItemExist(ItemKind kind, std::string_view id)
{
    return kind == ItemKind::Avatar ? testCharaExist(id) : findCatalogItem(kind, id) != nullptr;
}

// The result views either the caller's own text or a constant, so it must not outlive the text
// behind `id`.
std::string_view drawableItemId(ItemKind kind, std::string_view id)
{
    return !id.empty() && testItemExist(kind, id) ? id : DEFAULT_ITEM_ID;
}

std::vector<std::string> itemPool(ItemKind kind, Rarity rarity)
{
    std::vector<std::string> ids;
    for (CatalogItem const& item : catalogOf(kind)) {
        // Avatars give 23 common ids (1 to 23) and 4 rare ones, frames 17 and 12. Wallpapers are
        // all common, so their rare pool is empty and a caller must expect that.
        if (item.id != DEFAULT_ITEM_ID && item.rarity == rarity)
            ids.push_back(item.id);
    }
    return ids;
}

std::string_view rarityLabel(Rarity rarity, bool japanese)
{
    if (rarity == Rarity::Rare)
        return japanese ? "レア" : "Rare";
    return japanese ? "ノーマル" : "Common";
}

} // namespace vexlo
