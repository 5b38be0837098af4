#pragma once
// The help screen `mc_help`: one drawn page of rules per language and rule mode; the Item
// Mode page is taller than the screen and can be dragged up and down between its top and
// the back button.
//
// Every opening puts all pages back at their start. Not for: the pages' content (library
// symbols of their own).

#include "app/GameArea.h"
#include "app/ModePictures.h"
#include "rules/RuleMode.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/WeakHandle.h"

#include <array>
#include <string>
#include <vector>

namespace vexlo {

class HelpScreen : public GameArea {
public:
    static constexpr double PAGE_X = 40;
    static constexpr double PAGE_TOP_Y = 40;
    // The Item Mode page dragged fully up: its bottom just above the back button.
    static constexpr double PAGE_LOWEST_Y = -272;

    using GameArea::GameArea;

    // Binds the named objects of `mc_help` once, right after the screens are built.
    void bind(SceneBinder const& help);

    void showHelp(Event* tap = nullptr);
    void hideHelp(Event* tap = nullptr);
    void onTouchHelp(Event& press);
    void onReleaseHelp(Event* event = nullptr);
    bool helpShown() const { return _shown; }
    // The page shown for the language and rule mode ("mc_itemHelp_en", ...).
    static std::string pageName(RuleMode ruleMode, bool japanese);

private:
    struct View {
        Bound<Container> screen;
        // Normal, Item, 4-Digit in Japanese, then in English (the order of PAGES).
        std::array<Bound<DisplayObject>, 6> pages;
        ModePictures mc_backBand;
        Bound<Button> btn_back;
    };

    DisplayObject& page(RuleMode ruleMode) const;
    DisplayObject& itemPage() const;
    void armDrag();
    void disarmDrag();
    void detachDragListeners();

    struct Listener {
        WeakHandle<DisplayObject> object;
        EventType type;
        HandlerId id;
    };
    std::vector<Listener> _dragListeners;
    WeakHandle<DisplayObject> _back;
    HandlerId _backHandler = 0;
    ListenerId _escape = 0;
    bool _shown = false;
    bool _dragging = false;
    double _dragOffsetY = 0;
    View _view;
};

} // namespace vexlo
