// The matcher's picture of one waiting list and the plans it makes from a fresh read.
#include "matcher/WaitingList.h"

#include <set>

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vexlo::matcher;

namespace {

constexpr double STALE_MS = 60000;

// Lists the entries in this order, one put each, at the given times.
WaitingList listed(const std::vector<std::pair<std::string, json>>& entries, double atMs = 0)
{
    WaitingList list(STALE_MS);
    for (const auto& [uid, value] : entries)
        list.applyPut({uid}, value, atMs);
    return list;
}

std::set<std::string> uidsOf(const Pairing& pairing)
{
    return {pairing.firstMover, pairing.secondMover};
}

TEST(WaitingListTest, PairsWaitingEntriesTwoByTwoInOrderOfArrival)
{
    WaitingList list = listed(
        {{"d", "placeholder"}, {"b", "placeholder"}, {"c", "placeholder"}, {"a", "placeholder"}, {"e", "placeholder"}});
    std::mt19937_64 random(1);
    WaitingPlan plan = list.plan(list.entries(), 1000, random);

    ASSERT_EQ(plan.pairs.size(), 2u);
    EXPECT_EQ(uidsOf(plan.pairs[0]), (std::set<std::string> {"d", "b"}));
    EXPECT_EQ(uidsOf(plan.pairs[1]), (std::set<std::string> {"c", "a"}));
    EXPECT_TRUE(plan.removed.empty());
    // Both entries of a pair hold the same room id, first mover first; the last one waits.
    for (const Pairing& pairing : plan.pairs) {
        EXPECT_EQ(plan.value[pairing.firstMover], pairing.firstMover + "_" + pairing.secondMover);
        EXPECT_EQ(plan.value[pairing.secondMover], plan.value[pairing.firstMover]);
    }
    EXPECT_EQ(plan.value["e"], "placeholder");
}

TEST(WaitingListTest, FirstMoverIsDrawnAtRandom)
{
    WaitingList list = listed({{"a", "placeholder"}, {"b", "placeholder"}});
    std::mt19937_64 random(7);
    std::set<std::string> firstMovers;
    for (int i = 0; i < 64; ++i)
        firstMovers.insert(list.plan(list.entries(), 0, random).pairs.at(0).firstMover);
    EXPECT_EQ(firstMovers, (std::set<std::string> {"a", "b"}));
}

TEST(WaitingListTest, OnlyPlaceholdersOfUsableUidsArePaired)
{
    // Each of these beside one waiting entry "w" leaves "w" waiting and itself untouched.
    const std::vector<std::pair<std::string, json>> cases = {
        {"x", "a_x"}, // already paired
        {"x", "Placeholder"}, {"x", 1}, {"x", json {{"v", "placeholder"}}},
        {"x_y", "placeholder"}, // its room id would not split back into two uids
    };
    for (const auto& [uid, value] : cases) {
        WaitingList list = listed({{"w", "placeholder"}, {uid, value}});
        std::mt19937_64 random(1);
        WaitingPlan plan = list.plan(list.entries(), 0, random);
        EXPECT_FALSE(plan.changes()) << uid << " = " << value.dump();
        EXPECT_FALSE(list.hasWork(0)) << uid << " = " << value.dump();
    }
}

TEST(WaitingListTest, AnEntryListedAgainQueuesBehindThoseAlreadyWaiting)
{
    WaitingList list = listed({{"a", "placeholder"}, {"b", "a_b"}, {"c", "placeholder"}});
    list.applyPut({"b"}, "placeholder", 10); // b's player searched again
    list.applyPut({"d"}, "placeholder", 20);
    std::mt19937_64 random(1);
    WaitingPlan plan = list.plan(list.entries(), 30, random);
    ASSERT_EQ(plan.pairs.size(), 2u);
    EXPECT_EQ(uidsOf(plan.pairs[0]), (std::set<std::string> {"a", "c"}));
    EXPECT_EQ(uidsOf(plan.pairs[1]), (std::set<std::string> {"b", "d"}));
}

TEST(WaitingListTest, EntriesAreRemovedOnceTheyWaitedTheLimit)
{
    WaitingList list(STALE_MS);
    list.applyPut({"old"}, "placeholder", 0);
    list.applyPut({"paired"}, "placeholder", 0);
    list.applyPut({"paired"}, "paired_other", 5);
    EXPECT_FALSE(list.hasWork(STALE_MS - 1));
    EXPECT_TRUE(list.hasWork(STALE_MS));

    list.applyPut({"young"}, "placeholder", 30000);
    std::mt19937_64 random(1);
    WaitingPlan plan = list.plan(list.entries(), STALE_MS, random);
    // A room id does not restart the clock: the entry counts from its listing.
    EXPECT_EQ(
        std::set<std::string>(plan.removed.begin(), plan.removed.end()), (std::set<std::string> {"old", "paired"}));
    EXPECT_TRUE(plan.pairs.empty()) << "a stale entry is never paired";
    EXPECT_EQ(plan.value, json({{"young", "placeholder"}}));

    // With the last entry stale too, the plan empties the node.
    plan = list.plan(list.entries(), 30000 + STALE_MS, random);
    EXPECT_TRUE(plan.value.is_null());
}

TEST(WaitingListTest, StreamPutsAtEveryDepthKeepTheCopy)
{
    WaitingList list(STALE_MS);
    list.applyPut({}, json {{"a", "placeholder"}, {"b", "placeholder"}}, 0);
    EXPECT_TRUE(list.hasWork(0));
    list.applyPut({"b"}, nullptr, 1);
    EXPECT_FALSE(list.hasWork(1));
    EXPECT_EQ(list.entries(), json({{"a", "placeholder"}}));
    list.applyPut({}, nullptr, 2);
    EXPECT_TRUE(list.empty()) << "an emptied node leaves nothing to remember";
}

TEST(WaitingListTest, AFreshReadTeachesEntriesTheStreamHasNotShownYet)
{
    WaitingList list = listed({{"a", "placeholder"}});
    json current = {{"a", "placeholder"}, {"b", "placeholder"}};
    list.observe(current, 5);
    std::mt19937_64 random(1);
    WaitingPlan plan = list.plan(current, 5, random);
    ASSERT_EQ(plan.pairs.size(), 1u);
    EXPECT_EQ(uidsOf(plan.pairs[0]), (std::set<std::string> {"a", "b"}));

    // Gone from a fresh read: forgotten, and not written back.
    list.observe(json {{"b", "placeholder"}}, 6);
    plan = list.plan(json {{"b", "placeholder"}}, 6, random);
    EXPECT_FALSE(plan.changes());
}

} // namespace
