#pragma once
// The emotes of an online match: the button on the keypad, the dialog `mc_emoteDialog` with
// its four emotes, the flight of a sent or received emote over the player's panel, and the
// send to the room.
//
// Whether emotes are shown at all follows the game mode and the player's emote setting; a
// received emote is dropped when the player turned them off.
//
// Traps:
// - The fade after a flight is a delayed call held by the panel's `_timers`, so it never outlives the panel.

#include "app/GameArea.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"
#include "runtime/WeakHandle.h"

#include <array>
#include <string>

namespace vexlo {

class EmotePanel : public GameArea {
public:
    using GameArea::GameArea;

    // Binds the emote objects of `mc_game` once, right after the screens are built. The
    // pictures and the flying icons are library symbols added later, found by their names.
    void bind(SceneBinder const& game);

    // The dialog closed, its pictures in place and no emote left over the panels.
    void initEmoteUI();
    void showEmoteButton();
    void hideEmoteButton();
    void showEmoteDialog(Event* tap = nullptr);
    void hideEmoteDialog(Event* tap = nullptr);
    void sendEmote(Event& tap);
    void onReceiveEmote(std::string const& emoteId);
    bool emoteDialogOpen() const;

private:
    struct View {
        Bound<Container> mc_emoteDialog;
        Bound<TextField> tf_title;
        Bound<TextField> tf_close;
        Bound<Button> btn_close;
        // mc_emoteDialog.mc_emote0 ... mc_emote3
        std::array<Bound<Container>, 4> emotes;
        Bound<Button> btn_showEmote; // mc_buttons.btn_showEmote
        Bound<DisplayObject> mc_buttonsCover;
        Bound<Container> mc_player1;
        Bound<Container> mc_player2;
    };
    void emoteFlight(Container& panel, std::string const& id, double fromX, double toXBase, bool fromRight);

    HandlerId _emoteButtonHandler = 0;
    std::array<HandlerId, 4> _emoteHandlers {};
    HandlerId _emoteCloseHandler = 0;
    View _view;
};

} // namespace vexlo
