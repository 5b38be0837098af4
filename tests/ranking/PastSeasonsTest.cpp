// Past seasons against a real in-process vexlo-server: the fixed rankings that `vexlo-admin
// season fix` writes, the crown check over every linked id after sign-in, the remembered ranks of
// past lists and the reads each of them is allowed.

#include "ranking/PastSeasons.h"

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "admin/AdminTool.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "ranking/Ranking.h"

#include <sstream>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using server::test::InProcessServer;
using testing::ShellGame;
using testing::ShellOptions;
using testing::TempFolder;

class PastSeasonsTest : public ::testing::Test {
protected:
    PastSeasonsTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

    // A launch on the test's folder, past sign-in, the crown check and the start-up writes.
    std::unique_ptr<ShellGame> launch(std::function<void(LocalStore&)> extraSeed = {})
    {
        auto game = std::make_unique<ShellGame>(ShellOptions {.extra = {"--backend", url()},
                                                    .seed =
                                                        [extraSeed](LocalStore& store) {
                                                            store.write("_playCount", 2);
                                                            if (extraSeed)
                                                                extraSeed(store);
                                                        }},
            &folder);
        game->reachHome();
        game->advance(1);
        return game;
    }
    json read(std::string const& path)
    {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    }
    void write(std::string const& path, json const& value)
    {
        auto const result = server.request("PUT", "/" + path + ".json", value.dump(), server.admin());
        ASSERT_EQ(result.status, 200) << result.body;
    }
    void fixSeason(std::vector<std::string> words)
    {
        std::vector<std::string> args {
            "--backend", url(), "--server-data-dir", server.storeDir().string(), "--timeout", "10", "season", "fix"};
        args.insert(args.end(), words.begin(), words.end());
        std::ostringstream out;
        std::ostringstream err;
        int const code
            = admin::runAdminTool(args, admin::AdminToolOptions {{}, [] { return 1798012153084; }}, out, err);
        ASSERT_EQ(code, 0) << err.str();
    }
    // Reads this run made of fixed rankings, per path.
    static std::map<std::string, std::size_t> fixedReads(ShellGame& game)
    {
        std::map<std::string, std::size_t> reads;
        for (auto const& [path, count] : game.app->backend->database()->readsByPath())
            if (path.find("fixedRanking") != std::string::npos)
                reads[path] = count;
        return reads;
    }
    static double crown(ShellGame& game, char const* mode, char const* season)
    {
        NumberRecord const* seasons = game.app->data._numCrowns.find(mode);
        double const* value = seasons ? seasons->find(season) : nullptr;
        return value ? *value : 0;
    }

    InProcessServer server;
    TempFolder folder;
};

json entry(double wins, double rating, std::string const& nickname = "P")
{
    return {{"wins", wins}, {"rating", rating}, {"nickname", nickname}, {"charaID", "1"}, {"frameID", "0"}};
}

TEST_F(PastSeasonsTest, ACrownEarnedUnderAnEarlierIdIsFoundThroughTheLinkedIds)
{
    write("itemMode/ranking/season12/allTime", {{"oldId", entry(30, 1700)}, {"rival", entry(12, 1600)}});
    fixSeason({"12", "--mode", "itemMode"});
    double const stamp = read("rankingFixedDate2/itemMode/season12").get<double>();
    // Stamps the check must pass over.
    write("rankingFixedDate2/bogusMode", {{"season3", 1}});
    write("rankingFixedDate2/itemMode/seasonX", 2);
    write("rankingFixedDate2/itemMode/season007", 3);

    std::string uid;
    {
        // The earlier id was this device's until this sign-in replaced it.
        auto game = launch([](LocalStore& store) { store.write("_uid", "oldId"); });
        uid = game->app->backend->auth().uid();
        ASSERT_FALSE(uid.empty());
        EXPECT_EQ(fixedReads(*game),
            (std::map<std::string, std::size_t> {
                {"itemMode/fixedRanking/season12/" + uid, 1}, {"itemMode/fixedRanking/season12/oldId", 1}}));
        EXPECT_EQ(crown(*game, "itemMode", "season12"), 1);
        EXPECT_EQ(game->app->pastSeasons.getNumCrowns(RuleMode::Item), 1);
        EXPECT_EQ(game->app->pastSeasons.getNumCrowns(RuleMode::Normal), 0) << "crowns are per mode";
        NumberRecord const* checked = game->app->data._rankingFixedDate.find("itemMode");
        ASSERT_TRUE(checked);
        EXPECT_EQ(*checked->find("season12"), stamp);
    }

    // Same stamps, same links: no fixed ranking is read, not even one that now holds the player.
    write("fixedRanking/season13/" + uid, entry(5, 1500));
    {
        auto game = launch();
        ASSERT_EQ(game->app->backend->auth().uid(), uid);
        EXPECT_TRUE(fixedReads(*game).empty());
        EXPECT_EQ(crown(*game, "normalMode", "season13"), 0);
        EXPECT_EQ(game->app->pastSeasons.getNumCrowns(RuleMode::Item), 1);
    }

    // A re-stamped season is looked up again for every id; the crown stays though no id stands in it.
    write("itemMode/ranking/season12/allTime", {{"someoneElse", entry(40, 1800)}});
    fixSeason({"12", "--mode", "itemMode"});
    {
        auto game = launch();
        EXPECT_EQ(fixedReads(*game).size(), 2u);
        EXPECT_EQ(crown(*game, "itemMode", "season12"), 1);
    }

    // A stamp that goes backwards is a change like any other.
    write("rankingFixedDate2/itemMode/season12", 5);
    {
        auto game = launch();
        EXPECT_EQ(fixedReads(*game).size(), 2u);
        EXPECT_EQ(*game->app->data._rankingFixedDate.find("itemMode")->find("season12"), 5);
    }
}

