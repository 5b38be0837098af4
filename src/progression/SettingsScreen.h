#pragma once
// The settings screen `mc_config`: sound, emote setting, the maker's other apps and the
// advertising privacy link where a consent form applies.

#include "app/GameArea.h"
#include "runtime/Events.h"

namespace vexlo {

class SettingsScreen : public GameArea {
public:
    using GameArea::GameArea;

    void showConfig(Event* tap = nullptr);
    void hideConfig(Event* tap = nullptr);
};

} // namespace vexlo
