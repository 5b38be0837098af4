#pragma once
// The home screen `mc_home`: the player area, the three sliding mode panels that decide the
// rule mode, and the listeners every screen that opens over it detaches and re-attaches.
//
// Listener discipline: exactly one set of home listeners is attached or none. A panel slide
// detaches them before it moves and attaches them when the move ends, so nothing of the home
// answers mid-slide; every screen that opens over the home detaches them and re-attaches
// them when it closes.
//
// Not for: the screens the buttons open (their areas), the rankings shown in the panels.

#include "app/GameArea.h"
#include "app/PlayerData.h"
#include "app/Screens.h"
#include "rules/RuleMode.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"
#include "runtime/TweenEngine.h"
#include "runtime/WeakHandle.h"

#include <array>
#include <string>
#include <vector>

namespace vexlo {

class HomeScreen : public GameArea {
public:
    // The mode panels of Normal, Item and 4-Digit Mode, in that order (named by the screens, as
    // the localizer labels them too).
    static constexpr auto const& MODE_PANELS = Screens::MODE_PANELS;
    static constexpr double PANEL_SLIDE_SECONDS = 0.4;
    // How far a panel waits beside the stage: the stage's width and the window's margin.
    static constexpr double PANEL_OFFSTAGE_X = 746;
    static constexpr double SPLASH_SECONDS = 3;
    static constexpr double COVER_FADE_SECONDS = 0.5;

    using GameArea::GameArea;

    // Binds the named objects of `mc_home` once, right after the screens are built.
    void bind(SceneBinder const& home);

    void showHome(bool delayed = false);
    // The coin count of the home, after coins arrive outside the home's own screens.
    void showOwnedCoins();
    // The crown of the player's avatar with the crown count of the selected rule mode.
    void showCrown();
    void showNormalMode(Event* tap = nullptr);
    void showItemMode(Event* tap = nullptr);
    void showFourMode(Event* tap = nullptr);
    void addHomeListeners();
    void removeHomeListeners();
    bool homeListenersAttached() const { return _listenersAttached; }
    bool sliding() const { return _slide.isRunning(); }
    // The number of handlers the attached set holds (0 when detached).
    std::size_t homeListenerCount() const { return _listeners.size(); }

    // The win rate of a record triple in percent with two decimals ("75.00"; "0.00" without
    // a match). The second form reads the triple of a season key ("season15") from a record.
    static std::string getWinRateStr(Triple const& record);
    static std::string getWinRateStr(TripleRecord const& record, std::string const& season);

    // Panel x positions of Normal, Item and 4-Digit Mode while a rule mode is selected.
    static std::array<double, 3> panelPositions(RuleMode ruleMode);

private:
    void selectMode(RuleMode ruleMode, Event* tap);
    void finishModeChange(RuleMode ruleMode, bool tapped);
    void showRateAndRecord(RuleMode ruleMode);
    void showReducedHome(bool reduced);
    void listen(DisplayObject& object, EventHandler handler, EventType type = EventType::Tap);

    struct ModePanel {
        Bound<Container> panel;
        Bound<Button> btn_singlePlay;
        Bound<Button> btn_randomMatch;
        Bound<Button> btn_friendMatch;
        Bound<Button> btn_ranking;
        // The switches to the other modes: Normal Mode's panel has Item and 4-Digit, the
        // other two have Normal (the missing ones stay unbound).
        Bound<Button> btn_normalMode;
        Bound<Button> btn_itemMode;
        Bound<Button> btn_fourMode;
    };
    struct View {
        Bound<DisplayObject> mc_caution;
        Bound<TextField> tf_nickname;
        Bound<TextField> tf_version;
        Bound<TextField> tf_season;
        Bound<TextField> tf_coins; // mc_ownedCoins.tf_coins
        Bound<Container> mc_profile;
        Bound<DisplayObject> mc_tapToChange;
        Bound<Container> mc_framePreview;
        Bound<DisplayObject> mc_profileNotif;
        Bound<DisplayObject> mc_missionsNotif;
        Bound<DisplayObject> mc_shopNotif;
        Bound<TextField> tf_rate;
        Bound<TextField> tf_history;
        Bound<TextField> tf_help;
        Bound<Button> btn_config;
        Bound<Button> btn_help;
        Bound<Button> btn_news;
        Bound<Button> btn_missions;
        Bound<Button> btn_shop;
        Bound<Button> btn_records;
        std::array<Bound<DisplayObject>, 14> firstMatchControls;
        // In the order of MODE_PANELS.
        std::array<ModePanel, 3> panels;
    };
    ModePanel const& panel(RuleMode ruleMode) const;

    View _view;

    struct Listener {
        WeakHandle<DisplayObject> object;
        HandlerId id;
        EventType type;
    };
    std::vector<Listener> _listeners;
    bool _listenersAttached = false;
    TweenHandle _slide;
};

} // namespace vexlo
