/*
 * Gives the commands their database connection, their notice file and the checks on operands and
 * options. The connection is built in steps that can each refuse: settings, address, credential,
 * timeout; it is then kept in the context for later calls. The text checks return a usable value
 * or throw UsageError, so a command can run them before it writes anything.
 */
#include "admin/Commands.h"
#include "admin/OperatorSettings.h"
#include "net/AddressHost.h"
#include "net/DatabasePath.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace vexlo::admin {

namespace {

// Database numbers are doubles: whole numbers stay exact up to 2^53.
constexpr std::int64_t MAX_EXACT = std::int64_t(1) << 53;

// An option left out gives nullopt, so callers can fall back; one given blank, as in
// "--secret-file=", throws instead of counting as left out.
std::optional<std::filesystem::path> pathOption(ParsedCommand const& command, std::string_view name)
{
    auto value = command.value(name);
    if (!value)
        return std::nullopt;
    if (value->empty())
        throw UsageError("--" + std::string(name) + " needs a path");
    return std::filesystem::path(*value);
}

} // namespace

bool CommandContext::localBackend(net::BackendSettings const& settings) const
{
    return settings.mode == net::BackendMode::Local;
}

OperatorDatabase& CommandContext::database()
{
    // The pointer is set only in the last step, so a call that threw leaves it null and the next
    // one starts over.
    if (_database)
        return *_database;
    auto const loaded
        = net::loadBackendSettings(environment, pathOption(command, "backend-settings"), command.value("backend"));
    if (!loaded.error.empty())
        throw UsageError(loaded.error);
    std::string const& url = loaded.settings.databaseUrl;
    if (loaded.settings.mode == net::BackendMode::None || url.empty())
        throw UsageError("no database to work on (--backend none, or no databaseUrl in the settings)");
    // The credential rides in the request's address: it goes out in the clear over http.
    if (net::travelsInTheClear(url))
        throw UsageError("the operator credential would cross the network unencrypted to " + url
            + ": use an https address, or run vexlo-admin on the server's own machine");
    auto const secret = loadOperatorSecret(pathOption(command, "secret-file"), environment,
        pathOption(command, "server-data-dir"), localBackend(loaded.settings));
    if (!secret.error.empty())
        throw UsageError(secret.error);
    if (!secret.warning.empty())
        err << "vexlo-admin: warning: " << secret.warning << "\n";
    // The default passes the same check as a given value; 15 seconds are handed on as 15000.
    double const timeoutSeconds = double(wholeNumber(command.value("timeout").value_or("15"), "--timeout", 1, 3600));
    _database = std::make_unique<OperatorDatabase>(loaded.settings.databaseUrl, secret.secret, timeoutSeconds * 1000);
    return *_database;
}

std::filesystem::path CommandContext::noticeFile() const
{
    // The named file wins, then config.json in the named data directory; the default directory
    // serves only a local backend. The settings are loaded here and not through database(), so no
    // credential is needed.
    if (auto file = pathOption(command, "notice-file"))
        return *file;
    if (auto dir = pathOption(command, "server-data-dir"))
        return *dir / "config.json";
    auto const loaded
        = net::loadBackendSettings(environment, pathOption(command, "backend-settings"), command.value("backend"));
    if (loaded.error.empty() && localBackend(loaded.settings))
        return defaultServerDataDir(environment) / "config.json";
    throw UsageError("name the notice file with --notice-file FILE (a hosted backend serves an uploaded copy: "
                     "edit it here, then upload it)");
}

std::int64_t wholeNumber(std::string const& text, std::string_view what, std::int64_t min, std::int64_t max)
{
    std::int64_t value = 0;
    // from_chars stops at the first character it cannot use, so "12x" leaves the end pointer short
    // and is refused. It takes "-" but neither "+" nor leading blanks, and a number beyond 64 bits
    // gets the same message.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        throw UsageError(std::string(what) + " must be a whole number, not \"" + text + "\"");
    if (value < min || value > max)
        throw UsageError(std::string(what) + " must be from " + std::to_string(min) + " to " + std::to_string(max)
            + ", not " + text);
    return value;
}

std::string const& databaseKey(std::string const& text, std::string_view what)
{
    if (!net::DatabasePath::isValidKey(text))
        throw UsageError(std::string(what) + " \"" + text
            + "\" cannot be a database key (empty, or holding . $ # [ ] / or a control character)");
    return text;
}

std::int64_t momentFromText(std::string const& text, std::string_view what)
{
    // Digits alone count as milliseconds: "20261224" is a moment on the first day of 1970, not a
    // date.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return wholeNumber(text, what, 0, MAX_EXACT);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    int used = 0;
    // %n is not among the 7 conversions counted; it records how much was read, so text after the
    // "Z" is refused. The widths are upper limits: "2026-1-2T3:4:5Z" passes.
    if (std::sscanf(
            text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute, &second, &zone, &used)
            == 7
        && zone == 'Z' && std::size_t(used) == text.size()) {
        std::tm parts {};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // Reads the parts as UTC whatever the local zone and normalises them in place. A negative
        // result, from before 1970 or a failure, is refused.
        std::time_t const seconds = ::timegm(&parts);
        // timegm() rolls 31 April over into May: a date that changed was not a date.
        if (seconds >= 0 && parts.tm_mday == day && parts.tm_mon == month - 1 && parts.tm_hour == hour
            && parts.tm_min == minute && parts.tm_sec == second)
            return std::int64_t(seconds) * 1000;
    }
    throw UsageError(std::string(what)
        + " must be milliseconds since 1970 or a UTC time like 2026-12-24T09:00:00Z, not \"" + text + "\"");
}

std::string utcText(std::int64_t ms)
{
    std::time_t const seconds = std::time_t(ms / 1000);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string freeMomentKey(nlohmann::json const& node, std::int64_t ms)
{
    // A node that is no object has no keys to clash with. With 1000 and 1001 taken, 1000 becomes
    // "1002". Only the node passed in is searched, so a key written to the database since it was
    // read goes unnoticed.
    while (node.is_object() && node.contains(std::to_string(ms)))
        ++ms;
    return std::to_string(ms);
}

} // namespace vexlo::admin
