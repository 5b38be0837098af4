// The missions evaluated on a player's data without a display: the steps of every table with
// their endless continuation, the day change, the daily "all other missions" step, the rows of
// the list, claims at the coin limit and twice, and saved values a hand-edited or older save may
// hold.

#include "progression/MissionBook.h"

#include "app/Wallet.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using Category = MissionCategory;
using RowState = MissionBook::RowState;
using ClaimOutcome = MissionBook::ClaimOutcome;

constexpr int TOKYO = 9 * 60;
// 2025-03-07T09:00:00+09:00.
constexpr std::int64_t MORNING_MS = 1741305600000;
constexpr std::int64_t HOUR_MS = 3600000;
// 2025-03-08T00:00:00+09:00, the next local midnight.
constexpr std::int64_t MIDNIGHT_MS = MORNING_MS + 15 * HOUR_MS;

DateTime tokyo(std::int64_t ms)
{
    return DateTime(ms, TOKYO);
}

class MissionBookTest : public ::testing::Test {
protected:
    double state(Category category, std::string const& key)
    {
        NumberRecord const* record = data._achievedMissions.find(missionCategoryName(category));
        double const* value = record ? record->find(key) : nullptr;
        return value ? *value : 0;
    }
    MissionBook::Row row(Category category, std::size_t missionKey)
    {
        for (MissionBook::Row const& row : book.rows(category, data, false))
            if (row.missionKey == missionKey)
                return row;
        ADD_FAILURE() << "no row for mission " << missionKey;
        return {};
    }
    // Claims the current step of a main mission and returns its target and amount.
    std::pair<double, double> claimCurrent(std::size_t missionKey)
    {
        int const id = book.currentStepId(Category::Main, missionKey, data);
        MissionStep const step = *book.step(Category::Main, missionKey, id);
        data._ownedCoins = 0;
        EXPECT_EQ(book.claim(Category::Main, missionKey, id, data, wallet).outcome, ClaimOutcome::Paid)
            << "mission " << missionKey << " step " << id;
        return {step.condition, step.amount};
    }

    PlayerData data;
    double limit = 9999999;
    Wallet wallet {data, limit};
    MissionBook book;
};

// Each main mission, its counter far past everything, claimed step after step: the targets and
// coins follow the listed steps and then the loop; a mission without loop stops at its last step.
TEST_F(MissionBookTest, MainMissionsStepThroughTheirTargetsAndLoops)
{
    struct Case {
        std::size_t key;
        double PlayerData::*counter;
        std::vector<double> targets; // the steps claimed in turn
        double coins;
        bool endless;
    };
    std::vector<Case> const cases {
        {0, &PlayerData::_numNicknameChanges, {1}, 10, false},
        {1, &PlayerData::_changeAvatar, {1}, 10, false},
        {2, &PlayerData::_changeAvatarFrame, {1}, 10, false},
        {3, &PlayerData::_changeWallpaper, {1}, 10, false},
        {4, &PlayerData::_numAvatars, {1, 5, 10, 15, 20, 25}, 20, false},
        {5, &PlayerData::_numAvatarFrames, {1, 5, 10, 15, 20, 25, 30}, 20, false},
        {6, &PlayerData::_numWallpapers, {1, 5, 10, 15}, 20, false},
        {7, &PlayerData::_numRandomMatchWinsInNormal, {1, 5, 10, 15, 20, 25}, 10, true},
        {8, &PlayerData::_numRandomMatchWinsInItem, {1, 5, 10, 15, 20}, 10, true},
        {9, &PlayerData::_numRandomMatchWinsInFour, {1, 5, 10, 15, 20}, 10, true},
        {10, &PlayerData::_numLogins, {3, 5, 10, 15, 20, 25}, 10, true},
        {11, &PlayerData::_numWatchVideoAds, {3, 6, 9, 12, 15}, 30, true},
    };
    ASSERT_EQ(book.table(Category::Main).missions.size(), cases.size());
    for (Case const& c : cases) {
        SCOPED_TRACE("mission " + std::to_string(c.key));
        data.*c.counter = 1000;
        for (double target : c.targets) {
            auto const [claimedTarget, coins] = claimCurrent(c.key);
            EXPECT_EQ(claimedTarget, target);
            EXPECT_EQ(coins, c.coins);
        }
        int const next = book.currentStepId(Category::Main, c.key, data);
        if (c.endless) {
            EXPECT_EQ(next, static_cast<int>(c.targets.size()) + 1);
            EXPECT_EQ(row(Category::Main, c.key).state, RowState::Claimable);
        } else {
            // Every step claimed: the last one stays, shown as done.
            EXPECT_EQ(next, static_cast<int>(c.targets.size()));
            MissionBook::Row const done = row(Category::Main, c.key);
            EXPECT_EQ(done.state, RowState::Claimed);
            std::string const last = std::to_string(static_cast<int>(c.targets.back()));
            EXPECT_EQ(done.progress, last + " / " + last);
        }
    }
    // The generated steps have keys of their own.
    EXPECT_EQ(state(Category::Main, "0_7_4"), 2);
    EXPECT_EQ(state(Category::Main, "0_7_6"), 2);
    EXPECT_EQ(state(Category::Main, "0_7_7"), 1);
}

