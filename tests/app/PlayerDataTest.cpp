/*
 * Checks how PlayerData is filled from a LocalStore, changed in memory and written back. Most
 * tests work on a temporary folder: they seed rows, load them, change fields, flush, then open a
 * new store on the same folder to see what a relaunch would find. Many expectations rest on one
 * rule: a field is tied to its key once it has been read from the store or stored, and a flush
 * then writes its later changes, while an untied field stays in memory. The watchword test needs
 * no store at all.
 */
#include "app/PlayerData.h"

#include "StoreTestSupport.h"
#include "app/LocalStore.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::TempFolder;

// Tests dereference the result of parseRuleMode without checking it, so each entry has to be a
// name it recognises.
constexpr char const* MODES[] = {"normalMode", "itemMode", "fourMode"};
// Milliseconds since 1970 in UTC, then the offset in minutes: 1772150400000 is midnight UTC on 27
// February 2026, which 540 minutes turn into 09:00+09:00.
DateTime const FIRST_LAUNCH(1772150400000, 540);
// 124 days after FIRST_LAUNCH, so an install date replaced by a later load cannot pass for the
// first one.
DateTime const LATER_LAUNCH(1782864000000, 540);

// Googletest builds a new fixture for each test, so no saved data passes between tests. Within one
// test the folder stays while stores are opened on it one after another, which is how a relaunch
// is played.
class PlayerDataTest : public ::testing::Test {
protected:
    // Keys and values written straight into the store, as an earlier version left them.
    void seed(std::initializer_list<std::pair<char const*, SaveValue>> entries)
    {
        // Local to the helper, so this store is closed before the test opens its own on the same
        // folder.
        LocalStore store(_folder.path());
        for (auto const& [key, value] : entries)
            store.write(key, value);
        // A failed assertion returns from this helper only; the test body goes on, already marked
        // as failed.
        ASSERT_TRUE(store.flush());
    }

    std::vector<std::string> keysOnDisk()
    {
        LocalStore store(_folder.path());
        auto keys = store.keys();
        // Sorted so that a test can compare with a fixed alphabetical list, whatever order the
        // store gives.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    TempFolder _folder;
};

TEST_F(PlayerDataTest, AFirstLaunchSavesOnlyTheInstallDateAndTheNicknames)
{
    {
        LocalStore store(_folder.path());
        PlayerData data;
        // The second argument holds the launch time and the banned words; the words land in
        // _updatedBannedWords but, as the key list below shows, are not saved by that.
        data.load(store, {FIRST_LAUNCH, {"bad", "words"}});
        // Fills in the seasons up to 15 in memory. These fields were not read from the store, so
        // the flush must leave them out.
        data.avoidNullObject(15);
        for (char const* mode : MODES)
            EXPECT_EQ(*data.rating(*parseRuleMode(mode)).find("season15"), 1500) << mode;
        EXPECT_EQ(data._updatedBannedWords, (TextList {"bad", "words"}));
        EXPECT_EQ(data._playCount, 0);
        EXPECT_TRUE(data.flush());
    }
    // The exact list matters: a further key here would mean that a default had been written, and a
    // changed default could then no longer reach this player.
    EXPECT_EQ(keysOnDisk(), (std::vector<std::string> {"_initialNickname", "_installDate", "_nickname"}));
    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_installDate"), SaveValue(FIRST_LAUNCH));
    EXPECT_EQ(store.read("_initialNickname"), SaveValue("NoName"));
    EXPECT_EQ(store.read("_nickname"), SaveValue("NoName"));
}

TEST_F(PlayerDataTest, TheFirstLaunchFixesTheInstallDateAndTheNickname)
{
    seed({{"_initialNickname", "Guest"}});
    // The second pass is a relaunch with a later time on the same folder. Neither pass calls
    // flush, so the test also relies on the install date being saved without it.
    for (DateTime const& launch : {FIRST_LAUNCH, LATER_LAUNCH}) {
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {launch, {}});
        EXPECT_EQ(data._installDate, FIRST_LAUNCH);
        // No saved nickname: the initial one as it was saved, not the built-in "NoName".
        EXPECT_EQ(data._nickname, "Guest");
    }
}

