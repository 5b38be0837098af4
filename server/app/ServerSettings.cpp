/*
 * Turns the command line, and a JSON settings file if one is named, into one ServerSettings. Both
 * sources share a single table that maps a setting's name to a function taking its text form, so a
 * value goes through the same check wherever it comes from. parseSettings fills in the computed
 * defaults, then walks the arguments twice: first to apply settings files, then to apply the flags
 * over them. Problems travel as texts, where an empty string means success, and the first one ends
 * the parsing.
 */
#include "app/ServerSettings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#ifndef VEXLO_DEFAULT_RULES
// Used when the build does not define the path itself. Being relative, this fallback is looked up
// from the directory the server is started in. A definition from the build must be a string
// literal, since it is assigned to a path.
#define VEXLO_DEFAULT_RULES "firebase/database.rules.json"
#endif

namespace vexlo::server {

namespace {

// Tries XDG_DATA_HOME, then HOME, then a folder relative to the working directory. A variable that
// is set but empty counts as unset; otherwise an empty XDG_DATA_HOME would give the relative path
// "vexlo-server" instead of a folder under HOME.
std::filesystem::path defaultDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vexlo-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/vexlo-server";
    return "vexlo-server-data";
}

// Accepts a decimal number that fills the whole text and lies within min and max, both included.
// On failure out keeps its old value.
bool parseInteger(const std::string& text, int64_t min, int64_t max, int64_t& out)
{
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the test on end is what rejects
    // "80x", where it stops after 80. Empty text, a leading space or plus sign, and a number too
    // large for int64_t all set ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return false;
    out = value;
    return true;
}

// One setting: how to apply its text form. Returns an error text or "".
using Apply = std::function<std::string(ServerSettings&, const std::string&)>;

// Builds the table entry for a whole-number setting. The range check runs before set, so the
// narrowing casts in the table's setters lose nothing as long as the range fits the field: port
// allows at most 65535, the largest uint16_t. Widening a range means checking the field's type
// too.
Apply integer(int64_t min, int64_t max, std::function<void(ServerSettings&, int64_t)> set)
{
    // Captures by value because the returned function lives on in the table long after min, max
    // and set have gone out of scope.
    return [=](ServerSettings& s, const std::string& text) -> std::string {
        int64_t value = 0;
        if (!parseInteger(text, min, max, value))
            return "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        set(s, value);
        return "";
    };
}

// The keys serve both as settings-file keys and, with two dashes in front, as flags, so an entry
// added here works in both places at once. Flags handled directly in parseSettings are not keys:
// "repair" in a settings file ends as an unknown setting.
const std::map<std::string, Apply>& settingsTable()
{
    // Built on the first call and kept for the life of the process, so the returned reference and
    // the iterators found through it stay valid.
    static const std::map<std::string, Apply> TABLE = {
        {"port", integer(0, 65535, [](ServerSettings& s, int64_t v) { s.port = uint16_t(v); })},
        {"bind",
            [](ServerSettings& s, const std::string& v) -> std::string {
                // The field is written before the check for emptiness, so an error leaves it
                // empty. The callers stop at that error and pass it up, and the settings must not
                // be used then.
                s.bindAddress = v;
                return v.empty() ? "must not be empty" : "";
            }},
        {"data-dir",
            [](ServerSettings& s, const std::string& v) -> std::string {
                s.dataDir = v;
                return v.empty() ? "must not be empty" : "";
            }},
        {"api-key",
            [](ServerSettings& s, const std::string& v) -> std::string {
                s.apiKey = v;
                return v.empty() ? "must not be empty" : "";
            }},
        {"project-id",
            [](ServerSettings& s, const std::string& v) -> std::string {
                s.projectId = v;
                return v.empty() ? "must not be empty" : "";
            }},
        {"rules",
            [](ServerSettings& s, const std::string& v) -> std::string {
                s.rulesFile = v;
                return v.empty() ? "must not be empty" : "";
            }},
        {"log-level",
            [](ServerSettings& s, const std::string& v) -> std::string {
                return parseLogLevel(v, s.logLevel) ? "" : "must be error, warn, info or debug";
            }},
        {"token-lifetime", integer(1, 3600, [](ServerSettings& s, int64_t v) { s.tokenLifetimeSeconds = v; })},
        {"keep-alive-ms", integer(10, 3600000, [](ServerSettings& s, int64_t v) { s.keepAliveMs = v; })},
        {"sweep-ms", integer(10, 60000, [](ServerSettings& s, int64_t v) { s.sweepIntervalMs = v; })},
        {"stream-backlog",
            integer(4096, int64_t(1) << 32, [](ServerSettings& s, int64_t v) { s.streamBacklogBytes = size_t(v); })},
        {"max-body",
            integer(1024, int64_t(256) << 20, [](ServerSettings& s, int64_t v) { s.maxBodyBytes = size_t(v); })},
        {"max-player-body",
            integer(1024, int64_t(256) << 20, [](ServerSettings& s, int64_t v) { s.maxPlayerBodyBytes = size_t(v); })},
        {"max-connections-per-address",
            integer(0, 1000000, [](ServerSettings& s, int64_t v) { s.maxConnectionsPerAddress = size_t(v); })},
        {"header-timeout-ms", integer(100, 600000, [](ServerSettings& s, int64_t v) { s.headerTimeoutMs = v; })},
        {"max-streams-per-user",
            integer(0, 1000000, [](ServerSettings& s, int64_t v) { s.maxStreamsPerUser = size_t(v); })},
        {"sign-ups-per-hour", integer(0, 10000000, [](ServerSettings& s, int64_t v) { s.signUpsPerHour = size_t(v); })},
        {"analytics-posts-per-minute",
            integer(0, 10000000, [](ServerSettings& s, int64_t v) { s.analyticsPostsPerMinute = size_t(v); })},
        {"analytics-max-bytes",
            integer(int64_t(64) << 10, int64_t(1) << 40,
                [](ServerSettings& s, int64_t v) { s.analyticsMaxBytes = size_t(v); })},
        {"threads", integer(1, 64, [](ServerSettings& s, int64_t v) { s.threads = unsigned(v); })},
        {"sync",
            [](ServerSettings& s, const std::string& v) -> std::string {
                // The words must match exactly: "1", "yes" and "True" are refused. A JSON true or
                // false gets here as the same words, because the file reader turns it into text
                // first.
                if (v != "true" && v != "false")
                    return "must be true or false";
                s.sync = v == "true";
                return "";
            }},
        {"accept-emulator-owner",
            [](ServerSettings& s, const std::string& v) -> std::string {
                if (v != "true" && v != "false")
                    return "must be true or false";
                // Lets a flag switch off what the settings file switched on: the bare
                // --accept-emulator-owner is handled before the table is consulted, but
                // --accept-emulator-owner=false comes through here.
                s.acceptEmulatorOwner = v == "true";
                return "";
            }},
        {"matcher",
            [](ServerSettings& s, const std::string& v) -> std::string {
                if (v != "true" && v != "false")
                    return "must be true or false";
                s.matcher = v == "true";
                return "";
            }},
        {"matcher-stale-seconds", integer(1, 604800, [](ServerSettings& s, int64_t v) { s.matcherStaleSeconds = v; })},
        {"matcher-friend-stale-seconds",
            integer(1, 604800, [](ServerSettings& s, int64_t v) { s.matcherFriendStaleSeconds = v; })},
        {"exit-when-idle", integer(1, 86400, [](ServerSettings& s, int64_t v) { s.exitWhenIdleSeconds = v; })},
    };
    return TABLE;
}

// Applies the file's keys one by one and returns at the first problem, so the keys handled before
// it have already changed settings. Keys missing from the file keep the values they had.
std::string applySettingsFile(ServerSettings& settings, const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        return "cannot read the settings file " + file.string();
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which is not
    // an object and so gets the same message as a file holding, say, an array.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return "the settings file " + file.string() + " is not a JSON object";
    for (auto& [name, value] : json.items()) {
        auto it = settingsTable().find(name);
        if (it == settingsTable().end())
            return "unknown setting \"" + name + "\" in " + file.string();
        // Brings each value to the text form a flag would have, so {"port": 9000} and {"port":
        // "9000"} both reach the table as 9000. A number written as 9000.0 keeps its fraction in
        // the text and is refused by parseInteger.
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (std::string problem = it->second(settings, text); !problem.empty())
            return "setting \"" + name + "\" in " + file.string() + " " + problem;
    }
    return "";
}

} // namespace

