#pragma once
// One match from its set-up to its end, in every game mode: the set-up of both secrets, the
// first player, the alternating moves, the decision after each move and the end messages.
// The timers are the countdown's, the display the match screen's, the end the results'
// (whose bookkeeping is MatchOutcome's).
//
// Late events are harmless by guards: `_duringGame` (a match ends once; moves, confirms and
// the computer's guesses after the end do nothing), `_currentPlayer` (a move only for the side
// to move), and the abort of every delayed step of the match when it ends or is quit, so no
// step of one match ever acts on a later one.
//
// Traps: the computer's thinking delays and the staged reveals are delayed calls of the tween
// engine, so they freeze while the game is in the background; the countdown is on the wall
// clock and does not.

#include "app/GameArea.h"
#include "match/GameMode.h"
#include "match/RoomState.h"
#include "rules/CpuOpponent.h"
#include "rules/ItemPlay.h"
#include "rules/MatchState.h"
#include "runtime/Events.h"
#include "runtime/TweenEngine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class MatchFlow : public GameArea {
public:
    explicit MatchFlow(App& app);

    void acceptInitNumbers();
    void fixInitNumbers(Event* tap = nullptr);
    void showBothBoards();
    void startGame();
    void enterNumbers(Event* tap = nullptr);
    void letCpuEnterNumbers(std::string const& guess);
    void letOppEnterNumbers(std::string const& guess);
    void judgeResult();
    void goNextTurn();
    void showP1Turn();
    void showP2Turn();
    void winGame(std::string const& reason = "");
    void loseGame(std::string const& reason = "");
    void drawGame(std::string const& reason = "");
    void drawGameForOffline();
    void hideGameUI();
    void confirmQuitGame(Event* tap = nullptr);
    void quitGame(Event* tap = nullptr);
    // Closes the quit dialog when it is open (the end of the match, Escape).
    void closeQuitDialog();
    // The end of the match, once: input and timers stop and the room state is cleared. False
    // (and nothing happens) when the match has already ended or was quit.
    bool closeMatch();

    // The next match is single play against the computer.
    void enterSinglePlay();
    // The computer's level of the next single play (1 to 5).
    void chooseCpuLevel(int level);
    // The player sent an emote in this match (it counts for the missions).
    void noteEmoteSent();
    // Aborts the pending delayed start and schedules the step in its place (the splash's end
    // uses it, so that it shares the start's abort).
    void replaceDelayedStart(double seconds, std::function<void()> step);
    bool delayedStartPending() const { return _delayedStartJob.isRunning(); }
    void cancelDelayedStart() { _delayedStartJob.abort(); }

    // The rule mode of the current (or next) match, from the player's choice on the home.
    RuleMode ruleMode() const;
    // The computer plays side 2: single play or a disguised CPU match.
    bool cpuOpponent() const { return _gameMode == GameMode::Single || _switchedCpu; }
    bool quitDialogOpen() const { return _quitDialogOpen; }
    // Delayed steps of this match still to run (the computer's move, the status label, the
    // staged reveals); cancelled when the match ends or is quit.
    std::size_t pendingStepCount() const;
    // Null once the match under way has ended or been left: a late answer (the connectivity
    // test of a remote time-out) checks it before it acts, so it never decides a later match.
    WeakHandle<TimerOwner const> currentMatch() const { return _match.span(); }

    MatchState state;
    CpuOpponent cpu;
    ItemPlay items {state};

    // A delayed display step of an item use: it belongs to the match and ends with it.
    void scheduleItemStep(double seconds, std::function<void()> step) { scheduleStep(seconds, std::move(step)); }
    // A delayed step of the online exchange (the start, the acknowledgement check): it belongs
    // to the match and ends with it.
    TweenHandle scheduleMatchStep(double seconds, std::function<void()> step)
    {
        return scheduleStep(seconds, std::move(step));
    }

    GameMode _gameMode = GameMode::Single;
    int _cpuLevel = 1;
    bool _switchedCpu = false;
    bool _duringGame = false;
    int _firstPlayer = 1;
    std::optional<double> _sentInitNumDate;
    RoomState _currentGameState = RoomState::None;
    TweenHandle _delayedStartJob;
    // Emotes of the match (the screen shows them; the room records which turn showed one).
    bool _usedEmotes = false;
    std::vector<std::string> _receivedEmotes;

private:
    // A delayed call that belongs to this match: it is aborted by hideGameUI.
    TweenHandle scheduleStep(double seconds, std::function<void()> step);
    void cancelPendingSteps();
    void startOpponentCountdown();
    void beginCpuMove();
    void scheduleCpuGuess(CpuMove const& move);
    void showJudgement(int side, Score score);
    void endWith(std::string const& result, std::string const& reason);
    std::string const& text(std::string const& ja, std::string const& en) const;
    double nowMs() const;

    std::vector<TweenHandle> _pendingSteps;
    bool _quitDialogOpen = false;
    // The span of the match under way: its steps and its late verdicts end with it.
    TimerOwner _match;
};

} // namespace vexlo
