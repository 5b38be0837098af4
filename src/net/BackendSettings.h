#pragma once
// Where the game's backend lives: the database, sign-in, the callable functions, the notice
// file, the connectivity probe and the analytics collector, plus the Web API key. One value
// made from, each overriding the one before: the defaults (the local server on 127.0.0.1:8765,
// every service on that one port), a settings file (JSON), environment variables, and the
// `--backend none|local|URL` choice.
//
// File keys: "backend" ("none", "local", "remote" or an http(s) URL; required), "localPort", and the
// string fields below by their names. Environment: VEXLO_DATABASE_URL, VEXLO_AUTH_URL,
// VEXLO_FUNCTIONS_URL, VEXLO_STATIC_URL, VEXLO_PROBE_URL, VEXLO_ANALYTICS_URL, VEXLO_API_KEY,
// VEXLO_ANALYTICS_APP_ID, VEXLO_ANALYTICS_API_SECRET. A backend choice replaces every address:
// "local" with the local layout at localPort, a URL with the local layout under it, "remote"
// with nothing (the addresses given after it, or by the environment, fill in), "none" with
// nothing at all. The API key and the analytics ids survive a choice.
//
// One address rule serves the local layout and production alike: services are addressed as
// <base>/<service path>, and an empty authUrl means the production hosts themselves
// (https://identitytoolkit.googleapis.com/..., https://securetoken.googleapis.com/...).
//
// Not for: starting the local server (LocalServerStarter), talking to anything.
// Every address (file, environment, choice) must be http(s) with a host, an optional port and
// no spaces; anything else is an error naming where it came from.
//
// Traps:
// - analyticsApiSecret is a secret: it comes only from the file or the environment, never
//   from a flag, and describe() leaves it out. The API key is an identifier, not a secret.
// - an empty environment variable counts as unset, so `VEXLO_AUTH_URL=` cannot select the
//   production hosts; a settings file with "authUrl": "" can.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vexlo::net {

enum class BackendMode {
    None, // no backend: sign-in fails, the game plays against the computer
    Local, // vexlo-server on 127.0.0.1:<localPort>, started by the game when it is not running
    Remote, // a server elsewhere: another vexlo-server or a real project
};

struct BackendSettings {
    static constexpr std::uint16_t DEFAULT_LOCAL_PORT = 8765;
    // The local server's own default key; a real project's key comes from the settings.
    static constexpr char const* DEFAULT_API_KEY = "vexlo-local-api-key";
    static constexpr char const* GA4_COLLECT_URL = "https://www.google-analytics.com/mp/collect";

    BackendMode mode = BackendMode::Local;
    std::uint16_t localPort = DEFAULT_LOCAL_PORT;
    std::string databaseUrl; // origin of <path>.json
    std::string authUrl; // base of /identitytoolkit.googleapis.com/...; "" for the production hosts
    std::string functionsUrl; // base; the function's name is appended
    std::string staticUrl; // base of config.json
    std::string probeUrl; // the connectivity probe (HEAD)
    std::string analyticsUrl; // the collector; "" with app id and secret: the GA4 endpoint
    std::string analyticsAppId;
    std::string analyticsApiSecret;
    std::string apiKey = DEFAULT_API_KEY;

    // Every service under one base in the local server's layout.
    static BackendSettings localLayout(std::string const& base);

    // "" when there is no backend.
    std::string signUpUrl() const;
    std::string refreshUrl() const;
    std::string functionUrl(std::string const& name) const;
    std::string noticeUrl() const;
    // The full collect address with firebase_app_id and api_secret when both are set; "" when
    // analytics have nowhere to go. NOTE: holds the secret: never log it.
    std::string analyticsCollectUrl() const;
    // Both the app id and the API secret are set: batches carry them, as GA4 wants.
    bool usesMeasurementProtocol() const;
    // Which account store entry belongs to this backend: the auth address and the API key, so
    // that a refresh token is only ever sent to the service that issued it.
    std::string accountKey() const;

    // The whole effective configuration as pretty JSON, the API secret shown only as set or not.
    std::string describe() const;
};

struct BackendSettingsResult {
    BackendSettings settings;
    std::string error; // non-empty: the settings are unusable; names the file and key
};

using Environment = std::map<std::string, std::string>;

// settingsFile: the --backend-settings flag; unset: VEXLO_BACKEND_SETTINGS from env, if any.
// backendChoice: the --backend flag ("none", "local" or an http(s) URL); unset: what the file
// says ("backend" key), else local.
BackendSettingsResult loadBackendSettings(Environment const& env, std::optional<std::filesystem::path> settingsFile,
    std::optional<std::string> const& backendChoice);

// The process's environment as a map, for loadBackendSettings.
Environment processEnvironment();

char const* toString(BackendMode mode);

} // namespace vexlo::net