TEST_F(MissionBookTest, DailyTargetsAndCoinsMakeEightyADay)
{
    struct Case {
        double PlayerData::*counter;
        double target;
        double coins;
    };
    std::vector<Case> const cases {{&PlayerData::_loginToday, 1, 5}, {&PlayerData::_numRandomMatchesToday, 5, 20},
        {&PlayerData::_numMatchesEmotesUsedToday, 3, 10}, {&PlayerData::_numWatchVideoAdsToday, 1, 20}};
    book.updateLoginDate(data, tokyo(MORNING_MS));
    // One below every target: nothing to record.
    for (Case const& c : cases)
        data.*c.counter = c.target - 1;
    EXPECT_TRUE(book.updateAchievedMissions(Category::Daily, data).empty());
    for (Case const& c : cases)
        data.*c.counter = c.target;
    std::vector<std::string> const achieved = book.updateAchievedMissions(Category::Daily, data);
    // The fourth achievement makes the "all other" step reachable in the same pass.
    EXPECT_EQ(achieved, (std::vector<std::string> {"0_0_1", "0_1_1", "0_2_1", "0_3_1", "0_4_1"}));
    double total = 0;
    for (std::size_t key = 0; key < 5; ++key) {
        MissionBook::Claim const paid = book.claim(Category::Daily, key, 1, data, wallet);
        EXPECT_EQ(paid.outcome, ClaimOutcome::Paid) << key;
        total += paid.amount;
    }
    EXPECT_EQ(total, 80);
    EXPECT_EQ(data._ownedCoins, 80);
}

TEST_F(MissionBookTest, AllOtherDailyMissionsReachedButUnclaimedShowFourOfFour)
{
    book.updateLoginDate(data, tokyo(MORNING_MS));
    data._numRandomMatchesToday = 5;
    data._numMatchesEmotesUsedToday = 3;
    data._numWatchVideoAdsToday = 1;
    book.updateAchievedMissions(Category::Daily, data);
    MissionBook::Row const all = row(Category::Daily, 4);
    EXPECT_EQ(all.state, RowState::Claimable);
    EXPECT_EQ(all.progress, "4 / 4");
    EXPECT_EQ(all.title, "Complete all other Today's Missions");
    EXPECT_TRUE(book.anyReceivableMissions(Category::Daily, data));
}

