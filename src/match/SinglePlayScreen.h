#pragma once
// The single-play screen `mc_singlePlay`: the records per computer level and the five level
// buttons that start a match against the computer. It opens over the home screen on the
// cover at opacity 0.7. The launch places the screen at y = -180; its parts are drawn 180
// points lower to make up for it.

#include "app/GameArea.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"

#include <array>

namespace vexlo {

class Container;

class SinglePlayScreen : public GameArea {
public:
    static constexpr int LEVELS = 5;
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double FADE_SECONDS = 0.5;
    static constexpr double RECORD_COLUMN_GAP = 36;

    using GameArea::GameArea;

    void showSinglePlay(Event* tap = nullptr);
    void hideSinglePlay(Event* tap = nullptr);
    void prepareSinglePlay(Event* tap = nullptr);
    // Writes the records of the current rule mode into the level and record columns and
    // centres the pair on the screen.
    void showRecords();
    bool listening() const { return _listening; }

private:
    Container& screen() const;
    void addListeners();
    void removeListeners();

    bool _listening = false;
    HandlerId _backHandler = 0;
    ListenerId _escape = 0;
    std::array<HandlerId, LEVELS> _levelHandlers {};
};

} // namespace vexlo
