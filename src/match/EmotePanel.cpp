/*
 * Runs the emote exchange of a match, from a button through a dialog to an icon that flies over a
 * player's panel. Tapping the button opens the dialog; tapping an emote there closes it, hides the
 * button, plays the flight over mc_player1 and sends the id to the room. An incoming id goes
 * straight to the same flight, over mc_player2. bind has to run first, because the other methods
 * dereference the objects it fills in. The stored handler ids pair each attached tap with its
 * later removal.
 */
#include "match/EmotePanel.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchDisplayHelpers.h"
#include "match/MatchFlow.h"
#include "net/Backend.h"
#include "online/RoomProtocol.h"

namespace vexlo {

namespace {

constexpr double EMOTE_SCALE = 0.5;

} // namespace

void EmotePanel::bind(SceneBinder const& game)
{
    SceneBinder const dialog = game.under("mc_emoteDialog");
    _view.mc_emoteDialog = dialog.root();
    dialog.bind(_view.tf_title, "tf_title");
    dialog.bind(_view.tf_close, "tf_close");
    dialog.bind(_view.btn_close, "btn_close");
    for (int id = 0; id < 4; ++id)
        dialog.bind(_view.emotes[static_cast<std::size_t>(id)], "mc_emote" + std::to_string(id));
    game.bind(_view.btn_showEmote, "mc_buttons.btn_showEmote");
    game.bind(_view.mc_buttonsCover, "mc_buttonsCover");
    game.bind(_view.mc_player1, "mc_player1");
    game.bind(_view.mc_player2, "mc_player2");
}

void EmotePanel::initEmoteUI()
{
    Localizer const& lang = _app.localizer;
    hideEmoteDialog();
    _view.tf_title->setText(lang.text("エモートを送る", "Emote"));
    _view.tf_close->setText(lang.text("とじる", "Close"));
    for (int id = 0; id < 4; ++id) {
        Container& slot = *_view.emotes[static_cast<std::size_t>(id)];
        std::string const asset = "Emote" + std::to_string(id);
        // The check for an existing "picture" lets this run again for a later match without
        // stacking a second picture in the slot.
        if (!slot.child("picture") && _app.library.hasSymbol(asset)) {
            DisplayObject& picture = _app.displayUtils.addAsset(asset, "picture", slot);
            // With the picture out of the way of the mouse, taps belong to the slot, whose name
            // sendEmote reads.
            picture.setMouseEnabled(false);
        }
    }
    // Clears icons left by earlier flights; the names match those that emoteFlight gives them.
    for (Container* panel : {&*_view.mc_player1, &*_view.mc_player2}) {
        for (int id = 0; id < 4; ++id)
            _app.displayUtils.remove(panel->child("icon_emote" + std::to_string(id)));
    }
}

void EmotePanel::showEmoteButton()
{
    MatchFlow const& flow = _app.matchFlow;
    std::string const& setting = _app.data._emoteSetting;
    // Single play gets no button. A friend match shows it unless the setting is "off", while a
    // random match demands exactly "on", so any other value shows it among friends only.
    bool const shown = (flow._gameMode == GameMode::Friend && setting != "off")
        || (flow._gameMode == GameMode::Random && setting == "on");
    if (!shown) {
        hideEmoteButton();
        return;
    }
    Button& button = *_view.btn_showEmote;
    button.setVisible(true);
    listenTap(_app.displayUtils, button, _emoteButtonHandler, [this](Event& tap) { showEmoteDialog(&tap); });
}

void EmotePanel::hideEmoteButton()
{
    Button& button = *_view.btn_showEmote;
    button.setVisible(false);
    unlistenTap(_app.displayUtils, button, _emoteButtonHandler);
}

bool EmotePanel::emoteDialogOpen() const
{
    return _view.mc_emoteDialog->visible();
}

void EmotePanel::showEmoteDialog(Event*)
{
    _app.sound.playSE(SoundEffects::_clickSE);
    _view.mc_emoteDialog->setVisible(true);
    // The cover is shared with the item dialogs; with its mouse enabled it takes the taps meant
    // for what lies under it.
    DisplayObject& cover = *_view.mc_buttonsCover;
    cover.setVisible(true);
    cover.setMouseEnabled(true);
    for (std::size_t id = 0; id < _view.emotes.size(); ++id)
        listenTap(_app.displayUtils, *_view.emotes[id], _emoteHandlers[id], [this](Event& tap) { sendEmote(tap); });
    listenTap(_app.displayUtils, *_view.btn_close, _emoteCloseHandler, [this](Event& tap) { hideEmoteDialog(&tap); });
}

void EmotePanel::hideEmoteDialog(Event* tap)
{
    // A null tap means the code closed the dialog itself, so no click is played.
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    for (std::size_t id = 0; id < _view.emotes.size(); ++id)
        unlistenTap(_app.displayUtils, *_view.emotes[id], _emoteHandlers[id]);
    unlistenTap(_app.displayUtils, *_view.btn_close, _emoteCloseHandler);
    _view.mc_emoteDialog->setVisible(false);
    _view.mc_buttonsCover->setVisible(false);
}

void EmotePanel::sendEmote(Event& tap)
{
    // The handler sits on the slot, so currentTarget is preferred; target is only the fallback.
    DisplayObject const* emote = tap.currentTarget ? tap.currentTarget : tap.target;
    std::string const prefix = "mc_emote";
    if (!emote || emote->name().rfind(prefix, 0) != 0)
        return;
    // The id is what follows the prefix: "mc_emote2" gives "2", which emoteFlight turns into
    // "Emote2" and "icon_emote2".
    std::string const id = emote->name().substr(prefix.size());
    MatchFlow& flow = _app.matchFlow;
    _app.sound.playSE(SoundEffects::_clickSE);
    hideEmoteDialog(nullptr);
    // After one emote the button stays hidden until showEmoteButton is called again.
    hideEmoteButton();
    emoteFlight(*_view.mc_player1, id, 60, 320, false);
    _app.room.sendEmoteSending(id, flow.state._currentTurn);
    flow.noteEmoteSent();
    _app.backend->analytics().logEvent(
        "send_emote", {{"emoteID", id}, {"gameMode", std::string(gameModeName(flow._gameMode))}});
}

void EmotePanel::onReceiveEmote(std::string const& emoteId)
{
    MatchFlow const& flow = _app.matchFlow;
    std::string const& setting = _app.data._emoteSetting;
    // Mirrors the rule in showEmoteButton, so an emote is displayed only under settings that also
    // allow sending one.
    if (flow._gameMode == GameMode::Single || setting == "off"
        || (flow._gameMode == GameMode::Random && setting != "on"))
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    emoteFlight(*_view.mc_player2, emoteId, 260, 0, true);
}

void EmotePanel::emoteFlight(Container& panel, std::string const& id, double fromX, double toXBase, bool fromRight)
{
    std::string const name = "icon_emote" + id;
    std::string const asset = "Emote" + id;
    // One icon per id and panel is created on first use and then reused; an id without a library
    // symbol ends here, before anything is drawn.
    DisplayObject* icon = panel.child(name);
    if (!icon) {
        if (!_app.library.hasSymbol(asset))
            return;
        icon = &_app.displayUtils.addAsset(asset, name, panel);
        icon->setScaleX(EMOTE_SCALE);
        icon->setScaleY(EMOTE_SCALE);
        icon->setMouseEnabled(false);
    }
    bringToFront(*icon);
    // A reused icon may still be rocking or fading from its last flight, and those tweens would
    // compete with the new ones.
    _app.tweens.killTweensOf(icon);
    double const width = icon->width();
    // For an icon 80 wide, a sent emote stops at 320 - 40 = 280, and a received one at 40; toXBase
    // plays no part when fromRight is true.
    double const toX = fromRight ? width / 2 : toXBase - width / 2;
    icon->setVisible(true);
    icon->setRotation(0);
    _app.tweens.start(Tween(0.6, Ease::CubicOut)
                          .fromTo(icon, TweenProperty::X, fromX, toX)
                          .fromTo(icon, TweenProperty::Y, 60, 220)
                          .fromTo(icon, TweenProperty::Alpha, 0.8, 1));
    // The sign sets the first swing: a sent icon rocks from -12 to 12, a received one from 12 to
    // -12.
    double const rock = fromRight ? -12 : 12;
    TweenHandle rocking = _app.tweens.start(
        Tween(0.4, Ease::CubicInOut).fromTo(icon, TweenProperty::Rotation, -rock, rock).repeat(REPEAT_FOREVER).yoyo());
    // The icon can be removed during the wait, for instance by initEmoteUI, so the delayed steps
    // hold it weakly and check it again each time.
    WeakHandle<DisplayObject> target(icon);
    _app.tweens.delayedCall(_timers, 1.6, [this, rocking, target]() mutable {
        // The rocking repeats without end and has to be stopped by hand. The fade then runs from
        // 1.6 to 2.2 seconds after the start.
        rocking.abort();
        DisplayObject* object = target.get();
        if (!object)
            return;
        _app.tweens.start(
            Tween(0.6, Ease::CubicOut).fromTo(object, TweenProperty::Alpha, object->alpha(), 0).onComplete([target] {
                if (DisplayObject* faded = target.get())
                    faded->setVisible(false);
            }));
    });
}

} // namespace vexlo