TEST_F(PlayerDataTest, APlayerLastSeenInSeason12GetsTheMissingSeasonsInEveryMode)
{
    // Only the normal rating and the item record are seeded, so the other modes start from
    // defaults. Each season gets its own numbers, such as 1512 for season 12, so that a back-fill
    // overwriting a saved season would show.
    SaveRecord ratings;
    SaveRecord records;
    for (int season = 1; season <= 12; ++season) {
        ratings.set("season" + std::to_string(season), 1500 + season);
        records.set("season" + std::to_string(season), SaveList {season, 1, 2});
    }
    // A key that is not a season must come through the back-fill unchanged.
    records.set("Lv3", SaveList {4, 0, 0});
    seed({{"_rating", ratings}, {"_record_item", records}});
    {
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {LATER_LAUNCH, {}});
        data.avoidNullObject(15);
        for (char const* mode : MODES) {
            for (int season = 1; season <= 15; ++season) {
                std::string const key = "season" + std::to_string(season);
                // Asserted rather than expected, because the loop below dereferences find for the
                // same keys.
                ASSERT_TRUE(data.rating(*parseRuleMode(mode)).contains(key)) << mode << key;
                ASSERT_TRUE(data.record(*parseRuleMode(mode)).contains(key)) << mode << key;
            }
            for (int season = 13; season <= 15; ++season) {
                std::string const key = "season" + std::to_string(season);
                EXPECT_EQ(*data.rating(*parseRuleMode(mode)).find(key), 1500) << mode << key;
                EXPECT_EQ(*data.record(*parseRuleMode(mode)).find(key), (Triple {0, 0, 0})) << mode << key;
            }
        }
        EXPECT_EQ(*data._rating.find("season12"), 1512);
        EXPECT_EQ(*data._record_item.find("season7"), (Triple {7, 1, 2}));
        EXPECT_EQ(*data._record_item.find("Lv3"), (Triple {4, 0, 0}));
        EXPECT_TRUE(data.flush());
    }
    // The back-fill reaches the disk for the keys that were read from it, and only those.
    LocalStore store(_folder.path());
    // The 12 saved seasons plus 13, 14 and 15: loading a saved record adds no other keys to it.
    EXPECT_EQ(store.find("_rating")->getIf<SaveRecord>()->size(), 15u);
    EXPECT_EQ(*store.find("_record_item")->getIf<SaveRecord>()->find("season15"), SaveValue(SaveList {0, 0, 0}));
    EXPECT_FALSE(store.read("_rating_item"));
    EXPECT_FALSE(store.read("_record"));
}

TEST_F(PlayerDataTest, NumbersAndBoolsAreConvertedFromWhateverWasStored)
{
    // Stored under both `_playCount` (default 0) and `_soundOn` (default true). A text names
    // a count only when it is wholly a number, and a setting only as "true" or "false".
    struct Case {
        char const* name;
        SaveValue stored;
        double playCount;
        bool playCountUsable;
        bool soundOn;
        bool soundOnUsable;
    };
    // A value that cannot be converted leaves the default and lists the key as unusable. The flags
    // are needed because the value alone can mislead: a stored 0 and the text "12 coins" both give
    // a play count of 0, but only the second is unusable.
    Case const cases[] = {
        {"number", 12, 12, true, true, true},
        {"zero", 0, 0, true, false, true},
        {"true", true, 1, true, true, true},
        {"false", false, 0, true, false, true},
        {"text of a number", " 12.5 ", 12.5, true, true, false},
        {"text true", "true", 0, false, true, true},
        {"text false", "false", 0, false, false, true},
        {"empty text", "", 0, false, true, false},
        {"text with a number in it", "12 coins", 0, false, true, false},
        {"list", SaveList {1}, 0, false, true, false},
        {"date", FIRST_LAUNCH, 0, false, true, false},
        {"none", SaveValue {}, 0, false, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows are overwritten for each case, as the folder is shared by the whole loop.
        seed({{"_playCount", c.stored}, {"_soundOn", c.stored}});
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {FIRST_LAUNCH, {}});
        EXPECT_EQ(data._playCount, c.playCount);
        EXPECT_EQ(data._soundOn, c.soundOn);
        auto const& unusable = data.unusableKeys();
        // Compares an exact count, so a key reported twice would fail as well.
        EXPECT_EQ(std::count(unusable.begin(), unusable.end(), "_playCount"), c.playCountUsable ? 0 : 1);
        EXPECT_EQ(std::count(unusable.begin(), unusable.end(), "_soundOn"), c.soundOnUsable ? 0 : 1);
    }
}

