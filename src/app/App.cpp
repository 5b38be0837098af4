#include "app/App.h"

#include "app/DataFolder.h"
#include "app/LocalStore.h"
#include "net/Backend.h"
#include "net/BackendSettings.h"
#include "runtime/TextField.h"
#include "runtime/Window.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>

#include <cairo.h>

namespace vexlo {

namespace {

std::unique_ptr<Clock> makeClock(CommandLine const& options)
{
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
    return std::clamp(static_cast<int>(std::ceil(letterboxScale - 1e-6)), 1, 3);
}

std::optional<std::string> backendChoice(CommandLine const& options)
{
    // Without the flag, the settings file and the environment decide (local when they say
    // nothing); a headless run stays without a backend unless a settings file is given, so that
    // a script replays the same way on every machine.
    if (!options.backendChosen && (!options.headless || options.backendSettings))
        return std::nullopt;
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
    if (!loaded.error.empty())
        throw BackendSettingsError(loaded.error);
    return loaded.settings;
}

} // namespace

double App::getAppScale(std::string const& osDescription, double shorter)
{
    auto const lastSpace = osDescription.find_last_of(' ');
    std::string const lastWord = lastSpace == std::string::npos ? osDescription : osDescription.substr(lastSpace + 1);
    if (lastWord.find("iPhone") != std::string::npos && shorter >= 1000)
        return 3;
    return 2;
}

std::string App::getStageMode(double shorter, double longer)
{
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

App::App(CommandLine const& options, std::filesystem::path assetsFolder)
    : _clock(makeClock(options))
    , loop(*_clock)
    , random(RandomSource::shared())
    , appInfo(makeAppInfo(options))
    , audio(makeAudio(options.headless))
    , _appVersion(appInfo->versionLabel())
    , _w(shorterSide(*appInfo))
    , _h(longerSide(*appInfo))
    , _appScale(getAppScale(appInfo->osDescription(), _w))
    , renderer(std::make_unique<Renderer>(static_cast<int>(_appScale)))
    , displayUtils(stage, tweens, *_clock, &library, _appScale)
    , _assetsFolder(std::move(assetsFolder))
    , _headless(options.headless)
{
    if (options.seed)
        random.setSeed(*options.seed);
    tweens.attach(loop);
    loop.onFrame(stage, [this](double) { stage.dispatchFrame(); });

    std::filesystem::path const folder
        = resolveDataFolder(options.dataDir ? std::optional<std::filesystem::path>(*options.dataDir) : std::nullopt);
    prepareDataFolder(folder);
    store = std::make_unique<LocalStore>(folder);
    backend = std::make_unique<net::Backend>(loop, loadBackendSettings(options), folder);
    // The driver's `offline` cuts the network as a phone's flight mode would.
    reachability.onChange([this](bool reachable) { backend->setOffline(!reachable); });

    library.loadDirectory((_assetsFolder / "symbols").string());
    library.loadDirectory((_assetsFolder / "scenes").string());
    network.TEST_NET_URL = backend->settings().probeUrl;
    startUp.launchScript();
}

App::~App()
{
    // Network completions hold the areas; none may arrive while they are destroyed.
    backend.reset();
    tweens.detach();
}

void App::writeScreenshot(std::string const& path)
{
    std::filesystem::path const file(path);
    if (file.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    renderer->render(stage);
    renderer->writePng(path);
}

Window::Handlers App::windowHandlers()
{
    Window::Handlers handlers;
    handlers.pointerDown = [this](PointerInput const& input) { stage.pointerDown(input); };
    handlers.pointerMove = [this](PointerInput const& input) { stage.pointerMove(input); };
    handlers.pointerUp = [this](PointerInput const& input) { stage.pointerUp(input); };
    handlers.pointerLeave = [this] { stage.pointerLeave(); };
    handlers.key = [this](KeyInput const& input) { keyboard.key(input); };
    handlers.text = [this](TextInput const& input) { keyboard.text(input); };
    // The input method's preview shows in the focused field until it commits as text.
    handlers.composition = [this](std::string const& text) { stage.textComposition({text}); };
    handlers.deactivate = [this] { lifecycle.deactivate(); };
    handlers.activate = [this] { lifecycle.activate(); };
    handlers.quit = [this] { loop.quit(); };
    return handlers;
}

int App::runWindow()
{
    bool dirty = true;
    Window::Handlers handlers = windowHandlers();
    handlers.resized = [&dirty] { dirty = true; };

    Window window(loop, {}, std::move(handlers));
    std::uint64_t shownRevision = 0;
    Rect imeRect;
    EventId const frames = loop.onFrame([&](double) {
        if (TextField* field = stage.focus()) {
            Rect const caret = field->concatenatedMatrix().apply(field->caretRect());
            if (!(caret == imeRect)) {
                window.setTextInputRect(caret);
                imeRect = caret;
            }
        }
        int const scale = rendererScaleFor(window.deviceScale());
        Rect const visible = window.visibleStage();
        if (scale != renderer->deviceScale() || !(visible == renderer->viewport())) {
            renderer = std::make_unique<Renderer>(scale, visible);
            dirty = true;
        }
        // A static stage is drawn once; the window keeps showing the last frame. Nothing is
        // drawn while nobody can see it.
        if (window.isMinimized() || (!dirty && stage.revision() == shownRevision))
            return;
        renderer->render(stage);
        shownRevision = stage.revision();
        dirty = false;
        cairo_surface_t* surface = renderer->frame().surface();
        cairo_surface_flush(surface);
        window.present(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
            cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), renderer->viewport());
    });
    loop.run();
    loop.cancel(frames);
    // Analytics batch their events; the last ones should not die with the window.
    backend->finishPendingWork();
    return 0;
}

} // namespace vexlo
