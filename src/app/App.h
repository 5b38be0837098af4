#pragma once
// The application object: it owns everything for the whole run (clock, event loop, tweens,
// stage, renderer, symbol library, random source, platform services, save store, display
// utilities, the player's data, the shared services and the game areas) and hands itself to each
// service and area, which reach each other through it (`app.countdown.stopCountdown()`).
//
// This header forward-declares the services and areas, so that it changes rarely and a change to
// one area's header recompiles only the files that use that area. The App is built at the top of
// the layers (game/App.cpp, the composition root); the services and areas below see only this
// declaration.
//
// Construction order is ownership order: members are declared so that what is used by another
// member is built before it and destroyed after it. The services and areas are built last, in the
// order of their reference members below.
//
// Not for: rules or screens of its own (areas hold those), anything global (there is no
// singleton: tests build as many Apps as they like, one per save folder, also side by side on
// one shared loop).
//
// Traps:
// - A headless App runs on a VirtualClock; nothing moves until loop.advance() is called.
// - The save store takes a lock on its folder: two Apps on one --data-dir cannot coexist.
// - runWindow() needs a video driver (SDL_VIDEODRIVER=offscreen without a display).

#include "app/DisplayUtils.h"
#include "app/KeyboardInput.h"
#include "app/PlayerData.h"
#include "app/Reachability.h"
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

struct CommandLine;
class LocalStore;
namespace net {
class Backend;
}

// The shared services (app/) and the game areas (match/, online/, progression/) and start-up (game/).
class Screens;
class SoundEffects;
class Localizer;
class Wallet;
class Covers;
class NativeAlert;
class NetworkTest;
class ActivationRules;
class NoticeFile;
class StartUp;
class ProfileIcons;
class RoomProtocol;
class Matchmaking;
class SignIn;
class FairPlayGuard;
class TimeCheck;
class FriendPanel;
class RemoteConfigs;
class PastSeasons;
class Ranking;
class MatchFlow;
class Countdown;
class MatchScreen;
class MatchResults;
class SinglePlayScreen;
class HomeScreen;
class ShopScreen;
class GachaScreen;
class SettingsScreen;
class HelpScreen;
class NewsScreen;
class ReviewScreen;
class ProfileScreen;
class MissionsScreen;
class Adverts;
class RankingScreen;
class RecordsScreen;

// A backend settings file or variable that cannot be used; the text names the file and key.
struct BackendSettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Advertising settings that cannot be used; the text names the file and key.
struct AdSettingsError : std::runtime_error {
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
    // for an unusable folder, BackendSettingsError for unusable backend settings and
    // AdSettingsError for unusable advertising settings.
    explicit App(CommandLine const& options, std::filesystem::path assetsFolder = VEXLO_SOURCE_ASSETS);
    // The same on a loop (and its clock) that the caller owns and may share with other Apps: two
    // players of one match in one process, on one virtual clock. The options' clock and start
    // time are then the loop's business. The loop must outlive the App.
    App(CommandLine const& options, EventLoop& sharedLoop, std::filesystem::path assetsFolder = VEXLO_SOURCE_ASSETS);
    // The same with the scenes and symbols parsed once for several Apps (loadLibrary of the same
    // assets folder): they only read the library, so a process with many Apps (a load test, two
    // players in one test) holds one parse instead of one per App.
    App(CommandLine const& options, EventLoop& sharedLoop, std::shared_ptr<SymbolLibrary const> sharedLibrary,
        std::filesystem::path assetsFolder = VEXLO_SOURCE_ASSETS);
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    bool headless() const { return _headless; }
    // The folder the scenes, symbols and sounds were loaded from.
    std::filesystem::path const& assetsFolder() const { return _assetsFolder; }
    VirtualClock* virtualClock() { return dynamic_cast<VirtualClock*>(&loop.clock()); }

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
    // The scenes and symbols of an assets folder, as an App loads them; throws SceneError for a
    // broken file.
    static std::shared_ptr<SymbolLibrary const> loadLibrary(std::filesystem::path const& assetsFolder);

    // Right after the screens are built: every area binds the named objects of its screens, so
    // that a missing or wrongly typed object stops the launch (SceneError naming the scene file
    // and the path) rather than the first player who reaches that screen.
    void bindScreens();

private:
    App(CommandLine const& options, EventLoop* sharedLoop, std::shared_ptr<SymbolLibrary const> sharedLibrary,
        std::filesystem::path assetsFolder);

    // Null on a shared loop.
    std::unique_ptr<Clock> _clock;
    std::unique_ptr<EventLoop> _ownLoop;

public:
    EventLoop& loop;
    TweenEngine tweens;
    // This App's own source: seeded by --seed, else at random; never shared with another App.
    RandomSource random;
    std::unique_ptr<AppInfo> appInfo;
    std::unique_ptr<Audio> audio;
    Lifecycle lifecycle;
    Reachability reachability;

private:
    // This App's own library, loaded at the end of the construction (null when one is shared),
    // and the one it uses.
    std::shared_ptr<SymbolLibrary> _ownLibrary;
    std::shared_ptr<SymbolLibrary const> _library;

public:
    SymbolLibrary const& library;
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
    // The diagnostic tap on the version text shows the forced computer matches there, also when
    // the home is shown again.
    bool _testInfoShown = false;
    // The profile's lists are drawn ahead while the home is idle; off, each list is drawn when
    // its tab first opens (tests that do not look at it save the work).
    bool _drawAhead = true;
    std::string _stageMode;

private:
    // Every service and area below, by value in this order: built after everything above, in
    // declaration order, and destroyed before it in reverse. Defined with the App's constructor.
    struct Areas;
    std::unique_ptr<Areas> _areas;

public:
    // The shared services (screens to notice) and the game areas, each with the fields and
    // operations of its subsystem. They reach each other through this object
    // (`app.countdown.stopCountdown()`); a file includes the headers of those it uses.
    Screens& screens;
    SoundEffects& sound;
    Localizer& localizer;
    Wallet& wallet;
    Covers& covers;
    NativeAlert& alert;
    NetworkTest& network;
    ActivationRules& activation;
    NoticeFile& notice;
    StartUp& startUp;
    ProfileIcons& profileIcons;
    RoomProtocol& room;
    Matchmaking& matchmaking;
    RemoteConfigs& configs;
    PastSeasons& pastSeasons;
    Ranking& ranking;
    SignIn& signIn;
    FairPlayGuard& fairPlay;
    TimeCheck& timeCheck;
    FriendPanel& friendPanel;
    MatchFlow& matchFlow;
    Countdown& countdown;
    MatchScreen& matchScreen;
    MatchResults& results;
    SinglePlayScreen& singlePlay;
    HomeScreen& home;
    ShopScreen& shop;
    GachaScreen& gacha;
    SettingsScreen& settings;
    HelpScreen& help;
    NewsScreen& news;
    ReviewScreen& review;
    ProfileScreen& profile;
    MissionsScreen& missions;
    Adverts& adverts;
    RankingScreen& rankingScreen;
    RecordsScreen& recordsScreen;

private:
    std::filesystem::path _assetsFolder;
    bool _headless;
};

} // namespace vexlo
