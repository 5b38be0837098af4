#pragma once
// One match from its set-up to its end, in every game mode: the set-up of both secrets, the
// first player, the alternating moves, the decision after each move and the end messages.
// The timers are the countdown's, the display the match screen's, the end's bookkeeping the
// results'.

#include "app/GameArea.h"
#include "match/CpuOpponent.h"
#include "match/MatchState.h"
#include "runtime/Events.h"
#include "runtime/TweenEngine.h"

#include <optional>
#include <string>

namespace vexlo {

class MatchFlow : public GameArea {
public:
    explicit MatchFlow(App& app);

    void acceptInitNumbers();
    void fixInitNumbers(Event* tap = nullptr);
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

    MatchState state;
    CpuOpponent cpu;

    std::string _gameMode = "single";
    int _cpuLevel = 1;
    bool _switchedCpu = false;
    bool _duringGame = false;
    int _firstPlayer = 1;
    std::optional<double> _sentInitNumDate;
    std::string _currentGameState;
    TweenHandle _delayedStartJob;
};

} // namespace vexlo