TEST_F(PastSeasonsTest, APastListIsReadOncePerOrderingAndRemembersThePlayersRank)
{
    auto game = launch([](LocalStore& store) {
        SaveRecord record;
        record.set("season14", SaveValue(SaveList {529, 10, 0}));
        record.set("season11", SaveValue(SaveList {10, 0, 0}));
        // Played season 13 too, which has no fixed ranking.
        record.set("season13", SaveValue(SaveList {4, 2, 0}));
        store.write("_record", record);
    });
    App& app = *game->app;
    std::string const uid = app.backend->auth().uid();
    // 36 players won more than the player in season 14; 240 rated higher.
    json fixed = {{uid, entry(529, 1500, "Me")}};
    for (int i = 0; i < 240; ++i)
        fixed["p" + std::to_string(1000 + i)] = entry(2 * (300 - i), 2000 - i);
    write("fixedRanking/season14", fixed);

    PastSeasons& past = app.pastSeasons;
    std::vector<RankingBoard> answers;
    auto keep = [&answers](RankingBoard const& list) { answers.push_back(list); };
    past.getPastRanking(RuleMode::Normal, 14, RankingOrder::Rating, keep);
    past.getPastRanking(RuleMode::Normal, 14, RankingOrder::Rating, keep);
    game->advance(1);
    ASSERT_EQ(answers.size(), 2u) << "both requests answered by the one read";
    EXPECT_EQ(answers[0].rows.size(), 200u);
    EXPECT_FALSE(answers[0].myRank);
    past.getPastRanking(RuleMode::Normal, 14, RankingOrder::Wins, keep);
    game->advance(1);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].myRank, 37);
    EXPECT_EQ(past.myPastRankText(RuleMode::Normal, 14, RankingOrder::Wins), "37位");

    NumberRecord const& ranks = *app.data._pastSeasonRanks.find("season14");
    EXPECT_EQ(*ranks.find("wins"), 37);
    EXPECT_EQ(*ranks.find("rating"), 201);
    EXPECT_EQ(past.getPastSeasonRank(RuleMode::Normal, 14), 37);
    EXPECT_EQ(past.getNumCrowns(RuleMode::Normal), 1);
    EXPECT_EQ(past.getNumCrowns(RuleMode::Item), 0);
    app.ranking.sendAllTimeBestScore(1500, 0, RuleMode::Normal);
    game->advance(1);
    json const written = read("normalMode/ranking/season15/allTime/" + uid);
    EXPECT_EQ(written.value("lastSeasonRank", 0), 37);
    EXPECT_EQ(written.value("numCrowns", 0), 1);

    // Opened again in the run: from memory, even though the node changed since.
    write("fixedRanking/season14", {{"p1", entry(1, 1)}});
    answers.clear();
    past.getPastRanking(RuleMode::Normal, 14, RankingOrder::Wins, keep);
    past.getPastRanking(RuleMode::Normal, 14, RankingOrder::Rating, keep);
    ASSERT_EQ(answers.size(), 2u) << "cached lists are handed over at once";
    EXPECT_EQ(answers[0].myRank, 37);

    // A season without a fixed ranking is empty (the player is not added to it alone) and is
    // remembered as outside the top 200, with no crown; a season that is not over,
    // or none at all, is not read.
    past.getPastRanking(RuleMode::Normal, 13, RankingOrder::Wins, keep);
    game->advance(1);
    past.getPastRanking(RuleMode::Normal, 13, RankingOrder::Wins, keep);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_TRUE(answers[3].answered && answers[3].empty());
    EXPECT_EQ(*app.data._pastSeasonRanks.find("season13")->find("wins"), 201);
    EXPECT_EQ(past.getNumCrowns(RuleMode::Normal), 1) << "season 14 only";
    for (int season : {0, 15, 16, -3}) {
        past.getPastRanking(RuleMode::Item, season, RankingOrder::Wins, keep);
        EXPECT_TRUE(answers.back().failed && answers.back().empty()) << season;
    }

    // More than 200 tied at the last place: the server hands over 200 and the player, tied with
    // them, is added after them.
    json ties = json::object();
    for (int i = 0; i < 230; ++i)
        ties["t" + std::to_string(1000 + i)] = entry(10, 1500);
    write("itemMode/fixedRanking/season11", ties);
    write("fixedRanking/season11", ties);
    past.getPastRanking(RuleMode::Normal, 11, RankingOrder::Wins, keep);
    game->advance(1);
    EXPECT_EQ(answers.back().rows.size(), 201u);
    EXPECT_EQ(answers.back().myRank, 201);
    EXPECT_EQ(past.getPastSeasonRank(RuleMode::Normal, 11), 201);

    EXPECT_EQ(fixedReads(*game),
        (std::map<std::string, std::size_t> {
            {"fixedRanking/season11", 1}, {"fixedRanking/season13", 1}, {"fixedRanking/season14", 2}}));
}

} // namespace
} // namespace vexlo
