// vexlo-rankfill against an in-process vexlo-server under the repository's rules: every made-up
// player's entries arrive on every board asked for, in the shapes the game reads.

#include "ServerFixture.h"
#include "ranking/RankingEntry.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using server::test::InProcessServer;

// Runs the vexlo-rankfill executable against a server living in this process, then reads the
// boards back with the operator's credential. Three modes with three boards each must hold all 40
// players, and each board is passed through the game's own readRankingList, so an entry the game
// would leave out fails the count.
TEST(RankFillProgramTest, EveryPlayerIsListedOnEveryBoardAskedFor)
{
    InProcessServer server;
    std::string const url = "http://127.0.0.1:" + std::to_string(server.port());
    std::string const command = std::string(VEXLO_BIN_DIR) + "/vexlo-rankfill --backend " + url
        + " --players 40 --parallel 8 --date 20250307 --past-seasons 14 > /dev/null";
    // system waits for the program to exit, so the boards are complete before the first read; the
    // server answers meanwhile although this thread is blocked.
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto read = [&](std::string const& path) {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    };
    for (std::string const mode : {"normalMode", "itemMode", "fourMode"}) {
        for (std::string const board : {"season15/allTime", "season15/today/20250307", "season14/allTime"}) {
            SCOPED_TRACE(mode + " " + board);
            json const entries = read(mode + "/ranking/" + board);
            ASSERT_TRUE(entries.is_object());
            EXPECT_EQ(entries.size(), 40u);
            std::vector<net::DataSnapshot> children;
            for (auto const& [uid, entry] : entries.items())
                children.emplace_back(uid, entry);
            // The empty own place names no player, so no row is added and the 40 rows are all
            // entries from the server.
            RankingBoard const byWins = readRankingList("x", children, RankingOrder::Wins, {});
            RankingBoard const byRating = readRankingList("x", children, RankingOrder::Rating, {});
            EXPECT_EQ(byWins.rows.size(), 40u) << "every entry has wins the game lists";
            EXPECT_EQ(byRating.rows.size(), 40u);
            for (RankingRow const& row : byWins.rows)
                EXPECT_FALSE(row.entry.nickname.empty());
        }
    }
}

} // namespace
} // namespace vexlo
