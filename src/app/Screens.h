#pragma once
// The thirteen screens of the game and the error text, built once from the scene files and
// kept on the stage for the whole run (shown and hidden, never destroyed), under one main
// container that the covers and dialogs sit on. Below the screens lies the mode colour
// background, which reaches into the window's margins like the cover does.
//
// Not for: what a screen does (its area does that).
//
// Traps: the screens exist only after build(); the areas resolve their named objects in their
// own operations, never in their constructors.

#include "app/GameArea.h"
#include "match/RuleMode.h"
#include "runtime/Container.h"
#include "runtime/TextField.h"

#include <array>
#include <string>
#include <string_view>

namespace vexlo {

class Screens : public GameArea {
public:
    static constexpr std::array<char const*, 13> NAMES
        = {"mc_home", "mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile", "mc_gacha",
            "mc_news", "mc_records", "mc_config", "mc_missions", "mc_shop"};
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
    Container& home() const { return screen("mc_home"); }
    Container& game() const { return screen("mc_game"); }
    TextField& errorText() const;
    void hideAll();
    // Shows the mode colour of the rule mode behind all screens.
    void setBackgroundMode(RuleMode ruleMode);

    // Shows the one picture of a ModePictures instance that belongs to the rule mode
    // ("bitmap" Normal, "bitmap2" Item, "bitmap3" 4-Digit).
    static void showModePicture(Container& pictures, RuleMode ruleMode);

private:
    Container* _main = nullptr;
};

} // namespace vexlo
