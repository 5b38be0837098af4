#pragma once
// The settings screen `mc_config`: sound, emote setting, the maker's other apps and the
// advertising privacy link where a consent form applies. Every choice takes effect and is
// saved at once.
//
// The option rows show the chosen option as a picture beneath its own button, which is hidden
// while that option is in force; the other options' buttons show above theirs.

#include "app/GameArea.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"
#include "runtime/WeakHandle.h"

#include <array>
#include <string>
#include <vector>

namespace vexlo {

class SettingsScreen : public GameArea {
public:
    // The maker's page of apps in the store; the operator's to change.
    static constexpr char const* DEVELOPER_URL = "https://vexlo.example/apps";
    static constexpr double COVER_ALPHA = 0.7;

    using GameArea::GameArea;

    // Binds the named objects of `mc_config` once, right after the screens are built.
    void bind(SceneBinder const& config);

    void showConfig(Event* tap = nullptr);
    void hideConfig(Event* tap = nullptr);
    void switchAudio(Event& tap);
    void switchEmote(Event& tap);
    void showOurApps(Event* tap = nullptr);
    // The privacy link: the consent form on demand.
    void showPrivacySettings(Event* tap = nullptr);
    bool configShown() const { return _shown; }

private:
    // One option of a row: its button, its label and the picture of the option in force.
    struct OptionView {
        Bound<Button> button;
        Bound<TextField> label;
        Bound<DisplayObject> selected;
    };
    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_privacy;
        Bound<Button> btn_back;
        Bound<Button> btn_checkApps;
        std::array<OptionView, 2> soundOptions; // On, Off
        std::array<OptionView, 3> emoteOptions; // On, Friends only, Off
    };

    void showOptionButtons();
    static void showOption(OptionView const& option, bool inForce);
    void listen(DisplayObject& object, EventHandler handler);

    struct Listener {
        WeakHandle<DisplayObject> object;
        HandlerId id;
    };
    std::vector<Listener> _listeners;
    ListenerId _escape = 0;
    bool _shown = false;
    View _view;
};

} // namespace vexlo
