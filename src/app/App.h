#pragma once
// The application object: the one composition root that owns everything for the whole run
// (clock, event loop, tweens, stage, renderer, symbol library, random source, platform
// services, save store, display utilities) and hands itself to each game area.
//
// Construction order is ownership order: members are declared so that what is used by another
// member is built before it and destroyed after it. Later areas are added as members below the
// services they use.
//
// Not for: rules or screens of its own (areas hold those), anything global (there is no
// singleton: tests build as many Apps as they like, one at a time per save folder).
//
// Traps:
// - A headless App runs on a VirtualClock; nothing moves until loop.advance() is called.
// - The save store takes a lock on its folder: two Apps on one --data-dir cannot coexist.
// - runWindow() needs a video driver (SDL_VIDEODRIVER=offscreen without a display).

#include "app/ActivationRules.h"
#include "app/CommandLine.h"
#include "app/Covers.h"
#include "app/DisplayUtils.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/NetworkTest.h"
#include "app/NoticeFile.h"
#include "app/PlayerData.h"
#include "app/Reachability.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "app/StartUp.h"
#include "match/Countdown.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "match/SinglePlayScreen.h"
#include "online/RoomProtocol.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "progression/SettingsScreen.h"
#include "runtime/AppInfo.h"
#include "runtime/Audio.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Lifecycle.h"
#include "runtime/Random.h"
#include "runtime/Renderer.h"
#include "runtime/Stage.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TweenEngine.h"
#include "runtime/Window.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vexlo {

class LocalStore;
namespace net {
class Backend;
}

// A backend settings file or variable that cannot be used; the text names the file and key.
struct BackendSettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class App {
public:
    static constexpr double TARGET_FRAME_RATE = 60;
    static constexpr int CURRENT_SEASON = 15;
    // The most coins and platinum coins a player may hold.
    static constexpr double COIN_LIMIT = 9999999;
    // Rewarded videos counted per day until the remote configs say otherwise.
    static constexpr double DAILY_VIDEO_AD_LIMIT = 6;

    // Loads the assets from assetsFolder (default: the source tree's assets), opens the save
    // store and sets up the backend client. Throws SceneError for a broken scene file (a screen's
    // named object missing or of another kind included), StoreError
    // for an unusable folder and BackendSettingsError for unusable backend settings.
    explicit App(CommandLine const& options, std::filesystem::path assetsFolder = VEXLO_SOURCE_ASSETS);
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    bool headless() const { return _headless; }
    // The folder the scenes, symbols and sounds were loaded from.
    std::filesystem::path const& assetsFolder() const { return _assetsFolder; }
    VirtualClock* virtualClock() { return dynamic_cast<VirtualClock*>(_clock.get()); }

    // Window mode: opens the window and runs the loop until the window is closed. Returns the
    // process exit code.
    int runWindow();
    // What the window reports, routed to the stage, the keyboard and the lifecycle (all but
    // `resized`, which only the window loop cares about).
    Window::Handlers windowHandlers();
    // Draws the stage at the renderer's scale and writes it as PNG (std::runtime_error naming the
    // path when it cannot be written).
    void writeScreenshot(std::string const& path);

    // 3 for an iPhone description with a screen at least 1000 pixels wide (the shorter side),
    // else 2.
    static double getAppScale(std::string const& osDescription, double shorterSide);
    // The screen class by the ratio of the longer to the shorter side ("iPhone5+", "iPhone4-",
    // "iPadPro11", "iPad", "Mac"); every class shows the whole stage letterboxed.
    static std::string getStageMode(double shorterSide, double longerSide);

    // Right after the screens are built: every area binds the named objects of its screens, so
    // that a missing or wrongly typed object stops the launch (SceneError naming the scene file
    // and the path) rather than the first player who reaches that screen.
    void bindScreens();

private:
    std::unique_ptr<Clock> _clock;

public:
    EventLoop loop;
    TweenEngine tweens;
    RandomSource& random;
    std::unique_ptr<AppInfo> appInfo;
    std::unique_ptr<Audio> audio;
    Lifecycle lifecycle;
    Reachability reachability;
    SymbolLibrary library;
    Stage stage;
    KeyboardInput keyboard {stage};
    std::unique_ptr<LocalStore> store;
    // Sign-in, database, functions, analytics and HTTP. Always there; without a backend
    // (--backend none) sign-in fails and database() is null.
    std::unique_ptr<net::Backend> backend;

    // Application-wide values set at launch.
    std::string _appVersion;
    double _w = 0;
    double _h = 0;
    double _appScale = 2;
    double _targetFrameRate = TARGET_FRAME_RATE;

    // Headless: draws shots at _appScale. Window mode: replaced to suit the window's size.
    std::unique_ptr<Renderer> renderer;

    DisplayUtils displayUtils;

    // The player's saved state, loaded by the launch script.
    PlayerData data;
    // Launch-time settings and state shared by several areas (the launch script sets them).
    int _currentSeason = CURRENT_SEASON;
    int _rankingNode = CURRENT_SEASON;
    double _coinLimit = COIN_LIMIT;
    double _dailyVideoAdLimit = DAILY_VIDEO_AD_LIMIT;
    bool _testMode = false;
    std::string _stageMode;

    // The game areas, each with the fields and operations of its subsystem. They reach each
    // other through this object (`app.countdown.stopCountdown()`).
    Screens screens {*this};
    SoundEffects sound {*this};
    Localizer localizer {*this};
    Covers covers {*this};
    NativeAlert alert {*this};
    NetworkTest network {*this};
    ActivationRules activation {*this};
    NoticeFile notice {*this};
    StartUp startUp {*this};
    ProfileIcons profileIcons {*this};
    RoomProtocol room {*this};
    MatchFlow matchFlow {*this};
    Countdown countdown {*this};
    MatchScreen matchScreen {*this};
    MatchResults results {*this};
    SinglePlayScreen singlePlay {*this};
    HomeScreen home {*this};
    SettingsScreen settings {*this};
    HelpScreen help {*this};

private:
    std::filesystem::path _assetsFolder;
    bool _headless;
};

} // namespace vexlo
