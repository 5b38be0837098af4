// The advertising settings file: what each key sets, and that a wrong file is refused with the
// key named rather than half applied.

#include "services/AdvertSettings.h"

#include "AdvertTestSupport.h"

#include <fstream>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Every key is given once, and an empty object then shows that none of them is mandatory.
TEST(AdvertSettingsTest, EveryKeySetsItsSetting)
{
    // The three consent and load times are 5, 6 and 7, so two keys that were mixed up would show.
    // The two values of -1 are legal here, while the next test has -2 and -0.5 refused for the
    // same keys.
    AdvertSettings::Parsed const parsed = AdvertSettings::parse(R"({"service": "none", "applicationId": "a~1",
        "rewardedAdUnitId": "a/2", "consent": "required", "consentFormAvailable": false,
        "consentUpdateFails": true, "consentFormLoadFails": true, "consentUpdateMs": 5, "consentFormLoadMs": 6,
        "loadMs": 7, "loadFailures": -1, "showFails": true, "shownDelayMs": -1, "clipSeconds": 12})");
    // Stops the test when the text was refused, since the settings beside an error say nothing
    // about the keys.
    ASSERT_EQ(parsed.error, "");
    AdvertSettings const& s = parsed.settings;
    EXPECT_EQ(s.service, AdvertServiceKind::None);
    EXPECT_EQ(s.applicationId, "a~1");
    EXPECT_EQ(s.rewardedAdUnitId, "a/2");
    EXPECT_EQ(s.consent, ConsentStatus::Required);
    EXPECT_FALSE(s.consentFormAvailable);
    EXPECT_TRUE(s.consentUpdateFails);
    EXPECT_TRUE(s.consentFormLoadFails);
    EXPECT_EQ(s.consentUpdateMs, 5);
    EXPECT_EQ(s.consentFormLoadMs, 6);
    EXPECT_EQ(s.loadMs, 7);
    EXPECT_EQ(s.loadFailures, -1);
    EXPECT_TRUE(s.showFails);
    EXPECT_EQ(s.shownDelayMs, -1);
    EXPECT_EQ(s.clipSeconds, 12);

    AdvertSettings::Parsed const empty = AdvertSettings::parse("{}");
    ASSERT_EQ(empty.error, "");
    EXPECT_EQ(empty.settings.service, AdvertServiceKind::StandIn);
    EXPECT_EQ(empty.settings.consent, ConsentStatus::NotRequired) << "no form unless asked for";
}

TEST(AdvertSettingsTest, AWrongValueIsRefusedNamingItsKey)
{
    struct Case {
        char const* text;
        // A piece of text that the error must contain. For keys it includes the quotation marks,
        // so the key has to be named as it stands in the file.
        char const* mentions;
    };
    // The first two texts fail before any key is looked at. The others cover wrong types, unknown
    // words, an empty id and numbers out of range: loadMs is refused both below zero and when far
    // too large, loadFailures when it is not whole or lies below -1. The last one is an unknown
    // key, which is refused instead of being skipped.
    Case const cases[] = {
        {"[1]", "JSON object"},
        {"{\"service\": ", "not JSON"},
        {R"({"service": "admob"})", "\"service\""},
        {R"({"consent": true})", "\"consent\""},
        {R"({"consent": "maybe"})", "\"consent\""},
        {R"({"applicationId": ""})", "\"applicationId\""},
        {R"({"rewardedAdUnitId": 3})", "\"rewardedAdUnitId\""},
        {R"({"showFails": "yes"})", "\"showFails\""},
        {R"({"loadMs": -5})", "\"loadMs\""},
        {R"({"loadMs": 1e300})", "\"loadMs\""},
        {R"({"clipSeconds": 0})", "\"clipSeconds\""},
        {R"({"loadFailures": 1.5})", "\"loadFailures\""},
        {R"({"loadFailures": -2})", "\"loadFailures\""},
        {R"({"shownDelayMs": -0.5})", "\"shownDelayMs\""},
        {R"({"clipSecs": 3})", "\"clipSecs\""},

    };
    for (Case const& c : cases) {
        AdvertSettings::Parsed const parsed = AdvertSettings::parse(c.text);
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << c.text << " gave: " << parsed.error;
    }
    // A hundred opened and closed brackets are well-formed JSON, so the error has to come from the
    // depth limit. It must also win over the complaint that the text is no object, which "[1]"
    // gets.
    std::string const deep = std::string(100, '[') + std::string(100, ']');
    EXPECT_NE(AdvertSettings::parse(deep).error.find("nested deeper"), std::string::npos);
}

TEST(AdvertSettingsTest, TheGameRefusesAnUnusableFileAndUsesAGoodOne)
{
    testing::TempFolder folder;
    std::filesystem::path const bad = folder.path() / "bad.json";
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the game opens it.
    std::ofstream(bad) << R"({"consent": "sometimes"})";
    EXPECT_THROW(testing::ShellGame(testing::ShellOptions {"en", {"--ad-settings", bad.string()}}), AdSettingsError);
    // Nothing was written under this name: a missing file is refused like a bad one and doesn't
    // fall back to the defaults.
    EXPECT_THROW(testing::ShellGame(testing::ShellOptions {"en", {"--ad-settings", (folder.path() / "none").string()}}),
        AdSettingsError);

    std::filesystem::path const good = folder.path() / "good.json";
    std::ofstream(good) << R"({"consent": "required", "applicationId": "from~file"})";
    testing::ShellGame game(testing::ShellOptions {"en", {"--ad-settings", good.string()}});
    game.reachHome();
    auto& standIn = dynamic_cast<AdvertStandIn&>(*game.app->adverts.service());
    EXPECT_EQ(standIn.applicationId(), "from~file");
    EXPECT_TRUE(standIn.consentFormShown());
}

} // namespace
} // namespace vexlo
