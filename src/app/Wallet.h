#pragma once
// The player's two balances, coins and platinum coins, and every way they move. Each balance
// is a whole number from 0 to the coin limit; a value outside that (a save written by hand or by
// an older build: negative, fractional, not a number, beyond the limit) reads as the nearest sound
// value, and repairBalances() writes that value back once at launch.
//
// Two ways of adding, on purpose: a mission reward is refused whole when it would pass the limit
// (the reward stays claimable), while a gift or a duplicate's platinum coins are clipped to the
// limit (the excess is lost and the caller tells the player). Paying never takes a balance below
// 0: a payment the balance cannot cover changes nothing and says so, so a price checked when a
// question was asked is checked again when it is answered.
//
// Each change stores its key; the caller flushes (with whatever else the operation saves).
// Not for: showing balances, sounds or alerts (the screens do that with what these return).

#include <string_view>

namespace vexlo {

class PlayerData;

class Wallet {
public:
    // What an addition that may be clipped did.
    struct Added {
        double amount = 0; // what reached the balance
        bool limitHit = false; // some of it was lost to the limit
    };

    // `coinLimit` is read on every use: the launch may change it after this is built.
    Wallet(PlayerData& data, double const& coinLimit);

    double coins() const;
    double platinumCoins() const;
    double limit() const;

    // The balance as it may be held: whole, from 0 to the limit; not a number reads as 0.
    static double soundBalance(double value, double limit);

    // Rewrites a stored balance that is not sound. True when something was stored.
    bool repairBalances();

    // True when a reward of `amount` fits under the limit (a mission claim asks before it
    // animates the coins).
    bool canAddCoins(double amount) const;
    // A reward: false, and nothing changes, when it would pass the limit or is not a whole
    // positive amount.
    bool addCoins(double amount);
    // A gift: added up to the limit.
    Added addCoinsUpToLimit(double amount);
    // A price: false, and nothing changes, when the balance is short.
    bool payCoins(double amount);

    Added addPlatinumCoinsUpToLimit(double amount);
    bool payPlatinumCoins(double amount);

private:
    bool pay(double& field, double amount);
    Added addUpToLimit(double& field, double amount);

    PlayerData& _data;
    double const& _coinLimit;
};

} // namespace vexlo
