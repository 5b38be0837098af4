/*
 * Checks that item ownership, kept as lists and counts in PlayerData, stays consistent through
 * adding, choosing, marking as new and reloading. The functions under test take the data and an
 * ItemKind, which selects the lists they work on. Where saving matters, one store writes and
 * flushes inside a block, and a second store on the same folder then shows what reached the disk.
 */
#include "app/ItemOwnership.h"

#include "StoreTestSupport.h"
#include "app/LocalStore.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::TempFolder;

// Milliseconds since the Unix epoch, then an offset in minutes: 540 / 60 gives +09:00.
DateTime const LAUNCH(1772150400000, 540);

TEST(ItemOwnershipTest, AFreshSaveOwnsOnlyTheDefaultsWithZeroCounts)
{
    TempFolder folder;
    LocalStore store(folder.path());
    PlayerData data;
    data.load(store, {LAUNCH, {}});
    for (ItemKind kind : ITEM_KINDS) {
        SCOPED_TRACE(std::string(itemKindName(kind)));
        EXPECT_EQ(ownedItems(data, kind), TextList {"0"});
        EXPECT_TRUE(newOwnedItems(data, kind).empty());
        EXPECT_EQ(currentItem(data, kind), "0");
        // The count leaves the default out, so a list of one entry, "0", still counts as 0.
        EXPECT_EQ(numOwnedItems(data, kind), 0);
    }
    EXPECT_FALSE(hasNewItems(data));
}

TEST(ItemOwnershipTest, AddingKeepsOrderRefusesDuplicatesDefaultsAndUnknownIdsAndIsSaved)
{
    TempFolder folder;
    {
        LocalStore store(folder.path());
        PlayerData data;
        data.load(store, {LAUNCH, {}});
        EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "25", MarkNew::Yes), AddResult::Added);
        EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "3", MarkNew::Yes), AddResult::Added);
        EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "25", MarkNew::Yes), AddResult::AlreadyOwned);
        // "0" is already in the list after loading, so it is reported as owned and not as a bad
        // id.
        EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "0", MarkNew::Yes), AddResult::AlreadyOwned);
        EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "CPU", MarkNew::Yes), AddResult::NotInCatalog);
        // The catalog is checked per kind: "28" is refused as an avatar, while the higher "29"
        // below is accepted as a frame.
        EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "28", MarkNew::Yes), AddResult::NotInCatalog);
        EXPECT_EQ(addOwnedItem(data, ItemKind::Frame, "29", MarkNew::Yes), AddResult::Added);
        // A bought wallpaper is not announced as new.
        EXPECT_EQ(addOwnedItem(data, ItemKind::Wallpaper, "18", MarkNew::No), AddResult::Added);
        EXPECT_EQ(addOwnedItem(data, ItemKind::Wallpaper, "19", MarkNew::No), AddResult::NotInCatalog);
        EXPECT_EQ(data._numAvatars, 2);
        EXPECT_EQ(data._numAvatarFrames, 1);
        EXPECT_EQ(data._numWallpapers, 1);
        ASSERT_TRUE(data.flush());
    }
    LocalStore store(folder.path());
    // Ids keep the order in which they were added and are not sorted: "25" stays before "3".
    EXPECT_EQ(store.readAsJson("_ownedCharas"), R"(["0","25","3"])");
    EXPECT_EQ(store.readAsJson("_newOwnedCharas"), R"(["25","3"])");
    EXPECT_EQ(store.readAsJson("_ownedFrames"), R"(["0","29"])");
    EXPECT_EQ(store.readAsJson("_ownedWallpapers"), R"(["0","18"])");
    PlayerData data;
    data.load(store, {LAUNCH, {}});
    EXPECT_EQ(data._numAvatars, 2);
    EXPECT_TRUE(data._newOwnedWallpapers.empty());
    EXPECT_TRUE(hasNewItems(data));
}

TEST(ItemOwnershipTest, OnlyOwnedItemsBecomeCurrentAndSeeingATabEmptiesItsNewList)
{
    // No store is loaded here: default-constructed data already owns "0", and these functions work
    // on memory alone.
    PlayerData data;
    EXPECT_FALSE(setCurrentItem(data, ItemKind::Frame, "20"));
    EXPECT_EQ(data._currentFrame, "0");
    addOwnedItem(data, ItemKind::Frame, "20", MarkNew::Yes);
    EXPECT_TRUE(setCurrentItem(data, ItemKind::Frame, "20"));
    EXPECT_EQ(data._currentFrame, "20");
    EXPECT_TRUE(setCurrentItem(data, ItemKind::Frame, "0"));
    EXPECT_EQ(data._currentFrame, "0");

    addOwnedItem(data, ItemKind::Avatar, "7", MarkNew::Yes);
    // The result tells whether there was anything to clear, so the second call on the same kind
    // returns false. The avatar "7" stays new, because clearing touches one kind only.
    EXPECT_TRUE(clearNewItems(data, ItemKind::Frame));
    EXPECT_FALSE(clearNewItems(data, ItemKind::Frame));
    EXPECT_TRUE(hasNewItems(data));
    EXPECT_TRUE(clearNewItems(data, ItemKind::Avatar));
    EXPECT_FALSE(hasNewItems(data));
    // Seeing an item never takes it away.
    EXPECT_EQ(data._ownedFrames, (TextList {"0", "20"}));
}

TEST(ItemOwnershipTest, IdsOfANewerVersionInTheSaveStayOwnedButAreNotDrawn)
{
    TempFolder folder;
    {
        LocalStore store(folder.path());
        // Writing the raw keys bypasses addOwnedItem, which would refuse ids that the catalog
        // lacks.
        store.write("_ownedCharas", SaveList {"0", "40", "2"});
        store.write("_currentChara", SaveValue(std::string("40")));
        store.write("_currentWallpaper", SaveValue(std::string("77")));
        ASSERT_TRUE(store.flush());
    }
    LocalStore store(folder.path());
    PlayerData data;
    data.load(store, {LAUNCH, {}});
    // No count was written to this save, so loading derives it from the list: three ids less the
    // default gives 2, with the unknown "40" included.
    EXPECT_EQ(data._numAvatars, 2);
    EXPECT_TRUE(ownsItem(data, ItemKind::Avatar, "40"));
    EXPECT_EQ(drawableItemId(ItemKind::Avatar, currentItem(data, ItemKind::Avatar)), "0");
    // "77" is not even in the owned list, and drawing still falls back to the default.
    EXPECT_EQ(drawableItemId(ItemKind::Wallpaper, currentItem(data, ItemKind::Wallpaper)), "0");
    // Adding the same id after an update does not list it twice.
    EXPECT_EQ(addOwnedItem(data, ItemKind::Avatar, "2", MarkNew::Yes), AddResult::AlreadyOwned);
}

} // namespace
} // namespace vexlo
