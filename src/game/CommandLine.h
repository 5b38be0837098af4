#pragma once
// The program's flags, parsed into one value so that main() and the tests share the rules.
//
// Not for settings that live in files or the environment (backend addresses beyond --backend,
// fonts): those belong to their services. A parse never exits the process; the caller decides
// what an error means (main() prints the usage and exits with code 2).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vexlo {

enum class ClockKind { Virtual, Real };
enum class BackendKind { None, Local, Url };

struct CommandLine {
    bool headless = false;
    bool help = false;
    std::string script; // a path, or "-" for standard input; empty in window mode
    std::optional<std::string> dataDir;
    // The folder of the scenes, symbols and sounds; unset: the game's own.
    std::optional<std::string> assetsDir;
    std::optional<std::string> lang; // "ja" or "en"; unset means the system language
    std::optional<std::uint64_t> seed;
    std::optional<std::int64_t> startTimeMs; // wall-clock ms since the epoch
    ClockKind clock = ClockKind::Real;
    BackendKind backend = BackendKind::Local;
    bool backendChosen = false; // --backend was given (else a settings file may choose)
    std::string backendUrl; // only for BackendKind::Url
    // A JSON file of backend addresses and keys; unset: VEXLO_BACKEND_SETTINGS or the defaults.
    std::optional<std::string> backendSettings;
    // A JSON file choosing the advertising service; unset: VEXLO_AD_SETTINGS or the defaults.
    std::optional<std::string> adSettings;

    struct Error {
        std::string message;
    };

    // args excludes the program name. Headless runs default to the virtual clock and no backend,
    // so that a script replays the same way on every machine.
    static std::variant<CommandLine, Error> parse(std::vector<std::string> const& args);
    static std::string usage(std::string const& program);
};

// "2025-03-07", "2025-03-07T09:30", "2025-03-07T09:30:15.250", each optionally followed by "Z"
// or "+09:00" / "-0500". Without a zone the time is local, as a player's device would read it.
std::optional<std::int64_t> parseIsoTime(std::string const& text);

} // namespace vexlo