TEST_F(PlayerDataTest, InPlaceChangesReachTheDiskOnlyForFieldsTiedToTheirKey)
{
    seed({{"_record", SaveRecord {{"Lv3", SaveList {1, 0, 0}}}}});
    {
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {FIRST_LAUNCH, {}});
        // Read from the store: a count added inside the triple is written by the next flush.
        (*data._record.find("Lv3"))[0] += 1;
        // Still the default: nothing of it reaches the disk until it is first stored.
        (*data._record_item.find("Lv3"))[0] += 1;
        data._friendRecord_four.set("word", {1, 0, 0});
        // A plain assignment to an untied field: the value is there in memory, yet the flush below
        // does not write it.
        data._ownedCoins = 50;
        ASSERT_TRUE(data.flush());
    }
    {
        LocalStore store(_folder.path());
        // The saved 1 plus the one added through the pointer.
        EXPECT_EQ(*store.find("_record")->getIf<SaveRecord>()->find("Lv3"), SaveValue(SaveList {2, 0, 0}));
        EXPECT_FALSE(store.read("_record_item"));
        EXPECT_FALSE(store.read("_friendRecord_four"));
        EXPECT_FALSE(store.read("_ownedCoins"));

        PlayerData data;
        data.load(store, {FIRST_LAUNCH, {}});
        // Storing the field ties it, even though the key was absent when this object was loaded.
        data.setAndStore(data._ownedCoins, 50);
        ASSERT_TRUE(data.flush());
        // Stored once, the field is tied from then on.
        data._ownedCoins += 5;
        ASSERT_TRUE(data.flush());
    }
    LocalStore store(_folder.path());
    // The 50 stored first plus the 5 added afterwards, which was written by flush alone.
    EXPECT_EQ(store.read("_ownedCoins"), SaveValue(55));
}

TEST_F(PlayerDataTest, AFailedFlushLeavesTheFieldsAndWritesThemWithTheNextOne)
{
    // Seeding ties _ownedCoins, so the plain assignment below counts as a change to be saved.
    seed({{"_ownedCoins", 10}});
    {
        LocalStore store(_folder.path());
        PlayerData data;
        int reports = 0;
        data.onSaveFailure([&] { ++reports; });
        data.load(store, {FIRST_LAUNCH, {}});
        EXPECT_EQ(reports, 0);
        // Makes the disk look full: the 3000 words of 100 characters set below come to 300,000
        // characters and cannot fit.
        store.setPageLimitForTesting(1);
        data._ownedCoins = 20;
        data.setAndStore(data._updatedBannedWords, TextList(3000, std::string(100, 'w')));
        EXPECT_FALSE(data.flush());
        EXPECT_EQ(data._ownedCoins, 20);
        EXPECT_EQ(reports, 1);
        // A disk that stays full is one episode, reported once however often the game saves.
        data.setAndStore(data._nickname, "Mika");
        EXPECT_FALSE(data.flush());
        EXPECT_FALSE(data.flush());
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(data.saveFailing());
        // Lifts the limit. The next flush has to write what the failed ones left behind, without
        // the fields being set again.
        store.setPageLimitForTesting(std::nullopt);
        EXPECT_TRUE(data.flush());
        EXPECT_FALSE(data.saveFailing());
        EXPECT_EQ(store.pendingCount(), 0u);

        // A later failure is a new episode.
        store.setPageLimitForTesting(0);
        // Twice the length of the list already saved, so the row has to grow and the flush fails
        // again.
        data.setAndStore(data._updatedBannedWords, TextList(6000, std::string(100, 'v')));
        EXPECT_FALSE(data.flush());
        EXPECT_EQ(reports, 2);
        store.setPageLimitForTesting(std::nullopt);
        EXPECT_TRUE(data.flush());
    }
    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_ownedCoins"), SaveValue(20));
    EXPECT_EQ(store.read("_nickname"), SaveValue("Mika"));
    EXPECT_EQ(store.find("_updatedBannedWords")->getIf<SaveList>()->size(), 6000u);
}

