/*
 * Checks how notices from a remote JSON node become the list a player sees. readNews turns the
 * node into items for one language, dropping entries it cannot use, sorting the rest and capping
 * both their number and the length of their texts. listable and firstNewItem then judge those
 * items by the current time and the app version, and the version rule they depend on is tested on
 * its own first. The checks work on plain values, with the time passed in, so they need no running
 * game.
 */
#include "ranking/NewsItems.h"

#include "ranking/RemoteConfigs.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;

struct VersionCase {
    char const* app;
    char const* min;
    bool passes;
};

TEST(AppVersionTest, ComparesMajorMinorAndPatchAsNumbers)
{
    // A higher or lower major or minor part decides before the patch is looked at. So 2.2.0 passes
    // against "2.1", while 2.1.9 has equal parts there, falls through to the missing patch and
    // fails. An empty minimum lets every version in.
    for (VersionCase const c : {
             VersionCase {"2.1.0", "", true},
             {"2.1.0", "2.1.0", true},
             {"2.1.5", "2.1.0", true},
             {"2.2.0", "2.1.0", true},
             {"3.0.0", "2.1.0", true},
             {"2.0.9", "2.1.0", false},
             {"2.10.0", "2.9.0", true}, // numbers, not texts
             {"2.2.0", "2.1", true}, // two parts: the missing patch fails only on 2.1.x
             {"3.0.0", "2.1", true},
             {"2.1.0", "2.1", false},
             {"2.1.9", "2.1", false},
             {"2.1.0", "abc", false}, // no version: nothing decides, the patch fails
             {"2.1.0", "x.y.0", true}, // unreadable parts decide nothing above the patch
             {"1.0.0", "2.x.0", false},
             {"2.1.0", "2.1.0-beta", false},
             {"0.1.0", "0.1.0", true},
         })
        EXPECT_EQ(RemoteConfigs::testAppVersion(c.app, c.min), c.passes) << c.app << " against " << c.min;
}

// Keeps the order of the items, so one comparison checks both which were accepted and how they
// were sorted.
std::vector<std::string> texts(std::vector<NewsItem> const& news)
{
    std::vector<std::string> result;
    for (NewsItem const& item : news)
        result.push_back(item.text);
    return result;
}

TEST(NewsItemsTest, AcceptsOrderedItemsWithATextInTheLanguageAndSortsThemHighestFirst)
{
    // The keys are the moments of the notices. Orders of 0, missing or given as text rule an item
    // out, and so does a text that is empty, not a string or absent in the language asked for.
    json const node = json::parse(R"({
        "1000": {"revOrderId": 3, "text": {"ja": "A", "en": "a"}},
        "2000": {"revOrderId": 5, "text": {"en": "b"}},
        "3000": {"revOrderId": 0, "text": {"en": "order 0"}},
        "4000": {"text": {"en": "no order"}},
        "5000": {"revOrderId": "7", "text": {"en": "order as text"}},
        "6000": {"revOrderId": 4, "text": "not a map"},
        "7000": {"revOrderId": 4, "text": {"en": ""}},
        "8000": {"revOrderId": 4, "text": {"en": 12}},
        "9000": "not an item",
        "9500": null,
        "abc": {"revOrderId": 1, "text": {"en": "key is no moment"}},
        "10000": {"revOrderId": 2, "text": {"en": "version as number"}, "appVer": 2},
        "11000": {"revOrderId": 2.5, "text": {"fr": "bonjour", "en": "hello"}, "appVer": "1.2.3"}
    })");
    std::vector<NewsItem> const en = NewsItems::readNews(node, "en");
    // The orders behind these are 5, 3, 2.5, 2 and 1, so a fractional order sorts between its
    // neighbours.
    EXPECT_EQ(texts(en), (std::vector<std::string> {"b", "a", "hello", "version as number", "key is no moment"}));
    EXPECT_EQ(texts(NewsItems::readNews(node, "ja")), (std::vector<std::string> {"A"}));
    EXPECT_EQ(texts(NewsItems::readNews(node, "fr")), (std::vector<std::string> {"bonjour"}));
    // There is no fallback to another language: nothing has a German text, so the list is empty.
    EXPECT_TRUE(NewsItems::readNews(node, "de").empty());

    EXPECT_EQ(en[0].addedAt, 2000);
    EXPECT_EQ(en[2].appVer, "1.2.3");
    EXPECT_EQ(en[3].appVer, "?") << "a version of another type fails the test";
    EXPECT_FALSE(RemoteConfigs::testAppVersion("9.9.9", en[3].appVer));
    // A key that is no number costs the item only its moment. The item itself stays in the list.
    EXPECT_FALSE(en[4].addedAt.has_value());
}

