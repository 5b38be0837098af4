#pragma once
// What vexlo-matcher can be told: the database's address, where the operator credential comes
// from, the stale limits and how much to log. Flags override the environment.
//
// The credential is never a flag (a command line is visible to every user of the machine) and
// never has a default: it is read from the file given by --credential-file, or taken from the
// environment variable VEXLO_MATCHER_CREDENTIAL.
//
// Not for: vexlo-server's own settings (it runs the matcher with its admin secret).

#include "matcher/Matcher.h"

#include <functional>
#include <string>
#include <vector>

namespace vexlo::matcher {

enum class MatcherLogLevel { Error, Warn, Info, Debug };

struct MatcherSettings {
    MatcherOptions options;
    MatcherLogLevel logLevel = MatcherLogLevel::Info;
    bool help = false;
    std::string error; // non-empty: the settings are unusable, and why (never the credential)
    std::vector<std::string> warnings;

    static constexpr const char* DEFAULT_DATABASE_URL = "http://127.0.0.1:8765";
    static constexpr const char* CREDENTIAL_VARIABLE = "VEXLO_MATCHER_CREDENTIAL";
    static constexpr const char* DATABASE_URL_VARIABLE = "VEXLO_DATABASE_URL";
};

using Environment = std::function<const char*(const char* name)>;

// `args` excludes the program name.
MatcherSettings parseMatcherSettings(const std::vector<std::string>& args, const Environment& environment);
std::string matcherHelpText();

} // namespace vexlo::matcher
