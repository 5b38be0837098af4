#pragma once
// The home screen `mc_home`: the player area, the three sliding mode panels that decide the
// rule mode, and the listeners every screen that opens over it detaches and re-attaches.

#include "app/GameArea.h"
#include "runtime/Events.h"

#include <string>

namespace vexlo {

class HomeScreen : public GameArea {
public:
    using GameArea::GameArea;

    void showHome(bool delayed = false);
    void showNormalMode(Event* tap = nullptr);
    void showItemMode(Event* tap = nullptr);
    void showFourMode(Event* tap = nullptr);
    void addHomeListeners();
    void removeHomeListeners();
};

} // namespace vexlo
