#pragma once
// What a completed anonymous sign-in starts, in its order: the user ids this player has had
// (a restored save on a new installation brings an old id that stays linked to the new one),
// the ad chain's stand-in, the remote configs, the remote links with their "delete" marks, the
// compensation grants with one alert per unclaimed coin entry, and the analytics user id,
// properties and events every area sends.
//
// Not for: the sign-in itself (net::AuthClient), retries (a failed sign-in leaves the launch
// offline; the game stays playable against the computer).
// Traps:
// - every operation returns at once without a signed-in user, the readers also without the
//   database; writes are fire-and-forget.
// - reads complete in any order and may arrive after the App has moved on: each checks the
//   area's span before it acts.
// - `_linkedUIDs` only grows, except for ids the operators mark "delete".

#include "app/GameArea.h"
#include "app/PlayerData.h"
#include "net/DataSnapshot.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

namespace net {
struct SignInResult;
}

// The ids after a sign-in as U of a player who had `_uid` (oldUid) and `_linkedUIDs`.
struct LinkedIds {
    TextList linked;
    // The length before this sign-in's additions.
    std::size_t beforeLength = 0;
    // The old id to link to U; none on a first launch or the same id again.
    std::optional<std::string> changedFrom;
};

// One unclaimed coin grant of the player's compensation node.
struct CompensationGrant {
    std::string key;
    double amount = 0;
    friend bool operator==(CompensationGrant const&, CompensationGrant const&) = default;
};

class SignIn : public GameArea {
public:
    // The home's user-id text shows this many characters of the id.
    static constexpr std::size_t SHOWN_UID_LENGTH = 13;
    // A grant above this is no compensation an operator could mean; it is not shown.
    static constexpr double MAX_COMPENSATION = 9999999;

    using GameArea::GameArea;

    static LinkedIds linkIds(TextList linked, std::string const& oldUid, std::string const& newUid);
    // Merges a "linkedUIDs" / U node: every child key is added when absent, then removed when
    // its value is the text "delete" (even if it was just added). Keys are not ids when empty.
    static void mergeRemoteLinks(TextList& linked, net::DataSnapshot const& links);
    // The entries whose "status" is exactly "unclaimed", whose "item" is "coin" and whose
    // "amount" is a positive number, in the order delivered.
    static std::vector<CompensationGrant> unclaimedCoinGrants(net::DataSnapshot const& node);

    // The home's user-id text, bound once with the screens.
    void bind(SceneBinder const& home);
    // Starts the sign-in; its completion runs onAnonymousSignInComplete.
    void startSignIn();
    void onAnonymousSignInComplete(net::SignInResult const& result);

    void logEvent(std::string const& name, nlohmann::json const& params = nullptr);
    void sendUserData();
    void sendUidChange(std::string const& oldUid);
    void getLinkedUIDs();
    void checkCompensation();
    void showCompensation();
    void showCompensationDialog(CompensationGrant const& grant);
    void updateCompensationStatus(std::string const& key);

    std::size_t _beforeLinkedUIDsLength = 0;
    net::DataSnapshot _compensationObj;

private:
    bool signedIn() const;
    bool canRead() const;
    void setAnalyticsUser();
    void claimCompensation(CompensationGrant const& grant);
    // The consent and ad chain, which ends by starting the deactivate handling.
    void initUMP();

    struct View {
        Bound<TextField> tf_uid;
    };

    bool _listening = false;
    View _view;
};

} // namespace vexlo
