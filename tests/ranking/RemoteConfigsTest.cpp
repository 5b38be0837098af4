/*
 * Pins how values from a remote node are checked, parsed and put into a running game. The first
 * tests call static functions of RemoteConfigs on tables of plain inputs, so they need no game.
 * The fixture tests send whole nodes through applyConfigs and then read the result where it lands:
 * in the app's data, network and ad limit, in the season rows, and in the saved text. The last
 * test sets the server season by hand and checks the ended flag, the message and the period texts
 * in both languages.
 */
#include "ranking/RemoteConfigs.h"

#include "ShellTestSupport.h"
#include "app/NetworkTest.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;

// The first part that differs decides, so 2.0.9 against 2.1.0 fails on the minor and its patch 9
// cannot make up for it. A major or minor that is no number is passed over: for 2.1.0 against
// x.1.0 the minors are equal and patch 0 reaches 0, which passes.
TEST(RemoteConfigsTest, VersionTestComparesMajorMinorThenPatch)
{
    struct Case {
        char const* app;
        std::optional<std::string_view> min;
        bool passes;
    };
    Case const cases[] = {
        {"2.1.0", "2.1.0", true}, {"2.1.5", "2.1.0", true}, {"2.2.0", "2.1.0", true}, {"3.0.0", "2.1.0", true},
        {"2.0.9", "2.1.0", false}, {"1.9.9", "2.1.0", false}, {"10.0.0", "9.9.9", true}, // numbers, not texts
        {"2.1.10", "2.1.9", true},
        // Two parts: the missing patch fails every 2.1.x, a later minor or major still passes.
        {"2.2.0", "2.1", true}, {"3.0.0", "2.1", true}, {"2.1.0", "2.1", false}, {"2.1.99", "2.1", false},
        {"2.0.0", "2.1", false},
        // Absent or empty: every version.
        {"2.1.0", std::nullopt, true}, {"0.0.1", "", true},
        // Parts that are not numbers decide nothing above the patch and fail the patch.
        {"2.1.0", "x.y.z", false}, {"2.1.0", "beta", false}, {"2.1.0", "x.1.0", true}, {"2.1.0", "2.x.0", true},
        {"2.1.0", "2.1.0-rc1", false}, {"2.1.0", "2.1.-1", false}, {"2.1.0", "2..0", true},
        {"2.1.0", "99999999999999999999.0.0", true}, // too large for a number: decides nothing
        {"dev", "2.1.0", false}, {"2.1.0", "2.1.0.7", true}, // only three parts are read
    };
    for (auto const& c : cases)
        EXPECT_EQ(RemoteConfigs::testAppVersion(c.app, c.min), c.passes)
            << c.app << " against " << (c.min ? std::string(*c.min) : "none");
}

