// Reading a board's answer into a list: what is kept, the order, the player's place and the
// player's own row; and the derived values every written entry carries.

#include "ranking/RankingEntry.h"

#include "runtime/Utf8.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;

// Feeds hand-written entries to the ranking reader and compares the resulting rows, positions and
// own rank with tables of expected values. The helpers turn short literals into the snapshots that
// readRankingList takes and turn its rows back into plain ids. Later tests call
// RankingEntry::fromJson and the small formatting functions directly, without a board.
std::vector<net::DataSnapshot> board(std::vector<std::pair<std::string, json>> const& entries)
{
    std::vector<net::DataSnapshot> children;
    for (auto const& [uid, entry] : entries)
        children.emplace_back(uid, entry);
    return children;
}

json wins(double value)
{
    return {{"wins", value}, {"nickname", "n"}};
}

std::vector<std::string> uids(RankingBoard const& list)
{
    std::vector<std::string> out;
    for (RankingRow const& row : list.rows)
        out.push_back(row.entry.uid);
    return out;
}

TEST(RankingEntryTest, EntriesWithoutAUsableValueAreLeftOutAndTheRestRankHighestFirst)
{
    // Left out are b (wins as text), c (negative), d (no wins) and g (not an object). Zero is a
    // usable value, so e stays in last place, and a and h tie at 3 in id order.
    auto const list = readRankingList("allTime",
        board({{"a", wins(3)}, {"b", {{"wins", "9"}}}, {"c", wins(-1)}, {"d", {{"rating", 1600}}}, {"e", wins(0)},
            {"f", wins(1e300)}, {"g", json::array({1, 2})}, {"h", wins(3)}}),
        RankingOrder::Wins, {});
    EXPECT_EQ(uids(list), (std::vector<std::string> {"f", "a", "h", "e"}));
    std::vector<int> positions;
    for (RankingRow const& row : list.rows)
        positions.push_back(row.position);
    EXPECT_EQ(positions, (std::vector<int> {1, 2, 3, 4})) << "equal values take consecutive positions";
    EXPECT_TRUE(list.answered);
    EXPECT_FALSE(list.myRank);
}

