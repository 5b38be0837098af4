/*
 * Checks how backend settings are put together from defaults, a JSON file, environment variables
 * and the --backend choice, and what a bad source reports. The tests are mostly tables: each row
 * writes its file into a fresh temporary folder, calls loadBackendSettings and compares the
 * outcome. A load reports through its error text, so tests of good input first require that to be
 * empty before they look at the settings. Further tests cover the printed description, which must
 * hide the analytics secret, and the account keys that keep sign-ins for different backends apart.
 */
#include "net/BackendSettings.h"

#include "ServerFixture.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using vexlo::net::BackendMode;
using vexlo::net::BackendSettings;
using vexlo::net::Environment;
using vexlo::net::loadBackendSettings;
using vexlo::server::test::TempDir;

namespace {

// One row: the three inputs to a load, then the mode and addresses expected from it. The addresses
// are compared as finished URLs, so a row covers both which source won and how the service path is
// joined on.
struct SourceCase {
    char const* title;
    char const* fileText; // nullptr: no file
    Environment env;
    // The value of --backend, or nullopt when the option isn't given.
    std::optional<std::string> choice;
    BackendMode mode;
    char const* databaseUrl;
    char const* signUpUrl;
    char const* dateUrl;
    char const* analyticsCollectUrl;
    char const* apiKey;
};

TEST(BackendSettingsTest, LaterSourcesOverrideEarlierOnes)
{
    std::vector<SourceCase> const cases = {
        {"defaults: the local server, every service on one port", nullptr, {}, std::nullopt, BackendMode::Local,
            "http://127.0.0.1:8765", "http://127.0.0.1:8765/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://127.0.0.1:8765/functions/date", "http://127.0.0.1:8765/analytics/collect", "vexlo-local-api-key"},
        {"the file's port moves every default address", R"({"backend": "local", "localPort": 9000})", {}, std::nullopt,
            BackendMode::Local, "http://127.0.0.1:9000",
            "http://127.0.0.1:9000/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://127.0.0.1:9000/functions/date", "http://127.0.0.1:9000/analytics/collect", "vexlo-local-api-key"},
        {"a real project: empty authUrl means the production hosts",
            R"({"backend": "remote", "databaseUrl": "https://p-default-rtdb.firebaseio.com/", "authUrl": "",
                "functionsUrl": "https://us-central1-p.cloudfunctions.net", "apiKey": "AIzaKey",
                "analyticsAppId": "1:2:android:3", "analyticsApiSecret": "s3cret"})",
            {}, std::nullopt, BackendMode::Remote, "https://p-default-rtdb.firebaseio.com",
            "https://identitytoolkit.googleapis.com/v1/accounts:signUp",
            "https://us-central1-p.cloudfunctions.net/date",
            "https://www.google-analytics.com/mp/collect?firebase_app_id=1%3A2%3Aandroid%3A3&api_secret=s3cret",
            "AIzaKey"},
        {"the environment beats the file",
            R"({"backend": "local", "apiKey": "from-file", "databaseUrl": "http://file:1"})",
            {{"VEXLO_API_KEY", "from-env"}, {"VEXLO_DATABASE_URL", "http://env:2/"}}, std::nullopt, BackendMode::Local,
            "http://env:2", "http://127.0.0.1:8765/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://127.0.0.1:8765/functions/date", "http://127.0.0.1:8765/analytics/collect", "from-env"},
        {"an empty environment variable is unset", nullptr, {{"VEXLO_AUTH_URL", ""}}, std::nullopt, BackendMode::Local,
            "http://127.0.0.1:8765", "http://127.0.0.1:8765/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://127.0.0.1:8765/functions/date", "http://127.0.0.1:8765/analytics/collect", "vexlo-local-api-key"},
        {"--backend URL puts every service under it, keeping key and analytics ids",
            R"({"backend": "local", "apiKey": "k", "databaseUrl": "https://elsewhere"})",
            {{"VEXLO_FUNCTIONS_URL", "http://env:3"}}, "http://10.0.0.5:8765/", BackendMode::Remote,
            "http://10.0.0.5:8765", "http://10.0.0.5:8765/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://10.0.0.5:8765/functions/date", "http://10.0.0.5:8765/analytics/collect", "k"},
        {"--backend none: nothing to talk to", R"({"backend": "remote", "databaseUrl": "https://x"})", {}, "none",
            BackendMode::None, "", "", "", "", "vexlo-local-api-key"},
        {"--backend local beats a remote file", R"({"backend": "remote", "databaseUrl": "https://x"})", {}, "local",
            BackendMode::Local, "http://127.0.0.1:8765",
            "http://127.0.0.1:8765/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://127.0.0.1:8765/functions/date", "http://127.0.0.1:8765/analytics/collect", "vexlo-local-api-key"},
        {"the file may name a vexlo-server elsewhere", R"({"backend": "http://lan-host:8765"})", {}, std::nullopt,
            BackendMode::Remote, "http://lan-host:8765",
            "http://lan-host:8765/identitytoolkit.googleapis.com/v1/accounts:signUp",
            "http://lan-host:8765/functions/date", "http://lan-host:8765/analytics/collect", "vexlo-local-api-key"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        // Stays empty for a row without file text, which means no settings file at all and is not
        // the same as an empty one.
        std::optional<std::filesystem::path> file;
        if (c.fileText) {
            file = dir.path() / "backend.json";
            std::ofstream(*file) << c.fileText;
        }
        auto const loaded = loadBackendSettings(c.env, file, c.choice);
        // Stops at the first row that fails to load, since its settings would say nothing useful
        // about precedence.
        ASSERT_EQ(loaded.error, "");
        BackendSettings const& s = loaded.settings;
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.databaseUrl, c.databaseUrl);
        EXPECT_EQ(s.signUpUrl(), c.signUpUrl);
        // "date" stands for any function name: it is appended to the functions address, which is
        // /functions under a local server and the bare host for a real project.
        EXPECT_EQ(s.functionUrl("date"), c.dateUrl);
        EXPECT_EQ(s.analyticsCollectUrl(), c.analyticsCollectUrl);
        EXPECT_EQ(s.apiKey, c.apiKey);
        // Production uses separate hosts for sign-up and token refresh, so the row with an empty
        // authUrl needs this second check. For the other rows the sign-up address starts with the
        // server's own host and the check is skipped.
        if (std::string(c.signUpUrl).starts_with("https://identitytoolkit")) {
            EXPECT_EQ(s.refreshUrl(), "https://securetoken.googleapis.com/v1/token");
        }
    }
}

