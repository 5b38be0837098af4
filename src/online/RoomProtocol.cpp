/*
 * Plays an online match through a shared database room: each side writes its progress into its own
 * entry under `players` and reads the opponent's from snapshots of the whole room. What a snapshot
 * means depends on the match flow's `_currentGameState`, so handlePlayers picks the step by that
 * state, and the send methods mostly move it on before they write. The order is ready, secrets,
 * acknowledged secrets, then guesses that are acknowledged turn by turn. Incoming fields are
 * checked before use, and refused ones are counted in `_rejectedFields`. roomPath must give a path
 * before anything is listened to, written or removed.
 */
#include "online/RoomProtocol.h"

#include "app/App.h"
#include "app/DateTime.h"
#include "app/NicknameFilter.h"
#include "match/ActivationRules.h"
#include "match/Countdown.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "net/DatabasePath.h"
#include "online/Matchmaking.h"
#include "progression/ProfileIcons.h"
#include "rules/ItemNames.h"
#include "rules/Numbers.h"
#include "runtime/Utf8.h"

#include <algorithm>
#include <cmath>

namespace vexlo {

namespace {

using net::DataSnapshot;
using nlohmann::json;

constexpr std::string_view STATE_READY = "ready";
constexpr std::string_view STATE_RECEIVE_ANSWER = "receiveAnswer";
// The turn number follows directly, so the acknowledgement of turn 3 reads "receiveTurn3".
constexpr char const* RECEIVE_TURN = "receiveTurn";
// The profile's ids on the wire: digits only, as the catalogues number them.
constexpr std::size_t MAX_ID_BYTES = 8;
constexpr std::size_t MAX_STATE_BYTES = 16;
// A rating or a count far outside anything the game can reach is not taken.
constexpr double MAX_PROFILE_NUMBER = 1e7;

std::string turnKey(int turn)
{
    return "turn" + std::to_string(turn);
}

// Empty text is refused explicitly, because all_of is true for an empty range.
bool isDigitText(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The emote pictures are "Emote0" to "Emote3".
bool isEmoteId(std::string_view id)
{
    return id.size() == 1 && id[0] >= '0' && id[0] <= '3';
}

} // namespace

// ---- who and where ----

bool RoomProtocol::signedIn() const
{
    // The database pointer is tested here, so callers that passed this check use it without
    // another test.
    return _app.backend->auth().signedIn() && _app.backend->database() && !ownUid().empty();
}

std::string RoomProtocol::ownUid() const
{
    return _app.backend->auth().uid();
}

// False against the computer, also when an online search ended in the switch: the match then runs
// through the same calls, but nothing is written to a room.
bool RoomProtocol::sendsToRoom() const
{
    MatchFlow const& flow = _app.matchFlow;
    return flow._gameMode != GameMode::Single && !flow._switchedCpu;
}

// An empty string means that there is no usable room, and callers must test for it before they
// build a reference.
std::string RoomProtocol::roomPath() const
{
    Matchmaking const& search = _app.matchmaking;
    // The id names two players, one of them this one: nothing else becomes a path.
    auto const pairing = Matchmaking::parseRoomId(search._currentRoomID, ownUid());
    // The opponent named in the id must also be the one stored in `_uid2`; an id and a uid that do
    // not belong together give no path.
    if (!pairing || pairing->opponentUid != search._uid2)
        return "";
    // In a friend match the watchword becomes a path segment too, so it has to be a valid key.
    if (_app.matchFlow._gameMode == GameMode::Friend && !net::DatabasePath::isValidKey(search._watchword))
        return "";
    return search.roomPath();
}

std::string RoomProtocol::filterNickname(std::string const& raw) const
{
    return sanitizeText(utf8::cut(raw, MAX_NICKNAME_BYTES), _app.data._updatedBannedWords);
}

// ---- listening ----

void RoomProtocol::startListenRoomState()
{
    // Both checks come before the old listener is dropped: a call that cannot start a new one
    // leaves everything as it was.
    std::string const path = roomPath();
    if (!signedIn() || path.empty())
        return;
    stopListenRoomState();
    // The reset ends the spans captured for the previous room, so a late event of that room is
    // dropped by the `if (span)` in its callback.
    _room.reset();
    _lastReceivedObject = {};
    _lastRoom = {};
    _receivedEmotes.clear();
    _sentReceiveAnswer = false;
    _checkSentNumJob.abort();
    // Kept for the detaching: `off` has to go to the reference the listener was added on, even if
    // roomPath gives something else by then.
    _listenedPath = path;
    _listener = _app.backend->database()->ref(path).on(
        [this, span = _room.span()](DataSnapshot const& room) {
            if (span)
                onRoomStateChanged(room);
        },
        [this, span = _room.span()](net::DatabaseError const&) {
            // The listener is gone (the rules refused it); the match's own timers end it.
            if (span)
                _listener = 0;
        });
}

// Needs the room id still set: once `_currentRoomID` is cleared, this returns without detaching.
// Call it before the id is reset.
void RoomProtocol::stopListenRoomState()
{
    if (_app.matchmaking._currentRoomID.empty())
        return;
    if (_listener != 0 && _app.backend->database())
        _app.backend->database()->ref(_listenedPath).off(_listener);
    _listener = 0;
    _room.reset();
}

// Handles the last snapshot once more from the event loop instead of by a direct call, so the
// current handling finishes first. Needed when a state change makes data meaningful that has
// already arrived, as the database need not send it again.
void RoomProtocol::recheckRoom()
{
    if (!_lastRoom.exists())
        return;
    _app.loop.post(_room, [this] { onRoomStateChanged(_lastRoom); });
}

// ---- the state machine ----

void RoomProtocol::onRoomStateChanged(DataSnapshot const& room)
{
    MatchFlow const& flow = _app.matchFlow;
    RoomState const state = flow._currentGameState;
    // In these two turn states a snapshot counts only while the game is running.
    if ((state == RoomState::SentMyTurn || state == RoomState::WaitingOppTurn) && !flow._duringGame)
        return;
    // A deleted room: whoever deleted it first ended the match for both.
    if (room.childCount() == 0)
        return;
    // Stored before the handling, because handlePlayers may ask for a recheck of this very
    // snapshot.
    _lastRoom = room;
    for (DataSnapshot const& child : room.children()) {
        if (child.key() != "players")
            continue;
        // checkSentNum later looks in here for the own guess.
        _lastReceivedObject = child;
        handlePlayers(child);
    }
}

void RoomProtocol::handlePlayers(DataSnapshot const& players)
{
    MatchFlow& flow = _app.matchFlow;
    if (_app.matchmaking._uid2.empty())
        return;
    // Both entries must be there as objects; until the slower side has written its first one,
    // snapshots pass without effect.
    DataSnapshot const own = players.child(ownUid());
    DataSnapshot const opponent = players.child(_app.matchmaking._uid2);
    if (!own.exists() || !opponent.exists() || !own.value().is_object() || !opponent.value().is_object())
        return;
    RoomState const state = flow._currentGameState;
    switch (state) {
    case RoomState::WaitingReady:
        // A missing or refused field comes back as nullopt, which is unequal to any text, so it
        // counts as not ready.
        if (text(own, "state", MAX_STATE_BYTES) == STATE_READY
            && text(opponent, "state", MAX_STATE_BYTES) == STATE_READY)
            onPlayersReady(opponent);
        break;
    case RoomState::WaitingInitNum:
    case RoomState::SentInitNum:
        takeOpponentSecret(own, opponent);
        break;
    case RoomState::SentMyTurn:
        // The number must match the current turn. The opponent's `state` keeps its last value
        // until it is overwritten, so in turn 3 a leftover "receiveTurn2" is no acknowledgement.
        if (text(opponent, "state", MAX_STATE_BYTES) == RECEIVE_TURN + std::to_string(flow.state._currentTurn)) {
            _checkSentNumJob.abort();
            flow.judgeResult();
        }
        break;
    case RoomState::WaitingOppTurn:
        // One snapshot can hold an item use and the guess of the same turn. The item goes first,
        // because taking the guess can move the match on.
        applyOpponentItemUse(opponent);
        takeOpponentGuess(opponent);
        break;
    default:
        break;
    }
    // The match may have ended above.
    switch (flow._currentGameState) {
    case RoomState::WaitingInitNum:
    case RoomState::SentInitNum:
    case RoomState::WaitingOppTurn:
    case RoomState::ReceiveOppTurn:
    case RoomState::WaitingMyTurn:
    case RoomState::SentMyTurn:
    case RoomState::SentReceiveTurn:
        showOpponentEmote(opponent);
        break;
    default:
        break;
    }
    // A step above moved the state on: what else the same snapshot holds (a guess that came with
    // its acknowledgement after a reconnect) is for the new state.
    if (flow._currentGameState != state)
        recheckRoom();
}

// Takes the opponent's secret, and in Item Mode its two items, acknowledges them and starts the
// match once the opponent has acknowledged this side's. It runs again with each snapshot in these
// states, so its steps must bear repetition.
void RoomProtocol::takeOpponentSecret(DataSnapshot const& own, DataSnapshot const& opponent)
{
    MatchFlow& flow = _app.matchFlow;
    MatchState& match = flow.state;
    auto const answer = text(opponent, "answer", MAX_NUMBER_LENGTH);
    if (!answer || !isValidNumber(*answer, match.numberLength())) {
        // Adds 1 for an answer that came but is invalid and 0 for one that is not there yet, since
        // waiting is normal.
        _rejectedFields += answer.has_value();
        return;
    }
    bool const itemMode = match._ruleMode == RuleMode::Item;
    std::optional<std::string> first;
    std::optional<std::string> second;
    if (itemMode) {
        DataSnapshot const items = opponent.child("items");
        first = text(items, "0", 16);
        second = text(items, "1", 16);
        // The two items must be known names and differ from each other; the secret is not taken
        // without them.
        if (!first || !second || !isItemName(*first) || !isItemName(*second) || *first == *second) {
            _rejectedFields += items.exists();
            return;
        }
    }
    if (text(own, "state", MAX_STATE_BYTES) != STATE_RECEIVE_ANSWER)
        sendReceiveAnswer();
    // Taken once: an answer rewritten later is not the secret the opponent plays with.
    if (match._rightNumbers2.empty()) {
        match._rightNumbers2 = *answer;
        if (itemMode)
            flow.items.setOpponentItems(*first, *second);
    }
    _app.matchScreen.showStatus(2, false);
    // Both directions are confirmed here: the opponent's secret passed the checks above, and its
    // `receiveAnswer` says that this side's arrived.
    if (text(opponent, "state", MAX_STATE_BYTES) == STATE_RECEIVE_ANSWER)
        onAnswersReady();
}

void RoomProtocol::applyOpponentItemUse(DataSnapshot const& opponent)
{
    MatchFlow& flow = _app.matchFlow;
    MatchState const& match = flow.state;
    if (match._ruleMode != RuleMode::Item)
        return;
    DataSnapshot const use = opponent.child("usedItemAt" + std::to_string(match._currentTurn));
    if (!use.exists())
        return;
    auto const item = text(use, "itemName", 16);
    auto const param = text(use, "param", MAX_NUMBER_LENGTH);
    auto const holds = [](std::vector<std::string> const& list, std::string const& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // An item can be used only while it is still among the opponent's selected ones.
    if (!item || !param || !holds(match._selectedItems2, *item)) {
        // A use already applied comes again with every later snapshot of the turn.
        _rejectedFields += !item || !param || !holds(match._usedItems2, *item);
        return;
    }
    ItemPanel& items = _app.matchScreen.items;
    std::string const& secret = match._rightNumbers2;
    if (*item == ITEM_HIGH_LOW) {
        items.letOppUseHighLow();
    } else if (*item == ITEM_SHOT) {
        items.letOppUseShot(*param);
    } else if (*item == ITEM_SHUFFLE) {
        // A shuffle reorders the same digits; anything else would be a new secret.
        std::string sortedOld = secret;
        // Sorted copies are compared: "1234" to "3142" gives "1234" twice and passes, while "1235"
        // differs and is refused.
        std::string sortedNew = *param;
        std::sort(sortedOld.begin(), sortedOld.end());
        std::sort(sortedNew.begin(), sortedNew.end());
        if (sortedOld != sortedNew) {
            ++_rejectedFields;
            return;
        }
        items.letOppUseShuffle(*param);
    } else {
        // A change replaces one digit.
        std::size_t differing = 0;
        // Counts the positions that differ: "1234" to "1734" gives 1 and passes. The loop stops at
        // the shorter text, so unequal lengths are refused separately below.
        for (std::size_t i = 0; i < secret.size() && i < param->size(); ++i)
            differing += secret[i] != (*param)[i];
        if (param->size() != secret.size() || differing != 1) {
            ++_rejectedFields;
            return;
        }
        items.letOppUseChange(*param);
    }
}

void RoomProtocol::takeOpponentGuess(DataSnapshot const& opponent)
{
    MatchFlow& flow = _app.matchFlow;
    if (flow.state._currentTurn < 1)
        return;
    // The guess is looked up under the current turn's key, so guesses of earlier turns that stay
    // in the entry are not played again.
    auto const guess = text(opponent, turnKey(flow.state._currentTurn), MAX_NUMBER_LENGTH);
    if (!guess)
        return;
    if (!isValidNumber(*guess, flow.state.numberLength())) {
        ++_rejectedFields;
        return;
    }
    // With this flag set, the arrival of a valid guess loses the match instead of being played.
    if (_app.countdown._backgroundTimeUp) {
        flow.loseGame("backgroundTimeUp");
        return;
    }
    flow.letOppEnterNumbers(*guess);
}

void RoomProtocol::showOpponentEmote(DataSnapshot const& opponent)
{
    int const turn = _app.matchFlow.state._currentTurn;
    // The emote field stays in the entry and comes with later snapshots too; the map by turn shows
    // it once.
    if (_receivedEmotes.contains(turn))
        return;
    auto const id = text(opponent, "sentEmoteAt" + std::to_string(turn), 2);
    if (!id)
        return;
    if (!isEmoteId(*id)) {
        ++_rejectedFields;
        return;
    }
    _receivedEmotes[turn] = *id;
    _app.matchScreen.onReceiveEmote(*id);
}

// Gives nullopt both for a missing field and for a refused one, but counts only the refused one.
// The type is tested before get_ref, which throws on anything but a string; the limit is in bytes,
// not characters.
std::optional<std::string> RoomProtocol::text(DataSnapshot const& entry, std::string const& field, std::size_t maxBytes)
{
    DataSnapshot const value = entry.child(field);
    if (!value.exists())
        return std::nullopt;
    if (!value.value().is_string() || value.value().get_ref<std::string const&>().size() > maxBytes) {
        ++_rejectedFields;
        return std::nullopt;
    }
    return value.value().get<std::string>();
}

// The bound on the size also keeps the callers' later casts to int within range.
std::optional<double> RoomProtocol::number(DataSnapshot const& entry, std::string const& field)
{
    DataSnapshot const value = entry.child(field);
    if (!value.exists())
        return std::nullopt;
    if (!value.value().is_number() || !std::isfinite(value.value().get<double>())
        || std::abs(value.value().get<double>()) > MAX_PROFILE_NUMBER) {
        ++_rejectedFields;
        return std::nullopt;
    }
    return value.value().get<double>();
}

// ---- ready ----

void RoomProtocol::sendReady()
{
    MatchFlow& flow = _app.matchFlow;
    if (!signedIn() || flow._currentGameState != RoomState::WaitingRoomMade || roomPath().empty())
        return;
    // Set before the write, so that an event following it is already met in the new state. It also
    // makes a second call return at the check above.
    flow._currentGameState = RoomState::WaitingReady;
    PlayerData& data = _app.data;
    RuleMode const mode = flow.ruleMode();
    int const season = _app._currentSeason;
    // State and profile go in one write: an opponent that sees `ready` has the profile as well.
    json const entry {
        {"state", STATE_READY},
        {"nickname", data._nickname},
        {"charaID", data._currentChara},
        {"frameID", data._currentFrame},
        {"wallpaperID", data._currentWallpaper},
        {"rating", data.seasonRating(mode, seasonKey(season))},
        {"date", DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())).toDateText()},
        {"season", season},
        {"lastSeasonRank", _app.profileIcons.getPastSeasonRank(mode, season - 1)},
        {"numCrowns", _app.profileIcons.getNumCrowns(mode)},
    };
    _app.backend->database()->ref(roomPath()).child("players").child(ownUid()).set(entry, writeDone());
}

void RoomProtocol::onPlayersReady(DataSnapshot const& opponent)
{
    MatchFlow& flow = _app.matchFlow;
    if (flow._currentGameState != RoomState::WaitingReady)
        return;
    flow._currentGameState = RoomState::WaitingInitNum;
    // Neither the switch to the computer nor a cancel can happen any more.
    _app.matchmaking.stopSwitchCpuTimer();
    _app.matchmaking.hideCancelMatchingButton();
    flow._switchedCpu = false;

    // The read limit is four times the display limit, so a moderately long name is shortened by
    // filterNickname, while one beyond it is refused and becomes empty.
    _app.matchmaking._nickname2 = filterNickname(text(opponent, "nickname", MAX_NICKNAME_BYTES * 4).value_or(""));
    for (auto [field, target] : {std::pair {"charaID", &_app.matchmaking._chara2},
             {"frameID", &_app.matchmaking._frame2}, {"wallpaperID", &_app.matchmaking._wallpaper2}}) {
        auto const id = text(opponent, field, MAX_ID_BYTES);
        if (id && isDigitText(*id))
            *target = *id;
        else
            *target = "0";
    }
    auto const rating = number(opponent, "rating");
    auto const season = number(opponent, "season");
    // A rating counts only for the season running here: with season 12 here, an entry from season
    // 11 gets the default. A valid 1523.7 becomes 1523.
    _app.matchmaking._rating2
        = rating && *rating >= 0 && season && *season == _app._currentSeason ? std::floor(*rating) : DEFAULT_RATING;
    auto const rank = number(opponent, "lastSeasonRank");
    // Ranks from 1 to just below NO_SEASON_RANK are taken; a missing one or one outside means
    // unranked.
    _app.matchmaking._lastSeasonRank2
        = rank && *rank >= 1 && *rank < NO_SEASON_RANK ? static_cast<int>(*rank) : NO_SEASON_RANK;
    auto const crowns = number(opponent, "numCrowns");
    _app.matchmaking._numCrowns2 = crowns && *crowns > 0 ? static_cast<int>(*crowns) : 0;

    // Owned by `_room`, so the step ends with the room's span.
    _app.tweens.delayedCall(_room, MATCHED_DELAY_SECONDS, [this] { presentOpponent(); });
}

// A cancel may have come in during the delay, so it is checked here again. The listener stops
// before the removal, and both steps still read the room id, which therefore has to last until the
// end.
void RoomProtocol::presentOpponent()
{
    if (_app.matchmaking._cancelGame) {
        _app.matchmaking.cancelMatching();
        stopListenRoomState();
        removeRoom();
        return;
    }
    _app.matchmaking.showMatched();
}

// ---- the secrets ----

void RoomProtocol::sendInitNum(std::string const& secret)
{
    MatchFlow& flow = _app.matchFlow;
    if (!sendsToRoom() || !signedIn() || flow._currentGameState != RoomState::WaitingInitNum)
        return;
    flow._currentGameState = RoomState::SentInitNum;
    json values {{"answer", secret}};
    if (flow.state._ruleMode == RuleMode::Item && flow.state._selectedItems1.size() == 2) {
        // A key with a slash is a path below the entry, so the items land as children `0` and `1`
        // of `items`, where takeOpponentSecret reads them.
        values["items/0"] = flow.state._selectedItems1[0];
        values["items/1"] = flow.state._selectedItems1[1];
    }
    // One multi-path update: the opponent never sees the secret without the items.
    _app.backend->database()->ref(roomPath()).child("players").child(ownUid()).update(values, writeDone());
}

void RoomProtocol::sendReceiveAnswer()
{
    // The flag covers the time until the write shows up in a snapshot, during which
    // takeOpponentSecret still sees the old state and calls again.
    if (!sendsToRoom() || !signedIn() || _sentReceiveAnswer)
        return;
    _sentReceiveAnswer = true;
    // This overwrites `ready` in the same field. Nothing is lost, because the opponent sends its
    // answer only after it has left WaitingReady.
    write("state", std::string(STATE_RECEIVE_ANSWER));
}

void RoomProtocol::onAnswersReady()
{
    MatchFlow& flow = _app.matchFlow;
    RoomState const state = flow._currentGameState;
    if (state != RoomState::WaitingInitNum && state != RoomState::SentInitNum)
        return;
    // The sides hold opposite values: in room "A_B", A has `_firstPlayer` 1 and waits for its own
    // move, while B waits for the opponent's.
    flow._currentGameState = flow._firstPlayer == 1 ? RoomState::WaitingMyTurn : RoomState::WaitingOppTurn;
    _app.countdown.stopCountdown();
    if (flow.state._ruleMode == RuleMode::Item)
        flow.scheduleMatchStep(OPP_ITEMS_SHOWN_SECONDS, [this] { _app.matchScreen.items.showSelectedItems(2); });
    flow.scheduleMatchStep(BOARDS_SHOWN_SECONDS, [this] { _app.matchFlow.showBothBoards(); });
    flow._delayedStartJob = flow.scheduleMatchStep(START_SECONDS, [this] { _app.matchFlow.startGame(); });
}

// ---- the moves ----

void RoomProtocol::sendNum(std::string const& guess, int turn)
{
    // `turn` must be the match's current turn: the guess is stored under it, but the
    // acknowledgement and checkSentNum look for `_currentTurn`.
    MatchFlow& flow = _app.matchFlow;
    if (!sendsToRoom() || !signedIn() || flow._currentGameState != RoomState::WaitingMyTurn)
        return;
    flow._currentGameState = RoomState::SentMyTurn;
    write(turnKey(turn), guess);
    _checkSentNumJob.abort();
    _checkSentNumJob = flow.scheduleMatchStep(ACK_TIMEOUT_SECONDS, [this] { checkSentNum(); });
}

// Decides who is to blame when no acknowledgement came in time. If the last snapshot holds the own
// guess, it reached the room and the silent opponent loses; if not, the connection is blamed and
// the match is drawn.
void RoomProtocol::checkSentNum()
{
    MatchFlow& flow = _app.matchFlow;
    if (flow._currentGameState != RoomState::SentMyTurn || !_lastReceivedObject.exists())
        return;
    std::string const key = turnKey(flow.state._currentTurn);
    DataSnapshot const stored = _lastReceivedObject.child(ownUid()).child(key);
    if (stored.exists())
        flow.winGame("noResponse");
    else
        flow.drawGame("badConnection");
}

void RoomProtocol::sendReceiveTurn(int turn)
{
    MatchFlow& flow = _app.matchFlow;
    // Allowed only after a guess was received, and the state moves on at once, so a turn is not
    // acknowledged twice.
    if (!sendsToRoom() || !signedIn() || flow._currentGameState != RoomState::ReceiveOppTurn)
        return;
    flow._currentGameState = RoomState::SentReceiveTurn;
    write("state", RECEIVE_TURN + std::to_string(turn));
}

void RoomProtocol::sendItemUsing(std::string const& itemName, std::string const& param, int turn)
{
    // An item can be sent only before the guess, as sendNum leaves WaitingMyTurn. The key holds
    // one use per turn.
    if (!sendsToRoom() || !signedIn() || _app.matchFlow._currentGameState != RoomState::WaitingMyTurn)
        return;
    write("usedItemAt" + std::to_string(turn), json {{"itemName", itemName}, {"param", param}});
}

// Not tied to a state, since emotes may be sent in the opponent's turn too; the receiver decides
// when to show them.
void RoomProtocol::sendEmoteSending(std::string const& emoteId, int turn)
{
    if (!sendsToRoom() || !signedIn())
        return;
    write("sentEmoteAt" + std::to_string(turn), emoteId);
}

// Sets a single field and leaves the rest of the own entry alone. Callers must have checked
// signedIn, as the database is used here without a test.
void RoomProtocol::write(std::string const& field, json const& value)
{
    std::string const path = roomPath();
    if (path.empty())
        return;
    _app.backend->database()->ref(path).child("players").child(ownUid()).child(field).set(value, writeDone());
}

// Counts a write as started when the callback is made, so call it exactly once per write.
net::WriteCallback RoomProtocol::writeDone()
{
    ++_writesInFlight;
    // The span is that of `_timers`, not `_room`: writes must still be counted after listening has
    // stopped, since that is when a removal waits for them.
    return [this, span = _timers.span()](std::optional<net::DatabaseError>) {
        // A failed write counts as finished too, or the removal would wait forever. With two
        // writes open, the first callback leaves 1 and returns, and the second reaches 0 and sends
        // the removals.
        if (!span || --_writesInFlight > 0)
            return;
        auto removals = std::move(_removalsAfterWrites);
        _removalsAfterWrites.clear();
        for (std::string const& path : removals)
            _app.backend->database()->ref(path).remove();
    };
}

void RoomProtocol::removeRoom()
{
    std::string const path = roomPath();
    if (!signedIn() || path.empty())
        return;
    // The writes go out side by side: a removal sent at once could overtake the last answer
    // (the acknowledgement of the guess that ended the match) and leave the opponent waiting
    // for it in a room that is gone. It goes once every write of this game has landed.
    if (_writesInFlight > 0) {
        // The finished path is stored, because by the time the writes land, the ids it is built
        // from may belong to another search.
        _removalsAfterWrites.push_back(path);
        return;
    }
    _app.backend->database()->ref(path).remove();
}

} // namespace vexlo
