#pragma once
// The three built-in cosmetic catalogues: avatars (`_charaMaster`), avatar frames
// (`_frameMaster`) and wallpapers (`_wallpaperMaster`). Fixed for the life of the program.
//
// Ids are the decimal texts "0", "1", ... and travel to other players and to the rankings as
// text, so any lookup may be asked for an id this build does not know: the finders return null
// and the tests return false for it. "CPU" is an avatar id outside the catalogue (the
// computer's portrait): testCharaExist accepts it, findCatalogItem does not.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

enum class ItemKind { Avatar, Frame, Wallpaper };

inline constexpr ItemKind ITEM_KINDS[] = {ItemKind::Avatar, ItemKind::Frame, ItemKind::Wallpaper};

// The default item of every kind: owned from the first start, never won, bought or lost.
inline constexpr std::string_view DEFAULT_ITEM_ID = "0";
// The computer opponent's portrait.
inline constexpr std::string_view CPU_CHARA_ID = "CPU";

enum class Rarity { Common, Rare };

struct CatalogItem {
    std::string id;
    int listNum = 0;
    // Avatars only; empty for frames and wallpapers.
    std::string name;
    std::string condition;
    Rarity rarity = Rarity::Common;
    // Wallpapers only, in platinum coins.
    int price = 0;
};

// "avatar", "frame", "wallpaper": the kind's name on the profile tabs and lists.
std::string_view itemKindName(ItemKind kind);
// The catalogue of a kind, in list order (id "0" first).
std::span<CatalogItem const> itemCatalog(ItemKind kind);
CatalogItem const* findCatalogItem(ItemKind kind, std::string_view id);
bool testCharaExist(std::string_view id);
bool testFrameExist(std::string_view id);
bool testWallpaperExist(std::string_view id);
// The test of the kind (avatars accept "CPU").
bool testItemExist(ItemKind kind, std::string_view id);
// The id to draw for a received id: itself when the kind's test accepts it, else "0".
std::string_view drawableItemId(ItemKind kind, std::string_view id);
// The ids that can be won, of one rarity: every item but the default one, in list order.
std::vector<std::string> itemPool(ItemKind kind, Rarity rarity);
// "ノーマル" / "Common" and "レア" / "Rare".
std::string_view rarityLabel(Rarity rarity, bool japanese);

} // namespace vexlo