TEST_F(MissionBookTest, DayChanges)
{
    // First evaluation ever.
    data._numRandomMatchesToday = 4;
    EXPECT_TRUE(book.updateLoginDate(data, tokyo(MORNING_MS)));
    EXPECT_EQ(data._loginToday, 1);
    EXPECT_EQ(data._numLogins, 1);
    EXPECT_EQ(data._numRandomMatchesToday, 0);
    EXPECT_EQ(book.updateAchievedMissions(Category::Daily, data), std::vector<std::string> {"0_0_1"});

    // The same day, later: nothing starts over.
    data._numRandomMatchesToday = 3;
    EXPECT_FALSE(book.updateLoginDate(data, tokyo(MIDNIGHT_MS - 1)));
    EXPECT_EQ(data._numLogins, 1);
    EXPECT_EQ(data._numRandomMatchesToday, 3);
    EXPECT_EQ(state(Category::Daily, "0_0_1"), 1);
    EXPECT_EQ(data._lastLoginDate, tokyo(MIDNIGHT_MS - 1));

    // Just after local midnight: the daily record and counters start over, one more login day.
    data._numWatchVideoAdsToday = 2;
    data._numCompletedDailyMissions = 2;
    data._numMatchesEmotesUsedToday = 1;
    EXPECT_TRUE(book.updateLoginDate(data, tokyo(MIDNIGHT_MS + 1000)));
    EXPECT_EQ(data._numLogins, 2);
    EXPECT_EQ(data._loginToday, 1);
    for (double count : {data._numRandomMatchesToday, data._numMatchesEmotesUsedToday, data._numWatchVideoAdsToday,
             data._numCompletedDailyMissions})
        EXPECT_EQ(count, 0);
    EXPECT_TRUE(data._achievedMissions.find("_dailyMissions")->empty());

    // A last date in the future (the clock set back by a day): a day change, nothing breaks, and
    // the next evaluation the same day changes nothing more.
    EXPECT_TRUE(book.updateLoginDate(data, tokyo(MORNING_MS)));
    EXPECT_EQ(data._numLogins, 3);
    EXPECT_FALSE(book.updateLoginDate(data, tokyo(MORNING_MS + HOUR_MS)));
    EXPECT_EQ(data._numLogins, 3);

    // The same instants read in another zone fall on other days: the calendar is the local one.
    PlayerData other;
    MissionBook otherBook;
    otherBook.updateLoginDate(other, DateTime(MIDNIGHT_MS - 1000, 0));
    EXPECT_FALSE(otherBook.updateLoginDate(other, DateTime(MIDNIGHT_MS + 1000, 0)));
}

// An unclaimed reached step holds its row however far the counter has gone.
TEST_F(MissionBookTest, UnclaimedStepHoldsTheRowUntilClaimed)
{
    data._numRandomMatchWinsInNormal = 12;
    book.updateAchievedMissions(Category::Main, data);
    EXPECT_EQ(row(Category::Main, 7).progress, "12 / 1");
    EXPECT_EQ(row(Category::Main, 7).title, "Win 1 Random Matches in Normal Mode");
    for (char const* expected : {"12 / 5", "12 / 10", "12 / 15"}) {
        claimCurrent(7);
        book.updateAchievedMissions(Category::Main, data);
        EXPECT_EQ(row(Category::Main, 7).progress, expected);
    }
    MissionBook::Row const ahead = row(Category::Main, 7);
    EXPECT_EQ(ahead.state, RowState::InProgress);
    EXPECT_DOUBLE_EQ(ahead.gaugeFill, 12.0 / 15);
    EXPECT_EQ(ahead.title, "Win 15 Random Matches in Normal Mode");
    EXPECT_EQ(book.claim(Category::Main, 7, 4, data, wallet).outcome, ClaimOutcome::NotReceivable);
}

TEST_F(MissionBookTest, AvatarFramesStopAtTwentyNineOfThirty)
{
    data._numAvatarFrames = 29;
    for (int i = 0; i < 6; ++i)
        claimCurrent(5);
    MissionBook::Row const last = row(Category::Main, 5);
    EXPECT_EQ(last.stepId, 7);
    EXPECT_EQ(last.progress, "29 / 30");
    EXPECT_EQ(last.state, RowState::InProgress);
}

