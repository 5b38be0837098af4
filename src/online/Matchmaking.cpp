/*
 * Finds an opponent for a random or friend match and brings the match screen up to the point where
 * numbers can be entered. A search covers the screen, tests the network, writes the player's entry
 * to a waiting list and listens until a room id appears there; a random search also has a deadline
 * after which the computer takes the opponent's place. The opponent's fields, the room id and
 * `_cancelGame` belong to one search, and resetSearch clears them before the next begins. Delayed
 * steps and tweens are owned by `_search`, so they end with it.
 */
#include "online/Matchmaking.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/NetworkTest.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/ActivationRules.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "online/RoomProtocol.h"
#include "online/WatchwordKey.h"
#include "progression/HomeScreen.h"
#include "runtime/Random.h"
#include "runtime/Tween.h"

#include <algorithm>

namespace vexlo {

namespace {

constexpr double COVER_FADE_SECONDS = 0.5;
constexpr double MATCHED_DELAY_SECONDS = 1;

// A user id as a key of the database: the room id's parts become path segments (the room, the
// opponent's entry), so a part that could name another node is refused.
bool validKey(std::string_view key)
{
    if (key.empty() || key.size() > 128)
        return false;
    return std::none_of(key.begin(), key.end(), [](char c) {
        // Compared as a plain char, a byte of 0x80 or more could be negative and pass for a
        // control character, which would refuse UTF-8 text.
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/';
    });
}

} // namespace

Matchmaking::Matchmaking(App& app)
    : GameArea(app)
{
}

Matchmaking::~Matchmaking()
{
    // The timer's callback captures this object, so it must not outlive it.
    if (_loopCheckTimer)
        _app.loop.cancel(*_loopCheckTimer);
}

std::string Matchmaking::pathPrefix(RuleMode ruleMode)
{
    switch (ruleMode) {
    case RuleMode::Normal:
        return "";
    case RuleMode::Item:
        return "itemMode/";
    case RuleMode::Four:
        return "fourMode/";
    }
    return "";
}

std::optional<RoomPairing> Matchmaking::parseRoomId(std::string_view value, std::string_view ownUid)
{
    std::size_t const cut = value.find('_');
    // Exactly one "_" is accepted: in "a_b_c" the cut between the two ids would be ambiguous.
    if (cut == std::string_view::npos || value.find('_', cut + 1) != std::string_view::npos)
        return std::nullopt;
    std::string_view const first = value.substr(0, cut);
    std::string_view const second = value.substr(cut + 1);
    if (!validKey(first) || !validKey(second) || first == second)
        return std::nullopt;
    // The place in the id decides who goes first. For "amy_bob", amy gets {1, "bob"} and bob gets
    // {2, "amy"}, so the two devices agree without another message. An id that names neither as
    // this player is refused.
    if (first == ownUid)
        return RoomPairing {1, std::string(second)};
    if (second == ownUid)
        return RoomPairing {2, std::string(first)};
    return std::nullopt;
}

std::string const& Matchmaking::text(std::string const& ja, std::string const& en) const
{
    return _app.localizer.text(ja, en);
}

bool Matchmaking::signedIn() const
{
    // Both are needed: paths are built from the user id, and the database pointer may be null.
    return _app.backend->auth().signedIn() && _app.backend->database();
}

std::string Matchmaking::listPath(std::string_view list) const
{
    // A friend search in the item mode with the escaped word "abc" gives
    // "itemMode/watchwords/abc/matchmaking", so only players with the same word and mode share a
    // list. A random search leaves the watchword part out.
    std::string path = pathPrefix(_app.matchFlow.ruleMode());
    if (_app.matchFlow._gameMode == GameMode::Friend)
        path += "watchwords/" + _watchword + "/";
    path += list;
    return path;
}

std::string Matchmaking::matchmakingPath() const
{
    return listPath("matchmaking") + "/" + _app.backend->auth().uid();
}

std::string Matchmaking::roomPath() const
{
    // Names a room only after onMatchmakingChanged has set the id; before that the id is empty.
    return listPath("games") + "/" + _currentRoomID;
}

// ---- entries ----

void Matchmaking::showSearching(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.matchFlow._gameMode = GameMode::Random;
    // Whether a tap started the search decides only how a failed network test is handled.
    enterSearch(tap != nullptr);
}

void Matchmaking::showFriendSearching(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    std::string const& typed = _app.data.lastWatchword(_app.matchFlow.ruleMode());
    if (typed.empty()) {
        if (friendPanel.clearField)
            friendPanel.clearField();
        _app.alert.show(text("確認", "Error"), text("あいことばを入力してください", "Please enter some words"),
            text("とじる", "Close"));
        return;
    }
    _app.matchFlow._gameMode = GameMode::Friend;
    // Both forms are kept: the escaped one goes into paths, the typed one is what
    // sendMatchedWatchword records.
    _typedWatchword = typed;
    _watchword = escapeWatchword(typed);
    // The panel's handlers come off here, as the home's do in enterSearch for a random search.
    // showCannotSearching puts back whichever set was removed.
    if (friendPanel.detach)
        friendPanel.detach();
    enterSearch(tap != nullptr);
}

void Matchmaking::enterSearch(bool tapped)
{
    if (_app.matchFlow._gameMode == GameMode::Random)
        _app.home.removeHomeListeners();
    // The test starts from the cover's callback, so the screens change only behind it.
    _app.covers.showCover(-1, COVER_FADE_SECONDS, [this, tapped] {
        auto const failed = [this, tapped] {
            if (tapped)
                showCannotSearching();
            else
                showCannotRetrying();
        };
        // A test already in flight would run neither action and leave the player under the
        // cover: that counts as a failed test.
        if (_app.network._nowTestingNetwork) {
            failed();
            return;
        }
        _app.network.testNetwork([this] { startSearching(); }, failed);
    });
}

void Matchmaking::startSearching()
{
    MatchScreen& screen = _app.matchScreen;
    _app.appInfo->setKeepAwake(true);
    // The reset has to come first: it takes the old listener off by the old `_entryPath`, which
    // startMatching overwrites, and it clears `_cancelGame`, which would make startMatching return
    // at once.
    resetSearch();
    startMatching();

    _app.screens.home().setVisible(false);
    _app.screens.screen("mc_friendMatch").setVisible(false);
    screen.initGameView();
    screen.attachBackButton(
        MatchScreen::BACK_BUTTON_Y, [this](Event* tap) { cancelSearching(tap); }, text("やめる", "Cancel"));
    // A friend search has no deadline and waits until it is paired or cancelled.
    if (_app.matchFlow._gameMode == GameMode::Random)
        startSwitchCpuTimer();
    screen.messages.blinkLargeMessage();
    _app.covers.hideCover(COVER_FADE_SECONDS);
}

void Matchmaking::resetSearch()
{
    MatchFlow& flow = _app.matchFlow;
    // Nothing of an earlier search (its listener, its delayed steps) reaches this one.
    stopListeningEntry();
    // Steps and tweens still owned by the earlier search are dropped, and the span its listener
    // captured no longer holds.
    _search.reset();
    stopSwitchCpuTimer();
    flow._switchedCpu = false;
    flow._currentGameState = RoomState::None;
    flow._receivedEmotes.clear();
    flow._usedEmotes = false;
    _uid2.clear();
    _nickname2.clear();
    _chara2.clear();
    _frame2.clear();
    _wallpaper2.clear();
    _rating2 = -1;
    _lastSeasonRank2 = NO_LAST_SEASON_RANK;
    _numCrowns2 = 0;
    _currentRoomID.clear();
    _cancelGame = false;
    _matchedWordSent = false;
}

// ---- the waiting list ----

void Matchmaking::startMatching()
{
    if (_cancelGame || !signedIn())
        return;
    _app.matchFlow._currentGameState = RoomState::WaitingMatching;
    // The path is kept, so that the entry can still be found and removed if the rule mode, game
    // mode or watchword changes later.
    _entryPath = matchmakingPath();
    net::DatabaseReference const entry = _app.backend->database()->ref(_entryPath);
    // Listening starts before the entry is written, so an answer to it cannot slip in between.
    _listener = entry.on([this, span = _search.span()](net::DataSnapshot const& snapshot) {
        if (span)
            onMatchmakingChanged(snapshot);
    });
    entry.set(PLACEHOLDER);
}

void Matchmaking::stopListeningEntry()
{
    // 0 means that no listener is on, which makes repeated calls harmless.
    if (_listener == 0)
        return;
    if (net::DatabaseClient* database = _app.backend->database())
        database->ref(_entryPath).off(_listener);
    _listener = 0;
}

void Matchmaking::cancelMatching()
{
    if (!signedIn())
        return;
    stopListeningEntry();
    if (_entryPath.empty())
        return;
    _app.backend->database()->ref(_entryPath).remove();
    // An empty path marks the entry as gone. showMatched calls this again after switchToCpu, and
    // that second call then removes nothing.
    _entryPath.clear();
}

void Matchmaking::onMatchmakingChanged(net::DataSnapshot const& snapshot)
{
    MatchFlow& flow = _app.matchFlow;
    // A change can still arrive after the search was given up; it must not start a match, so the
    // entry and the room are cleared again.
    if (_cancelGame) {
        cancelMatching();
        _app.room.stopListenRoomState();
        _app.room.removeRoom();
        return;
    }
    nlohmann::json const& value = snapshot.value();
    // The value is not a string when the entry is empty or has been removed.
    if (!value.is_string())
        return;
    std::string const roomId = value.get<std::string>();
    std::optional<RoomPairing> const pairing = parseRoomId(roomId, _app.backend->auth().uid());
    // An id that does not name this player is ignored, and the listener stays on for the next
    // change.
    if (!pairing)
        return;
    // The ban list applies to random matches only; friends who share a watchword can still meet.
    if (flow._gameMode == GameMode::Random && _app.data._matchingBanList.find(pairing->opponentUid)) {
        // The search goes on alone: the switch timer ends it in a match against the computer.
        _cancelGame = true;
        cancelMatching();
        _app.room.stopListenRoomState();
        _app.room.removeRoom();
        return;
    }
    flow._currentGameState = RoomState::WaitingRoomMade;
    // The entry stays until the opponent is shown, the switch or a cancel deletes it.
    stopListeningEntry();
    // roomPath is built from this id, so it is set before the room steps below.
    _currentRoomID = roomId;
    flow._firstPlayer = pairing->firstPlayer;
    _uid2 = pairing->opponentUid;

    // The pairing phase: leaving the game from here on counts against the player.
    ActivationRules& activation = _app.activation;
    activation._leftCountDuringPreCountdown = 0;
    activation._leftDuringPreCountdown = false;
    activation._duringPreCountdown = true;

    _app.room.startListenRoomState();
    _app.room.sendReady();
    // Both players get here, but only the first one records the word, so a pair adds it once.
    if (flow._gameMode == GameMode::Friend && flow._firstPlayer == 1)
        sendMatchedWatchword();
}

void Matchmaking::sendMatchedWatchword()
{
    if (!signedIn() || _matchedWordSent || _typedWatchword.empty())
        return;
    _matchedWordSent = true;
    // The word is pushed as a value, not used as a path segment, so it goes in as typed.
    _app.backend->database()->ref(pathPrefix(_app.matchFlow.ruleMode()) + "matchedWords").push(_typedWatchword);
}

// ---- the switch to the computer ----

void Matchmaking::startSwitchCpuTimer()
{
    // Stopping also empties the callback, so it has to come before the new one is set.
    stopSwitchCpuTimer();
    _targetTimeCallback = [this] { switchToCpu(); };
    // The deadline is a clock time that each tick compares with now, so a late tick still switches
    // as soon as it runs.
    _targetTime = _app.loop.clock().nowMs() + SWITCH_CPU_MS;
    _loopCheckTimer = _app.loop.every(_timers, SWITCH_CHECK_MS, [this] { checkSwitchCpuTime(); });
}

void Matchmaking::checkSwitchCpuTime()
{
    if (_app.loop.clock().nowMs() < _targetTime)
        return;
    // The callback is moved out first because stopSwitchCpuTimer empties the member. The timer is
    // stopped before the call, so the switch happens once.
    std::function<void()> const callback = std::move(_targetTimeCallback);
    stopSwitchCpuTimer();
    if (callback)
        callback();
}

void Matchmaking::stopSwitchCpuTimer()
{
    _targetTimeCallback = {};
    if (_loopCheckTimer)
        _app.loop.cancel(*_loopCheckTimer);
    _loopCheckTimer.reset();
}

void Matchmaking::switchToCpu()
{
    MatchFlow& flow = _app.matchFlow;
    flow._currentGameState = RoomState::None;
    hideCancelMatchingButton();
    // The entry goes first, so that no pairing can come in once the computer has been chosen.
    cancelMatching();
    // A room already made whose both-ready never came is deleted: the opponent switches to his
    // own computer match at his own time.
    _app.room.stopListenRoomState();
    _app.room.removeRoom();

    // The game mode stays Random, so showMatched treats this as a random match with a rating; the
    // fair-play record tells it apart by this flag.
    flow._switchedCpu = true;
    _nickname2 = CPU_NICKNAME;
    _chara2 = "0";
    _frame2 = "0";
    _wallpaper2 = "0";
    _numCrowns2 = 0;
    _lastSeasonRank2 = NO_LAST_SEASON_RANK;
    _rating2 = CPU_BASE_RATING + CPU_RATING_STEP * getRandomNum(0, 4, _app.random);
    flow._cpuLevel = getRandomInt(3, 5, _app.random);
    // The pause belongs to `_search`, so a new search started meanwhile drops it.
    _app.tweens.delayedCall(_search, MATCHED_DELAY_SECONDS, [this] { showMatched(); });
}

// ---- the opponent ----

void Matchmaking::hideCancelMatchingButton()
{
    _app.matchScreen.hideBackButton();
}

void Matchmaking::showMatched()
{
    MatchScreen& screen = _app.matchScreen;
    MatchFlow& flow = _app.matchFlow;
    cancelMatching();
    screen.stopBlinks();
    screen.messages.resetLargeMessage("");
    bool const random = flow._gameMode == GameMode::Random;
    if (random) {
        // Stored and flushed before the match begins, so the mark is still on the device if the
        // app is closed during it.
        _app.data.setAndStore(_app.data._duringRandomMatch, true);
        _app.data.flush();
    }

    // A crown count above 0 is shown as it is. With 0 crowns, a last-season rank below
    // NO_LAST_SEASON_RANK still gives one, and no such rank gives none.
    int const crowns = _numCrowns2 > 0 ? _numCrowns2 : _lastSeasonRank2 < NO_LAST_SEASON_RANK ? 1 : 0;
    std::string const rate = random ? text("レート: ", "Rating: ") + numberText(_rating2) : std::string();
    screen.showOpponentPanel(_nickname2, _chara2, _frame2, _wallpaper2, crowns, rate);

    Container& panel = screen.opponentPanel();
    // The panel is moved to its start before it is made visible, so it does not flash at its old
    // place.
    panel.setX(OPPONENT_START_X);
    panel.setVisible(true);
    Tween slide(OPPONENT_SLIDE_SECONDS, Ease::QuarticOut);
    slide.to(&panel, TweenProperty::X, OPPONENT_X).owner(_search);
    _app.tweens.start(std::move(slide));
    _app.tweens.delayedCall(_search, GAME_BUTTONS_DELAY_SECONDS, [this] { showGameButtons(); });
}

void Matchmaking::showGameButtons()
{
    MatchScreen& screen = _app.matchScreen;
    Container& keypad = screen.keypadPanel();
    Container& background = screen.keypadBackground();
    keypad.setVisible(true);
    background.setVisible(true);

    Tween backgroundSlide(KEYPAD_BG_SLIDE_SECONDS, Ease::QuarticOut);
    // Background and keypad come to rest at the same height, but each has its own distance and
    // duration.
    backgroundSlide.fromTo(&background, TweenProperty::Y, KEYPAD_REST_Y + KEYPAD_BG_SLIDE_DISTANCE, KEYPAD_REST_Y)
        .owner(_search);
    _app.tweens.start(std::move(backgroundSlide));

    Tween keypadSlide(KEYPAD_SLIDE_SECONDS, Ease::QuarticOut);
    keypadSlide.fromTo(&keypad, TweenProperty::Y, KEYPAD_REST_Y + KEYPAD_SLIDE_DISTANCE, KEYPAD_REST_Y)
        .owner(_search)
        .onComplete([this] { _app.matchFlow.acceptInitNumbers(); });
    _app.tweens.start(std::move(keypadSlide));
}

// ---- leaving ----

void Matchmaking::cancelSearching(Event* tap)
{
    MatchScreen& screen = _app.matchScreen;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // The button goes first, so a second tap cannot cancel again while the cover fades in.
    screen.detachBackButton();
    _app.matchFlow._currentGameState = RoomState::None;
    // Set before the entry and room are removed, so that a change arriving meanwhile takes the
    // cancelled branch of onMatchmakingChanged.
    _cancelGame = true;
    cancelMatching();
    _app.room.stopListenRoomState();
    _app.room.removeRoom();
    // The pairing phase ends here, so going home after a cancel is not counted as leaving a game.
    _app.activation._duringPreCountdown = false;
    screen.stopBlinks();
    stopSwitchCpuTimer();
    // The screens are swapped in the callback, behind the finished cover.
    _app.covers.showCover(-1, COVER_FADE_SECONDS, [this] {
        for (char const* name : {"mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile"})
            _app.screens.screen(name).setVisible(false);
        _app.home.showHome();
    });
}

void Matchmaking::showConnectionAlert()
{
    _app.alert.show(text("通信エラー", "Error"),
        text("ネット接続状況をご確認ください", "Please try again with a stable connection."), text("とじる", "Close"));
}

void Matchmaking::showCannotSearching()
{
    showConnectionAlert();
    // startSearching has not run, so the screen the player tapped is still in place under the
    // cover and needs only its listeners back.
    if (_app.matchFlow._gameMode == GameMode::Friend) {
        if (friendPanel.reattach)
            friendPanel.reattach();
    } else {
        _app.home.addHomeListeners();
    }
    _app.covers.hideCover(COVER_FADE_SECONDS);
}

void Matchmaking::showCannotRetrying()
{
    // This is the failure of a search started without a tap, so no listeners are put back here and
    // the player is taken home.
    showConnectionAlert();
    _app.results.goHome();
}

} // namespace vexlo
