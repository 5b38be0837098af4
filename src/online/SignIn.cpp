/*
 * Turns a completed anonymous sign-in into the start-up work that needs a user id. startSignIn
 * arms `_listening`, and onAnonymousSignInComplete lets one completion through, stores the new id
 * and its links, then starts the ad chain, configs, news, remote links, compensation and clock
 * check. Link and compensation reads come back later through callbacks that check the span. The
 * compensation node is kept in `_compensationObj`, filtered into grants, and each claim ends by
 * writing a new status under the grant's key.
 */
#include "online/SignIn.h"

#include "app/App.h"
#include "app/DateTime.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/ScoreText.h"
#include "app/SoundEffects.h"
#include "app/Wallet.h"
#include "net/Backend.h"
#include "online/TimeCheck.h"
#include "progression/HomeScreen.h"
#include "progression/MissionsScreen.h"
#include "progression/ShopScreen.h"
#include "ranking/NewsScreen.h"
#include "ranking/PastSeasons.h"
#include "ranking/Ranking.h"
#include "ranking/RemoteConfigs.h"
#include "services/Adverts.h"

#include <algorithm>
#include <cmath>

namespace vexlo {

namespace {

using nlohmann::json;

bool contains(TextList const& list, std::string const& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

// Works on its own copy of the list, so the caller can still read the old id while the result is
// built. With linked ["A"], old "A" and new "B" the result is ["A", "B"], beforeLength 1 and
// changedFrom "A". On a first launch, with an empty list and no old id, it is ["B"], beforeLength
// 0 and no changedFrom.
LinkedIds SignIn::linkIds(TextList linked, std::string const& oldUid, std::string const& newUid)
{
    LinkedIds ids;
    ids.beforeLength = linked.size();
    if (!oldUid.empty() && !contains(linked, oldUid))
        linked.push_back(oldUid);
    if (!contains(linked, newUid))
        linked.push_back(newUid);
    if (!oldUid.empty() && oldUid != newUid)
        ids.changedFrom = oldUid;
    ids.linked = std::move(linked);
    return ids;
}

void SignIn::mergeRemoteLinks(TextList& linked, net::DataSnapshot const& links)
{
    for (net::DataSnapshot const& link : links.children()) {
        std::string const& id = link.key();
        if (id.empty())
            continue;
        if (!contains(linked, id))
            linked.push_back(id);
        json const& value = link.value();
        // The type test must come first, because get_ref throws on a value that is not a string.
        // The mark removes an id whether it came from this node or was already in the local list.
        if (value.is_string() && value.get_ref<std::string const&>() == "delete")
            std::erase(linked, id);
    }
}

// Nothing is thrown for a malformed entry: each type is tested before the value is read, and the
// entry is skipped. The key travels with the amount because the claim later writes its status
// under that key.
std::vector<CompensationGrant> SignIn::unclaimedCoinGrants(net::DataSnapshot const& node)
{
    std::vector<CompensationGrant> grants;
    for (net::DataSnapshot const& entry : node.children()) {
        json const& status = entry.child("status").value();
        json const& item = entry.child("item").value();
        json const& amount = entry.child("amount").value();
        if (!status.is_string() || status.get_ref<std::string const&>() != "unclaimed")
            continue;
        if (!item.is_string() || item.get_ref<std::string const&>() != "coin")
            continue;
        // A negative, zero or absurd amount is an operator's slip, not coins to hand out.
        if (!amount.is_number() || !std::isfinite(amount.get<double>()) || amount.get<double>() <= 0
            || amount.get<double>() > MAX_COMPENSATION)
            continue;
        grants.push_back({entry.key(), amount.get<double>()});
    }
    return grants;
}

void SignIn::bind(SceneBinder const& home)
{
    home.bind(_view.tf_uid, "tf_uid");
}

bool SignIn::signedIn() const
{
    return _app.backend->auth().signedIn();
}

// Writers use this guard too, since they go through the same database pointer.
bool SignIn::canRead() const
{
    return signedIn() && _app.backend->database();
}

void SignIn::startSignIn()
{
    // Set before the call, so that a completion delivered during the call is accepted as well.
    _listening = true;
    _app.backend->auth().signInAnonymously([this, span = _timers.span()](net::SignInResult const& result) {
        if (span)
            onAnonymousSignInComplete(result);
    });
}

void SignIn::onAnonymousSignInComplete(net::SignInResult const& result)
{
    // One completion per launch: a second one (a sign-in asked again elsewhere) changes nothing.
    if (!_listening)
        return;
    _listening = false;
    if (!result.ok || result.uid.empty()) {
        // The ad chain does not depend on a user id, so it starts after a failed sign-in too.
        // Nothing below runs then, and the stored id and links stay as they were.
        initUMP();
        _app.ranking.showTodayRankingUnavailable();
        return;
    }

    PlayerData& data = _app.data;
    std::string const& uid = result.uid;
    // Must run before `_uid` is overwritten below, because the stored id is still the old one
    // here.
    LinkedIds ids = linkIds(data._linkedUIDs, data._uid, uid);
    _beforeLinkedUIDsLength = ids.beforeLength;
    data.setAndStore(data._linkedUIDs, std::move(ids.linked));
    if (ids.changedFrom)
        sendUidChange(*ids.changedFrom);
    data.setAndStore(data._uid, uid);
    data.flush();
    // An id shorter than the limit is shown whole, as substr stops at the end of the text.
    _view.tf_uid->setText(uid.substr(0, SHOWN_UID_LENGTH));

    // Reads the id from `_uid`, so it has to follow the store above.
    setAnalyticsUser();

    initUMP();
    _app.configs.getConfigs();
    _app.news.getNews();
    // The crown check follows the links (getLinkedUIDs starts it when they are read).
    getLinkedUIDs();
    checkCompensation();
    // Missions and the initial ranking depend on the calendar day, so they are passed as actions
    // that run, in this order, once the clock is trusted. The reads started above are not waited
    // for.
    _app.timeCheck.testTimeIsCorrect(
        [this] { _app.missions.updateMissions(); }, [this] { _app.ranking.sendAndGetInitialRanking(); });
}

void SignIn::initUMP()
{
    _app.adverts.initUMP();
}

void SignIn::setAnalyticsUser()
{
    net::AnalyticsClient& analytics = _app.backend->analytics();
    AppInfo const& info = *_app.appInfo;
    PixelSize const screen = info.screenPixelSize();
    analytics.setUserId(_app.data._uid);
    analytics.setUserProperty("language", info.languageCode());
    analytics.setUserProperty("manufacturer", info.deviceManufacturer());
    analytics.setUserProperty("os", info.osDescription());
    analytics.setUserProperty("screenResolutionX", std::to_string(screen.width));
    analytics.setUserProperty("screenResolutionY", std::to_string(screen.height));
}

void SignIn::logEvent(std::string const& name, json const& params)
{
    if (!signedIn())
        return;
    _app.backend->analytics().logEvent(name, params);
}

void SignIn::sendUserData()
{
    if (!canRead())
        return;
    std::string const now = DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())).toDateText();
    _app.backend->database()
        ->ref("users")
        .child(_app.backend->auth().uid())
        .set({{"installDate", _app.data._installDate.toDateText()}, {"updatedAt", now}});
}

// Writes linkedUIDs / new id / old id = date text. getLinkedUIDs reads the same node and takes the
// child keys as ids, so the date is kept only as a value that is not "delete".
void SignIn::sendUidChange(std::string const& oldUid)
{
    if (!canRead())
        return;
    std::string const now = DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())).toDateText();
    _app.backend->database()->ref("linkedUIDs").child(_app.backend->auth().uid()).child(oldUid).set(now);
}