TEST_F(PlayerDataTest, RecentWatchwordsKeepFourDistinctWordsTheMostRecentLast)
{
    struct Case {
        char const* name;
        TextList before;
        char const* played;
        TextList after;
    };
    // Each row gives the list before, the word played and the list after. With four words saved,
    // "e" pushes out "a", while a replayed "b" only changes its place and nothing is dropped.
    Case const cases[] = {
        {"first word", {}, "a", {"a"}},
        {"fourth word", {"a", "b", "c"}, "d", {"a", "b", "c", "d"}},
        {"fifth word drops the oldest", {"a", "b", "c", "d"}, "e", {"b", "c", "d", "e"}},
        {"replay moves to the end", {"a", "b", "c", "d"}, "b", {"a", "c", "d", "b"}},
        {"replay of the newest", {"a", "b", "c", "d"}, "d", {"a", "b", "c", "d"}},
        // Only the oldest word gives way: a list the game never wrote is not trimmed.
        {"a longer list loses one word", {"a", "b", "c", "d", "e"}, "f", {"b", "c", "d", "e", "f"}},
    };
    for (auto const& c : cases) {
        PlayerData data;
        data._recentWatchwords_item = c.before;
        // An existing score against "b" shows that replaying a word keeps its record, while a word
        // without one starts at zeros.
        data._friendRecord_item.set("b", {3, 1, 0});
        data.rememberWatchword(RuleMode::Item, c.played);
        EXPECT_EQ(data._recentWatchwords_item, c.after) << c.name;
        // The normal mode list must stay empty, since each mode keeps its own words.
        EXPECT_TRUE(data._recentWatchwords.empty()) << c.name;
        ASSERT_TRUE(data._friendRecord_item.contains(c.played)) << c.name;
        // The string_view makes this a comparison of characters; two char pointers would be
        // compared by address.
        Triple const expected = std::string_view(c.played) == "b" ? Triple {3, 1, 0} : Triple {0, 0, 0};
        EXPECT_EQ(*data._friendRecord_item.find(c.played), expected) << c.name;
    }
}

