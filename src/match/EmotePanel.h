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
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/WeakHandle.h"

#include <array>
#include <string>

namespace vexlo {

class EmotePanel : public GameArea {
public:
    using GameArea::GameArea;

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
    template <class T> T& part(std::string const& path) const { return game().requireAs<T>(path); }
    Container& game() const;
    void emoteFlight(Container& panel, std::string const& id, double fromX, double toXBase, bool fromRight);

    HandlerId _emoteButtonHandler = 0;
    std::array<HandlerId, 4> _emoteHandlers {};
    HandlerId _emoteCloseHandler = 0;
};

} // namespace vexlo
