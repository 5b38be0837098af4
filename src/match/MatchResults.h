#pragma once
// The end of a match: `endGame` closes it once, shows the result and writes every record it
// changes, then offers the result screen with Play Again, back and share.

#include "app/GameArea.h"
#include "runtime/Events.h"

#include <string>

namespace vexlo {

class MatchResults : public GameArea {
public:
    using GameArea::GameArea;

    void endGame(std::string const& result, std::string const& reason);
    void showResultUI();
    void hideResultUI();
    void goHome(Event* tap = nullptr);
    void retryGame(Event* tap = nullptr);
    void showConfetti(double x = 0, double y = 0);
};

} // namespace vexlo
