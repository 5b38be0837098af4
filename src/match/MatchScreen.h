#pragma once
// The match screen `mc_game`: its reset per game mode, the keypad, the cards, the sliding
// boards, the two message lines, the emotes and the layout for three or four digits.

#include "app/GameArea.h"
#include "runtime/Events.h"

#include <string>

namespace vexlo {

class MatchScreen : public GameArea {
public:
    using GameArea::GameArea;

    void initGameView();
    // Keypad slots and cards for a number length of 3 or 4 (the home screen calls it when the
    // rule mode changes).
    void layoutForNumberLength(int length);
};

} // namespace vexlo