// Returns at the first error or at a help flag, with the settings filled in only up to that point.
// The caller has to look at error and help before using them.
SettingsResult parseSettings(const std::vector<std::string>& args)
{
    SettingsResult result;
    // These two have no default value in ServerSettings. They are set before anything else is read
    // so that the file and the flags can both replace them.
    result.settings.dataDir = defaultDataDir();
    result.settings.rulesFile = VEXLO_DEFAULT_RULES;

    // The settings file comes first whatever its place, so that flags always win over it.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--settings") {
            if (i + 1 == args.size()) {
                result.error = "--settings needs a file";
                return result;
            }
            // With several --settings, the files are applied in the order given, and a later file
            // overrides the keys it shares with an earlier one.
            result.error = applySettingsFile(result.settings, args[i + 1]);
            if (!result.error.empty())
                return result;
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Arguments are taken in order, so a mistake before --help is reported instead of the
        // help, while those after it are not looked at. A settings file that fails in the first
        // pass also wins over --help.
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            return result;
        }
        if (arg == "--settings") {
            // Steps over the file name, which the first pass has already read. That pass also made
            // sure that an argument follows.
            ++i;
            continue;
        }
        if (arg == "--no-sync") {
            result.settings.sync = false;
            continue;
        }
        if (arg == "--accept-emulator-owner") {
            result.settings.acceptEmulatorOwner = true;
            continue;
        }
        if (arg == "--no-matcher") {
            result.settings.matcher = false;
            continue;
        }
        if (arg == "--repair") {
            result.settings.repair = true;
            continue;
        }
        // An argument without the two dashes gets an empty name, which is not in the table, so a
        // stray word ends as an unknown option.
        std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : "";
        std::string value;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            // The split is at the first equals sign, so --api-key=a=b gives the value "a=b". The
            // value has to be taken before name is shortened on the next line, since both are cut
            // from the same string.
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (settingsTable().count(name)) {
            // Reached for names in the table alone, so a misspelt flag is reported as unknown even
            // when it comes last, rather than as lacking a value.
            if (i + 1 == args.size()) {
                result.error = arg + " needs a value";
                return result;
            }
            // Moves i onto the value so that the loop does not read it as an option. The value is
            // taken as it stands, even with a leading dash: --port -1 reaches the range check and
            // gets its message.
            value = args[++i];
        }
        auto it = settingsTable().find(name);
        if (it == settingsTable().end()) {
            result.error = "unknown option " + arg + " (see --help)";
            return result;
        }
        // A repeated flag simply writes the same field again, so the last one wins: --port 9000
        // --port 9001 leaves 9001.
        if (std::string problem = it->second(result.settings, value); !problem.empty()) {
            result.error = "--" + name + " " + problem;
            return result;
        }
    }
    return result;
}