TEST_F(MissionBookTest, RowsGroupClaimableThenVideoThenProgressThenNotStartedThenClaimed)
{
    data._numNicknameChanges = 1; // 0: claimed below
    data._changeAvatar = 1; // 1: claimable
    data._numAvatars = 3; // 4: in progress (3 / 5 after claiming 1)
    data._numRandomMatchWinsInItem = 2; // 8: claimable (2 / 1)
    data._numLogins = 1; // 10: in progress
    claimCurrent(0);
    claimCurrent(4);
    std::vector<MissionBook::Row> const rows = book.rows(Category::Main, data, true);
    std::vector<std::size_t> order;
    for (MissionBook::Row const& r : rows)
        order.push_back(r.missionKey);
    EXPECT_EQ(order, (std::vector<std::size_t> {1, 8, 11, 4, 10, 2, 3, 5, 6, 7, 9, 0}));
    EXPECT_EQ(rows[2].state, RowState::Watch);
    EXPECT_EQ(rows[2].progress, "0 / 3");
    EXPECT_EQ(rows[1].title, "アイテムモードのランダムマッチで1回勝つ");
    // Building the list makes a reached step receivable without the daily count.
    EXPECT_EQ(state(Category::Main, "0_1_1"), 1);
    EXPECT_EQ(state(Category::Main, "0_8_1"), 1);
}

TEST_F(MissionBookTest, ClaimsAtTheLimitTwiceAndForVideos)
{
    data._changeAvatar = 1;
    // 10 coins onto limit - 5: refused whole, the step stays receivable.
    data._ownedCoins = limit - 5;
    book.updateAchievedMissions(Category::Main, data);
    EXPECT_EQ(book.claim(Category::Main, 1, 1, data, wallet).outcome, ClaimOutcome::OverLimit);
    EXPECT_EQ(data._ownedCoins, limit - 5);
    EXPECT_EQ(state(Category::Main, "0_1_1"), 1);
    // Exactly to the limit: paid, then a second claim of the same step pays nothing.
    data._ownedCoins = limit - 10;
    MissionBook::Claim const paid = book.claim(Category::Main, 1, 1, data, wallet);
    EXPECT_EQ(paid.outcome, ClaimOutcome::Paid);
    EXPECT_EQ(paid.coinsBefore, limit - 10);
    EXPECT_EQ(data._ownedCoins, limit);
    data._ownedCoins = 0;
    EXPECT_EQ(book.claim(Category::Main, 1, 1, data, wallet).outcome, ClaimOutcome::NotReceivable);
    EXPECT_EQ(data._ownedCoins, 0);
    // A step not reached, or none at all.
    EXPECT_EQ(book.claim(Category::Main, 2, 1, data, wallet).outcome, ClaimOutcome::NotReceivable);
    EXPECT_EQ(book.claim(Category::Main, 99, 1, data, wallet).outcome, ClaimOutcome::NotReceivable);
    EXPECT_EQ(book.claim(Category::Main, 2, 0, data, wallet).outcome, ClaimOutcome::NotReceivable);
    // The video rows' button watches until the target is reached, then claims.
    data._numWatchVideoAds = 2;
    EXPECT_EQ(book.claim(Category::Main, 11, 1, data, wallet).outcome, ClaimOutcome::Watch);
    data._numWatchVideoAds = 3;
    EXPECT_EQ(book.claim(Category::Main, 11, 1, data, wallet).outcome, ClaimOutcome::Paid);
    EXPECT_EQ(data._ownedCoins, 30);
}

