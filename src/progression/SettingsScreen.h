#pragma once
// The settings screen `mc_config`: sound, emote setting, the maker's other apps and the
// advertising privacy link where a consent form applies. Every choice takes effect and is
// saved at once.
//
// The option rows show the chosen option as a picture beneath its own button, which is hidden
// while that option is in force; the other options' buttons show above theirs.

#include "app/GameArea.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/WeakHandle.h"

#include <string>
#include <vector>

namespace vexlo {

class SettingsScreen : public GameArea {
public:
    // The maker's page of apps in the store; the operator's to change.
    static constexpr char const* DEVELOPER_URL = "https://vexlo.example/apps";
    static constexpr double COVER_ALPHA = 0.7;

    using GameArea::GameArea;

    void showConfig(Event* tap = nullptr);
    void hideConfig(Event* tap = nullptr);
    void switchAudio(Event& tap);
    void switchEmote(Event& tap);
    void showOurApps(Event* tap = nullptr);
    bool configShown() const { return _shown; }

private:
    void showOptionButtons();
    void listen(char const* name, EventHandler handler);

    struct Listener {
        WeakHandle<DisplayObject> object;
        HandlerId id;
    };
    std::vector<Listener> _listeners;
    ListenerId _escape = 0;
    bool _shown = false;
};

} // namespace vexlo
