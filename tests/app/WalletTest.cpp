/*
 * Checks how Wallet reads, adds to, pays from and repairs the two coin balances kept in
 * PlayerData. Most tests set the balance fields directly, call the wallet and compare the fields
 * or its answers, with no store involved. The last one takes bad balances through a save on disk:
 * write, load, repair, flush and read again. Throughout, a sound balance is a whole number from 0
 * to the limit.
 */
#include "app/Wallet.h"

#include "StoreTestSupport.h"
#include "app/LocalStore.h"
#include "app/PlayerData.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// A double holds this value and its neighbours exactly, so the tests can tell LIMIT - 1, LIMIT and
// LIMIT + 1 apart with plain equality.
constexpr double LIMIT = 9999999;

class WalletTest : public ::testing::Test {
protected:
    // The wallet works on these two objects, not on copies: tests change them after it is built
    // and expect it to notice. They are declared first because members are initialised in that
    // order.
    PlayerData _data;
    double _limit = LIMIT;
    Wallet _wallet {_data, _limit};
};

// Fractions are cut, not rounded (12.9 reads as 12), negative numbers and NaN read as 0, and
// whatever exceeds the limit, infinity included, reads as the limit.
TEST_F(WalletTest, UnsoundBalancesReadAsTheNearestSoundValue)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double stored;
        double read;
    } const cases[] = {
        {-5, 0},
        {-inf, 0},
        {nan, 0},
        {12.9, 12},
        {0.5, 0},
        {LIMIT, LIMIT},
        {LIMIT + 1, LIMIT},
        {1e300, LIMIT},
        {inf, LIMIT},
    };
    for (Case const& c : cases) {
        _data._ownedCoins = c.stored;
        _data._ownedPlatinumCoins = c.stored;
        EXPECT_EQ(_wallet.coins(), c.read) << c.stored;
        EXPECT_EQ(_wallet.platinumCoins(), c.read) << c.stored;
    }
}

// addCoins takes the whole amount or nothing, while addCoinsUpToLimit takes what fits. With 5 free
// and 10 offered, the reward is refused and the gift adds 5 and reports limitHit. Landing exactly
// on the limit counts as fitting.
TEST_F(WalletTest, ARewardPastTheLimitIsRefusedWholeAndAGiftIsClipped)
{
    struct Case {
        double held;
        double amount;
        bool rewardTaken;
        double afterGift;
        bool giftClipped;
    } const cases[] = {
        {0, 10, true, 10, false},
        {LIMIT - 10, 10, true, LIMIT, false},
        {LIMIT - 5, 10, false, LIMIT, true},
        {LIMIT, 1, false, LIMIT, true},
        // An unsound stored balance counts as its sound value, not as itself.
        {-40, 10, true, 10, false},
        {LIMIT + 50, 1, false, LIMIT, true},
    };
    for (Case const& c : cases) {
        _data._ownedCoins = c.held;
        // The starting point is the balance as the wallet reads it. For a stored -40 that is 0, so
        // adding 10 gives 10, and the gift reports 10 and not 50.
        double const before = _wallet.coins();
        EXPECT_EQ(_wallet.canAddCoins(c.amount), c.rewardTaken) << c.held;
        EXPECT_EQ(_wallet.addCoins(c.amount), c.rewardTaken) << c.held;
        EXPECT_EQ(_wallet.coins(), c.rewardTaken ? before + c.amount : before) << c.held;

        // The reward may have changed the balance, so the gift starts again from the held value.
        _data._ownedCoins = c.held;
        Wallet::Added const gift = _wallet.addCoinsUpToLimit(c.amount);
        // This looks at the raw field: for LIMIT + 50 the gift adds nothing but still leaves the
        // stored value at LIMIT.
        EXPECT_EQ(_data._ownedCoins, c.afterGift) << c.held;
        EXPECT_EQ(gift.limitHit, c.giftClipped) << c.held;
        EXPECT_EQ(gift.amount, c.afterGift - before) << c.held;
    }
}

TEST_F(WalletTest, APlatinumDuplicateOneBelowTheLimitStopsAtTheLimit)
{
    _data._ownedPlatinumCoins = LIMIT - 1;
    Wallet::Added const added = _wallet.addPlatinumCoinsUpToLimit(3);
    EXPECT_EQ(_data._ownedPlatinumCoins, LIMIT);
    // Only 1 of the 3 fits. The second call adds 0 and still reports the limit, so limitHit means
    // that something was cut off, not that the balance moved.
    EXPECT_EQ(added.amount, 1);
    EXPECT_TRUE(added.limitHit);

    Wallet::Added const again = _wallet.addPlatinumCoinsUpToLimit(3);
    EXPECT_EQ(_data._ownedPlatinumCoins, LIMIT);
    EXPECT_EQ(again.amount, 0);
    EXPECT_TRUE(again.limitHit);
}

