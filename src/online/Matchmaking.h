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

// Who moves first and who the opponent is, as a room id tells it.
struct RoomPairing {
    int firstPlayer = 1;
    std::string opponentUid;
    bool operator==(RoomPairing const&) const = default;
};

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
    // The opponent's panel slides in from beside the stage.
    static constexpr double OPPONENT_START_X = 746;
    static constexpr double OPPONENT_X = 320;
    static constexpr double OPPONENT_SLIDE_SECONDS = 0.4;
    // From the opponent's panel to the keypad's slide.
    static constexpr double GAME_BUTTONS_DELAY_SECONDS = 1;
    // The keypad and its background rise from below the stage to where the scene places them
    // (their tops from y 1386 to 766 and 726 on the stage).
    static constexpr double KEYPAD_REST_Y = 0;
    static constexpr double KEYPAD_SLIDE_DISTANCE = 1386 - 766;
    static constexpr double KEYPAD_BG_SLIDE_DISTANCE = 1386 - 726;
    static constexpr double KEYPAD_SLIDE_SECONDS = 0.8;
    static constexpr double KEYPAD_BG_SLIDE_SECONDS = 0.6;

    explicit Matchmaking(App& app);
    ~Matchmaking();

    // The database prefix of a rule mode: "" for Normal Mode, "itemMode/" or "fourMode/" (with
    // the separator, so that prefix + "matchmaking" is a path).
    static std::string pathPrefix(RuleMode ruleMode);
    // A room id "A_B" (A moves first) that names the own id as one of its two parts; none for
    // anything else, also for parts that are not database keys (they become path segments).
    static std::optional<RoomPairing> parseRoomId(std::string_view value, std::string_view ownUid);

    // Entries: the Random Match button (a tap) and Play Again after a random match (no tap).
    void showSearching(Event* tap = nullptr);
    // The friend panel's Enter button (a tap) and Play Again after a friend match (no tap): the
    // rule mode's last watchword is searched with.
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

    // The own entry of the search (the random or the friend list of the current rule mode) and
    // the room of the pairing (P/games/id or P/watchwords/W/games/id).
    std::string matchmakingPath() const;
    std::string roomPath() const;
    // The entry's listener runs (from the listing until the room id arrives or the search ends).
    bool listening() const { return _listener != 0; }
    bool switchTimerRunning() const { return _loopCheckTimer.has_value(); }

    // What the friend panel does around a friend search from its Enter button: clear its field
    // (no watchword), detach its handlers (the search starts) and attach them again (the
    // connectivity test failed). The panel sets them when it is bound.
    struct FriendPanelHooks {
        std::function<void()> clearField;
        std::function<void()> detach;
        std::function<void()> reattach;
    };
    FriendPanelHooks friendPanel;

    // Per-search state, reset by startSearching (the watchword by the friend entry).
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
    void enterSearch(bool tapped);
    void resetSearch();
    void stopListeningEntry();
    void showConnectionAlert();
    bool signedIn() const;
    std::string listPath(std::string_view list) const;
    std::string const& text(std::string const& ja, std::string const& en) const;

    // The listed entry, until it is deleted.
    std::string _entryPath;
    net::ListenerId _listener = 0;
    bool _matchedWordSent = false;
    // The span of one search: its listener and delayed steps end with the next search.
    TimerOwner _search;
};

} // namespace vexlo
