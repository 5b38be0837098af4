#pragma once
// The profile screen `mc_profile` and the nickname field of the home. The screen lists every
// avatar, frame and wallpaper on three tabs: owned items can be picked, the others show as pale
// silhouettes, rare ones carry a "Rare" label and items won since their tab was last opened a
// "NEW" mark, once. A pick becomes the current item at once (saved, counted for the missions,
// drawn on the previews and the home, and patched into the ranking entries for avatars and
// frames).
//
// Each list's items are drawn through the profile icons, rasterised and wrapped as scroll
// buttons once per run, and reused by every later visit: ahead of time while the home is idle
// (`warmUp`: one picture or one item a frame, avatars then frames), or when their tab opens.
// One Scroll serves the tab on show; a new one is made for each tab.
//
// Not for: the catalogues and the ownership rules (rules/ItemCatalog, app/ItemOwnership), the
// nickname's cleaning (app/NicknameFilter), the pictures (ProfileIcons).
//
// Traps:
// - The items are replaced in their lists on the first visit: they are never bound, and a name
//   looked up in a list finds the scroll button (`mc_item3`), not the drawn item.
// - A pick runs inside the tapped button's release; it pauses that very button.

#include "app/GameArea.h"
#include "rules/ItemCatalog.h"
#include "runtime/Events.h"
#include "runtime/Geometry.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "ui/ButtonOnScroll.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class Button;
class Container;
class DisplayObject;
class Scroll;
class Shape;
class TextField;

class ProfileScreen : public GameArea {
public:
    static constexpr double COVER_ALPHA = 0.7;
    // From a tab text's right edge to its badge.
    static constexpr double BADGE_GAP = 5;
    // Below the list's last item when scrolled to the end.
    static constexpr double BOTTOM_MARGIN = 86;
    static constexpr double TAP_THRESHOLD = 20;
    static constexpr std::uint32_t TAB_COLOR = 0x999999;
    static constexpr std::uint32_t SELECTED_TAB_COLOR = 0xFF0000;
    static constexpr std::uint32_t SELECTED_GLOW_COLOR = 0xFF3366;
    // Where an avatar's "Selected" or "NEW" label sits below the item's top.
    static constexpr double AVATAR_LABEL_Y = 110;
    // The frame list's label is centred this far below the frame's top.
    static constexpr double FRAME_LABEL_CENTRE_Y = 60;
    // A wallpaper's label sits this far below the wallpaper.
    static constexpr double WALLPAPER_LABEL_GAP = 6;
    // How long the drawing ahead waits when it finds the home busy.
    static constexpr double BUSY_RETRY_MS = 500;

    explicit ProfileScreen(App& app);
    ~ProfileScreen();

    // Binds the named objects of `mc_profile` and the home's player area, once. Every item of
    // the three catalogues must be in its list.
    void bind(SceneBinder const& profile, SceneBinder const& home);

    // The home's nickname field gaining and losing the keyboard focus.
    void startEditNickname();
    void finishEditNickname();

    void showProfile(Event* tap = nullptr);
    void hideProfile(Event* tap = nullptr);
    // One tab's list: the avatars without a tab. A tab already selected does nothing.
    void showProfileList(std::optional<ItemKind> tab = std::nullopt);
    // Every item button of the three lists stops taking touches.
    void pauseButtonsOnCharasScroll();
    // The tap on an owned item: [item name, kind name].
    void selectProfileItem(ButtonOnScroll::Params const& params);
    void setItemSelected(ItemKind kind, DisplayObject& item);
    // The home's profile badge: on while the home shows it and some item is still new.
    void updateProfileBadge();
    // Builds the avatar and frame items not built yet, with their pictures, one picture or one
    // item a frame while the home shows and is idle (no match, the profile closed); a step that
    // finds it otherwise looks again BUSY_RETRY_MS later.
    // Wallpapers wait for their tab: each of their pictures would stall a frame.
    void warmUp();
    // Every avatar and frame item built.
    bool warmedUp() const;

    // The avatar or frame id in the current rule mode's ranking entries (season board and the
    // day of today's rating), when signed in.
    void sendCharaID();
    void sendFrameID();

    bool shown() const;
    // The tab on show (the last one while the screen is closed).
    std::optional<ItemKind> selectedTab() const { return _selectedTab; }
    Scroll* scroll() const { return _scroll.get(); }
    // The item's button once its tab was opened (null before, or for an id outside the list).
    ButtonOnScroll* itemButton(ItemKind kind, std::string const& id) const;
    Container& list(ItemKind kind) const;

private:
    struct Item {
        std::string id;
        // Where the item's picture lay in the layout, in the list's space.
        Rect layout;
        WeakHandle<ButtonOnScroll> button;
        bool rare = false;
        bool built = false;
    };
    struct Tab {
        ItemKind kind {};
        Bound<Container> list;
        Bound<TextField> tab;
        Bound<DisplayObject> badge;
        Bound<TextField> tf_selected;
        Bound<TextField> tf_rarity;
        std::vector<Item> items;
        bool built = false;
    };
    Tab& tab(ItemKind kind);
    Tab const& tab(ItemKind kind) const;
    void buildItems(Tab& tab);
    void buildItem(Tab& tab, Item& item);
    void warmStep();
    static bool drawnAhead(ItemKind kind);
    bool idleAtHome() const;
    void refreshItem(Tab& tab, Item& item);
    Item* findItem(Tab& tab, std::string_view id);
    void placeLabel(Tab const& tab, TextField& label, Item const& item) const;
    void clearSelection(Tab& tab, Item& item);
    void drawPreviews();
    void drawHomePlayer();
    void listenToScreen();
    void stopListeningToScreen();
    void sendItemId(char const* field, std::string const& id);
    double listHeight(Tab const& tab) const;

    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<TextField> tf_back;
        Bound<Button> btn_back;
        Bound<Container> mc_avatarPreview;
        Bound<Container> mc_framePreview;
        Bound<Shape> mc_mask;
    };
    struct HomeView {
        Bound<TextField> tf_nickname;
        Bound<DisplayObject> mc_caution;
        Bound<Container> mc_profile;
        Bound<Container> mc_framePreview;
        Bound<DisplayObject> mc_profileNotif;
        Bound<DisplayObject> mc_tapToChange;
    };
    View _view;
    HomeView _home;
    std::array<Tab, 3> _tabs;
    std::optional<ItemKind> _selectedTab;
    std::unique_ptr<Scroll> _scroll;
    struct Handler {
        WeakHandle<DisplayObject> object;
        HandlerId id;
    };
    std::vector<Handler> _handlers;
    ListenerId _escape = 0;
    // The span of the warming's next step.
    TimerOwner _warming;
    bool _warmStepPending = false;
};

} // namespace vexlo
