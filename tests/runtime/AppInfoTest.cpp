/*
 * Checks how the app information classes choose a language, which addresses they open and how they
 * report on and influence the desktop. Language tests run in a fixture that clears the locale
 * variables and restores them afterwards, because the environment is shared by the whole process.
 * Address tests use the headless class to see what was accepted, and the desktop class with a
 * small script as opener to see what a real child process receives.
 */
#include "runtime/AppInfo.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vexlo {
namespace {

// Sets locale variables for one test and puts the old values back.
class LocaleEnvironment : public ::testing::Test {
protected:
    static constexpr char const* VARIABLES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override
    {
        for (char const* name : VARIABLES) {
            char const* value = std::getenv(name);
            // The value is copied because later changes to the environment may invalidate the
            // pointer from getenv. The optional keeps an unset variable apart from one set to an
            // empty text, so TearDown can restore either state.
            _saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (auto const& [name, value] : _saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> _saved;
};

TEST(AppInfoTest, LanguageCodeOfALocaleName)
{
    struct Case {
        char const* locale;
        char const* code;
    };
    // The code ends at the first underscore, dot, at sign or hyphen and is lowercased. C, POSIX
    // and an empty name carry no language and give en.
    Case const cases[] = {
        {"ja_JP.UTF-8", "ja"},
        {"ja", "ja"},
        {"JA_JP", "ja"},
        {"en_US.UTF-8", "en"},
        {"fr_FR@euro", "fr"},
        {"pt-BR", "pt"},
        {"C", "en"},
        {"C.UTF-8", "en"},
        {"POSIX", "en"},
        {"", "en"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(languageFromLocaleName(c.locale), c.code) << c.locale;
}

TEST_F(LocaleEnvironment, FirstSetVariableDecides)
{
    EXPECT_EQ(languageFromEnvironment(), "en");

    // The variables are added from the weakest to the strongest, so each step shows the new one
    // winning over those already set.
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(languageFromEnvironment(), "ja");

    setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    EXPECT_EQ(languageFromEnvironment(), "de");

    setenv("LC_ALL", "", 1); // empty counts as unset
    EXPECT_EQ(languageFromEnvironment(), "de");

    // LANGUAGE may hold a list separated by colons; its first entry decides.
    setenv("LANGUAGE", "ja:en_GB", 1);
    EXPECT_EQ(languageFromEnvironment(), "ja");
}

TEST_F(LocaleEnvironment, LangFlagOverridesTheEnvironment)
{
    setenv("LANG", "en_US.UTF-8", 1);
    HeadlessAppInfo::Settings settings;
    settings.language = "ja";
    EXPECT_EQ(HeadlessAppInfo(settings).languageCode(), "ja");
    EXPECT_EQ(HeadlessAppInfo().languageCode(), "en");
    EXPECT_EQ(DesktopAppInfo(std::string("ja")).languageCode(), "ja");
}

TEST(AppInfoTest, OnlyWebAndMailAddressesAreOpened)
{
    struct Case {
        char const* address;
        bool openable;
    };
    // The scheme is matched without regard to case and something must follow it. A space or line
    // break anywhere rejects the address.
    Case const cases[] = {
        {"https://example.com/app?id=1&x=2", true},
        {"HTTP://example.com", true},
        {"mailto:support@example.com?subject=Vexlo", true},
        {"https://", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"--help", false},
        {"/usr/bin/xterm", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--version", false},
        {"", false},
    };
    HeadlessAppInfo info;
    for (auto const& c : cases) {
        EXPECT_EQ(isOpenableAddress(c.address), c.openable) << c.address;
        EXPECT_EQ(info.openAddress(c.address), c.openable) << c.address;
    }
    // One object saw all the cases, so the list must hold just the three accepted addresses, in
    // order and with their spelling unchanged.
    EXPECT_EQ(info.openedAddresses(),
        (std::vector<std::string> {
            "https://example.com/app?id=1&x=2", "HTTP://example.com", "mailto:support@example.com?subject=Vexlo"}));
}

// The opener gets the address as one argument, untouched by any shell.
TEST(AppInfoTest, DesktopOpenerReceivesTheAddressVerbatim)
{
    auto const dir = std::filesystem::temp_directory_path() / ("vexlo-open-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto const script = dir / "opener";
    auto const output = dir / "args";
    auto const canary = dir / "canary";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream file(script);
        // The script records its argument count and first argument in a temporary file and then
        // renames it, so the waiting loop never finds a half-written result.
        file << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << output.string() << ".tmp'\nmv '" << output.string()
             << ".tmp' '" << output.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // If a shell expanded this address, the touch command would create the canary file. ${IFS}
    // stands in for a space, since an address with a real one would be refused before the opener
    // ran.
    std::string const address = "https://example.com/?q=$(touch${IFS}" + canary.string() + ");'\"`id`|&<>";

    DesktopAppInfo info(std::nullopt, script.string());
    // A file address is turned down even though a working opener is configured.
    EXPECT_FALSE(info.openAddress("file://" + canary.string()));
    ASSERT_TRUE(info.openAddress(address));

    // The opener runs on its own; give it a few seconds of real time.
    for (int i = 0; i < 500 && !std::filesystem::exists(output); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the opener never wrote its result, the text stays empty and the comparison fails. The
    // leading 1 proves that the address arrived as a single argument.
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "1\n" + address + "\n");
    EXPECT_FALSE(std::filesystem::exists(canary));
    std::filesystem::remove_all(dir);
}

TEST(AppInfoTest, DesktopOpenerThatCannotStartReportsFailure)
{
    DesktopAppInfo info(std::nullopt, "/nonexistent/vexlo-opener");
    // The address itself is acceptable, so false here can only come from the opener that does not
    // exist.
    EXPECT_FALSE(info.openAddress("https://example.com"));
}

TEST(AppInfoTest, DesktopDescribesTheSystem)
{
    DesktopAppInfo info;
    EXPECT_EQ(info.versionLabel(), VEXLO_VERSION);
    EXPECT_NE(info.osDescription().find("Linux"), std::string::npos);
    EXPECT_FALSE(info.deviceManufacturer().empty());
}

TEST(AppInfoTest, KeepAwakeHoldsOffTheScreenSaver)
{
    DesktopAppInfo info;
    info.setKeepAwake(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    info.setKeepAwake(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    // A second request after a release must take hold again.
    info.setKeepAwake(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

} // namespace
} // namespace vexlo
