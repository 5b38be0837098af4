/*
 * Checks the fixed tables of avatars, frames and wallpapers: their sizes and order, the rarities
 * and prices, and the lookups by id. The tables are walked whole for the rules that hold for each
 * row, while single rows are picked where a rarity or price changes. The id checks then show that
 * lookups compare the exact text, and that an id can be accepted as an avatar without having a row
 * in the catalogue.
 */
#include "rules/ItemCatalog.h"

#include <numeric>
#include <set>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(ItemCatalogTest, CataloguesHoldEveryRowInListOrder)
{
    struct Case {
        ItemKind kind;
        std::size_t size;
        std::size_t rare;
    };
    for (Case c : {Case {ItemKind::Avatar, 28, 4}, Case {ItemKind::Frame, 30, 12}, Case {ItemKind::Wallpaper, 19, 0}}) {
        SCOPED_TRACE(std::string(itemKindName(c.kind)));
        auto items = itemCatalog(c.kind);
        // Fatal for the whole test, so with a wrong size in one table the tables after it are not
        // checked in that run.
        ASSERT_EQ(items.size(), c.size);
        std::size_t rare = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An item's id is its index written as text, and listNum is the same index as a
            // number. A row put in the middle would therefore shift the ids of all rows after it.
            EXPECT_EQ(items[i].id, std::to_string(i));
            EXPECT_EQ(items[i].listNum, static_cast<int>(i));
            EXPECT_EQ(items[i].condition, "reward");
            rare += items[i].rarity == Rarity::Rare;
        }
        EXPECT_EQ(rare, c.rare);
        // The two pools together hold the whole table except the default item. For avatars that is
        // 4 rare and 28 - 1 - 4 = 23 common; for wallpapers 0 and 18.
        EXPECT_EQ(itemPool(c.kind, Rarity::Rare).size(), c.rare);
        // The default item is never in a pool.
        EXPECT_EQ(itemPool(c.kind, Rarity::Common).size(), c.size - 1 - c.rare);
    }
}

TEST(ItemCatalogTest, AvatarNamesRaritiesAndWallpaperPricesFollowTheTables)
{
    struct Row {
        ItemKind kind;
        char const* id;
        char const* name;
        Rarity rarity;
        int price;
    };
    // Rows on both sides of a step pin the borders: frame 17 is common and 18 is rare, which with
    // 29 as the last gives the 12 rare frames counted above. Avatars turn rare at 24.
    Row const rows[] = {
        {ItemKind::Avatar, "0", "Default", Rarity::Common, 0},
        {ItemKind::Avatar, "8", "Man with Glasses", Rarity::Common, 0},
        {ItemKind::Avatar, "13", "Purple Madam", Rarity::Common, 0},
        {ItemKind::Avatar, "23", "High School Girl", Rarity::Common, 0},
        {ItemKind::Avatar, "24", "Grumpy Cat", Rarity::Rare, 0},
        {ItemKind::Avatar, "27", "Bride", Rarity::Rare, 0},
        {ItemKind::Frame, "17", "", Rarity::Common, 0},
        {ItemKind::Frame, "18", "", Rarity::Rare, 0},
        {ItemKind::Frame, "29", "", Rarity::Rare, 0},
        {ItemKind::Wallpaper, "0", "", Rarity::Common, 0},
        {ItemKind::Wallpaper, "2", "", Rarity::Common, 5},
        {ItemKind::Wallpaper, "3", "", Rarity::Common, 10},
        {ItemKind::Wallpaper, "6", "", Rarity::Common, 10},
        {ItemKind::Wallpaper, "7", "", Rarity::Common, 15},
        {ItemKind::Wallpaper, "11", "", Rarity::Common, 30},
        {ItemKind::Wallpaper, "14", "", Rarity::Common, 30},
        {ItemKind::Wallpaper, "15", "", Rarity::Common, 45},
        {ItemKind::Wallpaper, "18", "", Rarity::Common, 45},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(itemKindName(row.kind)) + " " + row.id);
        CatalogItem const* item = findCatalogItem(row.kind, row.id);
        // Stops here when the row is missing, because the next lines read through the pointer.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->name, row.name);
        EXPECT_EQ(item->rarity, row.rarity);
        EXPECT_EQ(item->price, row.price);
    }
    auto wallpapers = itemCatalog(ItemKind::Wallpaper);
    int const total = std::accumulate(
        wallpapers.begin(), wallpapers.end(), 0, [](int sum, CatalogItem const& item) { return sum + item.price; });
    // The total also guards the prices not listed above. Two wallpapers at 5, four at 10, four at
    // 15, four at 30 and four at 45 make 10 + 40 + 60 + 120 + 180 = 410, with the default one
    // free.
    EXPECT_EQ(total, 410);
    // A set drops duplicates, so 28 entries mean that no two avatars share a name.
    std::set<std::string> names;
    for (CatalogItem const& item : itemCatalog(ItemKind::Avatar))
        names.insert(item.name);
    EXPECT_EQ(names.size(), 28u);
}

TEST(ItemCatalogTest, OnlyExactCatalogueIdsExistAndCpuIsAnAvatarOutsideTheCatalogue)
{
    struct Case {
        char const* id;
        bool chara;
        bool frame;
        bool wallpaper;
    };
    // The last valid ids are 18 for wallpapers, 27 for avatars and 29 for frames. "07" and " 7"
    // are refused although they would read as the number 7, so ids must not be normalised through
    // an integer.
    Case const cases[] = {
        {"0", true, true, true},
        {"18", true, true, true},
        {"19", true, true, false},
        {"27", true, true, false},
        {"28", false, true, false},
        {"29", false, true, false},
        {"30", false, false, false},
        {"CPU", true, false, false},
        {"cpu", false, false, false},
        {"", false, false, false},
        {"07", false, false, false},
        {" 7", false, false, false},
        {"-1", false, false, false},
        {"99", false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(testCharaExist(c.id), c.chara);
        EXPECT_EQ(testFrameExist(c.id), c.frame);
        EXPECT_EQ(testWallpaperExist(c.id), c.wallpaper);
        // An unknown id falls back to the default item "0", while "CPU" passes through unchanged
        // for avatars, since it counts as existing there.
        EXPECT_EQ(drawableItemId(ItemKind::Avatar, c.id), c.chara ? std::string_view(c.id) : "0");
        EXPECT_EQ(drawableItemId(ItemKind::Frame, c.id), c.frame ? std::string_view(c.id) : "0");
    }
    // An avatar that exists may still have no catalogue row, so code that looks one up has to
    // handle a null result.
    EXPECT_EQ(findCatalogItem(ItemKind::Avatar, "CPU"), nullptr);
}

TEST(ItemCatalogTest, RarityLabelsInBothLanguages)
{
    // The second argument picks the language: true gives the Japanese label, false the English
    // one.
    EXPECT_EQ(rarityLabel(Rarity::Common, true), "ノーマル");
    EXPECT_EQ(rarityLabel(Rarity::Common, false), "Common");
    EXPECT_EQ(rarityLabel(Rarity::Rare, true), "レア");
    EXPECT_EQ(rarityLabel(Rarity::Rare, false), "Rare");
}

} // namespace
} // namespace vexlo
