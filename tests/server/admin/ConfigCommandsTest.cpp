// config set / clear: each value lands under "configs" with the type the game reads, and a
// player (who only reads) sees it.
#include "AdminTestSupport.h"

namespace vexlo::admin::test {
namespace {

// The tests store values with config set, remove them with config clear and compare the database
// node with the expected JSON, read back with the operator's secret or once with a player's token.
// Accepted values are checked for their JSON type as well as their content, and rejected ones by
// exit code 2 together with a node that is still null. The commands go through admin(), so a
// working backend and credential are present and a refusal comes from the words themselves.
class ConfigCommandsTest : public AdminToolTest { };

TEST_F(ConfigCommandsTest, EachValueIsWrittenWithTheTypeTheGameReads)
{
    struct Case {
        std::vector<std::string> words;
        char const* path;
        json expected;
    };
    Case const cases[] = {
        {{"config", "set", "currentSeason", "16"}, "configs/currentSeason", 16},
        {{"config", "set", "dailyVideoAdLimit", "0"}, "configs/dailyVideoAdLimit", 0},
        {{"config", "set", "testNetURL", "https://probe.example.org/ok"}, "configs/testNetURL",
            "https://probe.example.org/ok"},
        {{"config", "set", "testNetURL", "http://127.0.0.1:8765/static/probe"}, "configs/testNetURL",
            "http://127.0.0.1:8765/static/probe"},
        // Several operands are joined; an operand that holds commas is kept as it is, spaces too.
        {{"config", "set", "bannedWords", "baka,aho", "idiot", " fool"}, "configs/bannedWords", "baka,aho,idiot, fool"},
        {{"config", "set", "bannedWords", ""}, "configs/bannedWords", ""},
    };
    for (auto const& c : cases) {
        auto const run = admin(c.words);
        EXPECT_EQ(run.exitCode, 0) << run;
        // The value must be read back inside the loop, because testNetURL and bannedWords are set
        // again by the row that follows.
        EXPECT_EQ(read(c.path), c.expected) << c.words[2];
    }
    // What remains after the last row is season 16 and an empty word list. The empty string is
    // stored as a value and does not remove the key.
    auto const player = server.signUp();
    auto const seen = server.request("GET", "/configs.json", "", player.idToken).json();
    EXPECT_EQ(seen["currentSeason"], 16);
    EXPECT_EQ(seen["bannedWords"], "");
}

TEST_F(ConfigCommandsTest, SeasonPeriodTextsReplaceOnlyTheLanguagesGiven)
{
    ASSERT_EQ(
        admin({"config", "set", "seasonPeriods", "3", "--ja", " (2022/2/1〜)", "--en", " (Feb. 1, 2022–)"}).exitCode,
        0);
    // This names only --en, so the Japanese text of season 3 from the call before must survive.
    ASSERT_EQ(admin({"config", "set", "seasonPeriods", "3", "--en", " (Feb. 2, 2022–)"}).exitCode, 0);
    ASSERT_EQ(admin({"config", "set", "seasonPeriods", "14", "--ja", " (2025/10/2〜)"}).exitCode, 0);
    // The number 3 becomes the key season3. The raw strings need the delimiter J because the texts
    // end in a parenthesis followed by a quote, which would close a plain raw string early.
    EXPECT_EQ(
        read("configs/seasonPeriods"), json::parse(R"J({"season3": {"ja": " (2022/2/1〜)", "en": " (Feb. 2, 2022–)"},
                        "season14": {"ja": " (2025/10/2〜)"}})J"));

    // With a number, clear takes away that season's entry and leaves season14 in place.
    ASSERT_EQ(admin({"config", "clear", "seasonPeriods", "3"}).exitCode, 0);
    EXPECT_EQ(read("configs/seasonPeriods"), json::parse(R"J({"season14": {"ja": " (2025/10/2〜)"}})J"));
}

TEST_F(ConfigCommandsTest, ClearRemovesOneKeyAndKeepsTheOthers)
{
    ASSERT_EQ(admin({"config", "set", "currentSeason", "16"}).exitCode, 0);
    ASSERT_EQ(admin({"config", "set", "dailyVideoAdLimit", "4"}).exitCode, 0);
    auto const run = admin({"config", "clear", "currentSeason"});
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(read("configs"), json::parse(R"({"dailyVideoAdLimit": 4})"));
}

TEST_F(ConfigCommandsTest, ValuesTheGameWouldMisreadAreRefusedAndNothingIsWritten)
{
    // Limits differ by key: 0 is refused as a season but accepted above as an ad limit, where -1
    // is too low. seasonPeriods wants the bare number 3, not season3, and at least one text that
    // is not empty. --ja belongs to seasonPeriods, so it is refused with currentSeason, and clear
    // takes a number for seasonPeriods but not for currentSeason.
    std::vector<std::string> const cases[] = {
        {"config", "set", "currentSeason", "sixteen"},
        {"config", "set", "currentSeason", "0"},
        {"config", "set", "currentSeason", "16", "17"},
        {"config", "set", "dailyVideoAdLimit", "-1"},
        {"config", "set", "dailyVideoAdLimit", "2.5"},
        {"config", "set", "testNetURL", "http://probe.example.org/"}, // not https off this machine
        {"config", "set", "testNetURL", "probe.example.org"},
        {"config", "set", "testNetURL", "https:///nohost"},
        {"config", "set", "seasonPeriods", "3"}, // no text
        {"config", "set", "seasonPeriods", "3", "--en", ""},
        {"config", "set", "seasonPeriods", "season3", "--en", " (x)"},
        {"config", "set", "currentSeason", "16", "--ja", " (x)"},
        {"config", "set", "news2", "x"},
        {"config", "clear", "currentSeason", "3"},
        {"config", "set", "currentSeason"},
    };
    for (auto const& words : cases) {
        auto const run = admin(words);
        EXPECT_EQ(run.exitCode, 2) << run;
        EXPECT_NE(run.err.find("Usage: vexlo-admin config"), std::string::npos) << run;
    }
    // One check after the loop covers all rows, since a value written by any of them would leave
    // the node non-null.
    EXPECT_TRUE(read("configs").is_null());
}

TEST_F(ConfigCommandsTest, ShowPrintsTheNode)
{
    ASSERT_EQ(admin({"config", "set", "currentSeason", "16"}).exitCode, 0);
    auto const run = admin({"config", "show"});
    EXPECT_EQ(run.exitCode, 0) << run;
    // Parsing the whole of stdout also proves that nothing but the JSON is printed there.
    EXPECT_EQ(json::parse(run.out), json::parse(R"({"currentSeason": 16})"));
}

} // namespace
} // namespace vexlo::admin::test