TEST(NewsItemsTest, ANodeOfAnotherShapeHasNoItems)
{
    for (json const& node : {json(), json::array({1, 2}), json(5), json("news"), json::object()})
        EXPECT_TRUE(NewsItems::readNews(node, "en").empty()) << node.dump();
}

TEST(NewsItemsTest, HugeTextsAreCutAtACharacterAndThousandsOfNoticesToTheFirstByOrder)
{
    // This character takes three bytes in UTF-8, so the text is 15000 bytes long and a cut by
    // bytes could fall inside a character.
    std::string huge;
    for (int i = 0; i < 5000; ++i)
        huge += "あ";
    json node = json::object();
    for (int i = 1; i <= 3000; ++i)
        node[std::to_string(1000 + i)] = {{"revOrderId", i}, {"text", {{"ja", huge}}}};
    std::vector<NewsItem> const news = NewsItems::readNews(node, "ja");
    ASSERT_EQ(news.size(), NewsItems::MAX_ITEMS);
    EXPECT_EQ(news.front().revOrderId, 3000);
    // The highest orders survive the cap, and the last one kept is counted inclusively, hence the
    // + 1.
    EXPECT_EQ(news.back().revOrderId, 3000 - NewsItems::MAX_ITEMS + 1);
    EXPECT_LE(news[0].text.size(), NewsItems::MAX_TEXT_BYTES);
    EXPECT_EQ(news[0].text.size() % 3, 0u) << "no character split";
    // Together with the two checks above this pins the length to the largest multiple of three
    // within the limit, so no more is cut than necessary.
    EXPECT_GT(news[0].text.size(), NewsItems::MAX_TEXT_BYTES - 3);
}

TEST(NewsItemsTest, ListableWhenTheVersionPassesAndTheMomentHasCome)
{
    struct Case {
        NoticeText item;
        bool listable;
    };
    double const now = 5000;
    // A moment equal to now has already come, while one later by 1 has not. An item without a
    // moment is not held back.
    for (Case const& c : {
             Case {{"now", 5000, ""}, true},
             {{"past", 1000, ""}, true},
             {{"future", 5001, ""}, false},
             {{"no moment", std::nullopt, ""}, true},
             {{"version passes", 1000, "1.0.0"}, true},
             {{"version above", 1000, "1.0.1"}, false},
             {{"not a version", 1000, "soon"}, false},
         })
        EXPECT_EQ(NewsItems::listable(c.item, now, "1.0.0"), c.listable) << c.item.text;
}

// The last opening was at 2000 and now is 5000. An item dated exactly 2000 counts as seen, and one
// dated exactly 5000 is already new. An item without a moment can be listed but never counts as
// new.
TEST(NewsItemsTest, TheFirstNewItemIsListableDatedAndNewerThanTheLastOpening)
{
    auto item = [](std::optional<double> at, std::string appVer = "") {
        return NewsItem {at, 1, "t", std::move(appVer)};
    };
    double const now = 5000;
    double const showed = 2000;
    struct Case {
        char const* what;
        std::vector<NewsItem> news;
        std::optional<std::size_t> first;
    };
    for (Case const& c : {
             Case {"nothing", {}, std::nullopt},
             {"all seen", {item(2000), item(1000)}, std::nullopt},
             {"future only", {item(6000)}, std::nullopt},
             {"version above", {item(3000, "2.0.0")}, std::nullopt},
             {"no moment", {item(std::nullopt)}, std::nullopt},
             {"future, then new", {item(6000), item(3000)}, 1},
             {"new first", {item(4000), item(3000)}, 0},
             {"seen, then new", {item(1000), item(5000)}, 1},
         })
        EXPECT_EQ(NewsItems::firstNewItem(c.news, now, showed, "1.0.0"), c.first) << c.what;
}

} // namespace
} // namespace vexlo
