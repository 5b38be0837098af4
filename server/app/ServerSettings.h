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
    // The largest body of any request (the operator's writes may be this large).
    size_t maxBodyBytes = 256u * 1024 * 1024;
    // The largest body of a database write by a player or by nobody.
    size_t maxPlayerBodyBytes = 1024u * 1024;
    // Limits per client, each 0 for none: open connections per address, the time a request's
    // header may take, event streams per signed-in player (per address for nobody's), sign-ups
    // per address and hour, analytics posts per address and minute.
    size_t maxConnectionsPerAddress = 256;
    int64_t headerTimeoutMs = 10000;
    size_t maxStreamsPerUser = 32;
    size_t signUpsPerHour = 100;
    size_t analyticsPostsPerMinute = 120;
    // The analytics file is renamed to analytics.jsonl.1 (replacing the one before) when it would
    // pass this size, so the two never take more than twice it.
    size_t analyticsMaxBytes = 64u * 1024 * 1024;
    bool sync = true;
    // At start, cut a damaged database log back to its longest intact prefix (the damaged file is
    // kept aside) instead of refusing to start.
    bool repair = false;
    // "Authorization: Bearer owner" from a loopback address counts as the operator, as the
    // emulators' command-line tools expect. Off unless asked for.
    bool acceptEmulatorOwner = false;
    unsigned threads = 4;
    // The program runs the matcher that pairs waiting players, on a thread of its own.
    bool matcher = true;
    int64_t matcherStaleSeconds = 60;
    int64_t matcherFriendStaleSeconds = 600;
    // A server the game started for itself (it passes --exit-when-idle) stops by itself once no
    // client has sent a request or held a stream for this long, its own matcher and the operator's
    // tools not counted; 0, the default, never stops (scripts/server, a server started by hand).
    int64_t exitWhenIdleSeconds = 0;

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
