#pragma once
// The thirteen screens of the game and the error text, built once from the scene files and
// kept on the stage for the whole run (shown and hidden, never destroyed), under one main
// container that the covers and dialogs sit on.
//
// Not for: what a screen does (its area does that).

#include "app/GameArea.h"
#include "runtime/Container.h"
#include "runtime/TextField.h"

#include <array>
#include <string_view>

namespace vexlo {

class Screens : public GameArea {
public:
    static constexpr std::array<char const*, 13> NAMES = {"mc_home", "mc_game", "mc_ranking", "mc_help",
        "mc_singlePlay", "mc_friendMatch", "mc_profile", "mc_gacha", "mc_news", "mc_records", "mc_config",
        "mc_missions", "mc_shop"};

    using GameArea::GameArea;

    // Creates every screen and `tf_error` from the library and attaches them to the stage.
    void build();
    // One of NAMES; throws LookupError for another name.
    Container& screen(std::string_view name) const;
    Container& home() const { return screen("mc_home"); }
    Container& game() const { return screen("mc_game"); }
    TextField& errorText() const;
    void hideAll();
};

} // namespace vexlo
