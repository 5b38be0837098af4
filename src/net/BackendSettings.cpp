/*
 * Works out which servers the game talks to and turns that into request addresses.
 * loadBackendSettings() layers its sources, later over earlier: the local layout, the settings
 * file, non-empty environment variables, then the --backend choice, which resets the URL fields as
 * a group. File and environment share one table, STRING_KEYS, and a URL they give passes
 * addressProblem() before it is stored. Problems travel back as text, "" meaning success, and the
 * first one stops the load. The URL getters work on the finished settings and return "" when there
 * is nothing to call.
 */
#include "net/BackendSettings.h"

#include "net/BoundedJson.h"
#include "net/HttpClient.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

// Declared at global scope: inside vexlo::net it would name a different variable and fail to link.
extern char** environ; // NOLINT: POSIX declares it nowhere else

namespace vexlo::net {

namespace {

using nlohmann::json;

using Field = std::string BackendSettings::*;

// One row of the table below. The member pointer lets the same loop read or write the field in
// whichever BackendSettings it is given, as in settings.*key.field.
struct AddressKey {
    char const* fileKey;
    char const* envName;
    Field field;
};

// Every string setting with its file key and environment variable.
AddressKey const STRING_KEYS[] = {
    {"databaseUrl", "VEXLO_DATABASE_URL", &BackendSettings::databaseUrl},
    {"authUrl", "VEXLO_AUTH_URL", &BackendSettings::authUrl},
    {"functionsUrl", "VEXLO_FUNCTIONS_URL", &BackendSettings::functionsUrl},
    {"staticUrl", "VEXLO_STATIC_URL", &BackendSettings::staticUrl},
    {"probeUrl", "VEXLO_PROBE_URL", &BackendSettings::probeUrl},
    {"analyticsUrl", "VEXLO_ANALYTICS_URL", &BackendSettings::analyticsUrl},
    {"analyticsAppId", "VEXLO_ANALYTICS_APP_ID", &BackendSettings::analyticsAppId},
    {"analyticsApiSecret", "VEXLO_ANALYTICS_API_SECRET", &BackendSettings::analyticsApiSecret},
    {"apiKey", "VEXLO_API_KEY", &BackendSettings::apiKey},
};

// Names the exceptions, so a row added to STRING_KEYS counts as a URL unless it is listed here: it
// would be checked as an address, lose its trailing slashes and be reset by a backend choice.
bool isUrlField(Field field)
{
    return field != &BackendSettings::analyticsAppId && field != &BackendSettings::analyticsApiSecret
        && field != &BackendSettings::apiKey;
}

bool isHttpUrl(std::string const& text)
{
    return text.starts_with("http://") || text.starts_with("https://");
}

// Why the text is not an http(s) address the client can use; "" when it is one. The rule is
// a narrow one on purpose: a host name or an IPv4 or bracketed IPv6 address, an optional port,
// then a path without spaces or control characters, so that a typo never becomes a request
// to somewhere else.
std::string addressProblem(std::string const& text)
{
    if (!isHttpUrl(text))
        return "must be an http:// or https:// address";
    std::string const quoted = "\"" + text + "\"";
    // The unsigned char matters: as a negative signed char, a byte from 0x80 up would count as a
    // control character here.
    for (unsigned char const c : text) {
        if (c <= ' ' || c == 0x7f)
            return "must be an address without spaces or control characters: " + quoted;
    }
    std::size_t const start = text.find("://") + 3;
    // The authority ends at the first /, ? or #, so "box:8080/a" after the scheme gives
    // "box:8080". A user name with @ stays in it and is refused below, because neither a host nor
    // a port may contain one.
    std::size_t const end = text.find_first_of("/?#", start);
    std::string const authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string host = authority;
    std::string port;
    // Brackets are handled apart because an IPv6 host has colons of its own: "[::1]:8080" gives
    // host "::1" and port "8080".
    if (authority.starts_with('[')) {
        std::size_t const close = authority.find(']');
        if (close == std::string::npos)
            return "has an unclosed [ in its host: " + quoted;
        host = authority.substr(1, close - 1);
        std::string const rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return "has something after its host: " + quoted;
        port = rest.empty() ? std::string() : rest.substr(1);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return "has no valid host: " + quoted;
    } else {
        if (std::size_t const colon = authority.find(':'); colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty())
                return "has an empty port: " + quoted;
        }
        if (host.empty()
            || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_")
                != std::string::npos
            || host.starts_with('.') || host.starts_with('-'))
            return "has no valid host: " + quoted;
    }
    // The order of the tests keeps std::stoi from throwing: when it runs, the text is at most five
    // characters, all digits. "70000" gets that far and fails the range. Having no port is fine.
    if (!port.empty()
        && (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1
            || std::stoi(port) > 65535))
        return "has no valid port: " + quoted;
    return {};
}

// Addresses are joined with "/", so a trailing one would double.
std::string withoutTrailingSlash(std::string text)
{
    // Removes a whole run of slashes ("base//" becomes "base") but stops at a bare scheme, whose
    // slashes belong to it.
    while (text.size() > 1 && text.back() == '/' && !text.ends_with("://"))
        text.pop_back();
    return text;
}

std::string localBase(std::uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port);
}

