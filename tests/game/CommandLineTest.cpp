/*
 * Checks that CommandLine::parse turns a list of arguments into settings or into an Error whose
 * message names the trouble, and that parseIsoTime turns ISO dates into milliseconds since 1970.
 * Tests of good input go through parsed(), which unwraps the result; the table of bad input looks
 * at the variant itself. No App is built here. The last test changes the time zone of the whole
 * process, so it has to put the old one back before it ends.
 */
#include "game/CommandLine.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// ADD_FAILURE marks the test as failed but does not leave it, so on an error the caller gets a
// default CommandLine and its own expectations still run.
CommandLine parsed(std::vector<std::string> const& args)
{
    auto result = CommandLine::parse(args);
    if (auto const* error = std::get_if<CommandLine::Error>(&result))
        ADD_FAILURE() << "unexpected error: " << error->message;
    return std::get_if<CommandLine>(&result) ? std::get<CommandLine>(result) : CommandLine {};
}

TEST(CommandLineTest, WindowModeDefaultsToRealClockAndLocalBackend)
{
    auto const line = parsed({});
    EXPECT_FALSE(line.headless);
    EXPECT_EQ(line.clock, ClockKind::Real);
    EXPECT_EQ(line.backend, BackendKind::Local);
}

TEST(CommandLineTest, HeadlessDefaultsToVirtualClockAndNoBackend)
{
    auto const line = parsed({"--headless", "--script", "-"});
    EXPECT_TRUE(line.headless);
    EXPECT_EQ(line.script, "-");
    EXPECT_EQ(line.clock, ClockKind::Virtual);
    EXPECT_EQ(line.backend, BackendKind::None);
}

TEST(CommandLineTest, EveryFlagTakesItsValueInBothSpellings)
{
    auto const line = parsed({"--headless", "--script=run.txt", "--data-dir", "/tmp/d", "--lang=en", "--seed", "42",
        "--start-time", "2025-03-07T00:00:00Z", "--backend=http://127.0.0.1:9000", "--backend-settings", "b.json",
        "--ad-settings=ads.json"});
    EXPECT_EQ(line.script, "run.txt");
    EXPECT_EQ(line.adSettings, "ads.json");
    EXPECT_EQ(line.backendSettings, "b.json");
    EXPECT_EQ(line.dataDir, "/tmp/d");
    EXPECT_EQ(line.lang, "en");
    EXPECT_EQ(line.seed, 42u);
    EXPECT_EQ(line.startTimeMs, 1741305600000);
    EXPECT_EQ(line.clock, ClockKind::Virtual);
    EXPECT_EQ(line.backend, BackendKind::Url);
    EXPECT_EQ(line.backendUrl, "http://127.0.0.1:9000");
}

TEST(CommandLineTest, BadInputIsAnErrorNamingTheProblem)
{
    struct Case {
        std::vector<std::string> args;
        char const* mentions;
    };
    // Each text to mention is a part of the message, not the whole. Where a flag lacks its partner
    // the message must name the partner: --headless alone is answered with --script, and --script
    // alone with --headless.
    Case const cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--lang", "fr"}, "--lang"},
        {{"--lang"}, "needs a value"},
        {{"--seed", "-3"}, "--seed"},
        {{"--seed", "12x"}, "--seed"},
        {{"--clock", "fast"}, "--clock"},
        {{"--backend", "ftp://host"}, "--backend"},
        {{"--backend-settings"}, "needs a value"},
        {{"--ad-settings"}, "needs a value"},
        {{"--start-time", "2025-02-30"}, "--start-time"},
        {{"--start-time", "yesterday"}, "--start-time"},
        {{"--headless"}, "--script"},
        {{"--script", "a.txt"}, "--headless"},
        {{"--clock", "virtual"}, "--headless"},
        {{"--headless=yes", "--script", "-"}, "--headless"},
        {{"stray"}, "stray"},
        {{"--start-time", "2025-03-07"}, "virtual clock"},
        {{"--headless", "--script", "-", "--clock", "real", "--start-time", "2025-03-07"}, "virtual clock"},
    };
    for (auto const& c : cases) {
        auto const result = CommandLine::parse(c.args);
        auto const* error = std::get_if<CommandLine::Error>(&result);
        // Has to leave the test when parsing succeeds, as error is dereferenced next.
        ASSERT_NE(error, nullptr) << c.args.front();
        EXPECT_NE(error->message.find(c.mentions), std::string::npos) << error->message;
    }
}

TEST(CommandLineTest, HelpNeedsNothingElse)
{
    EXPECT_TRUE(parsed({"--help"}).help);
    EXPECT_NE(CommandLine::usage("vexlo").find("--backend none|local|URL"), std::string::npos);
}

TEST(CommandLineTest, IsoTimesWithAndWithoutZone)
{
    // Half a second before 2025 began in UTC: 1735689600000 - 500. An offset is taken off to get
    // UTC: 09:00+09:00 is midnight, 1741305600000, and 00:00-0100 is 01:00, which is 3600000 more.
    EXPECT_EQ(parseIsoTime("2024-12-31T23:59:59.5Z"), 1735689599500);
    EXPECT_EQ(parseIsoTime("2025-03-07T09:00:00+09:00"), 1741305600000);
    EXPECT_EQ(parseIsoTime("2025-03-07T00:00-0100"), 1741309200000);
    EXPECT_FALSE(parseIsoTime("2025-13-01"));
    EXPECT_FALSE(parseIsoTime("2025-03-07T9:00"));
    EXPECT_FALSE(parseIsoTime("2025-03-07Zjunk"));

    // Without a zone the time is local: the same wall time under two zones is two instants.
    char const* saved = std::getenv("TZ");
    // A copy, because setenv may change or free the text that getenv pointed to. After that, saved
    // serves only to tell whether TZ was set at all.
    std::string const restore = saved ? saved : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    auto const tokyo = parseIsoTime("2025-03-07T09:00:00");
    setenv("TZ", "UTC", 1);
    tzset();
    auto const utc = parseIsoTime("2025-03-07T09:00:00");
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // Both must hold a value before they are dereferenced. 09:00 in Tokyo is 00:00 UTC, so the UTC
    // reading comes 32400000 ms later.
    ASSERT_TRUE(tokyo && utc);
    EXPECT_EQ(*utc - *tokyo, 9 * 3600 * 1000);
}

} // namespace
} // namespace vexlo
