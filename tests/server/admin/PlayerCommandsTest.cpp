// compensation grant / list and links show / delete: the records the game reads at a player's
// start, in the shape it claims and unlinks by, readable by that player alone.
#include "AdminTestSupport.h"

namespace vexlo::admin::test {
namespace {

// Each test signs up a player, runs a compensation or links command as the operator and looks at
// the records from both sides. Reads and writes with the player's token go through the server's
// access rules, so they show what the player may do with what the operator wrote. Notes that do
// not stop a command appear on stderr with exit code 0, which is why some tests also require
// stderr to be empty.
class PlayerCommandsTest : public AdminToolTest {
protected:
    // The sign-up needs a running server, which the base class has already constructed at this
    // point.
    server::test::TestUser player = server.signUp();
};

TEST_F(PlayerCommandsTest, AGrantIsUnclaimedCoinsThePlayerCanReadAndClaim)
{
    // Without this record the grant would still be written but with a note on stderr, and the
    // check for an empty stderr below would fail.
    write("users/" + player.uid, json {{"installDate", "x"}, {"updatedAt", "y"}});
    auto const run = admin({"compensation", "grant", player.uid, "100"});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.err, "");
    std::string const path = "/compensation/" + player.uid + ".json";
    auto const seen = server.request("GET", path, "", player.idToken);
    ASSERT_EQ(seen.status, 200);
    EXPECT_EQ(seen.json(), json::parse(R"({"1798012153084": {"item": "coin", "amount": 100, "status": "unclaimed"}})"));
    // Claiming, as the game does it, is allowed by the rules.
    auto const claimed = server.request("PUT", "/compensation/" + player.uid + "/1798012153084/status.json",
        R"("claimedAt_Wed Dec 23 18:49:13 GMT+0900 2026")", player.idToken);
    EXPECT_EQ(claimed.status, 200) << claimed.body;
}

TEST_F(PlayerCommandsTest, TwoGrantsInOneMillisecondAreTwoEntries)
{
    // The clock does not move between the two calls, so the second grant finds its key taken and
    // uses the next millisecond, ...085. Under a shared key the 50 would overwrite the 100.
    ASSERT_EQ(admin({"compensation", "grant", player.uid, "100"}).exitCode, 0);
    ASSERT_EQ(admin({"compensation", "grant", player.uid, "50"}).exitCode, 0);
    json const grants = read("compensation/" + player.uid);
    EXPECT_EQ(grants["1798012153084"]["amount"], 100);
    EXPECT_EQ(grants["1798012153085"]["amount"], 50);

    auto const listed = admin({"compensation", "list", player.uid});
    EXPECT_NE(listed.out.find("1798012153085  item \"coin\"  amount 50  status \"unclaimed\""), std::string::npos)
        << listed;
}

TEST_F(PlayerCommandsTest, AGrantToAnIdWithoutAPlayerRecordIsWrittenWithANote)
{
    // A missing player record does not block the grant: the entry is written, the exit code is 0
    // and the note on stderr tells the operator to look at the id again.
    auto const run = admin({"compensation", "grant", "nobodyYet", "10"});
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_NE(run.err.find("no player record users/nobodyYet"), std::string::npos) << run;
    EXPECT_EQ(read("compensation/nobodyYet").size(), 1u);
}

TEST_F(PlayerCommandsTest, AmountsAndIdsTheGameCannotUseAreRefused)
{
    // Amounts must be whole numbers from 1 up to a limit below 10000000. A slash in an id would be
    // read as a further level of the database path, so such ids are refused before a path is built
    // from them. A player's own id cannot be unlinked from itself.
    std::vector<std::string> const cases[] = {
        {"compensation", "grant", player.uid, "0"},
        {"compensation", "grant", player.uid, "10000000"},
        {"compensation", "grant", player.uid, "12.5"},
        {"compensation", "grant", "a/b", "10"},
        {"compensation", "grant", "a.b", "10"},
        {"links", "delete", player.uid, player.uid},
        {"links", "delete", player.uid, "x#y"},
    };
    // Printing words[2] and words[3] relies on each row having four words.
    for (auto const& words : cases)
        EXPECT_EQ(admin(words).exitCode, 2) << words[2] << " " << words[3];
    EXPECT_TRUE(read("compensation").is_null());
    EXPECT_TRUE(read("linkedUIDs").is_null());
}

TEST_F(PlayerCommandsTest, UnlinkingMarksTheLinkThePlayerCannotRestore)
{
    std::string const path = "/linkedUIDs/" + player.uid + "/oldId.json";
    // The player creates the link with their own token, so the later refusal of the same request
    // can only come from the mark written in between.
    ASSERT_EQ(server.request("PUT", path, R"("Mon Dec 21 10:00:00 GMT+0900 2026")", player.idToken).status, 200);
    auto const run = admin({"links", "delete", player.uid, "oldId"});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(server.request("GET", "/linkedUIDs/" + player.uid + ".json", "", player.idToken).json(),
        json::parse(R"({"oldId": "delete"})"));
    // Once the value is "delete", the rules turn down the player's attempt to write a new date
    // over it, so the link stays removed.
    EXPECT_EQ(server.request("PUT", path, R"("Tue Dec 22 10:00:00 GMT+0900 2026")", player.idToken).status, 401);

    auto const shown = admin({"links", "show", player.uid});
    EXPECT_EQ(shown.out, "oldId  \"delete\"\n");
}

TEST_F(PlayerCommandsTest, UnlinkingAnIdThatWasNeverLinkedSaysSo)
{
    auto const run = admin({"links", "delete", player.uid, "neverSeen"});
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_NE(run.err.find("neverSeen was not linked"), std::string::npos) << run;
    // The mark is written even though there was no link to remove; the note on stderr is the only
    // difference from a normal removal.
    EXPECT_EQ(read("linkedUIDs/" + player.uid + "/neverSeen"), "delete");
}

} // namespace
} // namespace vexlo::admin::test
