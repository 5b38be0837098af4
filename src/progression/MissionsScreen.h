#pragma once
// The missions: their evaluation at the times the game calls for it (after a passed time check,
// after a match, on opening the screen, after a video), the home's missions button and badge,
// and the missions screen `mc_missions` with its Today and Main tabs, the claim of a reward with
// the flying coins, the info texts and the video rows.
//
// The rules live in MissionBook; this area decides when they run and draws what they return.
//
// Touches during a claim: an invisible sheet on top of everything takes every touch while the
// coins fly and goes when the last one lands, and the book refuses a step that is already
// claimed, so a second tap on the same button (also in the same frame) pays nothing.
//
// Traps:
// - No evaluation happens before a time check has passed, while one runs or while the app is
//   away: the calendar day comes from the device clock, trusted only after that check.
// - The rows are rebuilt on every tab change and claim; a ButtonOnScroll callback may dispose
//   its own row, so a claim rebuilds the list after the callback has used its parameters.

#include "app/GameArea.h"
#include "progression/MissionBook.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/WeakHandle.h"
#include "services/Adverts.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class Bitmap;
class Button;
class ButtonOnScroll;
class Container;
class DisplayObject;
class Scroll;
class Shape;
class TextField;

class MissionsScreen : public GameArea {
public:
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double CLAIM_THRESHOLD = 20;
    static constexpr double ROW_GAP = 20;
    static constexpr double LIST_MARGIN = 20;
    static constexpr double TAB_BADGE_GAP = 5;
    static constexpr double CLAIMED_ROW_ALPHA = 0.5;
    static constexpr std::uint32_t SELECTED_TAB_COLOR = 0xFF0000;
    static constexpr std::uint32_t OTHER_TAB_COLOR = 0x999999;
    // The flying coins.
    static constexpr int COINS = 5;
    static constexpr double COIN_SIZE = 40;
    static constexpr double COIN_INTERVAL_SECONDS = 0.1;
    static constexpr double COIN_SPREAD = 100;
    static constexpr double COIN_BURST_SECONDS = 0.5;
    static constexpr double COIN_PAUSE_SECONDS = 0.1;
    static constexpr double COIN_FLIGHT_SECONDS = 0.5;

    explicit MissionsScreen(App& app);
    ~MissionsScreen();

    // Binds the named objects of `mc_missions` and the home's missions button, label and badge.
    void bind(SceneBinder const& missions, SceneBinder const& home);

    // Evaluates every mission and refreshes the home badge; nothing while the app is away, while
    // a time check runs or after a failed one.
    void updateMissions();
    // The home badge from the recorded states (shown only to a player who has played).
    void refreshHomeBadge();

    void showMissions(Event* tap = nullptr);
    void hideMissions(Event* tap = nullptr);
    void showAllTimeMissions();
    void showTodayMissions();
    void createMissionsContents(MissionCategory category);
    void deleteMissionsContents();
    // [category name, set, mission key, step id], as the row's button passes them.
    void claimMissionReward(std::vector<std::string> const& params);
    void showCoinsMoving(double current, double addition);
    void showRewardedVideoOnMission();
    void showMissionsInfo();
    void hideMissionsInfo();

    bool shown() const;
    std::optional<MissionCategory> selectedTab() const { return _selected; }
    MissionBook& book() { return _book; }
    // The cover lies over the whole display and takes every touch (while coins fly).
    bool touchesBlocked() const { return _coverOnTop; }
    // Coins still in the air.
    int coinsFlying() const { return _coinsFlying; }
    // The list's Scroll (null before the first build).
    Scroll* scroll() const { return _scroll.get(); }
    // The category whose list a video started from, until it ends.
    std::optional<MissionCategory> pendingVideoCategory() const { return _pendingVideoCategory; }

private:
    struct RowView;
    void selectTab(MissionCategory category);
    void showTabBadges();
    void attachHandlers();
    void detachHandlers();
    void listen(DisplayObject& object, EventType type, EventHandler handler);
    void showScreen(bool visible);
    void landCoin(int index, double current, double addition);
    void finishVideo(Adverts::VideoEnd end);
    void blockTouches(bool block);
    void buildRows(MissionCategory category, bool recycleTexts);
    void removeRows(bool keepTexts);
    TextField& rowText(TextField& source, std::string const& number, double dy, std::string const& text);
    void dropRecycledTexts();
    void sendAchievements(MissionCategory category, std::vector<std::string> const& keys);
    Bitmap& rowTemplate(WeakHandle<DisplayObject>& kept, char const* name);
    bool evaluationAllowed() const;

    struct View {
        Bound<Container> screen;
        Bound<Shape> mc_background;
        Bound<TextField> tf_title;
        Bound<Button> btn_info;
        Bound<TextField> tf_coins;
        Bound<TextField> tf_today;
        Bound<TextField> tf_allTime;
        Bound<Shape> mc_todayNotif;
        Bound<Shape> mc_allTimeNotif;
        Bound<Shape> mc_mask;
        Bound<Container> mc_list;
        Bound<TextField> tf_mission;
        Bound<TextField> tf_progress;
        Bound<TextField> tf_amount;
        Bound<TextField> tf_claim;
        Bound<Button> btn_claim;
        Bound<TextField> tf_info;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
        // The home's.
        Bound<Button> btn_missions;
        Bound<TextField> tf_missions;
        Bound<DisplayObject> mc_missionsNotif;
        Bound<TextField> homeCoins;
    };
    View _view;
    MissionBook _book;
    std::optional<MissionCategory> _selected;
    // The row frame and gauge pre-rendered on the first build (they replace the drawn templates).
    WeakHandle<DisplayObject> _frame;
    WeakHandle<DisplayObject> _gauge;
    std::unique_ptr<Scroll> _scroll;
    int _rowCount = 0;
    int _coinsFlying = 0;
    std::optional<MissionCategory> _pendingVideoCategory;
    // The texts of the rows a claim's rebuild removed, by template name, for the new rows.
    struct Recycled {
        std::string part;
        WeakHandle<DisplayObject> text;
    };
    std::vector<Recycled> _recycled;
    // On top of everything while coins fly.
    bool _coverOnTop = false;

    struct Listener {
        WeakHandle<DisplayObject> object;
        EventType type;
        HandlerId id;
    };
    std::vector<Listener> _listeners;
    ListenerId _escape = 0;
};

} // namespace vexlo