TEST(RankingEntryTest, ThePlayersRankAndTheRowAddedForThePlayer)
{
    struct Case {
        char const* label;
        std::vector<std::pair<std::string, json>> entries;
        OwnPlace own;
        std::optional<int> rank;
        std::size_t rows;
        bool inserted;
    };
    std::vector<std::pair<std::string, json>> const three = {{"a", wins(9)}, {"b", wins(5)}, {"c", wins(2)}};
    std::vector<std::pair<std::string, json>> const withMe
        = {{"a", wins(9)}, {"me", wins(5)}, {"b", wins(5)}, {"c", wins(2)}};
    // A listed player keeps the board's own row: in the first case the own value 7 would mean rank
    // 2, but the row's 5 ties with b and "me" follows it by id, giving 3. A missing player is
    // added only with a value above 0 that reaches the lowest listed: against 9, 5, 2 a 6 stands
    // second, a 2 fourth, and a 1 gets no rank.
    Case const cases[] = {
        {"listed: ties stand in id order", withMe, {.uid = "me", .value = 7}, 3, 4, false},
        {"listed with 0 wins", {{"a", wins(1)}, {"me", wins(0)}}, {.uid = "me", .value = 0}, 2, 2, false},
        {"missing, value above the lowest", three, {.uid = "me", .value = 6}, 2, 4, true},
        {"missing, value equal to the lowest: after it", three, {.uid = "me", .value = 2}, 4, 4, true},
        {"missing, value below the lowest", three, {.uid = "me", .value = 1}, std::nullopt, 3, false},
        {"missing, own value 0 is never added", {{"a", wins(0)}}, {.uid = "me", .value = 0}, std::nullopt, 1, false},
        {"missing, no own value", three, {.uid = "me"}, std::nullopt, 3, false},
        {"nobody signed in", three, {.value = 6}, std::nullopt, 3, false},
        {"today's conditions fail", three, {.uid = "me", .value = 6, .mayInsert = false}, std::nullopt, 3, false},
        {"empty board", {}, {.uid = "me", .value = 3}, 1, 1, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        // Copied because the table is const; the nickname is the same for each case and is checked
        // on the added row.
        OwnPlace own = c.own;
        own.nickname = "Me";
        auto const list = readRankingList("allTime", board(c.entries), RankingOrder::Wins, own);
        EXPECT_EQ(list.myRank, c.rank);
        ASSERT_EQ(list.rows.size(), c.rows);
        auto const added
            = std::find_if(list.rows.begin(), list.rows.end(), [](RankingRow const& row) { return row.inserted; });
        EXPECT_EQ(added != list.rows.end(), c.inserted);
        if (added != list.rows.end()) {
            EXPECT_EQ(added->entry.uid, "me");
            EXPECT_EQ(added->entry.nickname, "Me");
            EXPECT_EQ(added->entry.wins, c.own.value);
            EXPECT_EQ(added->position, *c.rank);
        }
    }
}

TEST(RankingEntryTest, TwoHundredListedAndThePlayerTiedWithTheLastStandsAt201)
{
    std::vector<std::pair<std::string, json>> entries;
    // Wins run upwards from 10, so p0 is last with 10 and the player's own 10 ties with it. The
    // added row comes on top of the limit: 200 + 1 = 201.
    for (int i = 0; i < RANKING_LIMIT; ++i)
        entries.push_back({"p" + std::to_string(i), wins(10 + i)});
    auto const list = readRankingList("20250307", board(entries), RankingOrder::Wins, {.uid = "me", .value = 10});
    ASSERT_EQ(list.rows.size(), 201u);
    EXPECT_EQ(list.myRank, 201);
    EXPECT_TRUE(list.rows.back().inserted);
    EXPECT_EQ(rankText(list.myRank, true), "201位");
    EXPECT_EQ(rankText(list.myRank, false), "#201");
    // Having no rank differs from having rank 201: the text then says "201 or below" instead of
    // naming a place.
    EXPECT_EQ(rankText(std::nullopt, true), "201位以下");
    EXPECT_EQ(rankText(std::nullopt, false), "#201〜");
}

TEST(RankingEntryTest, OtherPlayersTextsAreCutAndCleanedAndTheirCrownsBounded)
{
    std::string nickname(1000, 'x');
    // Four control characters go in near the front. The expected name is still MAX_NICKNAME_CHARS
    // long, so they are removed before the cut and don't use up any of its length.
    nickname.insert(3, "\n\t\x1b\x7f");
    // Fields of the wrong type are treated as absent, not converted: the number in charaID gives
    // an empty id and the text in rating gives no rating. The bytes ff and fe can't occur in
    // UTF-8, so recentWinTurns has to be repaired.
    json const hostile = {{"nickname", nickname}, {"charaID", 5}, {"frameID", "4"}, {"rating", "1500"}, {"wins", 3},
        {"numCrowns", 1e12}, {"recentWinTurns", std::string("5/\xff\xfe/7")}};
    RankingEntry const entry = RankingEntry::fromJson(std::string(500, 'u'), hostile);
    EXPECT_EQ(entry.nickname, std::string(RankingEntry::MAX_NICKNAME_CHARS, 'x'));
    EXPECT_EQ(entry.uid.size(), RankingEntry::MAX_ID_BYTES);
    EXPECT_EQ(entry.charaID, "") << "a number is no avatar id";
    EXPECT_EQ(entry.frameID, "4");
    EXPECT_FALSE(entry.rating);
    EXPECT_TRUE(utf8::isValid(entry.recentWinTurns));
    EXPECT_EQ(entry.crownsShown(), 999);

    struct Crowns {
        json entry;
        int shown;
    };
    // A last-season rank of 57 counts as one crown even when numCrowns is 0, while 201, the rank
    // just outside the top 200, counts as none. Negative counts and ranks given as text show 0.
    Crowns const crowns[] = {
        {{{"numCrowns", 3}}, 3},
        {{{"numCrowns", 0}, {"lastSeasonRank", 57}}, 1},
        {{{"numCrowns", 0}, {"lastSeasonRank", 201}}, 0},
        {{{"numCrowns", -4}}, 0},
        {{{"lastSeasonRank", "12"}}, 0},
        {json::object(), 0},
    };
    for (Crowns const& c : crowns)
        EXPECT_EQ(RankingEntry::fromJson("x", c.entry).crownsShown(), c.shown) << c.entry.dump();
}

TEST(RankingEntryTest, DerivedValuesOfAnEntry)
{
    struct Rate {
        double wins, losses, draws;
        char const* text;
        long long hundredths;
    };
    // Draws count as matches: 57 wins and 43 draws make 57 / 100. No matches at all gives 0.00
    // rather than a division by zero, and 1 / 7 = 14.2857 % rounds to 14.29, or 1429 hundredths.
    Rate const rates[] = {
        {2, 1, 0, "66.67", 6667},
        {1, 2, 0, "33.33", 3333},
        {0, 0, 0, "0.00", 0},
        {1, 0, 0, "100.00", 10000},
        {1, 6, 0, "14.29", 1429},
        {57, 0, 43, "57.00", 5700},
    };
    for (Rate const& r : rates) {
        EXPECT_EQ(winRateText(r.wins, r.losses, r.draws), r.text);
        EXPECT_EQ(winRateHundredths(r.wins, r.losses, r.draws), r.hundredths) << r.text;
    }

    struct Turns {
        std::vector<double> turns;
        long long average;
        char const* joined;
    };
    // Averages round to the nearest whole turn with halves going up: 4 and 5 give 4.5, so 5, while
    // 3, 3, 4 give 3.33, so 3. An empty list gives -1, which no real average can be.
    Turns const turns[] = {
        {{}, -1, ""},
        {{4, 5}, 5, "4/5"},
        {{5, 7, 4}, 5, "5/7/4"},
        {{3, 3, 4}, 3, "3/3/4"},
        {{10}, 10, "10"},
    };
    for (Turns const& t : turns) {
        EXPECT_EQ(getAverageTurn(t.turns), t.average) << t.joined;
        EXPECT_EQ(joinWinTurns(t.turns), t.joined);
    }
}

} // namespace
} // namespace vexlo