// Copies the URL fields only, so mode, localPort, the app id, the API secret and the API key in
// `settings` survive a change of backend.
void setAddresses(BackendSettings& settings, BackendSettings const& from)
{
    for (auto const& key : STRING_KEYS) {
        if (isUrlField(key.field))
            settings.*key.field = from.*key.field;
    }
}

void clearAddresses(BackendSettings& settings)
{
    for (auto const& key : STRING_KEYS) {
        if (isUrlField(key.field))
            (settings.*key.field).clear();
    }
}

// Applies a "none" / "local" / "remote" / URL choice. "remote" keeps the addresses given so
// far on top of empty ones (a real project names each of its own).
std::string applyChoice(BackendSettings& settings, std::string const& choice)
{
    if (choice == "none") {
        settings.mode = BackendMode::None;
        clearAddresses(settings);
    } else if (choice == "local") {
        settings.mode = BackendMode::Local;
        // Built from localPort, so the port must be settled before this choice is applied.
        setAddresses(settings, BackendSettings::localLayout(localBase(settings.localPort)));
    } else if (choice == "remote") {
        settings.mode = BackendMode::Remote;
        clearAddresses(settings);
    } else if (isHttpUrl(choice)) {
        // Checked before anything is assigned, so a refused address leaves the mode and the URLs
        // as they were. An accepted one is the base of a server with the same paths as the local
        // one.
        if (std::string const problem = addressProblem(choice); !problem.empty())
            return problem;
        settings.mode = BackendMode::Remote;
        setAddresses(settings, BackendSettings::localLayout(withoutTrailingSlash(choice)));
    } else {
        return "\"" + choice + "\" is not none, local or an http(s) address";
    }
    return {};
}

// Stores one value from the file or the environment. An empty URL is accepted and clears the
// field; for authUrl that means the public Google hosts. Values that are not URLs are stored
// unchecked.
std::string setString(BackendSettings& settings, AddressKey const& key, std::string value)
{
    if (isUrlField(key.field)) {
        if (!value.empty()) {
            if (std::string const problem = addressProblem(value); !problem.empty())
                return problem;
        }
        value = withoutTrailingSlash(std::move(value));
    }
    settings.*key.field = std::move(value);
    return {};
}

