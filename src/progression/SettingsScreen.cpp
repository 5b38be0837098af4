/*
 * Opens the settings over the home, draws the option in force in the sound and emote rows, and
 * stores a new choice as soon as its button is tapped. Opening takes the home's listeners away,
 * puts a cover under the screen and attaches its own handlers; closing undoes these steps, so the
 * two calls have to stay in pairs, and the shown flag ignores a repeated call of either. The
 * stored player data is the only source for the rows: a tap changes the data first and then
 * redraws both rows from it. Names tie the code to the scene, both when binding and when telling
 * which button was pressed.
 */
#include "progression/SettingsScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "progression/HomeScreen.h"
#include "services/Adverts.h"

#include <array>

namespace vexlo {

namespace {

constexpr std::uint32_t INK = 0x1B2A4A;
constexpr std::uint32_t ON_SELECTED = 0xFFFFFF;

struct Option {
    char const* button;
    char const* label;
    char const* selected;
};

// The order counts: showOptionButtons addresses the bound views by index, with 0 as on and 1 as
// off. The button names are compared again in switchAudio.
constexpr std::array<Option, 2> SOUND_OPTIONS = {{
    {"btn_soundOn", "tf_soundOn", "mc_soundOnSelected"},
    {"btn_soundOff", "tf_soundOff", "mc_soundOffSelected"},
}};
// Same rule as the sound row: index 0 is on, 1 is friends only and 2 is off, and switchEmote tests
// the first two names.
constexpr std::array<Option, 3> EMOTE_OPTIONS = {{
    {"btn_emoteOn", "tf_emoteOn", "mc_emoteOnSelected"},
    {"btn_emoteFriend", "tf_emoteFriend", "mc_emoteFriendSelected"},
    {"btn_emoteOff", "tf_emoteOff", "mc_emoteOffSelected"},
}};

template <class Views, class Options> void bindOptions(SceneBinder const& config, Views& views, Options const& options)
{
    // A row whose views and names differ in number stops the build; otherwise the loop could run
    // past the views or leave some unbound.
    static_assert(std::tuple_size_v<Views> == std::tuple_size_v<Options>);
    for (std::size_t i = 0; i < options.size(); ++i) {
        config.bind(views[i].button, options[i].button);
        config.bind(views[i].label, options[i].label);
        config.bind(views[i].selected, options[i].selected);
    }
}

// Gives an empty string when the event has no current target. Both switch methods then take their
// last case, "off".
std::string pressedName(Event const& tap)
{
    return tap.currentTarget ? tap.currentTarget->name() : std::string();
}

} // namespace

void SettingsScreen::bind(SceneBinder const& config)
{
    _view.screen = config.root();
    config.bind(_view.tf_privacy, "tf_privacy");
    config.bind(_view.btn_back, "btn_back");
    config.bind(_view.btn_checkApps, "btn_checkApps");
    bindOptions(config, _view.soundOptions, SOUND_OPTIONS);
    bindOptions(config, _view.emoteOptions, EMOTE_OPTIONS);
}

// The option in force shows its picture instead of its button, and its label in white.
void SettingsScreen::showOption(OptionView const& option, bool inForce)
{
    option.button->setVisible(!inForce);
    option.selected->setVisible(inForce);
    TextField& label = *option.label;
    // Starting from the label's own format changes nothing but the colour.
    TextFormat format = label.defaultTextFormat();
    format.color = inForce ? ON_SELECTED : INK;
    label.setDefaultTextFormat(format);
    label.setTextFormat(format);
}

void SettingsScreen::showOptionButtons()
{
    bool const soundOn = _app.data._soundOn;
    showOption(_view.soundOptions[0], soundOn);
    showOption(_view.soundOptions[1], !soundOn);
    std::string const& emote = _app.data._emoteSetting;
    // A damaged setting counts as "off", as the match screen reads it.
    bool const on = emote == "on";
    bool const friendOnly = emote == "friend";
    showOption(_view.emoteOptions[0], on);
    showOption(_view.emoteOptions[1], friendOnly);
    // Whatever is neither "on" nor "friend" lands here, so exactly one of the three options is in
    // force.
    showOption(_view.emoteOptions[2], !on && !friendOnly);
}

// Keeps the handler's id beside a weak handle to its object, because hideConfig needs both to take
// the listener off again.
void SettingsScreen::listen(DisplayObject& object, EventHandler handler)
{
    HandlerId const id = _app.displayUtils.addMouseListener(object, EventType::Tap, std::move(handler));
    _listeners.push_back({&object, id});
}

void SettingsScreen::showConfig(Event* tap)
{
    // A second pass would attach the handlers twice and overwrite the id in _escape, leaving the
    // first key listener impossible to remove.
    if (_shown)
        return;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.home.removeHomeListeners();
    showOptionButtons();
    Container& screen = *_view.screen;
    // Only where a consent form applies: the advertising service is there, a form is
    // available and consent is anything but not required.
    bool const privacy = _app.adverts.privacySettingsAvailable();
    _view.tf_privacy->setVisible(privacy);

    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    screen.setVisible(true);
    _shown = true;
    listen(*_view.btn_back, [this](Event& event) { hideConfig(&event); });
    listen(*_view.btn_checkApps, [this](Event& event) { showOurApps(&event); });
    for (OptionView const& option : _view.soundOptions)
        listen(*option.button, [this](Event& event) { switchAudio(event); });
    for (OptionView const& option : _view.emoteOptions)
        listen(*option.button, [this](Event& event) { switchEmote(event); });
    if (privacy)
        listen(*_view.tf_privacy, [this](Event& event) { showPrivacySettings(&event); });
    _escape = _app.keyboard.onKey([this](KeyInput const& key) {
        // Escape passes no event, so the screen closes without the click sound.
        if (key.key == KeyCode::Escape)
            hideConfig();
    });
}

void SettingsScreen::hideConfig(Event* tap)
{
    if (!_shown)
        return;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    for (Listener const& listener : _listeners) {
        // The handle gives null once its object is gone, and then there is nothing left to remove.
        if (DisplayObject* object = listener.object.get())
            _app.displayUtils.removeMouseListener(*object, EventType::Tap, listener.id);
    }
    _listeners.clear();
    _app.keyboard.remove(_escape);
    _escape = 0;
    _shown = false;
    _view.screen->setVisible(false);
    _app.covers.hideCover();
    _app.home.addHomeListeners();
}

void SettingsScreen::switchAudio(Event& tap)
{
    // The new value comes from the button's name and is not a toggle of the old one: any name but
    // "btn_soundOn" stores false.
    _app.data.setAndStore(_app.data._soundOn, pressedName(tap) == "btn_soundOn");
    _app.data.flush();
    showOptionButtons();
    // Heard only when the sound has just been turned on.
    _app.sound.playSE(SoundEffects::_clickSE);
}

void SettingsScreen::switchEmote(Event& tap)
{
    std::string const pressed = pressedName(tap);
    std::string const value = pressed == "btn_emoteOn" ? "on" : pressed == "btn_emoteFriend" ? "friend" : "off";
    _app.data.setAndStore(_app.data._emoteSetting, value);
    _app.data.flush();
    showOptionButtons();
    _app.sound.playSE(SoundEffects::_clickSE);
}

void SettingsScreen::showPrivacySettings(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.adverts.showConsentForm();
}

void SettingsScreen::showOurApps(Event*)
{
    _app.sound.playSE(SoundEffects::_clickSE);
    _app.appInfo->openAddress(DEVELOPER_URL);
}

} // namespace vexlo