// What a hand-edited or older save may hold: the counters are taken as they are without
// breaking the walk, states other than 1 and 2 never pay twice, and keys no table names stay.
TEST_F(MissionBookTest, BadSavedValues)
{
    struct Case {
        double value;
        int step;
        RowState state;
        char const* progress;
    };
    std::vector<Case> const cases {
        {-3, 1, RowState::NotStarted, "0 / 1"},
        {0.5, 1, RowState::InProgress, "0.5 / 1"},
        {1.5, 1, RowState::Claimable, "1.5 / 1"},
        {1e300, 1, RowState::Claimable, "1e+300 / 1"},
        {std::numeric_limits<double>::max(), 1, RowState::Claimable, "1.79769313486232e+308 / 1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        PlayerData fresh;
        MissionBook freshBook;
        fresh._numRandomMatchWinsInNormal = c.value;
        std::vector<MissionBook::Row> const rows = freshBook.rows(Category::Main, fresh, false);
        auto const it = std::find_if(rows.begin(), rows.end(), [](auto const& r) { return r.missionKey == 7; });
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->stepId, c.step);
        EXPECT_EQ(it->state, c.state);
        EXPECT_EQ(it->progress, c.progress);
        EXPECT_GE(it->gaugeFill, 0);
        EXPECT_LE(it->gaugeFill, 1);
    }

    // An unknown category first: adding it later would move the record `main` refers to.
    data._achievedMissions["_otherMissions"].set("0_0_1", 1);
    NumberRecord& main = data._achievedMissions["_mainMissions"];
    main.set("0_99_1", 1); // no such mission
    main.set("0_7_x", 1);
    main.set("banana", 1);
    main.set("0_0_1", 7); // beyond 2: claimed
    main.set("0_1_1", 0.25); // below 1: not achieved
    data._numNicknameChanges = 1;
    data._changeAvatar = 1;
    EXPECT_FALSE(book.anyReceivableMissions(Category::Main, data));
    EXPECT_EQ(book.claim(Category::Main, 0, 1, data, wallet).outcome, ClaimOutcome::NotReceivable);
    EXPECT_EQ(book.updateAchievedMissions(Category::Main, data), std::vector<std::string> {"0_1_1"});
    EXPECT_TRUE(book.anyReceivableMissions(Category::Main, data));
    EXPECT_EQ(book.claim(Category::Main, 1, 1, data, wallet).outcome, ClaimOutcome::Paid);
    EXPECT_EQ(data._ownedCoins, 10);
    // Every key is still there, the unknown category too.
    for (char const* key : {"0_99_1", "0_7_x", "banana", "0_0_1", "0_1_1"})
        EXPECT_TRUE(main.contains(key)) << key;
    EXPECT_TRUE(data._achievedMissions.contains("_otherMissions"));

    // A record without the categories (an older save) gets them when needed.
    PlayerData bare;
    bare._achievedMissions.clear();
    bare._loginToday = 1;
    MissionBook bareBook;
    EXPECT_FALSE(bareBook.anyReceivableMissions(Category::Daily, bare));
    EXPECT_EQ(bareBook.updateAchievedMissions(Category::Daily, bare), std::vector<std::string> {"0_0_1"});
    EXPECT_TRUE(bareBook.anyReceivableMissions(Category::Daily, bare));
}

// Claimed keys far past the listed steps (a save of a long-time player) are walked through, one
// generated step each, and the walk stops at the first unclaimed one.
TEST_F(MissionBookTest, LongClaimedHistoryOfAnEndlessMission)
{
    NumberRecord& main = data._achievedMissions["_mainMissions"];
    for (int step = 1; step <= 500; ++step)
        main.set(achievementKey(10, step), 2);
    data._numLogins = 2500;
    EXPECT_EQ(book.currentStepId(Category::Main, 10, data), 501);
    // 3, 5, 10, then +5 a step: step 501 is 10 + 498 * 5.
    EXPECT_EQ(book.step(Category::Main, 10, 501)->condition, 2500);
    EXPECT_EQ(row(Category::Main, 10).state, RowState::Claimable);
}

} // namespace
} // namespace vexlo
