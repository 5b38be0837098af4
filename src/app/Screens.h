#pragma once
// The fourteen screens of the game and the error text, built once from the scene files and
// kept on the stage for the whole run (shown and hidden, never destroyed), under one main
// container that the covers and dialogs sit on. Below the screens lies the mode colour
// background, which reaches into the window's margins like the cover does.
//
// Not for: what a screen does (its area does that).
//
// Traps: the screens exist only after build(); right after it, every area binds the named
// objects it uses (App::bindScreens), never in its constructor and never again on use.

#include "app/GameArea.h"
#include "app/ModePictures.h"
#include "rules/RuleMode.h"
#include "runtime/Container.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <array>
#include <string>
#include <string_view>

namespace vexlo {

class Screens : public GameArea {
public:
    static constexpr std::array<char const*, 14> NAMES
        = {"mc_home", "mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile", "mc_gacha",
            "mc_news", "mc_records", "mc_config", "mc_missions", "mc_shop", "mc_review"};
    // The home's mode panels of Normal, Item and 4-Digit Mode, in that order.
    static constexpr std::array<char const*, 3> MODE_PANELS = {"mc_normalMode", "mc_itemMode", "mc_fourMode"};
    static constexpr char const* MAIN_NAME = "mc_main";
    static constexpr char const* BACKGROUND_NAME = "mc_background";
    // The library symbol of the three mode pictures (the background and the cover use it).
    static constexpr char const* MODE_PICTURES_SYMBOL = "ModePictures";
    static constexpr char const* ERROR_TEXT_SYMBOL = "ErrorText";

    using GameArea::GameArea;

    // Creates every screen and `tf_error` from the library and attaches them to the stage, all
    // hidden. A screen the library lacks is an empty container of that name.
    void build();
    bool built() const { return _main != nullptr; }
    // The container on the stage that holds the background, the screens, `tf_error` and the covers.
    Container& main() const;
    // One of NAMES; throws LookupError for another name.
    Container& screen(std::string_view name) const;
    // A binder for the named objects of one of NAMES, naming its scene file in its errors.
    SceneBinder binder(std::string_view name) const;
    Container& home() const { return screen("mc_home"); }
    Container& game() const { return screen("mc_game"); }
    TextField& errorText() const;
    void hideAll();
    // Shows the mode colour of the rule mode behind all screens.
    void setBackgroundMode(RuleMode ruleMode);

private:
    Container* _main = nullptr;
    std::array<Container*, NAMES.size()> _screens {};
    TextField* _errorText = nullptr;
    ModePictures _background;
};

} // namespace vexlo
