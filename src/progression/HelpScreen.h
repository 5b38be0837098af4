#pragma once
// The help screen `mc_help`: one drawn page of rules per language and rule mode; the Item
// Mode page is taller than the screen and can be dragged.

#include "app/GameArea.h"
#include "runtime/Events.h"

namespace vexlo {

class HelpScreen : public GameArea {
public:
    using GameArea::GameArea;

    void showHelp(Event* tap = nullptr);
    void hideHelp(Event* tap = nullptr);
};

} // namespace vexlo