TEST(BackendSettingsTest, TheSettingsFileMayComeFromTheEnvironment)
{
    TempDir dir;
    auto const file = dir.path() / "b.json";
    std::ofstream(file) << R"({"backend": "local", "staticUrl": "https://cdn.example/v1"})";
    // No file is passed, so the path can only come from the variable. The staticUrl in that file
    // then shows up in the notice address, which proves the file was read.
    auto const loaded = loadBackendSettings({{"VEXLO_BACKEND_SETTINGS", file.string()}}, std::nullopt, std::nullopt);
    ASSERT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.settings.noticeUrl(), "https://cdn.example/v1/config.json");
}

TEST(BackendSettingsTest, BadSourcesNameTheFileAndTheKey)
{
    struct BadCase {
        char const* fileText;
        Environment env;
        std::optional<std::string> choice;
        // Fragments that must all appear in the error. Matching pieces and not the full sentence
        // leaves the wording free while still requiring the source and the key to be named.
        std::vector<char const*> mentions;
    };
    // Key names are case-sensitive, so databaseURL is unknown although databaseUrl is valid. A
    // port must be a number in range: 70000 is above 65535, and "8765" in quotes is refused as a
    // string. Address rows cover a missing host, a space or control character, an unclosed
    // bracket, and a port that is too large or left empty after its colon. Mistakes from the
    // environment or the command line must name the variable or --backend in place of the file.
    std::vector<BadCase> const cases = {
        {"{not json", {}, std::nullopt, {"b.json", "not valid JSON"}},
        {"[1, 2]", {}, std::nullopt, {"b.json", "object"}},
        {R"({"databaseURL": "http://x"})", {}, std::nullopt, {"b.json", "unknown key", "databaseURL"}},
        {R"({"apiKey": 5})", {}, std::nullopt, {"b.json", "apiKey", "string"}},
        {R"({"localPort": 70000})", {}, std::nullopt, {"b.json", "localPort"}},
        {R"({"localPort": "8765"})", {}, std::nullopt, {"b.json", "localPort"}},
        {R"({"functionsUrl": "ftp://x"})", {}, std::nullopt, {"b.json", "functionsUrl", "http"}},
        {R"({"backend": "cloud"})", {}, std::nullopt, {"b.json", "backend", "cloud"}},
        {R"({"backend": "remote"})", {}, std::nullopt, {"databaseUrl"}},
        {nullptr, {{"VEXLO_PROBE_URL", "probe"}}, std::nullopt, {"VEXLO_PROBE_URL"}},
        {nullptr, {}, "localhost:8765", {"--backend", "localhost:8765"}},
        // A file must say which backend it means, and every address must be one.
        {R"({"databaseUrl": "https://p-default-rtdb.firebaseio.com"})", {}, std::nullopt,
            {"b.json", "\"backend\" is missing"}},
        {"{}", {}, std::nullopt, {"b.json", "\"backend\" is missing"}},
        {R"({"backend": "http://a b"})", {}, std::nullopt, {"b.json", "backend", "\"http://a b\"", "space"}},
        {R"({"backend": "remote", "databaseUrl": "https://"})", {}, std::nullopt, {"b.json", "databaseUrl", "host"}},
        {R"({"backend": "remote", "databaseUrl": "https://x", "probeUrl": "http://h:99999/p"})", {}, std::nullopt,
            {"b.json", "probeUrl", "port"}},
        {R"({"backend": "local", "staticUrl": "http://[::1/x"})", {}, std::nullopt, {"b.json", "staticUrl", "["}},
        {nullptr, {{"VEXLO_DATABASE_URL", "http://host\tname"}}, std::nullopt, {"VEXLO_DATABASE_URL", "control"}},
        {nullptr, {{"VEXLO_AUTH_URL", "http://:8765"}}, std::nullopt, {"VEXLO_AUTH_URL", "host"}},
        {nullptr, {}, "http://a b", {"--backend", "space"}},
        {nullptr, {}, "https://host:/x", {"--backend", "port"}},
    };
    for (auto const& c : cases) {
        // fileText is null for rows without a file, and streaming a null char pointer is not
        // allowed, so a label stands in.
        SCOPED_TRACE(c.fileText ? c.fileText : "(no file)");
        TempDir dir;
        std::optional<std::filesystem::path> file;
        if (c.fileText) {
            file = dir.path() / "b.json";
            std::ofstream(*file) << c.fileText;
        }
        auto const loaded = loadBackendSettings(c.env, file, c.choice);
        // An empty error here would mean the bad input was accepted, and then there is no message
        // to search.
        ASSERT_NE(loaded.error, "");
        for (char const* word : c.mentions)
            EXPECT_NE(loaded.error.find(word), std::string::npos) << loaded.error;
    }
    // A path that was asked for but doesn't exist is an error that names the path; only nullopt
    // means that no file is wanted.
    auto const missing = loadBackendSettings({}, std::filesystem::path("/nonexistent/b.json"), std::nullopt);
    EXPECT_NE(missing.error.find("/nonexistent/b.json"), std::string::npos);
}

TEST(BackendSettingsTest, AddressesWithAHostAndAnOptionalPortAreTaken)
{
    struct Case {
        char const* given;
        char const* databaseUrl;
    };
    // Addresses that strict checks could wrongly refuse: an IPv6 host in brackets with a port and
    // a path, a host name with an underscore, and a query string. They come through unchanged
    // except for the trailing slash in the first row.
    Case const cases[] = {
        {"https://p-default-rtdb.firebaseio.com/", "https://p-default-rtdb.firebaseio.com"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
        {"http://[::1]:8765/base", "http://[::1]:8765/base"},
        {"http://lan_host.local", "http://lan_host.local"},
        {"https://x.example/db?ns=p", "https://x.example/db?ns=p"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.given);
        // Each address is tried through a variable and again through --backend, because both
        // routes must accept and trim it alike.
        auto const fromEnv = loadBackendSettings({{"VEXLO_DATABASE_URL", c.given}}, std::nullopt, std::nullopt);
        ASSERT_EQ(fromEnv.error, "");
        EXPECT_EQ(fromEnv.settings.databaseUrl, c.databaseUrl);
        auto const chosen = loadBackendSettings({}, std::nullopt, std::string(c.given));
        ASSERT_EQ(chosen.error, "");
        EXPECT_EQ(chosen.settings.databaseUrl, c.databaseUrl);
    }
}

TEST(BackendSettingsTest, DescribeShowsEverythingButTheSecret)
{
    TempDir dir;
    auto const file = dir.path() / "b.json";
    // The stream is a temporary, so the file is complete and closed before the load below opens
    // it.
    std::ofstream(file)
        << R"({"backend": "local", "analyticsAppId": "app-1", "analyticsApiSecret": "TOPSECRET-42", "apiKey": "key-7"})";
    auto const loaded = loadBackendSettings({}, file, std::nullopt);
    ASSERT_EQ(loaded.error, "");
    std::string const text = loaded.settings.describe();
    // Searches the raw text for part of the secret, so a shortened copy, or one under another key,
    // is caught too.
    EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << text;
    // Parsing also requires the description to be valid JSON. The secret is reported just as
    // "(set)", which tells a reader that one is configured, while the API key is shown in full.
    auto const shown = nlohmann::json::parse(text);
    EXPECT_EQ(shown["analyticsApiSecret"], "(set)");
    EXPECT_EQ(shown["apiKey"], "key-7");
    EXPECT_EQ(shown["backend"], "local");
    EXPECT_EQ(shown["databaseUrl"], "http://127.0.0.1:8765");
    EXPECT_EQ(shown["analyticsAppId"], "app-1");
}

// Saved accounts are filed under this key, so two backends with the same key would offer each
// other's refresh tokens, and a server that doesn't know one causes the account to be replaced.
TEST(BackendSettingsTest, AccountKeysSeparateBackendsAndKeys)
{
    auto const local = loadBackendSettings({}, std::nullopt, std::nullopt).settings;
    auto const otherKey = loadBackendSettings({{"VEXLO_API_KEY", "other"}}, std::nullopt, std::nullopt).settings;
    // This one keeps the default API key and changes the address, while otherKey does the reverse,
    // so each part is shown to affect the account key by itself.
    auto const lan = loadBackendSettings({}, std::nullopt, "http://lan:8765").settings;
    EXPECT_NE(local.accountKey(), otherKey.accountKey());
    EXPECT_NE(local.accountKey(), lan.accountKey());
}

} // namespace
