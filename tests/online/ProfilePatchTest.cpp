// A pick on the profile screen patches the avatar or frame id into the player's ranking entries
// of the current rule mode on a real vexlo-server under the repository's rules: the season board
// and the day of today's rating, nothing for a wallpaper, and only the season board when the
// saved day is no date.

#include "ServerFixture.h"
#include "ShellTestSupport.h"
#include "net/AuthClient.h"
#include "net/Backend.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;
using server::test::InProcessServer;
using testing::ShellGame;
using testing::ShellOptions;

SaveList ids(std::initializer_list<char const*> list)
{
    SaveList out;
    for (char const* id : list)
        out.emplace_back(std::string(id));
    return out;
}

class ProfilePatchTest : public ::testing::Test {
protected:
    // The server's clock agrees with the game's, so the time check after sign-in passes.
    ProfilePatchTest() { server.clock().advance(testing::SHELL_START_MS - server.clock().nowMs()); }

    std::unique_ptr<ShellGame> launch(std::string const& day, RuleMode mode)
    {
        std::string const modeName(ruleModeName(mode));
        auto game = std::make_unique<ShellGame>(
            ShellOptions {.extra = {"--backend", url()}, .seed = [day, modeName, mode](LocalStore& store) {
                              store.write("_playCount", 2);
                              store.write("_watchedItemModeHelp", true);
                              store.write("_watchedFourModeHelp", true);
                              store.write("_ruleMode", modeName);
                              store.write("_ownedCharas", ids({"0", "3"}));
                              store.write("_ownedFrames", ids({"0", "5"}));
                              store.write("_ownedWallpapers", ids({"0", "2"}));
                              store.write(std::string("_todayRating") + std::string(ruleModeSuffix(mode)),
                                  testing::record("date", SaveValue(day)));
                          }});
        game->reachHome();
        game->advance(1);
        return game;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    json read(std::string const& path)
    {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    }

    InProcessServer server;
};

TEST_F(ProfilePatchTest, AvatarAndFramePicksPatchTheSeasonAndTheDayOfTheCurrentMode)
{
    auto game = launch("20250307", RuleMode::Item);
    std::string const uid = game->app->backend->auth().uid();
    ASSERT_FALSE(uid.empty());
    game->run("tap mc_home.mc_tapToChange\ntap mc_profile.mc_avatarList.mc_item3\n"
              "tap mc_profile.tf_frame\ntap mc_profile.mc_frameList.mc_item5\n"
              "tap mc_profile.tf_wallpaper\ntap mc_profile.mc_wallpaperList.mc_item2\nwait 1\n");
    // The start-up wrote every mode's entries; the picks patch two fields of the current mode's.
    std::string const season = "itemMode/ranking/season15/";
    for (std::string const board : {"allTime/", "today/20250307/"}) {
        json const entry = read(season + board + uid);
        EXPECT_EQ(entry.value("charaID", ""), "3") << board;
        EXPECT_EQ(entry.value("frameID", ""), "5") << board;
        EXPECT_EQ(entry.value("nickname", ""), "NoName") << board << ": the rest of the entry stays";
    }
    EXPECT_EQ(read("normalMode/ranking/season15/allTime/" + uid).value("charaID", ""), "0")
        << "the other modes keep their ids until their next write";
}

TEST_F(ProfilePatchTest, ASavedDayThatIsNoDateNamesNoNode)
{
    auto game = launch("20250307", RuleMode::Normal);
    std::string const uid = game->app->backend->auth().uid();
    // The start-up dated today's rating; a save edited since names a path instead.
    game->app->data._todayRating.set("date", SaveValue("../../users"));
    game->run("tap mc_home.mc_tapToChange\ntap mc_profile.mc_avatarList.mc_item3\nwait 1\n");
    EXPECT_EQ(read("normalMode/ranking/season15/allTime/" + uid).value("charaID", ""), "3");
    EXPECT_EQ(read("normalMode/ranking/season15/today/20250307/" + uid).value("charaID", ""), "0");
    EXPECT_FALSE(read("users/" + uid).contains("charaID"));
    EXPECT_EQ(game->app->data._currentChara, "3") << "the pick stays in force either way";
}

} // namespace
} // namespace vexlo
