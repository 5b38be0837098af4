/*
 * Builds the matcher's settings from the command line and the environment, and holds the help
 * text. The database address starts at its default, is replaced by a non-empty environment
 * variable and then by a flag; the credential is settled only after all flags are read. Parsing
 * stops at the first problem and returns with error set, so a caller has to look at help and error
 * before using the options. Warnings do not stop it.
 */
#include "matcher/MatcherSettings.h"

#include "auth/SecretFile.h"
#include "net/AddressHost.h"

#include <charconv>

namespace vexlo::matcher {

namespace {

// Accepts text only if all of it is a number within min and max: "60" passes, while "60s" stops at
// the "s" and is refused, as are "", " 60" and "+60". A number too large for long comes back as an
// error code. out is left alone on failure.
bool wholeNumber(const std::string& text, long min, long max, long& out)
{
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool isHttpUrl(const std::string& url)
{
    return (url.rfind("http://", 0) == 0 && url.size() > 7) || (url.rfind("https://", 0) == 0 && url.size() > 8);
}

} // namespace

MatcherSettings parseMatcherSettings(const std::vector<std::string>& args, const Environment& environment)
{
    MatcherSettings settings;
    MatcherOptions& options = settings.options;
    options.databaseUrl = MatcherSettings::DEFAULT_DATABASE_URL;
    // A variable that is set but empty counts as unset and leaves the default in place.
    if (const char* url = environment(MatcherSettings::DATABASE_URL_VARIABLE); url && *url)
        options.databaseUrl = url;
    std::string credentialFile;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Returns before the address and credential are checked, so help works with nothing
            // configured. A bad option ahead of it is still reported instead.
            settings.help = true;
            return settings;
        }
        // Takes the next argument as the option's value and moves i past it, whatever it looks
        // like: in "--log-level --help" the level is "--help", which is then refused. Only the
        // two-argument form is understood, and a repeated option overrides the earlier one.
        auto value = [&](std::string& out) {
            if (i + 1 == args.size()) {
                settings.error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        long number = 0;
        if (arg == "--database-url") {
            if (!value(options.databaseUrl))
                return settings;
        } else if (arg == "--credential-file") {
            if (!value(credentialFile))
                return settings;
        } else if (arg == "--stale-seconds" || arg == "--friend-stale-seconds") {
            if (!value(text))
                return settings;
            // The upper limit is seven days, 86400 * 7 = 604800 seconds. The options hold
            // milliseconds, so 60 is stored as 60000.
            if (!wholeNumber(text, 1, 86400 * 7, number)) {
                settings.error = arg + " must be a whole number of seconds from 1 to 604800";
                return settings;
            }
            (arg == "--stale-seconds" ? options.staleAfterMs : options.friendStaleAfterMs) = double(number) * 1000;
        } else if (arg == "--log-level") {
            if (!value(text))
                return settings;
            if (text == "error")
                settings.logLevel = MatcherLogLevel::Error;
            else if (text == "warn")
                settings.logLevel = MatcherLogLevel::Warn;
            else if (text == "info")
                settings.logLevel = MatcherLogLevel::Info;
            else if (text == "debug")
                settings.logLevel = MatcherLogLevel::Debug;
            else {
                settings.error = "--log-level must be error, warn, info or debug";
                return settings;
            }
        } else if (arg == "--credential" || arg.rfind("--credential=", 0) == 0) {
            // This branch must stay ahead of the unknown-option one, which repeats the argument in
            // its message and would print the secret in "--credential=...".
            settings.error = "the credential is not taken from the command line: use --credential-file FILE or "
                + std::string(MatcherSettings::CREDENTIAL_VARIABLE);
            return settings;
        } else {
            settings.error = "unknown option " + arg + " (see --help)";
            return settings;
        }
    }

    // Checked once the flags are in, so an unusable address from the environment does no harm when
    // a flag replaces it.
    if (!isHttpUrl(options.databaseUrl)) {
        settings.error = "the database address must start with http:// or https://";
        return settings;
    }
    if (net::travelsInTheClear(options.databaseUrl))
        settings.warnings.push_back("the database address is plain http outside this machine: the credential "
                                    "travels unencrypted (use https)");
    // A named file takes precedence over the environment variable, and a failure to read it ends
    // the parse rather than falling back to the variable.
    if (!credentialFile.empty()) {
        auto read = server::readSecretFile(credentialFile, "credential file");
        if (!read.error.empty()) {
            settings.error = read.error;
            return settings;
        }
        options.credential = std::move(read.secret);
        if (!read.warning.empty())
            settings.warnings.push_back(read.warning);
    } else if (const char* secret = environment(MatcherSettings::CREDENTIAL_VARIABLE)) {
        options.credential = server::trimmedSecret(secret);
    }
    // Catches an empty result from either source as well as having no source at all.
    if (options.credential.empty()) {
        settings.error = "no operator credential: give --credential-file FILE or set "
            + std::string(MatcherSettings::CREDENTIAL_VARIABLE);
        return settings;
    }
    return settings;
}

std::string matcherHelpText()
{
    // The text begins right after the opening parenthesis, so the output has no blank first line,
    // and it must not contain a closing parenthesis followed by a double quote, which would end
    // the literal. The defaults in it are typed by hand: 60 and 600 seconds and the address have
    // to be kept in step with MatcherOptions and DEFAULT_DATABASE_URL.
    return R"(Usage: vexlo-matcher [options]

Pairs the players who wait for an opponent in a Vexlo database: random matches under
matchmaking, itemMode/matchmaking and fourMode/matchmaking, friend matches under
<prefix>/watchwords/<word>/matchmaking. Each pair gets one room id (the first mover's uid,
"_", the other's) in both entries at once; entries that waited too long are removed.
vexlo-server runs a matcher of its own unless started with --no-matcher: run this one against
another backend, such as a real Firebase project.

Options:
  --database-url URL          the database's origin (default http://127.0.0.1:8765, or
                              $VEXLO_DATABASE_URL), e.g. https://my-project-default-rtdb.firebaseio.com
  --credential-file FILE      a file holding the operator credential: vexlo-server's admin-secret
                              (in its data folder) or the project's database secret
  --stale-seconds S           remove a random-match entry after S seconds (default 60)
  --friend-stale-seconds S    remove a friend-match entry after S seconds (default 600)
  --log-level LEVEL           error, warn, info or debug (debug: every pairing) (default info)
  --help                      show this text

Environment:
  VEXLO_MATCHER_CREDENTIAL    the operator credential itself, when no --credential-file is given
  VEXLO_DATABASE_URL          the database's origin, when no --database-url is given

The credential is never printed or logged. Stops cleanly on SIGTERM or SIGINT.
)";
}

} // namespace vexlo::matcher