// Failure shows in `error`, not in the returned text, which is "" for an empty file too.
std::string readFile(std::filesystem::path const& file, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the backend settings file " + file.string();
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's keys over `settings`; returns the error text.
std::string applyFile(BackendSettings& settings, std::filesystem::path const& file)
{
    std::string error;
    std::string const text = readFile(file, error);
    if (!error.empty())
        return error;
    json const document = parseBoundedJson(text);
    std::string const where = "backend settings file " + file.string();
    if (document.is_discarded())
        return where + ": not valid JSON";
    if (!document.is_object())
        return where + ": must hold a JSON object";
    // Every name is checked before any key is applied, so a misspelt key leaves `settings`
    // untouched.
    for (auto const& [name, value] : document.items()) {
        if (name != "backend" && name != "localPort") {
            bool known = false;
            for (auto const& key : STRING_KEYS)
                known = known || name == key.fileKey;
            if (!known)
                return where + ": unknown key \"" + name + "\"";
        }
    }
    // The port first: the local defaults are made at it.
    if (auto it = document.find("localPort"); it != document.end()) {
        // The type test comes first, so get() never meets a string. 8080.0 is refused as a float,
        // and an unsigned number too large for int64 turns negative and fails the lower bound.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 65535)
            return where + ": \"localPort\" must be an integer from 1 to 65535";
        settings.localPort = static_cast<std::uint16_t>(it->get<std::int64_t>());
        setAddresses(settings, BackendSettings::localLayout(localBase(settings.localPort)));
    }
    auto const backend = document.find("backend");
    if (backend != document.end()) {
        if (!backend->is_string())
            return where + ": \"backend\" must be a string";
        if (std::string const problem = applyChoice(settings, backend->get<std::string>()); !problem.empty())
            return where + ": \"backend\": " + problem;
    }
    // Runs after the backend choice, which replaces or clears the URLs; done earlier, the file's
    // own addresses would be lost. A "local" file can so redirect a single service and keep the
    // rest of the layout.
    for (auto const& key : STRING_KEYS) {
        auto it = document.find(key.fileKey);
        if (it == document.end())
            continue;
        if (!it->is_string())
            return where + ": \"" + key.fileKey + "\" must be a string";
        if (std::string const problem = setString(settings, key, it->get<std::string>()); !problem.empty())
            return where + ": \"" + key.fileKey + "\" " + problem;
    }
    // A file says which backend it describes: without the key, a file meant for a real project
    // (or one with a typo in the key's name) would quietly mean the local server.
    if (backend == document.end())
        return where + ": \"backend\" is missing (\"local\", \"remote\", \"none\" or an http(s) address)";
    return {};
}

// databaseUrl has no fallback, so a remote backend must name it. Without authUrl, sign-in uses the
// public hosts, and without functionsUrl or staticUrl their getters return "".
std::string check(BackendSettings const& settings)
{
    if (settings.mode == BackendMode::Remote && settings.databaseUrl.empty())
        return "a remote backend needs databaseUrl (settings file or VEXLO_DATABASE_URL)";
    return {};
}

} // namespace

// Fills in addresses only; mode, port and credentials keep their defaults, which is why the code
// here copies the result with setAddresses() instead of assigning it. `base` must not end in a
// slash, since each path brings its own.
BackendSettings BackendSettings::localLayout(std::string const& base)
{
    BackendSettings settings;
    settings.databaseUrl = base;
    settings.authUrl = base;
    settings.functionsUrl = base + "/functions";
    settings.staticUrl = base + "/static";
    settings.probeUrl = base + "/static/probe";
    settings.analyticsUrl = base + "/analytics/collect";
    return settings;
}

std::string BackendSettings::signUpUrl() const
{
    if (mode == BackendMode::None)
        return {};
    // The single slash in "https:/" is completed by the one that starts the path, which makes the
    // Google name the host. With authUrl set, that name becomes the first path segment below it
    // instead.
    std::string const prefix = authUrl.empty() ? std::string("https:/") : authUrl;
    return prefix + "/identitytoolkit.googleapis.com/v1/accounts:signUp";
}

std::string BackendSettings::refreshUrl() const
{
    if (mode == BackendMode::None)
        return {};
    std::string const prefix = authUrl.empty() ? std::string("https:/") : authUrl;
    return prefix + "/securetoken.googleapis.com/v1/token";
}

std::string BackendSettings::functionUrl(std::string const& name) const
{
    if (mode == BackendMode::None || functionsUrl.empty())
        return {};
    return functionsUrl + "/" + name;
}

std::string BackendSettings::noticeUrl() const
{
    if (mode == BackendMode::None || staticUrl.empty())
        return {};
    return staticUrl + "/config.json";
}

// The public collector is used only when both app id and API secret are set. Without the pair,
// analyticsUrl is returned as it stands, even when empty. With it, both are appended as query
// parameters: an address ending in "/collect" gets "?" first, one ending in "/collect?v=1" gets
// "&".
std::string BackendSettings::analyticsCollectUrl() const
{
    if (mode == BackendMode::None)
        return {};
    std::string url = analyticsUrl;
    if (url.empty()) {
        if (!usesMeasurementProtocol())
            return {};
        url = GA4_COLLECT_URL;
    }
    if (!usesMeasurementProtocol())
        return url;
    url += url.find('?') == std::string::npos ? '?' : '&';
    return url + "firebase_app_id=" + HttpClient::escape(analyticsAppId)
        + "&api_secret=" + HttpClient::escape(analyticsApiSecret);
}

