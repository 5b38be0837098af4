#pragma once
// Bringing two players together for an online match: the random search (a waiting list per rule
// mode that the backend's matcher pairs, with a switch to the computer in disguise when nobody
// is ready within 9 seconds), the friend search (the same inside a list private to a watchword)
// and the presentation of the opponent that starts the match.
//
// The game writes only its own entry: "placeholder" while waiting, deleted when the opponent is
// shown, on the switch and on a cancel. The matcher writes the room id "A_B" (A moves first)
// into both entries; from there the room protocol takes over until both players are ready and
// calls back `stopSwitchCpuTimer`, `hideCancelMatchingButton` and `showMatched`.
//
// The game mode, the switch flag, the first player and the room state live in the match flow
// (`_gameMode`, `_switchedCpu`, `_firstPlayer`, `_currentGameState`), which plays the match;
// this area sets them.
//
// Traps:
// - Every database event may arrive after a cancel or the switch: `_cancelGame` then makes it
//   only clean up (unlist, stop the room's listener, delete the room).
// - The switch timer ticks every second on the event loop but compares the clock's own time
//   with `_targetTime`, so delayed ticks still switch on the first tick after 9 seconds.
// - Not signed in: nothing is listed; a random search ends in the computer match, a friend
//   search waits until it is cancelled.

#include "app/GameArea.h"
#include "net/DatabaseTypes.h"
#include "rules/RuleMode.h"
#include "runtime/EventLoop.h"
#include "runtime/Events.h"
#include "runtime/TweenEngine.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

class Matchmaking : public GameArea {
public:
    static constexpr double SWITCH_CPU_MS = 9000;
    static constexpr double SWITCH_CHECK_MS = 1000;
    static constexpr char const* PLACEHOLDER = "placeholder";
    // The computer's disguise.
    static constexpr char const* CPU_NICKNAME = "NoName";
    static constexpr int CPU_BASE_RATING = 1500;
    static constexpr int CPU_RATING_STEP = 20;
    static constexpr int NO_LAST_SEASON_RANK = 201;

    explicit Matchmaking(App& app);
    ~Matchmaking();

    // The database prefix of a rule mode: "" for Normal Mode, "itemMode/" or "fourMode/" (with
    // the separator, so that prefix + "matchmaking" is a path).
    static std::string pathPrefix(RuleMode ruleMode);

    // Entries: the Random Match button (a tap) and Play Again after a random match (no tap).
    void showSearching(Event* tap = nullptr);
    // The friend panel's Enter button (a tap) and Play Again after a friend match (no tap).
    void showFriendSearching(Event* tap = nullptr);
    // After the connectivity test succeeded.
    void startSearching();
    void showCannotSearching();
    void showCannotRetrying();
    // The match screen's back button while searching; also leaving the game while listed.
    void cancelSearching(Event* tap = nullptr);

    // Database side.
    void startMatching();
    void cancelMatching();
    void onMatchmakingChanged(net::DataSnapshot const& snapshot);
    void sendMatchedWatchword();

    // The switch to the computer.
    void startSwitchCpuTimer();
    void checkSwitchCpuTime();
    void stopSwitchCpuTimer();
    void switchToCpu();

    void hideCancelMatchingButton();
    void showMatched();
    void showGameButtons();

    // The own entry of the current search (random or friend list of the current rule mode).
    std::string matchmakingPath() const;
    // Listed and the entry's listener running.
    bool listed() const { return _listener != 0; }
    bool switchTimerRunning() const { return _loopCheckTimer.has_value(); }

    // Per-search state, reset by startSearching.
    std::string _watchword;
    // The watchword as typed, for the matched-words log of the first player of a friend match.
    std::string _typedWatchword;
    std::string _uid2;
    std::string _nickname2;
    std::string _chara2;
    std::string _frame2;
    std::string _wallpaper2;
    double _rating2 = -1;
    int _lastSeasonRank2 = NO_LAST_SEASON_RANK;
    int _numCrowns2 = 0;
    std::string _currentRoomID;
    bool _cancelGame = false;

    // Switch timer: the clock's time to switch at, what to run then, and the repeating check.
    double _targetTime = 0;
    std::function<void()> _targetTimeCallback;
    std::optional<EventId> _loopCheckTimer;

private:
    void resetSearch();
    void goHomeFromSearch();
    void stopListeningEntry();
    std::string const& text(std::string const& ja, std::string const& en) const;

    // The listened entry (kept so that the path of an ended search is the one unlisted).
    std::string _listenedPath;
    net::ListenerId _listener = 0;
    TimerOwner _search;
};

} // namespace vexlo
