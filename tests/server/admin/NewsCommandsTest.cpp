// news add / list / remove on "news2": the item shape the game accepts, keys that are moments
// and stay unique, the order that puts a new notice on top.
#include "AdminTestSupport.h"

namespace vexlo::admin::test {
namespace {

// News items are added, listed and removed through the tool, and the result is read from the news2
// node or from the printed list. The fixture's clock stands still at NOW, so keys are known in
// advance and several additions in one test fall into the same millisecond. Where a test needs
// older, future or incomplete items, it writes them straight to the database, past the checks that
// news add makes.
class NewsCommandsTest : public AdminToolTest { };

TEST_F(NewsCommandsTest, AddWritesAnItemTheGameShowsKeyedByTheMoment)
{
    // --text is split at its first equals sign, so fr=Maintenance=demain gives the language fr and
    // the text "Maintenance=demain". With no --order on an empty node the item gets order 1.
    auto const run = admin({"news", "add", "--ja", "メンテナンスのお知らせ\n12/24 10:00〜", "--en", "Maintenance",
        "--text", "fr=Maintenance=demain", "--app-ver", "2.1.0"});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(read("news2"), json::parse(R"({"1798012153084": {
        "revOrderId": 1, "appVer": "2.1.0",
        "text": {"ja": "メンテナンスのお知らせ\n12/24 10:00〜", "en": "Maintenance", "fr": "Maintenance=demain"}}})"));
    // The game reads the node as a signed-in player.
    auto const player = server.signUp();
    EXPECT_EQ(server.request("GET", "/news2.json", "", player.idToken).status, 200);
}

TEST_F(NewsCommandsTest, ANewNoticeGoesOnTopAndTwoInOneMillisecondKeepTheirOwnKeys)
{
    // The seeded item has the highest order, 7, so the next two notices get 8 and 9. Their keys
    // start at the clock's 1798012153084 and move on by one while the key is taken, giving ...084,
    // ...085 and ...086. An explicit --order 2 is kept as given and does not go on top.
    write("news2/1700000000000", json::parse(R"({"revOrderId": 7, "text": {"en": "old"}})"));
    ASSERT_EQ(admin({"news", "add", "--en", "first"}).exitCode, 0);
    ASSERT_EQ(admin({"news", "add", "--en", "second"}).exitCode, 0);
    ASSERT_EQ(admin({"news", "add", "--en", "pinned low", "--order", "2"}).exitCode, 0);
    json const news = read("news2");
    ASSERT_EQ(news.size(), 4u) << news;
    EXPECT_EQ(news["1798012153084"]["revOrderId"], 8);
    EXPECT_EQ(news["1798012153085"]["revOrderId"], 9);
    EXPECT_EQ(news["1798012153085"]["text"]["en"], "second");
    EXPECT_EQ(news["1798012153086"]["revOrderId"], 2);
    // Without --app-ver the field is left out altogether, not written as null or empty.
    EXPECT_FALSE(news["1798012153084"].contains("appVer"));
}

TEST_F(NewsCommandsTest, AScheduledNoticeTakesItsMomentAsKeyAndMayNotReplaceAnother)
{
    ASSERT_EQ(admin({"news", "add", "--en", "Xmas", "--at", "2026-12-24T09:00:00Z"}).exitCode, 0);
    EXPECT_EQ(read("news2/1798102800000/text/en"), "Xmas");
    // This is the same moment as the ISO time above, given in milliseconds. A key taken from the
    // clock moves on when it is in use, but a moment named with --at fails instead, with exit code
    // 1 because the arguments themselves are valid.
    auto const again = admin({"news", "add", "--en", "other", "--at", "1798102800000"});
    EXPECT_EQ(again.exitCode, 1) << again;
    EXPECT_EQ(read("news2/1798102800000/text/en"), "Xmas");
}

TEST_F(NewsCommandsTest, ListShowsTheGamesOrderAndWhatItWouldHide)
{
    // news add would give an item an order, so the one without revOrderId has to be written
    // directly. By descending order the list must run 5, 3, 1, which is neither the order of the
    // keys nor its reverse.
    write("news2", json::parse(R"({
        "1700000000000": {"revOrderId": 1, "text": {"en": "low"}},
        "1700000000001": {"revOrderId": 5, "text": {"ja": "高い"}, "appVer": "2.0.0"},
        "1700000000002": {"text": {"en": "no order"}},
        "1900000000000": {"revOrderId": 3, "text": {"en": "later"}}})"));
    auto const run = admin({"news", "list"});
    ASSERT_EQ(run.exitCode, 0) << run;
    // Gives the position of a text in the output, so comparing two positions compares the order in
    // which the notices are printed.
    auto const at = [&](char const* text) { return run.out.find(text); };
    EXPECT_LT(at("1700000000001"), at("1900000000000"));
    EXPECT_LT(at("1900000000000"), at("1700000000000 "));
    EXPECT_NE(at("1700000000002  2023-11-14 22:13:20 UTC  (hidden: no revOrderId)"), std::string::npos) << run.out;
    // This key lies after the fixture's clock, so the notice is marked as not yet shown but keeps
    // its place by order 3.
    EXPECT_NE(at("1900000000000  2030-03-17 17:46:40 UTC (not yet shown)  order 3"), std::string::npos) << run.out;
    EXPECT_NE(at("from version \"2.0.0\""), std::string::npos);
    EXPECT_NE(at("    ja: \"高い\""), std::string::npos);
}

TEST_F(NewsCommandsTest, RemoveTakesOneNoticeAwayAndSaysWhenThereIsNone)
{
    write("news2", json::parse(R"({"1": {"revOrderId": 1, "text": {"en": "a"}},
                                    "2": {"revOrderId": 2, "text": {"en": "b"}}})"));
    auto const removed = admin({"news", "remove", "1"});
    EXPECT_EQ(removed.exitCode, 0) << removed;
    EXPECT_EQ(read("news2"), json::parse(R"({"2": {"revOrderId": 2, "text": {"en": "b"}}})"));
    // The second removal finds nothing, which is a failure with exit code 1 and not a silent
    // success.
    auto const missing = admin({"news", "remove", "1"});
    EXPECT_EQ(missing.exitCode, 1) << missing;
    EXPECT_NE(missing.err.find("no notice under news2/1"), std::string::npos) << missing;
}

TEST_F(NewsCommandsTest, NoticesTheGameWouldDropAreRefused)
{
    std::vector<std::string> const cases[] = {
        {"news", "add"},
        {"news", "add", "--en", ""},
        {"news", "add", "--en", "x", "--text", "en=y"},
        {"news", "add", "--text", "fr"},
        {"news", "add", "--text", "f.r=x"},
        {"news", "add", "--en", "x", "--order", "0"},
        {"news", "add", "--en", "x", "--app-ver", "2.1"}, // would fail on every 2.1.x
        {"news", "add", "--en", "x", "--app-ver", "2.1.0.1"},
        {"news", "add", "--en", "x", "--app-ver", "2..0"},
        {"news", "add", "--en", "x", "--app-ver", "v2.1.0"},
        {"news", "add", "--en", "x", "--at", "tomorrow"},
        {"news", "add", "--en", "x", "--at", "2026-02-30T00:00:00Z"},
    };
    for (auto const& words : cases)
        EXPECT_EQ(admin(words).exitCode, 2) << words.back();
    EXPECT_TRUE(read("news2").is_null());
}

} // namespace
} // namespace vexlo::admin::test