// The price is compared with the sound balance, so 44.9 counts as 44 and cannot pay 45. A refusal
// must leave the raw field alone: 44.9 and -3 stay as stored and are not tidied on the way.
TEST_F(WalletTest, APaymentTheBalanceCannotCoverChangesNothing)
{
    struct Case {
        double held;
        double price;
        bool paid;
        double after;
    } const cases[] = {
        {100, 100, true, 0},
        {99, 100, false, 99},
        {45, 45, true, 0},
        {44.9, 45, false, 44.9},
        {-3, 5, false, -3},
        // Amounts that are not whole positive numbers move nothing.
        {100, 0, false, 100},
        {100, -100, false, 100},
        {100, 2.5, false, 100},
        {100, std::numeric_limits<double>::quiet_NaN(), false, 100},
    };
    for (Case const& c : cases) {
        _data._ownedCoins = c.held;
        _data._ownedPlatinumCoins = c.held;
        EXPECT_EQ(_wallet.payCoins(c.price), c.paid) << c.held << " " << c.price;
        EXPECT_EQ(_wallet.payPlatinumCoins(c.price), c.paid) << c.held << " " << c.price;
        EXPECT_EQ(_data._ownedCoins, c.after) << c.held << " " << c.price;
        EXPECT_EQ(_data._ownedPlatinumCoins, c.after) << c.held << " " << c.price;
    }
}

// The wallet was built with LIMIT, then the variable drops to 50. The stored 80 reads as 50 at
// once, and 50 + 1 no longer fits.
TEST_F(WalletTest, ALimitLoweredAfterConstructionIsTheOneThatCounts)
{
    _data._ownedCoins = 80;
    _limit = 50;
    EXPECT_EQ(_wallet.coins(), 50);
    EXPECT_FALSE(_wallet.addCoins(1));
}

// Bad balances in a save on disk: the launch repairs them in place and leaves every other key.
TEST(WalletRepairTest, BadStoredBalancesAreRewrittenSoundAndNoKeyIsLost)
{
    // repaired is what repairBalances must return. It also selects what the disk must hold at the
    // end: the sound numbers, or the values exactly as first written.
    struct Case {
        char const* name;
        SaveValue coins;
        SaveValue platinum;
        double coinsAfter;
        double platinumAfter;
        bool repaired;
    } const cases[] = {
        {"sound", 120, 7, 120, 7, false},
        {"negative", -50, -1, 0, 0, true},
        {"huge", 1e18, 10000000, LIMIT, LIMIT, true},
        {"fractional", 99.99, 2.5, 99, 2, true},
        // Wrongly typed values load as the default and are not rewritten: the store keeps them.
        {"wrongly typed", "lots", SaveList {1, 2}, 0, 0, false},
    };
    for (Case const& c : cases) {
        testing::TempFolder folder;
        {
            LocalStore store(folder.path());
            store.write("_ownedCoins", c.coins);
            store.write("_ownedPlatinumCoins", c.platinum);
            // A key that has nothing to do with coins, used to show that the repair leaves the
            // rest of the save alone.
            store.write("_numLogins", 4);
            ASSERT_TRUE(store.flush());
        }
        {
            LocalStore store(folder.path());
            PlayerData data;
            data.load(store, {DateTime(1772150400000, 540), {}});
            double limit = LIMIT;
            Wallet wallet(data, limit);
            // The repair changes the balances through PlayerData; the flush below takes them to
            // disk, where the third store reads them.
            EXPECT_EQ(wallet.repairBalances(), c.repaired) << c.name;
            EXPECT_TRUE(data.flush());
            EXPECT_EQ(wallet.coins(), c.coinsAfter) << c.name;
            EXPECT_EQ(wallet.platinumCoins(), c.platinumAfter) << c.name;
        }
        LocalStore store(folder.path());
        EXPECT_EQ(store.read("_numLogins"), SaveValue(4)) << c.name;
        if (c.repaired) {
            EXPECT_EQ(store.read("_ownedCoins"), SaveValue(c.coinsAfter)) << c.name;
            EXPECT_EQ(store.read("_ownedPlatinumCoins"), SaveValue(c.platinumAfter)) << c.name;
        } else {
            // For the wrongly typed case the wallet reads 0, yet the text and the list must still
            // be on disk.
            EXPECT_EQ(store.read("_ownedCoins"), c.coins) << c.name;
            EXPECT_EQ(store.read("_ownedPlatinumCoins"), c.platinum) << c.name;
        }
    }
}

} // namespace
} // namespace vexlo
