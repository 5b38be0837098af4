// The composition root: the App's construction, the one place that knows every service and area.
#include "app/App.h"

#include "app/Covers.h"
#include "app/DataFolder.h"
#include "app/LocalStore.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/NetworkTest.h"
#include "app/NoticeFile.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "app/Wallet.h"
#include "game/CommandLine.h"
#include "game/StartUp.h"
#include "match/ActivationRules.h"
#include "match/Countdown.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "match/MatchScreen.h"
#include "match/ReviewScreen.h"
#include "match/SinglePlayScreen.h"
#include "net/Backend.h"
#include "net/BackendSettings.h"
#include "online/FairPlayGuard.h"
#include "online/FriendPanel.h"
#include "online/Matchmaking.h"
#include "online/RoomProtocol.h"
#include "online/SignIn.h"
#include "online/TimeCheck.h"
#include "progression/GachaScreen.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "progression/MissionsScreen.h"
#include "progression/ProfileIcons.h"
#include "progression/ProfileScreen.h"
#include "progression/SettingsScreen.h"
#include "progression/ShopScreen.h"
#include "ranking/NewsScreen.h"
#include "ranking/PastSeasons.h"
#include "ranking/Ranking.h"
#include "ranking/RankingScreen.h"
#include "ranking/RecordsScreen.h"
#include "ranking/RemoteConfigs.h"
#include "runtime/SurfaceBudget.h"
#include "runtime/TextField.h"
#include "runtime/TimerOwner.h"
#include "runtime/Window.h"
#include "services/AdvertSettings.h"
#include "services/AdvertStandIn.h"
#include "services/Adverts.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>

#include <cairo.h>

namespace vexlo {

// In the order of App's reference members, which are bound to these.
struct App::Areas {
    // Runs inside App's own initializer list, before App's reference members are bound to these
    // areas and before the constructor body makes the store and the backend. An area's constructor
    // may therefore keep the reference to the App, but must not reach another area, the store or
    // the backend through it.
    explicit Areas(App& app)
        : screens(app)
        , sound(app)
        , localizer(app)
        , wallet(app.data, app._coinLimit)
        , covers(app)
        , alert(app)
        , network(app)
        , activation(app)
        , notice(app)
        , startUp(app)
        , profileIcons(app)
        , room(app)
        , matchmaking(app)
        , configs(app)
        , pastSeasons(app)
        , ranking(app)
        , signIn(app)
        , fairPlay(app)
        , timeCheck(app)
        , friendPanel(app)
        , matchFlow(app)
        , countdown(app)
        , matchScreen(app)
        , results(app)
        , singlePlay(app)
        , home(app)
        , shop(app)
        , gacha(app)
        , settings(app)
        , help(app)
        , news(app)
        , review(app)
        , profile(app)
        , missions(app)
        , adverts(app)
        , rankingScreen(app)
        , recordsScreen(app)
    {
    }

