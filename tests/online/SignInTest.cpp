/*
 * Checks the pure parts of the sign-in chain from tables, with no server, store or game. A list of
 * known ids is first extended by the old and the new id, then corrected by the node stored on the
 * backend, and compensation entries are filtered down to those worth an alert. The functions are
 * static and take all they need as arguments, so the cases share no state and can run in any
 * order.
 */
#include "online/SignIn.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using nlohmann::json;

TEST(SignInTest, LinkIdsAppendsTheOldAndNewIdOnceAndRemembersTheLengthBefore)
{
    struct Case {
        char const* name;
        TextList linked;
        std::string oldUid;
        std::string newUid;
        TextList expected;
        // The length of the list as it came in, before anything is appended.
        std::size_t before;
        std::optional<std::string> changedFrom;
    };
    // An id is appended when it is missing, the old one before the new one. From Z with a change
    // from A to B the list becomes Z, A, B and the length before is 1. Where both ids are known,
    // as with B, A, the order stays as it was.
    Case const cases[] = {
        {"first launch", {}, "", "B", {"B"}, 0, std::nullopt},
        {"same id again", {"B"}, "B", "B", {"B"}, 1, std::nullopt},
        {"restored store on a new id", {"A"}, "A", "B", {"A", "B"}, 1, "A"},
        {"old id missing from the list", {"Z"}, "A", "B", {"Z", "A", "B"}, 1, "A"},
        {"old save without a list", {}, "A", "B", {"A", "B"}, 0, "A"},
        {"back to an id had before", {"B", "A"}, "A", "B", {"B", "A"}, 2, "A"},
        {"id known, _uid lost", {"A", "B"}, "", "B", {"A", "B"}, 2, std::nullopt},
    };
    for (auto const& c : cases) {
        LinkedIds const ids = SignIn::linkIds(c.linked, c.oldUid, c.newUid);
        EXPECT_EQ(ids.linked, c.expected) << c.name;
        EXPECT_EQ(ids.beforeLength, c.before) << c.name;
        // The id changed from is set even when the list did not need to grow, so the change of id
        // is judged apart from the list.
        EXPECT_EQ(ids.changedFrom, c.changedFrom) << c.name;
    }
}

TEST(SignInTest, RemoteLinksAreAddedInOrderAndDeleteMarksRemoveEvenFreshOnes)
{
    struct Case {
        char const* name;
        TextList linked;
        json node;
        TextList expected;
    };
    // Added ids follow the key order of the JSON object, not the order written here: D comes
    // before n, o, s and t because capitals sort first. A delete mark applies to the current id as
    // well.
    Case const cases[] = {
        {"absent node", {"B"}, nullptr, {"B"}},
        {"a link from an old id", {"B"}, {{"A", "Wed Apr 12 15:30:17 GMT-0700 2006"}}, {"B", "A"}},
        {"known ids stay once", {"A", "B"}, {{"A", "x"}, {"B", "y"}}, {"A", "B"}},
        {"delete of a known id", {"A", "B", "C"}, {{"A", "delete"}}, {"B", "C"}},
        {"delete of an id never seen", {"B"}, {{"Q", "delete"}}, {"B"}},
        {"delete of the current id", {"A", "B"}, {{"B", "delete"}}, {"A"}},
        // Values other than the exact text "delete" only link.
        {"odd values", {"B"}, {{"n", 5}, {"t", true}, {"o", {{"x", 1}}}, {"D", "DELETE"}, {"s", "delete "}},
            {"B", "D", "n", "o", "s", "t"}},
    };
    for (auto const& c : cases) {
        // The merge edits the list in place, so each case works on a copy.
        TextList linked = c.linked;
        SignIn::mergeRemoteLinks(linked, net::DataSnapshot("B", json(c.node)));
        EXPECT_EQ(linked, c.expected) << c.name;
    }
}

TEST(SignInTest, OnlyUnclaimedCoinEntriesWithAPositiveAmountAreGrants)
{
    // The amount must be a JSON number above zero: 2.5 passes, while 0, -5 and the text "30" do
    // not. 1e300 is refused although it is positive, so there is a limit at the top too. Item and
    // status must match exactly, capitals included.
    json const node = {
        {"1700000000000", {{"item", "coin"}, {"amount", 100}, {"status", "unclaimed"}}},
        {"1700000000001", {{"item", "coin"}, {"amount", 50}, {"status", "unclaimed"}}},
        {"1700000000002", {{"item", "gem"}, {"amount", 10}, {"status", "unclaimed"}}},
        {"1700000000003", {{"item", "coin"}, {"amount", -5}, {"status", "unclaimed"}}},
        {"1700000000004", {{"item", "coin"}, {"amount", 30}, {"status", "claimedAt_Wed Apr 12"}}},
        {"1700000000005", {{"item", "coin"}, {"amount", "30"}, {"status", "unclaimed"}}},
        {"1700000000006", {{"item", "coin"}, {"amount", 30}, {"status", "Unclaimed"}}},
        {"1700000000007", {{"item", "coin"}, {"amount", 0}, {"status", "unclaimed"}}},
        {"1700000000008", {{"item", "coin"}, {"amount", 1e300}, {"status", "unclaimed"}}},
        {"1700000000009", {{"amount", 30}, {"status", "unclaimed"}}},
        {"1700000000010", "unclaimed"},
        {"1700000000011", {{"item", "coin"}, {"amount", 2.5}, {"status", "unclaimed"}}},
    };
    // The grants come in key order, with the entry's key beside its amount.
    EXPECT_EQ(SignIn::unclaimedCoinGrants(net::DataSnapshot("B", node)),
        (std::vector<CompensationGrant> {{"1700000000000", 100}, {"1700000000001", 50}, {"1700000000011", 2.5}}));
    // A node that is null or plain text has no entries, so the result is empty.
    EXPECT_TRUE(SignIn::unclaimedCoinGrants(net::DataSnapshot("B", json(nullptr))).empty());
    EXPECT_TRUE(SignIn::unclaimedCoinGrants(net::DataSnapshot("B", "text")).empty());
}

} // namespace
} // namespace vexlo
