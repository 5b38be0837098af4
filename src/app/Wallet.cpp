/*
 * Does the arithmetic on the player's two balances. Sums start from soundBalance rather than from
 * the raw field, so a stored value that is out of range cannot leak into a result. Payments and
 * clipped additions of both balances share pay and addUpToLimit, which take the field by
 * reference. A refused amount returns before setAndStore, so the stored value stays as it was.
 */
#include "app/Wallet.h"

#include "app/PlayerData.h"

#include <cmath>

namespace vexlo {

namespace {

// A sound amount to add or pay: whole and positive; anything else moves nothing.
bool usableAmount(double amount)
{
    return std::isfinite(amount) && amount > 0 && std::trunc(amount) == amount;
}

} // namespace

Wallet::Wallet(PlayerData& data, double const& coinLimit)
    : _data(data)
    , _coinLimit(coinLimit)
{
}

double Wallet::limit() const
{
    // A limit below 0 or not a number would make every balance unsound; treat it as 0.
    return soundBalance(_coinLimit, INFINITY);
}

double Wallet::soundBalance(double value, double limit)
{
    // NaN needs its own test because it fails every comparison here and would pass through floor
    // unchanged. With a limit of 100, -3 gives 0, 12.7 gives 12 and 250 gives 100.
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= limit)
        return limit;
    return std::floor(value);
}

double Wallet::coins() const
{
    return soundBalance(_data._ownedCoins, limit());
}

double Wallet::platinumCoins() const
{
    return soundBalance(_data._ownedPlatinumCoins, limit());
}

bool Wallet::repairBalances()
{
    bool stored = false;
    for (double* field : {&_data._ownedCoins, &_data._ownedPlatinumCoins}) {
        double const sound = soundBalance(*field, limit());
        // NaN compares unequal to itself, so a stored NaN is rewritten too.
        if (!(*field == sound)) {
            _data.setAndStore(*field, sound);
            stored = true;
        }
    }
    return stored;
}

bool Wallet::canAddCoins(double amount) const
{
    return usableAmount(amount) && coins() + amount <= limit();
}

bool Wallet::addCoins(double amount)
{
    if (!canAddCoins(amount))
        return false;
    _data.setAndStore(_data._ownedCoins, coins() + amount);
    return true;
}

Wallet::Added Wallet::addCoinsUpToLimit(double amount)
{
    return addUpToLimit(_data._ownedCoins, amount);
}

bool Wallet::payCoins(double amount)
{
    return pay(_data._ownedCoins, amount);
}

Wallet::Added Wallet::addPlatinumCoinsUpToLimit(double amount)
{
    return addUpToLimit(_data._ownedPlatinumCoins, amount);
}

bool Wallet::payPlatinumCoins(double amount)
{
    return pay(_data._ownedPlatinumCoins, amount);
}

bool Wallet::pay(double& field, double amount)
{
    double const balance = soundBalance(field, limit());
    if (!usableAmount(amount) || amount > balance)
        return false;
    _data.setAndStore(field, balance - amount);
    return true;
}

Wallet::Added Wallet::addUpToLimit(double& field, double amount)
{
    if (!usableAmount(amount))
        return {};
    double const balance = soundBalance(field, limit());
    double const room = limit() - balance;
    // With a limit of 100 and a balance of 95, a gift of 10 adds 5 and sets limitHit; a gift of 5
    // fits exactly and leaves it false.
    Added added {amount <= room ? amount : room, amount > room};
    _data.setAndStore(field, balance + added.amount);
    return added;
}

} // namespace vexlo
