/*
 * Runs a real App without a window and plays it from tests by taps, typed text and virtual time.
 * launch builds the App from command-line options on the test's folder and lets it run until the
 * home is free for input. The other helpers act on that one App: a path is resolved to a display
 * object, the object is hit-tested and tapped, and time is advanced until the covers have passed.
 * A match is reached in the order openSinglePlay, startSingle, setFirstPlayer, confirmSecret,
 * guess.
 */
#include "MatchApp.h"

#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "game/CommandLine.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"

#include <fstream>
#include <variant>

namespace vexlo::testing {

void MatchApp::SetUp()
{
    launch();
}

void MatchApp::TearDown()
{
    // The App holds a lock in the folder; it goes before the folder does.
    app.reset();
}

void MatchApp::launch(std::uint64_t seed)
{
    // On a relaunch the old App must let go of its folder lock before a new one opens the same
    // folder.
    app.reset();
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", folder.string(), "--lang",
        language(), "--seed", std::to_string(seed), "--start-time", START_TIME, "--backend", "none"});
    // FAIL returns from launch, so after a parse error app stays null and the get below is not
    // reached.
    if (auto const* error = std::get_if<CommandLine::Error>(&parsed))
        FAIL() << error->message;
    app = std::make_unique<App>(std::get<CommandLine>(parsed));
    // The headless audio records only sounds it has loaded; any file stands in for each.
    std::filesystem::path const tone = folder / "tone.wav";
    std::ofstream(tone) << "RIFF";
    for (char const* name : SoundEffects::ALL_SOUNDS)
        app->audio->load(name, tone);
    advance(4.5);
    if (app->screens.screen("mc_help").visible()) {
        app->help.hideHelp();
        advance(1);
    }
}

DisplayObject& MatchApp::object(std::string const& path) const
{
    // The stage is tried first because dialogs hang directly on it; screen paths such as mc_game
    // fall back to the main container.
    if (DisplayObject* found = app->stage.find(path))
        return *found;
    return app->screens.main().require(path);
}

bool MatchApp::shown(std::string const& path) const
{
    for (DisplayObject const* at = &object(path); at; at = at->parent()) {
        if (!at->visible())
            return false;
    }
    return true;
}

void MatchApp::tap(std::string const& path)
{
    DisplayObject& target = object(path);
    Rect const bounds = target.boundsIn(nullptr);
    Point const centre {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
    DisplayObject* hit = app->stage.hitTarget(centre);
    auto const* container = displayCast<Container>(&target);
    // A hit on something inside a container counts as reaching the container. On a miss the
    // assertion returns before any pointer event is sent.
    bool const reaches = hit == &target || (container && hit && container->contains(*hit));
    ASSERT_TRUE(reaches) << path << " is not reached by a tap; it goes to "
                         << (hit ? hit->path() : std::string("nothing"));
    app->stage.pointerDown({centre, 0});
    app->stage.pointerUp({centre, 0});
    advance(0);
}

void MatchApp::background(double seconds)
{
    app->lifecycle.deactivate();
    advance(seconds);
    app->lifecycle.activate();
    advance(0);
}

void MatchApp::chooseRuleMode(std::string const& ruleMode)
{
    if (ruleMode == "fourMode")
        app->home.showFourMode();
    else if (ruleMode == "itemMode")
        app->home.showItemMode();
    else
        app->home.showNormalMode();
    // A mode's first visit opens its help over the home.
    if (app->screens.screen("mc_help").visible()) {
        app->help.hideHelp();
        advance(1);
    }
}

void MatchApp::openSinglePlay()
{
    // In the four mode the path becomes mc_home.mc_fourMode.btn_singlePlay, so the home must
    // already show the panel of the current mode.
    tap("mc_home."
        + std::string(app->data._ruleMode == RuleMode::Four ? "mc_fourMode"
                : app->data._ruleMode == RuleMode::Item     ? "mc_itemMode"
                                                            : "mc_normalMode")
        + ".btn_singlePlay");
    advance(0.1);
}

void MatchApp::startSingle(int level)
{
    openSinglePlay();
    tap("mc_singlePlay.btn_" + std::to_string(level));
    // The cover fades in, the match is set up under it, and the cover fades out.
    advance(1.1);
    ASSERT_TRUE(flow()._duringGame);
}

void MatchApp::setFirstPlayer(int side)
{
    // Both fields change together, and before confirmSecret, whose wait already starts the first
    // turn.
    flow()._firstPlayer = side;
    state()._currentPlayer = side;
}

void MatchApp::confirmSecret(std::string const& secret)
{
    type(secret);
    tap("mc_game.mc_buttons.btn_enter");
    // The boards slide in after 0.9 s and the first turn starts at 1.3 s.
    advance(1.4);
}

void MatchApp::guess(std::string const& number)
{
    type(number);
    tap("mc_game.mc_buttons.btn_enter");
}

int MatchApp::played(std::string const& sound) const
{
    auto const& audio = dynamic_cast<HeadlessAudio const&>(*app->audio);
    int count = 0;
    for (auto const& entry : audio.played())
        count += entry.name == sound;
    return count;
}

std::string MatchApp::savedJson(std::string const& key)
{
    // The App is closed before its store is read, so app is null afterwards and a test must call
    // launch before it uses the App again.
    shutDown();
    LocalStore store(folder);
    return store.readAsJson(key);
}

} // namespace vexlo::testing
