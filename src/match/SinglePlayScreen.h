#pragma once
// The single-play screen `mc_singlePlay`: the records per computer level and the five level
// buttons that start a match against the computer.

#include "app/GameArea.h"
#include "runtime/Events.h"

namespace vexlo {

class SinglePlayScreen : public GameArea {
public:
    using GameArea::GameArea;

    void showSinglePlay(Event* tap = nullptr);
    void hideSinglePlay(Event* tap = nullptr);
    void prepareSinglePlay(Event* tap = nullptr);
};

} // namespace vexlo
