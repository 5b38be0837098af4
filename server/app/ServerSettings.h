#pragma once

#include "http/ServerLog.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::server {

// Everything vexlo-server can be told, from defaults, then a settings file (JSON with the keys
// named in helpText()), then command-line flags, each overriding the one before.
struct ServerSettings {
    uint16_t port = 8765;
    std::string bindAddress = "127.0.0.1";
    std::filesystem::path dataDir;
    // The Web API key clients pass as ?key=; the default suits local use only.
    std::string apiKey = DEFAULT_API_KEY;
    std::string projectId = "vexlo-local";
    std::filesystem::path rulesFile;
    LogLevel logLevel = LogLevel::Info;
    int64_t tokenLifetimeSeconds = 3600;
    int64_t keepAliveMs = 30000;
    int64_t sweepIntervalMs = 1000;
    size_t streamBacklogBytes = 1024 * 1024;
    size_t maxBodyBytes = 256u * 1024 * 1024;
    bool sync = true;
    // "Authorization: Bearer owner" from a loopback address counts as the operator, as the
    // emulators' command-line tools expect. Off unless asked for.
    bool acceptEmulatorOwner = false;
    unsigned threads = 4;
    // The program runs the matcher that pairs waiting players, on a thread of its own.
    bool matcher = true;
    int64_t matcherStaleSeconds = 60;
    int64_t matcherFriendStaleSeconds = 600;

    static constexpr const char* DEFAULT_API_KEY = "vexlo-local-api-key";
};

struct SettingsResult {
    ServerSettings settings;
    bool help = false;
    std::string error; // non-empty: a usage error to print
};

// `args` excludes the program name. dataDir defaults to $XDG_DATA_HOME/vexlo-server (or
// ~/.local/share/vexlo-server); rulesFile to the repository's firebase/database.rules.json.
SettingsResult parseSettings(const std::vector<std::string>& args);
std::string helpText();

} // namespace vexlo::server
