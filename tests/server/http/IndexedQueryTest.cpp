// Queries on a location the rules index, over real HTTP, right after the board is put as a
// whole (its index then builds off the database's thread and queries meanwhile are scanned off
// it too) and while entries change: every answer is what the stored board says.
#include "ServerFixture.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

const char* RULES = R"j({"rules": {
    ".read": "auth != null",
    "board": {".indexOn": ["s"]}
}})j";

nlohmann::json boardOf(int entries, std::mt19937& random)
{
    nlohmann::json board = nlohmann::json::object();
    for (int i = 0; i < entries; ++i)
        board["k" + std::to_string(i)] = {{"s", std::uniform_int_distribution<int>(0, 40)(random)}, {"n", i}};
    return board;
}

// The last `count` children by s, ties by key, from the whole board.
nlohmann::json lastBy(const nlohmann::json& board, std::size_t count)
{
    std::vector<std::pair<int64_t, std::string>> order;
    for (auto it = board.begin(); it != board.end(); ++it)
        order.emplace_back(it.value().value("s", int64_t {-1}), it.key());
    std::sort(order.begin(), order.end());
    nlohmann::json result = nlohmann::json::object();
    for (std::size_t i = order.size() > count ? order.size() - count : 0; i < order.size(); ++i)
        result[order[i].second] = board[order[i].second];
    return result;
}

TEST(IndexedQueryTest, AnswersMatchTheBoardRightAfterItIsReplacedAndWhileItChanges)
{
    InProcessServer::Options options;
    options.rulesText = RULES;
    InProcessServer server(options);
    TestUser player = server.signUp();
    std::mt19937 random(12);
    const std::string query = "/board.json?orderBy=%22s%22&limitToLast=200";
    for (int round = 0; round < 3; ++round) {
        nlohmann::json board = boardOf(20000, random);
        ASSERT_EQ(server.request("PUT", "/board.json", board.dump(), server.admin()).status, 200);
        // At once: most likely while the index is still being built.
        auto first = server.request("GET", query, "", player.idToken, {{"X-Firebase-ETag", "true"}});
        ASSERT_EQ(first.status, 200) << first.body;
        EXPECT_EQ(first.json(), lastBy(board, 200)) << "round " << round;
        EXPECT_EQ(first.header("etag"),
            server.request("GET", "/board.json", "", player.idToken, {{"X-Firebase-ETag", "true"}}).header("etag"));
        EXPECT_EQ(server.request("GET", query + "&print=silent", "", player.idToken).status, 204);
        for (int step = 0; step < 5; ++step) {
            nlohmann::json patch = nlohmann::json::object();
            for (int i = 0; i < 20; ++i) {
                std::string key = "k" + std::to_string(std::uniform_int_distribution<int>(0, 20999)(random));
                patch[key] = i % 5 == 0 ? nlohmann::json(nullptr)
                                        : nlohmann::json {{"s", std::uniform_int_distribution<int>(30, 60)(random)}};
            }
            ASSERT_EQ(server.request("PATCH", "/board.json", patch.dump(), server.admin()).status, 200);
            nlohmann::json now = server.request("GET", "/board.json", "", server.admin()).json();
            EXPECT_EQ(server.request("GET", query, "", player.idToken).json(), lastBy(now, 200))
                << "round " << round << " step " << step;
        }
    }
}

} // namespace
} // namespace vexlo::server::test