// With n commas there are n + 1 words, so "a,,b," yields four, two of them empty, and an empty
// text yields one empty word, not an empty list. In UTF-8 a comma byte cannot occur inside a
// longer character, so the Japanese words stay whole.
TEST(RemoteConfigsTest, BannedWordsSplitAtEveryCommaWithoutTrimming)
{
    struct Case {
        char const* text;
        TextList words;
    };
    Case const cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {" a , b ", {" a ", " b "}},
        {"a,,b,", {"a", "", "b", ""}},
        {",", {"", ""}},
        {"ばか,あほ", {"ばか", "あほ"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(RemoteConfigs::splitBannedWords(c.text), c.words) << '"' << c.text << '"';
}

TEST(RemoteConfigsTest, SeasonPeriodsReplaceOnlyPresentTextsOfExistingRows)
{
    SeasonPeriods const shipped = RemoteConfigs::defaultSeasonPeriods();
    // Row 0 and seasons 1 to 15 make 16 rows. A wrong size has to stop the test here, because the
    // next lines index up to row 15.
    ASSERT_EQ(shipped.size(), 16u);
    EXPECT_EQ(shipped[0], (PeriodText {"", ""}));
    EXPECT_EQ(shipped[15], (PeriodText {" (2026/2/27〜)", " (Feb. 27, 2026–)"}));

    SeasonPeriods periods = shipped;
    RemoteConfigs::updateSeasonPeriods(periods,
        json {
            {"season3", {{"en", " (Feb. 2, 2022–)"}}}, // English only
            {"season4", {{"ja", " (2022/5/14〜)"}, {"en", ""}}}, // empty English kept
            {"season16", {{"ja", "x"}, {"en", "x"}}}, // no row on this release
            {"season0", {{"ja", "x"}}}, // row 0 is no season
            {"season", {{"ja", "x"}}},
            {"seasonX", {{"ja", "x"}}},
            {"season5a", {{"ja", "x"}}},
            {"season-1", {{"ja", "x"}}},
            {"season99999999999999999999", {{"ja", "x"}}},
            {"season6", "not a record"},
            {"season7", {{"ja", 7}, {"en", nullptr}}}, // wrong types
            {"season8", {{"en", std::string(RemoteConfigs::MAX_PERIOD_TEXT + 1, 'x')}}}, // huge
            {"season15", {{"ja", " (2026/2/28〜)"}}},
        });
    // Three texts change in all. Season 3 keeps its Japanese text and season 15 its English one,
    // and season 4 keeps its shipped English although an empty text came for it.
    SeasonPeriods expected = shipped;
    expected[3].en = " (Feb. 2, 2022–)";
    expected[4].ja = " (2022/5/14〜)";
    expected[15].ja = " (2026/2/28〜)";
    EXPECT_EQ(periods, expected);

    for (json const& notAMap : {json(nullptr), json("season3"), json(3), json::array({1, 2})}) {
        SeasonPeriods unchanged = shipped;
        RemoteConfigs::updateSeasonPeriods(unchanged, notAMap);
        EXPECT_EQ(unchanged, shipped) << notAMap.dump();
    }
}

TEST(RemoteConfigsTest, ProbeAddressMustBeHttpsOrThisMachine)
{
    struct Case {
        std::string address;
        bool usable;
    };
    Case const cases[] = {
        {"https://example.com/probe", true},
        {"http://127.0.0.1:8765/probe", true},
        {"http://localhost:8765/", true},
        {"http://example.com/probe", false},
        {"ftp://example.com/", false},
        {"https://", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\n", false},
        {"", false},
        {"https://example.com/" + std::string(RemoteConfigs::MAX_PROBE_ADDRESS, 'a'), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(RemoteConfigs::usableProbeAddress(c.address), c.usable) << c.address;
}

// The values of one node as the game applies them, key by key, on a launched game.
class AppliedConfigsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so values applied in one test do not
    // reach the app object of the next.
    AppliedConfigsTest() { game.reachHome(); }

    App& app() { return *game.app; }
    RemoteConfigs& configs() { return game.app->configs; }

    ShellGame game;
};

TEST_F(AppliedConfigsTest, EveryKeyReplacesItsValueAndBannedWordsAreSaved)
{
    configs().applyConfigs({
        {"bannedWords", "foo, bar,baz"},
        {"testNetURL", "https://probe.example/ok"},
        {"dailyVideoAdLimit", 9},
        {"seasonPeriods", {{"season15", {{"en", " (Feb. 28, 2026–)"}}}}},
        {"currentSeason", 16}, // read on its own path, not here
        {"somethingElse", "ignored"},
    });
    EXPECT_EQ(app().data._updatedBannedWords, (TextList {"foo", " bar", "baz"}));
    EXPECT_EQ(game.saved("_updatedBannedWords"), R"(["foo"," bar","baz"])");
    EXPECT_EQ(app().network.TEST_NET_URL, "https://probe.example/ok");
    EXPECT_EQ(app()._dailyVideoAdLimit, 9);
    EXPECT_EQ(configs()._seasonPeriods[15].en, " (Feb. 28, 2026–)");
    // The node named only the English text of season 15, so the Japanese one must survive.
    EXPECT_EQ(configs()._seasonPeriods[15].ja, " (2026/2/27〜)");
    EXPECT_FALSE(configs()._serverSeason);
}

TEST_F(AppliedConfigsTest, WrongTypesHugeTextsAndOtherNodesChangeNothing)
{
    TextList const words = app().data._updatedBannedWords;
    std::string const probe = app().network.TEST_NET_URL;
    std::string const savedWords = game.saved("_updatedBannedWords");
    json const nodes[] = {
        nullptr,
        "configs",
        42,
        json::array({"bannedWords"}),
        json::object(),
        {{"bannedWords", 7}, {"testNetURL", 7}, {"dailyVideoAdLimit", "9"}, {"seasonPeriods", "season15"}},
        {{"bannedWords", nullptr}, {"testNetURL", "http://far.example/"}, {"dailyVideoAdLimit", nullptr}},
        {{"bannedWords", std::string(RemoteConfigs::MAX_BANNED_WORDS_TEXT + 1, ',')}, {"testNetURL", "not an address"},
            {"dailyVideoAdLimit", json::array({1})}},
    };
    // The nodes run one after another on the same game, so a change made by one would also fail
    // the checks of those after it.
    for (json const& node : nodes) {
        configs().applyConfigs(node);
        // The dump is cut to 200 characters because the node with the huge text would flood the
        // failure output.
        EXPECT_EQ(app().data._updatedBannedWords, words) << node.dump().substr(0, 200);
        EXPECT_EQ(app().network.TEST_NET_URL, probe);
        EXPECT_EQ(app()._dailyVideoAdLimit, App::DAILY_VIDEO_AD_LIMIT);
        EXPECT_EQ(configs()._seasonPeriods, RemoteConfigs::defaultSeasonPeriods());
    }
    EXPECT_EQ(game.saved("_updatedBannedWords"), savedWords);
}

// An empty text is a value, unlike a null: it replaces the old list with the single empty word
// that splitBannedWords gives for it, and that list is saved.
TEST_F(AppliedConfigsTest, AnEmptyBannedWordsTextSavesOneEmptyWord)
{
    configs().applyConfigs({{"bannedWords", ""}});
    EXPECT_EQ(app().data._updatedBannedWords, (TextList {""}));
    EXPECT_EQ(game.saved("_updatedBannedWords"), R"([""])");
}

TEST(SeasonEndedTest, OnlyALaterServerSeasonEndsThisOneInBothLanguages)
{
    for (char const* lang : {"ja", "en"}) {
        ShellGame game(ShellOptions {.lang = lang});
        RemoteConfigs& configs = game.app->configs;
        // No server season has been set yet, and that must not count as ended.
        EXPECT_FALSE(configs.seasonEnded());
        for (double season : {1.0, 14.0, 15.0}) {
            configs._serverSeason = season;
            EXPECT_FALSE(configs.seasonEnded()) << season;
        }
        // The comparison is strict: 15 equals the season named in the message and does not end it,
        // 16 does.
        configs._serverSeason = 16;
        EXPECT_TRUE(configs.seasonEnded());
        EXPECT_EQ(configs.seasonEndedMessage(),
            std::string(lang) == "ja" ? "シーズン15は終了しました\nアプリをアップデートしてください"
                                      : "Season 15 has ended.\nPlease update the app.");
        EXPECT_EQ(configs.periodText(15), std::string(lang) == "ja" ? " (2026/2/27〜)" : " (Feb. 27, 2026–)");
        // There are only rows 0 to 15, so season 16 must give an empty text instead of reading
        // past the end. Row 0 exists and is empty itself.
        EXPECT_EQ(configs.periodText(16), "");
        EXPECT_EQ(configs.periodText(0), "");
    }
}

} // namespace
} // namespace vexlo