void SignIn::getLinkedUIDs()
{
    if (!canRead())
        return;
    _app.backend->database()
        ->ref("linkedUIDs")
        .child(_app.backend->auth().uid())
        .once([this, span = _timers.span()](std::optional<net::DatabaseError> error, net::DataSnapshot links) {
            // After an error the crown check is not started, and the local links stay unchanged. A
            // node without children is no error: the merge is skipped and the check still starts.
            if (!span || error)
                return;
            if (links.childCount() > 0) {
                mergeRemoteLinks(_app.data._linkedUIDs, links);
                // The merge changed the list in place, so it has to be stored explicitly before
                // the flush.
                _app.data.store(_app.data._linkedUIDs);
                _app.data.flush();
            }
            _app.pastSeasons.getRemoteRankingFixedDate();
        });
}

void SignIn::checkCompensation()
{
    if (!canRead())
        return;
    _app.backend->database()
        ->ref("compensation")
        .child(_app.backend->auth().uid())
        .once([this, span = _timers.span()](std::optional<net::DatabaseError> error, net::DataSnapshot node) {
            if (!span || error || !node.exists())
                return;
            _compensationObj = std::move(node);
            showCompensation();
        });
}

// Shows every grant of the kept node in one pass. The list of grants lives only as long as this
// loop, while the alerts are answered later.
void SignIn::showCompensation()
{
    for (CompensationGrant const& grant : unclaimedCoinGrants(_compensationObj))
        showCompensationDialog(grant);
}

void SignIn::showCompensationDialog(CompensationGrant const& grant)
{
    Localizer const& lang = _app.localizer;
    std::string const amount = numberText(grant.amount);
    // The alerts queue: each waits for the one before it to be answered.
    _app.alert.show(lang.text("お知らせ", "Notice"),
        lang.text("補填のコイン" + amount + "枚が届きました", "You've received " + amount + " coins as compensation."),
        lang.text("受けとる", "Claim"), [this, grant, span = _timers.span()] {
            if (span)
                claimCompensation(grant);
        });
}

// The coins are added before the home's coin text and the shop badge are refreshed, so both show
// the new balance. The flush comes before the status write.
void SignIn::claimCompensation(CompensationGrant const& grant)
{
    PlayerData& data = _app.data;
    _app.sound.playSE(SoundEffects::_clickSE);
    _app.wallet.addCoinsUpToLimit(grant.amount);
    _app.home.showOwnedCoins();
    _app.shop.updateShopBadge();
    data.flush();
    updateCompensationStatus(grant.key);
    logEvent("receive_compensation", {{"timestamp", grant.key}, {"item", "coin"}, {"amount", grant.amount}});
}

// The new text is no longer exactly "unclaimed", so once it has landed unclaimedCoinGrants skips
// the entry at the next read.
void SignIn::updateCompensationStatus(std::string const& key)
{
    if (!canRead())
        return;
    std::string const now = DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())).toDateText();
    _app.backend->database()
        ->ref("compensation")
        .child(_app.backend->auth().uid())
        .child(key)
        .child("status")
        .set("claimedAt_" + now);
}

} // namespace vexlo
