#include "match/EmotePanel.h"

#include "app/App.h"
#include "match/MatchDisplayHelpers.h"
#include "net/Backend.h"

namespace vexlo {

namespace {

constexpr double EMOTE_SCALE = 0.5;

} // namespace

Container& EmotePanel::game() const
{
    return _app.screens.game();
}

void EmotePanel::initEmoteUI()
{
    Localizer const& lang = _app.localizer;
    hideEmoteDialog();
    auto& dialog = part<Container>("mc_emoteDialog");
    dialog.requireAs<TextField>("tf_title").setText(lang.text("エモートを送る", "Emote"));
    dialog.requireAs<TextField>("tf_close").setText(lang.text("とじる", "Close"));
    for (int id = 0; id < 4; ++id) {
        auto& slot = dialog.requireAs<Container>("mc_emote" + std::to_string(id));
        std::string const asset = "Emote" + std::to_string(id);
        if (!slot.child("picture") && _app.library.hasSymbol(asset)) {
            DisplayObject& picture = _app.displayUtils.addAsset(asset, "picture", slot);
            picture.setMouseEnabled(false);
        }
    }
    for (char const* panelName : {"mc_player1", "mc_player2"}) {
        auto& panel = part<Container>(panelName);
        for (int id = 0; id < 4; ++id)
            _app.displayUtils.remove(panel.child("icon_emote" + std::to_string(id)));
    }
}

void EmotePanel::showEmoteButton()
{
    MatchFlow const& flow = _app.matchFlow;
    std::string const& setting = _app.data._emoteSetting;
    bool const shown = (flow._gameMode == GameMode::Friend && setting != "off")
        || (flow._gameMode == GameMode::Random && setting == "on");
    if (!shown) {
        hideEmoteButton();
        return;
    }
    auto& button = part<Button>("mc_buttons.btn_showEmote");
    button.setVisible(true);
    listenTap(_app.displayUtils, button, _emoteButtonHandler, [this](Event& tap) { showEmoteDialog(&tap); });
}

void EmotePanel::hideEmoteButton()
{
    auto& button = part<Button>("mc_buttons.btn_showEmote");
    button.setVisible(false);
    unlistenTap(_app.displayUtils, button, _emoteButtonHandler);
}

bool EmotePanel::emoteDialogOpen() const
{
    return part<Container>("mc_emoteDialog").visible();
}

void EmotePanel::showEmoteDialog(Event*)
{
    _app.sound.playSE(SoundEffects::_clickSE);
    auto& dialog = part<Container>("mc_emoteDialog");
    dialog.setVisible(true);
    auto& cover = part<DisplayObject>("mc_buttonsCover");
    cover.setVisible(true);
    cover.setMouseEnabled(true);
    for (int id = 0; id < 4; ++id) {
        listenTap(_app.displayUtils, dialog.require("mc_emote" + std::to_string(id)), _emoteHandlers[id],
            [this](Event& tap) { sendEmote(tap); });
    }
    listenTap(_app.displayUtils, dialog.require("btn_close"), _emoteCloseHandler,
        [this](Event& tap) { hideEmoteDialog(&tap); });
}

void EmotePanel::hideEmoteDialog(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    auto& dialog = part<Container>("mc_emoteDialog");
    for (int id = 0; id < 4; ++id)
        unlistenTap(_app.displayUtils, dialog.require("mc_emote" + std::to_string(id)), _emoteHandlers[id]);
    unlistenTap(_app.displayUtils, dialog.require("btn_close"), _emoteCloseHandler);
    dialog.setVisible(false);
    part<DisplayObject>("mc_buttonsCover").setVisible(false);
}

void EmotePanel::sendEmote(Event& tap)
{
    DisplayObject const* emote = tap.currentTarget ? tap.currentTarget : tap.target;
    std::string const prefix = "mc_emote";
    if (!emote || emote->name().rfind(prefix, 0) != 0)
        return;
    std::string const id = emote->name().substr(prefix.size());
    MatchFlow& flow = _app.matchFlow;
    _app.sound.playSE(SoundEffects::_clickSE);
    hideEmoteDialog(nullptr);
    hideEmoteButton();
    emoteFlight(part<Container>("mc_player1"), id, 60, 320, false);
    _app.room.sendEmoteSending(id, flow.state._currentTurn);
    flow.noteEmoteSent();
    _app.backend->analytics().logEvent(
        "send_emote", {{"emoteID", id}, {"gameMode", std::string(gameModeName(flow._gameMode))}});
}

void EmotePanel::onReceiveEmote(std::string const& emoteId)
{
    MatchFlow const& flow = _app.matchFlow;
    std::string const& setting = _app.data._emoteSetting;
    if (flow._gameMode == GameMode::Single || setting == "off"
        || (flow._gameMode == GameMode::Random && setting != "on"))
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    emoteFlight(part<Container>("mc_player2"), emoteId, 260, 0, true);
}

void EmotePanel::emoteFlight(Container& panel, std::string const& id, double fromX, double toXBase, bool fromRight)
{
    std::string const name = "icon_emote" + id;
    std::string const asset = "Emote" + id;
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
    _app.tweens.killTweensOf(icon);
    double const width = icon->width();
    double const toX = fromRight ? width / 2 : toXBase - width / 2;
    icon->setVisible(true);
    icon->setRotation(0);
    _app.tweens.start(Tween(0.6, Ease::CubicOut)
                          .fromTo(icon, TweenProperty::X, fromX, toX)
                          .fromTo(icon, TweenProperty::Y, 60, 220)
                          .fromTo(icon, TweenProperty::Alpha, 0.8, 1));
    double const rock = fromRight ? -12 : 12;
    TweenHandle rocking = _app.tweens.start(
        Tween(0.4, Ease::CubicInOut).fromTo(icon, TweenProperty::Rotation, -rock, rock).repeat(REPEAT_FOREVER).yoyo());
    WeakHandle<DisplayObject> target(icon);
    _app.tweens.delayedCall(_alive, 1.6, [this, rocking, target]() mutable {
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
