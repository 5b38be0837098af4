// The vexlo program: the game in a window, or a headless script run.
//
// Exit codes: 0 success, 1 a failure of the machine (no window, an unusable save folder),
// 2 a bad command line, unusable backend settings, a broken scene file or a script error.
// In window mode a broken scene file is also shown in the window until it is closed.

#include "app/App.h"
#include "app/ErrorWindow.h"
#include "app/StoreError.h"
#include "game/CommandLine.h"
#include "game/HeadlessDriver.h"
#include "runtime/SceneLoader.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

constexpr int EXIT_FAILURE_OF_MACHINE = 1;
constexpr int EXIT_BAD_INPUT = 2;

bool readScript(std::string const& source, std::string& text)
{
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream file(source, std::ios::binary);
    if (!file)
        return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Without a display the message stays on standard error alone.
void showInWindow(std::string const& message)
{
    try {
        vexlo::ErrorWindow(message).run();
    } catch (std::exception const& error) {
        std::cerr << "vexlo: " << error.what() << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string const program = argc > 0 ? argv[0] : "vexlo";
    std::vector<std::string> const args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = vexlo::CommandLine::parse(args);
    if (auto const* error = std::get_if<vexlo::CommandLine::Error>(&parsed)) {
        std::cerr << "vexlo: " << error->message << "\n\n" << vexlo::CommandLine::usage(program);
        return EXIT_BAD_INPUT;
    }
    auto const& options = std::get<vexlo::CommandLine>(parsed);
    if (options.help) {
        std::cout << vexlo::CommandLine::usage(program);
        return 0;
    }

    std::string script;
    if (options.headless && !readScript(options.script, script)) {
        std::cerr << "vexlo: cannot read the script \"" << options.script << "\"\n";
        return EXIT_BAD_INPUT;
    }

    try {
        vexlo::App app(options,
            options.assetsDir ? std::filesystem::path(*options.assetsDir) : std::filesystem::path(VEXLO_SOURCE_ASSETS));
        if (options.headless) {
            vexlo::HeadlessDriver driver(app, std::cout, std::cerr);
            return driver.runText(script);
        }
        return app.runWindow();
    } catch (vexlo::SceneError const& error) {
        std::cerr << "vexlo: " << error.what() << '\n';
        if (!options.headless)
            showInWindow(error.what());
        return EXIT_BAD_INPUT;
    } catch (vexlo::BackendSettingsError const& error) {
        std::cerr << "vexlo: " << error.what() << '\n';
        return EXIT_BAD_INPUT;
    } catch (vexlo::AdSettingsError const& error) {
        std::cerr << "vexlo: " << error.what() << '\n';
        return EXIT_BAD_INPUT;
    } catch (vexlo::StoreError const& error) {
        std::cerr << "vexlo: " << error.what() << '\n';
        return EXIT_FAILURE_OF_MACHINE;
    } catch (std::exception const& error) {
        std::cerr << "vexlo: " << error.what() << '\n';
        return EXIT_FAILURE_OF_MACHINE;
    }
}