TEST_F(PlayerDataTest, TheEleventhWinDropsTheOldestWinTurnAndEverythingIsStored)
{
    {
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {FIRST_LAUNCH, {}});
        for (int turn = 1; turn <= 11; ++turn)
            data.rememberWinTurn(RuleMode::Four, turn);
        data.rememberWatchword(RuleMode::Normal, "あいことば");
        ASSERT_TRUE(data.flush());
        // Ten turns are kept, so adding 11 drops the 1.
        EXPECT_EQ(data._recentWinTurns_four, (NumberList {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
    LocalStore store(_folder.path());
    // No store call was made above: rememberWinTurn and rememberWatchword store the fields they
    // change, including the new friend record.
    EXPECT_EQ(store.readAsJson("_recentWinTurns_four"), "[2,3,4,5,6,7,8,9,10,11]");
    EXPECT_EQ(store.readAsJson("_recentWatchwords"), R"(["あいことば"])");
    EXPECT_EQ(store.readAsJson("_friendRecord"), R"({"あいことば":[0,0,0]})");

    // A longer list than the game keeps (written by something else) loses only its oldest.
    PlayerData data;
    data._recentWinTurns = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    data.rememberWinTurn(RuleMode::Normal, 4);
    // Eleven turns plus one, less the oldest, leaves eleven; the list is not cut to ten. The
    // second 4 stays, as turns may repeat, unlike watchwords.
    EXPECT_EQ(data._recentWinTurns, (NumberList {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4}));
}

TEST_F(PlayerDataTest, OwnedCountsLeaveOutTheDefaultItem)
{
    // Item "0" is the default one, so three characters count as two. An empty list must give 0,
    // not -1.
    seed({{"_ownedCharas", SaveList {"0", "3", "8"}}, {"_ownedFrames", SaveList {}}});
    LocalStore store(_folder.path());
    PlayerData data;
    data.load(store, {FIRST_LAUNCH, {}});
    EXPECT_EQ(data._numAvatars, 2);
    EXPECT_EQ(data._numAvatarFrames, 0);
    EXPECT_EQ(data._numWallpapers, 0);
    data._ownedWallpapers.push_back("4");
    // Changing a list directly calls for this recount; load did the first one.
    data.updateOwnedCounts();
    EXPECT_EQ(data._numWallpapers, 1);
}

TEST_F(PlayerDataTest, FieldsAreFoundByReferenceOrKey)
{
    LocalStore store(_folder.path());
    PlayerData data;
    data.load(store, {FIRST_LAUNCH, {}});
    data._ruleMode = RuleMode::Four;
    data.storeKey("_ruleMode");
    data.store(data._pastSeasonRanks);
    // The mode is saved as its name, not as the number of the enumerator.
    EXPECT_EQ(store.read("_ruleMode"), SaveValue("fourMode"));
    EXPECT_EQ(store.readAsJson("_pastSeasonRanks"), "{}");

    double notAField = 0;
    // A field is recognised by reference, so a variable of the right type that is not a saved
    // field is refused.
    EXPECT_THROW(data.store(notAField), std::invalid_argument);
    // The counts are worked out from the owned lists and have no key of their own.
    EXPECT_THROW(data.store(data._numAvatars), std::invalid_argument);
    EXPECT_THROW(data.storeKey("_numAvatars"), std::invalid_argument);

    EXPECT_EQ(data.valueAsJson("_achievedMissions"), R"({"_mainMissions":{},"_dailyMissions":{}})");
    EXPECT_EQ(data.valueAsJson("_lastLoginDate"), "null");
    EXPECT_EQ(data.valueAsJson("_installDate"), "\"2026-02-27T09:00:00.000+09:00\"");
    EXPECT_EQ(data.valueAsJson("_record"),
        R"({"season1":[0,0,0],"Lv1":[0,0,0],"Lv2":[0,0,0],"Lv3":[0,0,0],"Lv4":[0,0,0],"Lv5":[0,0,0]})");
    // Asking for an unknown key gives an empty result here, whereas storeKey throws.
    EXPECT_FALSE(data.valueAsJson("_currentSeason"));
}

TEST_F(PlayerDataTest, EverySavedValueComesBackAfterARelaunch)
{
    {
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {FIRST_LAUNCH, {}});
        data.avoidNullObject(15);
        data._lastLoginDate = LATER_LAUNCH;
        data._todayWins_item = SaveRecord {{"season", 15}, {"date", "20260227"}, {"bestScore", 3}};
        data._randomMatchRecords.push_back(SaveRecord {{"timestamp", 1.7e12}, {"opponent", "cpu"}});
        data._matchingBanList.set("uidX", 1.7e12);
        (*data._numCrowns.find("itemMode")).set("season14", 1);
        data._achievedMissions["_dailyMissions"].set("0_0_1", 2);
        data._soundOn = false;
        // Storing by key ties the fields still at their defaults too, so the flush writes all the
        // keys and the reload can be checked against the same list.
        for (auto key : PlayerData::keys())
            data.storeKey(key);
        ASSERT_TRUE(data.flush());
    }
    LocalStore store(_folder.path());
    PlayerData reloaded;
    reloaded.load(store, {LATER_LAUNCH, {}});
    reloaded.avoidNullObject(15);
    // Shows that load accepts the stored form of each field, not just those compared below.
    EXPECT_TRUE(reloaded.unusableKeys().empty());
    EXPECT_EQ(reloaded._lastLoginDate, LATER_LAUNCH);
    EXPECT_EQ(reloaded.valueAsJson("_todayWins_item"), R"({"season":15,"date":"20260227","bestScore":3})");
    EXPECT_EQ(reloaded.valueAsJson("_numCrowns"), R"({"normalMode":{},"itemMode":{"season14":1},"fourMode":{}})");
    EXPECT_EQ(reloaded.valueAsJson("_randomMatchRecords"), R"([{"timestamp":1700000000000,"opponent":"cpu"}])");
    EXPECT_EQ(reloaded._matchingBanList.size(), 1u);
    EXPECT_EQ(*reloaded._achievedMissions.find("_dailyMissions")->find("0_0_1"), 2);
    EXPECT_FALSE(reloaded._soundOn);
    EXPECT_EQ(reloaded._rating_four.size(), 15u);
    // Each key now has a row on disk, so reading it back must tie its field.
    for (auto key : PlayerData::keys())
        EXPECT_TRUE(reloaded.isTied(key)) << key;
}

} // namespace
} // namespace vexlo
