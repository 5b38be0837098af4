#pragma once
// A headless game on a temporary data folder for the shell's tests: the App as the program
// builds it (virtual clock, headless services, no backend unless asked), a driver for touches
// that take the player's path (covered or untouchable objects are errors), and helpers to
// seed the save store before the launch and to reach an interactive home.

#include "StoreTestSupport.h"
#include "app/App.h"
#include "app/LocalStore.h"
#include "app/SoundEffects.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "progression/HelpScreen.h"
#include "runtime/Audio.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo::testing {

// The device clock's time at a ShellGame's launch (its --start-time), in milliseconds. A test
// that starts a server sets the server's clock to it, so that the time check after sign-in
// finds the two clocks agreeing.
inline constexpr std::int64_t SHELL_START_MS = 1741305600000; // 2025-03-07T09:00:00+09:00

struct ShellOptions {
    std::string lang = "ja";
    // More flags (--backend URL, --start-time ...).
    std::vector<std::string> extra;
    // Written into the save store before the App opens it.
    std::function<void(LocalStore&)> seed;
    // An assets folder with the eight sounds present, so that HeadlessAudio records what plays.
    bool withSounds = false;
    // The profile's lists drawn ahead while the home is idle, as in the game; most tests leave
    // them to their first opening, which costs them a second of drawing less.
    bool drawAhead = false;
};

// An assets folder of the game's scenes and symbols plus one (empty) file per sound.
class SoundAssets {
public:
    SoundAssets()
    {
        namespace fs = std::filesystem;
        fs::path const source = VEXLO_SOURCE_ASSETS;
        fs::create_directory_symlink(source / "scenes", _folder.path() / "scenes");
        fs::create_directory_symlink(source / "symbols", _folder.path() / "symbols");
        fs::create_directories(_folder.path() / "sounds");
        for (char const* name : SoundEffects::ALL_SOUNDS)
            std::ofstream(_folder.path() / "sounds" / (std::string(name) + ".wav")) << "RIFF";
    }
    std::filesystem::path const& path() const { return _folder.path(); }

private:
    TempFolder _folder;
};

class ShellGame {
public:
    explicit ShellGame(ShellOptions options = {}, TempFolder const* sharedFolder = nullptr)
        : _ownFolder(sharedFolder ? nullptr : std::make_unique<TempFolder>())
        , _folder(sharedFolder ? *sharedFolder : *_ownFolder)
    {
        if (options.seed) {
            LocalStore store(_folder.path());
            options.seed(store);
            if (!store.flush())
                throw std::runtime_error("cannot seed the save in " + _folder.path().string());
        }
        std::vector<std::string> args {"--headless", "--script", "-", "--data-dir", _folder.path().string(), "--lang",
            options.lang, "--seed", "7", "--start-time", "2025-03-07T09:00:00+09:00"};
        args.insert(args.end(), options.extra.begin(), options.extra.end());
        if (options.withSounds)
            _sounds = std::make_unique<SoundAssets>();
        app = std::make_unique<App>(std::get<CommandLine>(CommandLine::parse(args)),
            _sounds ? _sounds->path() : std::filesystem::path(VEXLO_SOURCE_ASSETS));
        app->_drawAhead = options.drawAhead;
        driver = std::make_unique<HeadlessDriver>(*app, out, err);
    }

    void advance(double seconds) { app->loop.advance(seconds * 1000); }

    // Past the splash; a first launch's help closed.
    void reachHome()
    {
        advance(4.5);
        app->help.hideHelp();
    }

    // Runs driver commands; a failing script fails the test with the driver's message.
    void run(std::string const& script)
    {
        err.str("");
        int const code = driver->runText(script);
        ASSERT_EQ(code, HeadlessDriver::EXIT_OK) << err.str();
    }
    // The driver's exit code and message for a script expected to fail.
    std::string failure(std::string const& script)
    {
        err.str("");
        if (driver->runText(script) == HeadlessDriver::EXIT_OK)
            return "";
        return err.str();
    }

    HeadlessAudio& audio() { return dynamic_cast<HeadlessAudio&>(*app->audio); }
    HeadlessAppInfo& info() { return dynamic_cast<HeadlessAppInfo&>(*app->appInfo); }
    std::size_t clicks()
    {
        std::size_t count = 0;
        for (auto const& played : audio().played())
            count += played.name == "ClickSE";
        return count;
    }
    // The value the save store holds, as JSON text ("null" when absent).
    std::string saved(std::string const& key) { return app->store->readAsJson(key); }

    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<App> app;
    std::unique_ptr<HeadlessDriver> driver;

private:
    std::unique_ptr<TempFolder> _ownFolder;
    TempFolder const& _folder;
    std::unique_ptr<SoundAssets> _sounds;
};

// A record of one entry ("season15" -> value).
inline SaveRecord record(std::string const& key, SaveValue value)
{
    SaveRecord result;
    result.set(key, std::move(value));
    return result;
}

inline SaveList triple(double wins, double losses, double draws)
{
    SaveList list;
    for (double count : {wins, losses, draws})
        list.emplace_back(count);
    return list;
}

} // namespace vexlo::testing
