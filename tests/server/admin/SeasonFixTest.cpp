// Fixing a season: who is in the final ranking (ties at the last place, small boards, entries
// that are not ranked), and what lands in the database: the entries unchanged under the
// mode's fixed node, a stamp that changes with every fix, one write for all modes.
#include "AdminTestSupport.h"
#include "admin/SeasonFixing.h"

#include <algorithm>
#include <set>

namespace vexlo::admin::test {
namespace {

// Tests season fixing on two levels. The SelectFixedRanking tests hand boards built in memory
// straight to selectFixedRanking; the SeasonFixTest ones write boards to the test server, run the
// command line through admin() and read back the nodes, the exit code and the outputs. entry()
// builds the player records for both levels, and uidsOf() reduces a result to its set of ids, so
// order plays no part in a comparison. Boards have to be written before the command runs, because
// it works on what the database holds at that moment.
json entry(json wins, json rating)
{
    json e = {{"nickname", "n"}, {"charaID", "3"}, {"frameID", "0"}, {"appVer", "2.1.0"}, {"numCrowns", 0},
        {"lastSeasonRank", 201}};
    // A null argument leaves the field out instead of storing a null, so entry(nullptr, nullptr)
    // is a record that has neither number. Taking json rather than int also lets a case pass text
    // such as "10".
    if (!wins.is_null())
        e["wins"] = wins;
    if (!rating.is_null())
        e["rating"] = rating;
    return e;
}

std::set<std::string> uidsOf(json const& entries)
{
    // A null value iterates as empty, so an absent node and an empty object both give the empty
    // set; the "no board" case relies on this.
    std::set<std::string> uids;
    for (auto const& [uid, _] : entries.items())
        uids.insert(uid);
    return uids;
}

TEST(SelectFixedRanking, KeepsTheTopPlacesByWinsOrRatingWithEveryTieAtTheLastPlace)
{
    struct Case {
        char const* name;
        json board;
        std::size_t places;
        std::set<std::string> expected;
    };
    // The expected set is the union of two cuts, by wins and by rating. In the first case place 3
    // by wins has 7, so c, d and e are all in; by rating the top three are f, e and d, which adds
    // f. In "by rating alone" wins give a and b, ratings give b (1600) and c (1550), and d is in
    // neither.
    Case const cases[] = {
        {"ties at the last place by wins are all in",
            {{"a", entry(9, 1)}, {"b", entry(8, 2)}, {"c", entry(7, 3)}, {"d", entry(7, 4)}, {"e", entry(7, 5)},
                {"f", entry(1, 6)}},
            3, {"a", "b", "c", "d", "e", /* the top three by rating: */ "f"}},
        {"a tie above the last place takes places",
            {{"a", entry(9, 0)}, {"b", entry(8, 0)}, {"c", entry(8, 0)}, {"d", entry(7, 0)}, {"e", entry(6, 0)}}, 3,
            // Rating 0 everywhere: all five tie at the last place by rating.
            {"a", "b", "c", "d", "e"}},
        {"by rating alone",
            {{"a", entry(5, 1400)}, {"b", entry(4, 1600)}, {"c", entry(3, 1550)}, {"d", entry(2, 1500)}}, 2,
            {"a", "b", /* by rating: */ "c"}},
        {"fewer players than places: all of them, 0 wins included", {{"a", entry(0, 1480)}, {"b", entry(2, 1520)}}, 200,
            {"a", "b"}},
        {"entries without a number of at least 0 take no place",
            {{"patched", entry(nullptr, nullptr)}, {"text", entry("10", "1500")}, {"negative", entry(-1, -5)},
                {"ok", entry(1, 1500)}, {"notRecord", "x"}},
            200, {"ok"}},
        {"no board", nullptr, 200, {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(uidsOf(selectFixedRanking(c.board, c.places).entries), c.expected) << c.name;
}

TEST(SelectFixedRanking, ReportsWhereEachCutFell)
{
    // d has a rating but no wins, so it is counted in one of the two rankings and missing from the
    // other.
    json const board = {{"a", entry(9, 1500)}, {"b", entry(7, 1500)}, {"c", entry(7, 1490)}, {"d", entry(nullptr, 1)}};
    FixedRanking const fixed = selectFixedRanking(board, 2);
    // By wins, place 2 of 9, 7, 7 falls on 7, and the tie brings the kept entries to three. By
    // rating, place 2 of 1500, 1500, 1490, 1 falls on 1500, and 1490 is already below it, so two
    // are kept out of four.
    EXPECT_EQ(fixed.byWins.ranked, 3u);
    EXPECT_EQ(fixed.byWins.kept, 3u);
    EXPECT_EQ(fixed.byWins.lowestKept, 7.0);
    EXPECT_EQ(fixed.byRating.ranked, 4u);
    EXPECT_EQ(fixed.byRating.kept, 2u);
    EXPECT_EQ(fixed.byRating.lowestKept, 1500.0);
    EXPECT_EQ(fixed.entries["a"], board["a"]);
}

// Runs the whole command against a server that starts without boards; a test writes just the nodes
// it needs, which is why a null read afterwards shows that the command left a path alone.
class SeasonFixTest : public AdminToolTest {
protected:
    // 250 players of one mode: p000 to p197 win 300 down to 103, p198 to p202 share 5 wins
    // across place 200, the rest have fewer; ratings fall in the same order, all different.
    static json crowdedBoard()
    {
        json board = json::object();
        for (int i = 0; i < 250; ++i) {
            // Place 200 is i = 199, inside the group of five with 5 wins (i = 198 to 202), so the
            // cut by wins keeps 203. The top 200 by rating are p000 to p199, all of them in that
            // set already, so the union stays at 203. Changing either formula changes the counts
            // the test expects.
            int const wins = i < 198 ? 300 - i : i < 203 ? 5 : 2;
            char uid[8];
            // Three padded digits make four characters and the terminator, which fits the buffer
            // for any i below 1000.
            std::snprintf(uid, sizeof uid, "p%03d", i);
            board[uid] = entry(wins, 2000 - i);
        }
        return board;
    }
};

TEST_F(SeasonFixTest, TiesAtPlaceTwoHundredAreAllFixedWithTheirEntriesAsTheyWere)
{
    json const board = crowdedBoard();
    write("itemMode/ranking/season14/allTime", board);
    auto const run = admin({"season", "fix", "14", "--mode", "itemMode"});
    ASSERT_EQ(run.exitCode, 0) << run;

    json const fixed = read("itemMode/fixedRanking/season14");
    ASSERT_EQ(fixed.size(), 203u) << run.out;
    // The four ids are the edges: the first player, the last one above the tie, and both ends of
    // the tie.
    for (auto const uid : {"p000", "p197", "p198", "p202"})
        EXPECT_EQ(fixed[uid], board[uid]) << uid;
    // p203 is the first one out of both cuts: 2 wins is below the 5 at the last place, and its
    // rating is the 204th.
    EXPECT_FALSE(fixed.contains("p203"));
    // Comparing the whole node, not just one stamp, also fails if another mode or season was
    // stamped.
    EXPECT_EQ(read("rankingFixedDate2"), json::parse(R"({"itemMode": {"season14": 1798012153084}})"));
    EXPECT_NE(run.out.find("203 of 250 players fixed"), std::string::npos) << run.out;
    // No other mode was touched.
    EXPECT_TRUE(read("fixedRanking").is_null());
    EXPECT_TRUE(read("fourMode").is_null());
}

TEST_F(SeasonFixTest, EveryModeWithPlayersIsFixedUnderItsOwnPathAndStamp)
{
    write("normalMode/ranking/season14/allTime", {{"n1", entry(3, 1540)}, {"n2", entry(0, 1460)}});
    // patchOnly has neither wins nor rating, so it must be missing from the fixed node although it
    // is on the board.
    write("fourMode/ranking/season14/allTime", {{"f1", entry(1, 1520)}, {"patchOnly", entry(nullptr, nullptr)}});
    // Another season's board stays out of it.
    write("normalMode/ranking/season15/allTime", {{"n3", entry(9, 1600)}});
    auto const run = admin({"season", "fix", "14"});
    ASSERT_EQ(run.exitCode, 0) << run;

    // normalMode reads its board under its own name but is fixed at the root, without a mode
    // prefix; fourMode keeps its prefix on both sides.
    EXPECT_EQ(uidsOf(read("fixedRanking/season14")), (std::set<std::string> {"n1", "n2"}));
    EXPECT_EQ(uidsOf(read("fourMode/fixedRanking/season14")), (std::set<std::string> {"f1"}));
    EXPECT_TRUE(read("itemMode/fixedRanking").is_null());
    // itemMode has no board, so it gets neither a ranking nor a stamp, and the run still exits
    // with 0 because other modes had players.
    EXPECT_EQ(read("rankingFixedDate2"),
        json::parse(R"({"normalMode": {"season14": 1798012153084}, "fourMode": {"season14": 1798012153084}})"));
    EXPECT_NE(run.out.find("itemMode season 14: no ranked entries"), std::string::npos) << run.out;

    // A player reads his crown's node as the game does.
    auto const player = server.signUp();
    EXPECT_EQ(server.request("GET", "/fixedRanking/season14/n1.json", "", player.idToken).status, 200);
}

TEST_F(SeasonFixTest, FixingAgainReplacesTheRankingAndAlwaysChangesTheStamp)
{
    write("normalMode/ranking/season14/allTime", {{"a", entry(3, 1540)}, {"b", entry(1, 1500)}});
    ASSERT_EQ(admin({"season", "fix", "14"}).exitCode, 0);
    // Writing null removes b from the board. The fixed node of the first run still holds b, so the
    // check below fails if a new fix merged into the old one instead of replacing it.
    write("normalMode/ranking/season14/allTime/b", nullptr);
    write("normalMode/ranking/season14/allTime/c", entry(2, 1510));
    // The same millisecond, and a clock set back: the stamp still moves on.
    for (std::int64_t const clock : {NOW, NOW - 60000}) {
        now = clock;
        ASSERT_EQ(admin({"season", "fix", "14"}).exitCode, 0);
    }
    EXPECT_EQ(uidsOf(read("fixedRanking/season14")), (std::set<std::string> {"a", "c"}));
    // When the clock is not past the stored stamp, the new stamp is one above the stored one. The
    // three runs thus give NOW, NOW + 1 and, with the clock a minute back, NOW + 2.
    EXPECT_EQ(read("rankingFixedDate2/normalMode/season14"), NOW + 2);
}

TEST_F(SeasonFixTest, AnEmptyBoardLeavesAnEarlierFixAlone)
{
    // Season 13 gets an earlier result but no board, so there is nothing to select; replacing the
    // old ranking with an empty one would lose it.
    write("fixedRanking/season13", {{"old", entry(5, 1600)}});
    write("rankingFixedDate2/normalMode/season13", 1700000000000);
    auto const run = admin({"season", "fix", "13"});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_NE(run.err.find("nothing to fix"), std::string::npos) << run;
    EXPECT_EQ(uidsOf(read("fixedRanking/season13")), (std::set<std::string> {"old"}));
    EXPECT_EQ(read("rankingFixedDate2/normalMode/season13"), 1700000000000);
}

TEST_F(SeasonFixTest, ADryRunWritesNothing)
{
    write("normalMode/ranking/season14/allTime", {{"a", entry(3, 1540)}});
    auto const run = admin({"season", "fix", "14", "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run;
    // The dry run still does the selection and prints the same summary as a real one; what it
    // leaves out is the write.
    EXPECT_NE(run.out.find("1 of 1 players fixed"), std::string::npos) << run.out;
    EXPECT_TRUE(read("fixedRanking").is_null());
    EXPECT_TRUE(read("rankingFixedDate2").is_null());
}

TEST_F(SeasonFixTest, FixingTheSeasonTheBackendStillRunsWarns)
{
    write("configs/currentSeason", 14);
    write("normalMode/ranking/season14/allTime", {{"a", entry(3, 1540)}});
    auto const run = admin({"season", "fix", "14"});
    // The running season is a warning on the error output, not a refusal: the exit code stays 0.
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_NE(run.err.find("still runs season 14"), std::string::npos) << run;
}

TEST_F(SeasonFixTest, BadSeasonsAndModesAreRefused)
{
    // A valid board is there, so a bad command line that was accepted by mistake would leave a
    // stamp for the last check to find.
    write("normalMode/ranking/season14/allTime", {{"a", entry(3, 1540)}});
    std::vector<std::string> const cases[] = {
        {"season", "fix", "0"},
        {"season", "fix", "season14"},
        {"season", "fix", "14", "--mode", "normal"},
        {"season", "fix"},
        {"season", "fix", "14", "15"},
    };
    // Wrong usage exits with 2, apart from the 1 of a valid command that found nothing to fix.
    for (auto const& words : cases)
        EXPECT_EQ(admin(words).exitCode, 2) << words.back();
    EXPECT_TRUE(read("rankingFixedDate2").is_null());
}

} // namespace
} // namespace vexlo::admin::test