bool BackendSettings::usesMeasurementProtocol() const
{
    return !analyticsAppId.empty() && !analyticsApiSecret.empty();
}

// Identifies the backend an account belongs to: another sign-up address or API key gives another
// key. A checked address holds no space, so the first space marks where the API key begins.
std::string BackendSettings::accountKey() const
{
    return signUpUrl() + " " + apiKey;
}

std::string BackendSettings::describe() const
{
    json out = json::object();
    out["backend"] = toString(mode);
    out["localPort"] = localPort;
    for (auto const& key : STRING_KEYS)
        out[key.fileKey] = this->*key.field;
    // Overwrites the real secret that the loop above stored under the same key, so it must stay
    // after the loop.
    out["analyticsApiSecret"] = analyticsApiSecret.empty() ? "(not set)" : "(set)";
    out["signUp"] = signUpUrl();
    out["refresh"] = refreshUrl();
    out["notice"] = noticeUrl();
    // The collect address itself would show the secret.
    std::string target;
    if (!analyticsCollectUrl().empty()) {
        // Names the address without its query, following the same fallback as
        // analyticsCollectUrl().
        target = analyticsUrl.empty() ? std::string(GA4_COLLECT_URL) : analyticsUrl;
        if (usesMeasurementProtocol())
            target += " (with app id and API secret)";
    }
    out["analyticsTarget"] = target;
    return out.dump(2) + "\n";
}

// A settingsFile argument wins over VEXLO_BACKEND_SETTINGS, which is read only without one. After
// an error the settings may be partly changed, so result.error has to be tested before they are
// used.
BackendSettingsResult loadBackendSettings(Environment const& env, std::optional<std::filesystem::path> settingsFile,
    std::optional<std::string> const& backendChoice)
{
    BackendSettingsResult result;
    BackendSettings& settings = result.settings;
    setAddresses(settings, BackendSettings::localLayout(localBase(settings.localPort)));

    // An empty variable counts as unset, so the environment can replace an address from the file
    // but not clear it.
    auto const envValue = [&env](char const* name) -> std::string {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    if (!settingsFile) {
        if (std::string const fromEnv = envValue("VEXLO_BACKEND_SETTINGS"); !fromEnv.empty())
            settingsFile = fromEnv;
    }
    if (settingsFile) {
        result.error = applyFile(settings, *settingsFile);
        if (!result.error.empty())
            return result;
    }
    for (auto const& key : STRING_KEYS) {
        std::string value = envValue(key.envName);
        if (value.empty())
            continue;
        if (std::string const problem = setString(settings, key, std::move(value)); !problem.empty()) {
            result.error = std::string("environment variable ") + key.envName + " " + problem;
            return result;
        }
    }
    // Comes last, so it resets the URLs that file and environment gave, while localPort and the
    // credentials stay. With localPort 9000 in the file, "local" here means the local layout at
    // port 9000.
    if (backendChoice) {
        if (std::string const problem = applyChoice(settings, *backendChoice); !problem.empty()) {
            result.error = "--backend: " + problem;
            return result;
        }
    }
    result.error = check(settings);
    return result;
}

Environment processEnvironment()
{
    Environment env;
    // The array ends with a null pointer, and environ itself may be null when there is no
    // environment.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string const text = *entry;
        // Split at the first "=", since a value may contain more: "A=b=c" gives "A" and "b=c". An
        // entry without one is skipped.
        std::size_t const equals = text.find('=');
        if (equals != std::string::npos)
            env.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return env;
}

// Returns the same words that applyChoice() accepts, so the "backend" value that describe() prints
// is valid in a settings file.
char const* toString(BackendMode mode)
{
    switch (mode) {
    case BackendMode::None:
        return "none";
    case BackendMode::Local:
        return "local";
    case BackendMode::Remote:
        return "remote";
    }
    // Reached only by a value that no case names; without a default label the compiler can warn
    // about an enumerator that lacks a case.
    return "?";
}

} // namespace vexlo::net