// The defaults quoted here are written by hand and repeat those in ServerSettings: 1048576 for
// --stream-backlog is its 1024 * 1024. Nothing ties the two together, so a changed default or a
// new table entry needs its line here as well.
std::string helpText()
{
    // A raw string literal, printed exactly as laid out, line breaks and quotes included. A
    // closing parenthesis directly followed by a double quote would end it early, so the text must
    // not contain that pair.
    return R"(Usage: vexlo-server [options]

A Firebase-compatible backend for Vexlo on one machine: the realtime database over REST with
event streams, anonymous sign-in, the "date" function, the notice file, the connectivity probe
and an analytics collector, all on one port.

Options (each also a key of the settings file, without the dashes):
  --port N              TCP port (default 8765; 0 picks a free one)
  --bind ADDRESS        address to listen on (default 127.0.0.1, loopback only)
  --data-dir DIR        data folder: database, accounts, keys, notice file, analytics
                        (default $XDG_DATA_HOME/vexlo-server)
  --api-key KEY         the Web API key clients must pass as ?key= (default vexlo-local-api-key)
  --project-id ID       project id in the ID tokens' aud and iss (default vexlo-local)
  --rules FILE          security rules file (default: the repository's firebase/database.rules.json)
  --log-level LEVEL     error, warn, info or debug (default info)
  --token-lifetime S    ID-token lifetime in seconds (default 3600)
  --keep-alive-ms MS    quiet time before an event stream gets a keep-alive (default 30000)
  --sweep-ms MS         how often streams are checked for keep-alive and expiry (default 1000)
  --stream-backlog B    bytes a stream may fall behind its reader before it is cancelled (default 1048576)
  --max-body B          largest request body in bytes, the operator's writes included
                        (default 268435456)
  --max-player-body B   largest body of a database write by a player or by nobody (default
                        1048576); a write that nobody may make there is refused before its body
                        is read
  --threads N           connection threads (default 4); the database itself is served in order
  --accept-emulator-owner
                        take "Authorization: Bearer owner" from this machine (127.0.0.0/8, ::1)
                        as the operator, as the emulators' command-line tools send it; off by
                        default (settings file: "accept-emulator-owner": true)
  --no-sync             do not flush writes to disk before answering (measurements only)
  --repair              start even if a database log is damaged: keep the writes before the
                        damage, keep the damaged file aside as log-N.vxl.damaged (never deleted),
                        and log what was dropped; without it such a start is refused, naming
                        the file and the byte (command line only, never from the settings file)
  --no-matcher          do not run the matcher that pairs waiting players (settings file:
                        "matcher": false), e.g. when vexlo-matcher runs on its own
  --matcher-stale-seconds S
                        the matcher removes a random-match entry after S seconds (default 60)
  --matcher-friend-stale-seconds S
                        the same for a friend-match entry (default 600)
  --exit-when-idle S    stop once no client has sent a request or held a stream for S seconds
                        (the game starts its own server so; default: never stop by itself;
                        the server's own matcher and the operator's admin requests do not count)

Limits per client (each also a settings key; 0 turns one off):
  --max-connections-per-address N
                        open connections one address may hold (default 256); more are closed
                        as they come
  --header-timeout-ms MS
                        time the first request's header may take to arrive on a new
                        connection (default 10000); later ones have 60 s from the answer before
  --max-streams-per-user N
                        open event streams per signed-in player, and per address for streams
                        without sign-in (default 32; the operator has no limit)
  --sign-ups-per-hour N anonymous sign-ups per address and hour (default 100)
  --analytics-posts-per-minute N
                        analytics posts kept per address and minute (default 120)
  --analytics-max-bytes B
                        size at which analytics.jsonl is renamed to analytics.jsonl.1, replacing
                        the one before (default 67108864)

  --settings FILE       read settings from a JSON file first, e.g. {"port": 9000, "log-level": "debug"}
  --help                show this text

On first start the data folder receives signing-key.pem and admin-secret (mode 0600). Operator
tools pass the admin secret as ?auth=<secret> to bypass the rules.
Prints "vexlo-server ready on http://ADDRESS:PORT" on stdout once it accepts connections; stops
cleanly on SIGTERM or SIGINT.
)";
}

} // namespace vexlo::server