    // The areas are constructed in the order of these declarations, whatever the initializer list
    // says, and destroyed in the reverse order.
    Screens screens;
    SoundEffects sound;
    Localizer localizer;
    Wallet wallet;
    Covers covers;
    NativeAlert alert;
    NetworkTest network;
    ActivationRules activation;
    NoticeFile notice;
    StartUp startUp;
    ProfileIcons profileIcons;
    RoomProtocol room;
    Matchmaking matchmaking;
    RemoteConfigs configs;
    PastSeasons pastSeasons;
    Ranking ranking;
    SignIn signIn;
    FairPlayGuard fairPlay;
    TimeCheck timeCheck;
    FriendPanel friendPanel;
    MatchFlow matchFlow;
    Countdown countdown;
    MatchScreen matchScreen;
    MatchResults results;
    SinglePlayScreen singlePlay;
    HomeScreen home;
    ShopScreen shop;
    GachaScreen gacha;
    SettingsScreen settings;
    HelpScreen help;
    NewsScreen news;
    ReviewScreen review;
    ProfileScreen profile;
    MissionsScreen missions;
    Adverts adverts;
    RankingScreen rankingScreen;
    RecordsScreen recordsScreen;
};

namespace {

std::unique_ptr<Clock> makeClock(CommandLine const& options)
{
    // A virtual clock without a given start time begins at the real time of the launch, so a run
    // that must repeat exactly has to name its start.
    if (options.clock == ClockKind::Virtual)
        return std::make_unique<VirtualClock>(
            options.startTimeMs ? static_cast<double>(*options.startTimeMs) : RealClock().nowMs());
    return std::make_unique<RealClock>();
}

std::unique_ptr<AppInfo> makeAppInfo(CommandLine const& options)
{
    if (options.headless) {
        HeadlessAppInfo::Settings settings;
        settings.language = options.lang;
        return std::make_unique<HeadlessAppInfo>(settings);
    }
    return std::make_unique<DesktopAppInfo>(options.lang);
}

std::unique_ptr<Audio> makeAudio(bool headless)
{
    if (headless)
        return std::make_unique<HeadlessAudio>();
    // The game's log is its standard error, as the program's other messages.
    return std::make_unique<MixerAudio>([](std::string const& note) { std::cerr << "vexlo: " << note << '\n'; });
}

double shorterSide(AppInfo const& info)
{
    // The sides are compared instead of taking the width, so the orientation of the screen does
    // not matter: 1920 by 1080 and 1080 by 1920 both give 1080 here and 1920 in longerSide.
    PixelSize const size = info.screenPixelSize();
    return std::min(size.width, size.height);
}

double longerSide(AppInfo const& info)
{
    PixelSize const size = info.screenPixelSize();
    return std::max(size.width, size.height);
}

// The window shows the stage at any size; the renderer draws at the next whole scale up and
// the window's texture scaling brings it down, which keeps text sharp.
int rendererScaleFor(double letterboxScale)
{
    // The small subtraction keeps rounding noise from costing a whole step: 2.0000001 stays at 2
    // instead of becoming 3. Otherwise 1.25 gives 2, 0.5 gives 1, and 3.4 would give 4 but is held
    // at 3.
    return std::clamp(static_cast<int>(std::ceil(letterboxScale - 1e-6)), 1, 3);
}

// Returns the backend the command line imposes, or nullopt to leave the choice to
// net::loadBackendSettings.
std::optional<std::string> backendChoice(CommandLine const& options)
{
    // Without the flag, the settings file and the environment decide (local when they say
    // nothing); a headless run stays without a backend unless a settings file is given, so that
    // a script replays the same way on every machine.
    if (!options.backendChosen && (!options.headless || options.backendSettings))
        return std::nullopt;
    // Also reached by a headless run that has neither the flag nor a settings file;
    // options.backend then still holds its default, and that decides.
    switch (options.backend) {
    case BackendKind::None:
        return "none";
    case BackendKind::Local:
        return "local";
    case BackendKind::Url:
        return options.backendUrl;
    }
    return std::nullopt;
}

net::BackendSettings loadBackendSettings(CommandLine const& options)
{
    std::optional<std::filesystem::path> file;
    if (options.backendSettings)
        file = *options.backendSettings;
    auto loaded = net::loadBackendSettings(net::processEnvironment(), file, backendChoice(options));
    // The loader reports a problem as text in its result. Throwing it here, while the App is being
    // constructed, means that no game starts on settings that could not be used.
    if (!loaded.error.empty())
        throw BackendSettingsError(loaded.error);
    return loaded.settings;
}

AdvertSettings loadAdvertSettings(CommandLine const& options)
{
    std::optional<std::filesystem::path> file;
    if (options.adSettings)
        file = *options.adSettings;
    // Without a file on the command line the loader gets an empty optional and decides by itself;
    // only a non-empty error stops the launch.
    AdvertSettings::Parsed loaded = AdvertSettings::load(file);
    if (!loaded.error.empty())
        throw AdSettingsError(loaded.error);
    return loaded.settings;
}

// The one place that knows the implementations; a real ad network is one more kind here.
std::unique_ptr<AdvertService> makeAdvertService(App& app, AdvertSettings const& settings)
{
    // A null result means that there is no advert service, and it is handed to Adverts::useService
    // like any other.
    switch (settings.service) {
    case AdvertServiceKind::None:
        return nullptr;
    case AdvertServiceKind::StandIn:
        return std::make_unique<AdvertStandIn>(app, settings);
    }
    return nullptr;
}

} // namespace

double App::getAppScale(std::string const& osDescription, double shorter)
{
    // Only the last word of the description counts, or the whole text when it has no space. "iOS
    // iPhone14,5" with a shorter side of 1170 gives 3, while "iPhone OS 17" ends in "17" and gives
    // 2 at any size.
    auto const lastSpace = osDescription.find_last_of(' ');
    std::string const lastWord = lastSpace == std::string::npos ? osDescription : osDescription.substr(lastSpace + 1);
    if (lastWord.find("iPhone") != std::string::npos && shorter >= 1000)
        return 3;
    return 2;
}

std::string App::getStageMode(double shorter, double longer)
{
    // The thresholds are tried from the tallest shape down, so each test only needs its lower
    // bound. 1920 by 1080 is about 1.778 and gives "iPhone5+", 1440 by 900 is 1.6 and gives
    // "iPhone4-", 1024 by 768 is about 1.333 and gives "iPad". A shorter side of 0 counts as ratio
    // 0 and ends at "Mac" without a division.
    double const ratio = shorter > 0 ? longer / shorter : 0;
    if (ratio >= 1.775)
        return "iPhone5+";
    if (ratio >= 1.5)
        return "iPhone4-";
    if (ratio >= 1.4)
        return "iPadPro11";
    if (ratio >= 1.3)
        return "iPad";
    return "Mac";
}

// Reads the same two folders in the same order as the constructor does for a library of its own.
// The result can be passed to several Apps, which then share one loaded copy and see it as const.
std::shared_ptr<SymbolLibrary const> App::loadLibrary(std::filesystem::path const& assetsFolder)
{
    auto library = std::make_shared<SymbolLibrary>();
    library->loadDirectory((assetsFolder / "symbols").string());
    library->loadDirectory((assetsFolder / "scenes").string());
    return library;
}

// The App makes and owns its loop, its clock and its library.
App::App(CommandLine const& options, std::filesystem::path assetsFolder)
    : App(options, nullptr, nullptr, std::move(assetsFolder))
{
}

// The loop is held by reference, so it must outlive the App; the library is still the App's own.
App::App(CommandLine const& options, EventLoop& sharedLoop, std::filesystem::path assetsFolder)
    : App(options, &sharedLoop, nullptr, std::move(assetsFolder))
{
}

App::App(CommandLine const& options, EventLoop& sharedLoop, std::shared_ptr<SymbolLibrary const> sharedLibrary,
    std::filesystem::path assetsFolder)
    : App(options, &sharedLoop, std::move(sharedLibrary), std::move(assetsFolder))
{
}

// The other constructors end here, where a null argument means that the App makes that part
// itself. With a shared loop no clock is built, so the clock kind and start time in the options
// have no effect. Members initialize in the order App declares them, and that order matters:
// _ownLoop dereferences _clock, loop may refer to _ownLoop, the sizes and the scale read appInfo,
// and the area references need _areas. _ownLibrary must also come before _library, because it
// tests sharedLibrary for null before _library moves it away.
App::App(CommandLine const& options, EventLoop* sharedLoop, std::shared_ptr<SymbolLibrary const> sharedLibrary,
    std::filesystem::path assetsFolder)
    : _clock(sharedLoop ? nullptr : makeClock(options))
    , _ownLoop(sharedLoop ? nullptr : std::make_unique<EventLoop>(*_clock))
    , loop(sharedLoop ? *sharedLoop : *_ownLoop)
    , random(options.seed ? *options.seed : std::random_device {}())
    , appInfo(makeAppInfo(options))
    , audio(makeAudio(options.headless))
    , _ownLibrary(sharedLibrary ? nullptr : std::make_shared<SymbolLibrary>())
    , _library(sharedLibrary ? std::move(sharedLibrary) : _ownLibrary)
    , library(*_library)
    , _appVersion(appInfo->versionLabel())
    , _w(shorterSide(*appInfo))
    , _h(longerSide(*appInfo))
    , _appScale(getAppScale(appInfo->osDescription(), _w))
    , renderer(std::make_unique<Renderer>(static_cast<int>(_appScale)))
    , displayUtils(stage, tweens, loop.clock(), &library, _appScale)
    , _areas(std::make_unique<Areas>(*this))
    , screens(_areas->screens)
    , sound(_areas->sound)
    , localizer(_areas->localizer)
    , wallet(_areas->wallet)
    , covers(_areas->covers)
    , alert(_areas->alert)
    , network(_areas->network)
    , activation(_areas->activation)
    , notice(_areas->notice)
    , startUp(_areas->startUp)
    , profileIcons(_areas->profileIcons)
    , room(_areas->room)
    , matchmaking(_areas->matchmaking)
    , configs(_areas->configs)
    , pastSeasons(_areas->pastSeasons)
    , ranking(_areas->ranking)
    , signIn(_areas->signIn)
    , fairPlay(_areas->fairPlay)
    , timeCheck(_areas->timeCheck)
    , friendPanel(_areas->friendPanel)
    , matchFlow(_areas->matchFlow)
    , countdown(_areas->countdown)
    , matchScreen(_areas->matchScreen)
    , results(_areas->results)
    , singlePlay(_areas->singlePlay)
    , home(_areas->home)
    , shop(_areas->shop)
    , gacha(_areas->gacha)
    , settings(_areas->settings)
    , help(_areas->help)
    , news(_areas->news)
    , review(_areas->review)
    , profile(_areas->profile)
    , missions(_areas->missions)
    , adverts(_areas->adverts)
    , rankingScreen(_areas->rankingScreen)
    , recordsScreen(_areas->recordsScreen)
    , _assetsFolder(std::move(assetsFolder))
    , _headless(options.headless)
{
    tweens.attach(loop);
    loop.onFrame(stage, [this](double) { stage.dispatchFrame(); });
    // Without a window nothing ends the renderer's frames, and the caches of the pictures the
    // game converts to bitmaps would outgrow their budget.
    if (_headless)
        loop.onFrame(
            stage, [lastSeen = std::uint64_t {0}](double) mutable { SurfaceBudget::endFrameUnlessEnded(lastSeen); });

    // The folder is settled and prepared first because both the store and the backend are given
    // it.
    std::filesystem::path const folder
        = resolveDataFolder(options.dataDir ? std::optional<std::filesystem::path>(*options.dataDir) : std::nullopt);
    prepareDataFolder(folder);
    store = std::make_unique<LocalStore>(folder);
    // Unusable backend settings throw here, before the launch script has run.
    backend = std::make_unique<net::Backend>(loop, loadBackendSettings(options), folder);
    // The driver's `offline` cuts the network as a phone's flight mode would.
    reachability.onChange([this](bool reachable) { backend->setOffline(!reachable); });

    // Only a library the App made itself is filled. displayUtils has held its address since the
    // initializer list, so the symbols have to be in place before the launch script uses them; a
    // shared library is expected to arrive loaded.
    if (_ownLibrary) {
        _ownLibrary->loadDirectory((_assetsFolder / "symbols").string());
        _ownLibrary->loadDirectory((_assetsFolder / "scenes").string());
    }
    // The probe address is part of the backend's settings, so this has to follow the creation of
    // the backend.
    network.TEST_NET_URL = backend->settings().probeUrl;
    AdvertSettings const advertSettings = loadAdvertSettings(options);
    adverts.useService(makeAdvertService(*this, advertSettings), advertSettings);
    // Comes last because the script starts the game on everything set up above.
    startUp.launchScript();
}

App::~App()
{
    // Network completions hold the areas; none may arrive while they are destroyed.
    backend.reset();
    // A shared loop lives on after this App, so the tweens have to leave it before they are
    // destroyed.
    tweens.detach();
}

// Hands each area the binders of the scenes it finds its named objects in; it needs the screens to
// be built already. The four scenes used by more than one area get a binder up front. An area with
// two binders also uses objects outside its own screen, as news does on the home and review on the
// game screen. The binders live only for this call, so an area may keep the objects it looked up
// but not a reference to a binder.
void App::bindScreens()
{
    SceneBinder const homeScene = screens.binder("mc_home");
    SceneBinder const configScene = screens.binder("mc_config");
    SceneBinder const helpScene = screens.binder("mc_help");
    SceneBinder const gameScene = screens.binder("mc_game");
    startUp.bind(homeScene);
    localizer.bind(homeScene, configScene, helpScene);
    home.bind(homeScene);
    signIn.bind(homeScene);
    ranking.bind(homeScene);
    settings.bind(configScene);
    help.bind(helpScene);
    singlePlay.bind(screens.binder("mc_singlePlay"));
    friendPanel.bind(screens.binder("mc_friendMatch"));
    matchScreen.bind(gameScene);
    results.bind(gameScene);
    news.bind(screens.binder("mc_news"), homeScene);
    review.bind(screens.binder("mc_review"), gameScene);
    profile.bind(screens.binder("mc_profile"), homeScene);
    missions.bind(screens.binder("mc_missions"), homeScene);
    shop.bind(screens.binder("mc_shop"), homeScene);
    gacha.bind(screens.binder("mc_gacha"));
    rankingScreen.bind(screens.binder("mc_ranking"));
    recordsScreen.bind(screens.binder("mc_records"));
}

// Routes window input to the App: pointer and wheel to the stage, keys and text to the keyboard,
// focus changes to the lifecycle. The handlers capture this App, so a window that holds them must
// not outlive it. The resized handler is left for runWindow, which owns the flag it sets.
Window::Handlers App::windowHandlers()
{
    Window::Handlers handlers;
    handlers.pointerDown = [this](PointerInput const& input) { stage.pointerDown(input); };
    handlers.pointerMove = [this](PointerInput const& input) { stage.pointerMove(input); };
    handlers.pointerUp = [this](PointerInput const& input) { stage.pointerUp(input); };
    handlers.pointerLeave = [this] { stage.pointerLeave(); };
    handlers.wheel = [this](WheelInput const& input) { stage.wheel(input); };
    handlers.key = [this](KeyInput const& input) { keyboard.key(input); };
    handlers.text = [this](TextInput const& input) { keyboard.text(input); };
    // The input method's preview shows in the focused field until it commits as text.
    handlers.composition = [this](std::string const& text) { keyboard.composition({text}); };
    handlers.deactivate = [this] { lifecycle.deactivate(); };
    handlers.activate = [this] { lifecycle.activate(); };
    // Only asks the loop to stop; the closing work follows in runWindow once loop.run() has
    // returned.
    handlers.quit = [this] { loop.quit(); };
    return handlers;
}

// Opens the window, draws from a frame callback and blocks in the loop until it quits.
int App::runWindow()
{
    // Starts true so that the first frame is drawn even when the stage's revision is still 0, the
    // value shownRevision begins with.
    bool dirty = true;
    Window::Handlers handlers = windowHandlers();
    handlers.resized = [&dirty] { dirty = true; };

    // Declared after the flag its resized handler refers to, so the window is destroyed before the
    // flag is.
    Window window(loop, {}, std::move(handlers));
    std::uint64_t shownRevision = 0;
    Rect imeRect;
    TimerOwner const showing;
    EventId const frames = loop.onFrame(showing, [&](double) {
        if (TextField* field = stage.focus()) {
            // The caret is known in the field's own coordinates and is mapped through the field's
            // full matrix. The window hears of it only when the result changes, whether the caret
            // moved or the field did.
            Rect const caret = field->concatenatedMatrix().apply(field->caretRect());
            if (!(caret == imeRect)) {
                window.setTextInputRect(caret);
                imeRect = caret;
            }
        }
        int const scale = rendererScaleFor(window.deviceScale());
        Rect const visible = window.visibleStage();
        // A renderer is fixed to one scale and viewport, so a change of either needs a new one.
        // The new one has drawn nothing yet, hence the forced redraw even if the stage did not
        // change.
        if (scale != renderer->deviceScale() || !(visible == renderer->viewport())) {
            renderer = std::make_unique<Renderer>(scale, visible);
            dirty = true;
        }
        // A static stage is drawn once; the window keeps showing the last frame. Nothing is
        // drawn while nobody can see it.
        if (window.isMinimized() || (!dirty && stage.revision() == shownRevision))
            return;
        renderer->render(stage);
        // Read after rendering, so a revision raised by the drawing itself does not cause another
        // draw on the next frame.
        shownRevision = stage.revision();
        // Cleared only once a frame has been drawn. A resize that arrives while the window is
        // minimized keeps the flag set and is drawn after the window comes back.
        dirty = false;
        cairo_surface_t* surface = renderer->frame().surface();
        // Cairo requires a flush before the pixels of a surface are read directly, as the next
        // call does.
        cairo_surface_flush(surface);
        // The stride is passed along with the width because a row in a cairo image may be longer
        // than its visible pixels.
        window.present(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
            cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), renderer->viewport(),
            renderer->damage());
    });
    loop.run();
    // The callback refers to locals of this method, the window among them, so it must be gone
    // before they are; a shared loop could otherwise call it again.
    loop.cancel(frames);
    // Analytics batch their events; the last ones should not die with the window.
    backend->finishPendingWork();
    return 0;
}

} // namespace vexlo
