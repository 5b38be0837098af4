#include "online/RoomProtocol.h"

#include "app/App.h"
#include "app/DateTime.h"
#include "match/MatchFlow.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "online/Matchmaking.h"
#include "progression/ProfileIcons.h"
#include "runtime/Utf8.h"

#include <cmath>

namespace vexlo {

namespace {

// A nickname from a room, as the panel shows it: repaired UTF-8 of at most the rules' length.
constexpr std::size_t NICKNAME_BYTES = 60;

std::string textOr(net::DataSnapshot const& entry, char const* field, std::string fallback)
{
    nlohmann::json const& value = entry.child(field).value();
    return value.is_string() ? value.get<std::string>() : fallback;
}

std::optional<double> numberOf(net::DataSnapshot const& entry, char const* field)
{
    nlohmann::json const& value = entry.child(field).value();
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        return std::nullopt;
    return value.get<double>();
}

} // namespace

// Nothing of single play or of a match the computer plays in disguise goes to a room.
bool RoomProtocol::sendsToRoom() const
{
    MatchFlow const& flow = _app.matchFlow;
    return flow._gameMode != GameMode::Single && !flow._switchedCpu;
}

bool RoomProtocol::signedIn() const
{
    return _app.backend->auth().signedIn() && _app.backend->database();
}

void RoomProtocol::startListenRoomState()
{
    Matchmaking const& matchmaking = _app.matchmaking;
    if (!signedIn() || matchmaking._currentRoomID.empty())
        return;
    stopListenRoomState();
    _roomListenerPath = matchmaking.roomPath();
    _roomListener = _app.backend->database()
                        ->ref(_roomListenerPath)
                        .on([this, span = _room.span()](net::DataSnapshot const& snapshot) {
                            if (span)
                                onRoomStateChanged(snapshot);
                        });
}

void RoomProtocol::stopListenRoomState()
{
    if (_app.matchmaking._currentRoomID.empty())
        return;
    _room.reset();
    if (_roomListener != 0) {
        if (net::DatabaseClient* database = _app.backend->database())
            database->ref(_roomListenerPath).off(_roomListener);
    }
    _roomListener = 0;
}

void RoomProtocol::onRoomStateChanged(net::DataSnapshot const& snapshot)
{
    MatchFlow const& flow = _app.matchFlow;
    if (!snapshot.exists() || snapshot.childCount() == 0)
        return;
    if ((flow._currentGameState == RoomState::SentMyTurn || flow._currentGameState == RoomState::WaitingOppTurn)
        && !flow._duringGame)
        return;
    net::DataSnapshot const players = snapshot.child("players");
    if (!players.exists())
        return;
    _lastReceivedObject = players;
    net::DataSnapshot const own = players.child(_app.backend->auth().uid());
    net::DataSnapshot const opponent = players.child(_app.matchmaking._uid2);
    if (!own.exists() || !opponent.exists())
        return;
    if (flow._currentGameState == RoomState::WaitingReady && textOr(own, "state", "") == "ready"
        && textOr(opponent, "state", "") == "ready")
        onPlayersReady(opponent);
}

void RoomProtocol::sendReady()
{
    MatchFlow& flow = _app.matchFlow;
    if (!signedIn() || flow._currentGameState != RoomState::WaitingRoomMade)
        return;
    flow._currentGameState = RoomState::WaitingReady;
    PlayerData& data = _app.data;
    RuleMode const mode = flow.ruleMode();
    int const season = _app._currentSeason;
    std::string const date = DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())).toDateText();
    nlohmann::json const entry = {
        {"state", "ready"},
        {"nickname", data._nickname},
        {"charaID", data._currentChara},
        {"frameID", data._currentFrame},
        {"wallpaperID", data._currentWallpaper},
        {"rating", data.seasonRating(mode, seasonKey(season))},
        {"date", date},
        {"season", season},
        {"lastSeasonRank", _app.profileIcons.getPastSeasonRank(mode, season - 1)},
        {"numCrowns", _app.profileIcons.getNumCrowns(mode)},
    };
    _app.backend->database()
        ->ref(_app.matchmaking.roomPath())
        .child("players")
        .child(_app.backend->auth().uid())
        .set(entry);
}

void RoomProtocol::onPlayersReady(net::DataSnapshot const& opponent)
{
    MatchFlow& flow = _app.matchFlow;
    Matchmaking& matchmaking = _app.matchmaking;
    if (flow._currentGameState != RoomState::WaitingReady)
        return;
    flow._currentGameState = RoomState::WaitingInitNum;
    matchmaking.stopSwitchCpuTimer();
    matchmaking.hideCancelMatchingButton();
    flow._switchedCpu = false;

    matchmaking._nickname2 = utf8::cut(utf8::sanitize(textOr(opponent, "nickname", "")), NICKNAME_BYTES);
    matchmaking._chara2 = textOr(opponent, "charaID", matchmaking._chara2);
    matchmaking._frame2 = textOr(opponent, "frameID", matchmaking._frame2);
    matchmaking._wallpaper2 = textOr(opponent, "wallpaperID", matchmaking._wallpaper2);
    std::optional<double> const season = numberOf(opponent, "season");
    std::optional<double> const rating = numberOf(opponent, "rating");
    matchmaking._rating2 = season && *season == _app._currentSeason && rating ? *rating : 1500;
    if (std::optional<double> const rank = numberOf(opponent, "lastSeasonRank");
        rank && *rank < Matchmaking::NO_LAST_SEASON_RANK)
        matchmaking._lastSeasonRank2 = static_cast<int>(*rank);
    if (std::optional<double> const crowns = numberOf(opponent, "numCrowns"); crowns && *crowns > 0)
        matchmaking._numCrowns2 = static_cast<int>(std::min(*crowns, 1e6));

    _app.tweens.delayedCall(_room, MATCHED_DELAY_SECONDS, [this] {
        Matchmaking& matchmaking = _app.matchmaking;
        if (matchmaking._cancelGame) {
            matchmaking.cancelMatching();
            stopListenRoomState();
            removeRoom();
            return;
        }
        matchmaking.showMatched();
    });
}

void RoomProtocol::sendInitNum(std::string const&)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendNum(std::string const&, int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendReceiveTurn(int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendItemUsing(std::string const&, std::string const&, int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendEmoteSending(std::string const&, int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::removeRoom()
{
    if (!signedIn() || _app.matchmaking._currentRoomID.empty())
        return;
    _app.backend->database()->ref(_app.matchmaking.roomPath()).remove();
}

} // namespace vexlo
