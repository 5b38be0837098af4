#include "FaultyDisk.h"
#include "store/TreeStore.h"

#include <csignal>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlo::server;
using vexlo::server::test::FaultyDisk;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

Path p(const std::string& text)
{
    return Path::parse(text);
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexlo-full-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        dir = base / "db";
    }
    void TearDown() override { fs::remove_all(base); }

    TreeStoreOptions options(uint64_t snapshotAfter = 64ull << 20) const
    {
        TreeStoreOptions o;
        o.dataDir = dir;
        o.snapshotAfterLogBytes = snapshotAfter;
        o.seed = 5;
        o.disk = disk;
        return o;
    }

    std::shared_ptr<FaultyDisk> disk = std::make_shared<FaultyDisk>();
    fs::path base;
    fs::path dir;
};

// What one listener heard, as "path data" lines.
struct Heard {
    std::vector<std::string> events;
    Listener listener()
    {
        return [this](const StreamEvent& e) { events.push_back(e.path + " " + e.data.dump()); };
    }
};

} // namespace

TEST_F(FullDiskTest, WritesOnTheirWayToDiskAreNeitherReadNorHeard)
{
    TreeStore store(options());
    store.set(p("/room/a"), 1);
    store.sync();
    Heard heard;
    store.subscribe(p("/room"), heard.listener());
    std::string ackedTag = store.etag(p("/room"));

    disk->switches().holdSyncs = 1;
    store.set(p("/room/a"), 2);
    // Prepared on top of the pending write, as a rules check or an increment must be.
    PreparedWrite increment = store.prepareUpdate(p("/room"), {{"a", {{".sv", {{"increment", 10}}}}}});
    EXPECT_EQ(store.afterView(increment, p("/room/a"))->val(), 12);
    EXPECT_EQ(store.view(p("/room/a"), Reading::Latest)->val(), 2);
    store.apply(std::move(increment));

    EXPECT_EQ(store.get(p("/room")), json({{"a", 1}}));
    EXPECT_EQ(store.view(p("/room/a"))->val(), 1);
    EXPECT_EQ(store.etag(p("/room")), ackedTag);
    EXPECT_NE(store.etag(p("/room"), Reading::Latest), ackedTag);
    EXPECT_TRUE(store.hasPendingWrites(p("/room")));
    EXPECT_TRUE(store.hasPendingWrites(p("/room/a/deeper")));
    EXPECT_TRUE(store.hasPendingWrites(p("/")));
    EXPECT_FALSE(store.hasPendingWrites(p("/elsewhere")));
    EXPECT_TRUE(heard.events.empty());

    // A conditional write waits until what it compares with is what it would land on.
    bool elsewhere = false;
    store.afterPendingWrites(p("/elsewhere"), [&] { elsewhere = true; });
    EXPECT_TRUE(elsewhere);
    json seenByWaiter;
    store.afterPendingWrites(p("/room/a"), [&] { seenByWaiter = store.get(p("/room/a")); });
    EXPECT_TRUE(seenByWaiter.is_null());

    disk->switches().holdSyncs = 0;
    store.sync();
    EXPECT_EQ(seenByWaiter, 12);
    EXPECT_EQ(store.get(p("/room/a")), 12);
    EXPECT_EQ(heard.events, (std::vector<std::string> {"/a 2", "/ {\"a\":12}"}));
    EXPECT_FALSE(store.hasPendingWrites(p("/room")));
}

// Each way a disk fails a write: the write and every write prepared on top of it fail, nothing
// of them is ever read, heard or found after a restart, and the store works again as soon as
// the disk does, without a restart.
TEST_F(FullDiskTest, FailedLogWriteRollsBackAndTheStoreRecovers)
{
    struct Case {
        const char* name;
        std::atomic<int> FaultyDisk::Switches::*fault;
    };
    const Case cases[] = {
        {"disk full in the middle of a record", &FaultyDisk::Switches::full},
        {"sync fails", &FaultyDisk::Switches::failSyncs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        {
            // Commits only at sync: the store's thread learns of the failure at one known moment.
            TreeStoreOptions o = options();
            o.post = [](std::function<void()>) { return true; };
            TreeStore store(o);
            store.set(p("/keep"), 1);
            store.sync();
            Heard heard;
            store.subscribe(p("/"), heard.listener());

            disk->switches().*c.fault = 1;
            std::vector<std::error_code> results;
            auto record = [&results](std::error_code e) { results.push_back(e); };
            store.set(p("/lost"), {{"big", std::string(5000, 'x')}}, record);
            store.update(p("/keep"), {{"n", {{".sv", {{"increment", 1}}}}}}, record);
            PreparedWrite preparedBeforeTheRollback = store.prepareSet(p("/late"), 1);
            store.sync();
            ASSERT_EQ(results.size(), 2u);
            EXPECT_TRUE(results[0]) << "a write that never reached the disk was acknowledged";
            EXPECT_TRUE(results[1]) << "a write prepared on a failed one was acknowledged";
            // The latest tree fell back: what was prepared on the failed state fails too.
            store.apply(std::move(preparedBeforeTheRollback), record);
            ASSERT_EQ(results.size(), 3u);
            EXPECT_TRUE(results[2]);
            EXPECT_EQ(store.get({}), json({{"keep", 1}}));
            EXPECT_EQ(store.view({}, Reading::Latest)->val(), json({{"keep", 1}}));
            EXPECT_TRUE(heard.events.empty());

            // Still failing while the disk is.
            store.set(p("/stillFull"), 1, record);
            store.sync();
            ASSERT_EQ(results.size(), 4u);
            EXPECT_TRUE(results[3]);

            disk->switches().*c.fault = 0;
            store.update(p("/keep"), {{"n", {{".sv", {{"increment", 1}}}}}}, record);
            store.set(p("/after"), 2, record);
            store.sync();
            ASSERT_EQ(results.size(), 6u);
            EXPECT_FALSE(results[4]) << results[4].message();
            EXPECT_FALSE(results[5]) << results[5].message();
            EXPECT_EQ(store.get({}), json({{"keep", {{"n", 1}}}, {"after", 2}}));
            EXPECT_EQ(heard.events, (std::vector<std::string> {"/keep {\"n\":1}", "/after 2"}));
            EXPECT_EQ(store.stats().writesFailed, 4u);
        }
        TreeStore reopened(options());
        EXPECT_EQ(reopened.get({}), json({{"keep", {{"n", 1}}}, {"after", 2}}));
        // The failed record was cut off at once, so nothing is left to drop at start.
        EXPECT_EQ(reopened.stats().tornBytesDropped, 0u);
    }
}

// A child process writes, reads and reports through a pipe, in the order it happened: "A" for a
// write acknowledged, "F" for a write failed, "R" for a value it read. The disk fills up in the
// middle of each round and the child is killed, sometimes while the disk is full. After each
// kill every acknowledged write must be there, no failed write may be, and no value may ever
// have been read before its write was acknowledged.
TEST_F(FullDiskTest, KillLoopWithAFullDiskInTheMiddle)
{
    struct Message {
        char kind;
        int32_t round;
        int32_t i;
    };
    std::set<std::pair<int32_t, int32_t>> acked;
    std::set<std::pair<int32_t, int32_t>> failed;
    constexpr int ROUNDS = 4;
    for (int32_t round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool killWhileFull = round % 2 == 1;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            int out = fds[1];
            auto say = [out](char kind, int32_t r, int32_t i) {
                Message m {kind, r, i};
                (void)!::write(out, &m, sizeof m);
            };
            // Small snapshots, so that snapshots and log switches meet the full disk too.
            TreeStore store(options(32 * 1024));
            for (int32_t i = 0; i < 2'000'000; ++i) {
                std::string key = "/w/r" + std::to_string(round) + "_" + std::to_string(i);
                store.set(p(key), {{"i", i}, {"pad", std::string(40, 'p')}},
                    [say, round, i](std::error_code e) { say(e ? 'F' : 'A', round, i); });
                if (i % 5 == 0 && i > 0) {
                    int32_t j = i - 1 - (i / 5) % 7;
                    if (j >= 0 && !store.get(p("/w/r" + std::to_string(round) + "_" + std::to_string(j))).is_null())
                        say('R', round, j);
                }
            }
            store.sync();
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        std::set<std::pair<int32_t, int32_t>> ackedThisRound;
        std::set<std::pair<int32_t, int32_t>> failedThisRound;
        std::size_t readBeforeAck = 0;
        std::size_t readOfFailed = 0;
        auto handle = [&](const Message& m) {
            std::pair key {m.round, m.i};
            if (m.kind == 'A')
                ackedThisRound.insert(key);
            else if (m.kind == 'F')
                failedThisRound.insert(key);
            else if (!ackedThisRound.count(key))
                ++(failedThisRound.count(key) ? readOfFailed : readBeforeAck);
        };
        enum class Phase { BeforeFull, Full, AfterFull } phase = Phase::BeforeFull;
        std::size_t failsAtFull = 0;
        std::size_t acksAtRecovery = 0;
        Message m {};
        while (::read(fds[0], &m, sizeof m) == sizeof m) {
            handle(m);
            if (phase == Phase::BeforeFull && ackedThisRound.size() >= 3000) {
                disk->switches().full = 1;
                phase = Phase::Full;
            } else if (phase == Phase::Full && failedThisRound.size() >= 300) {
                failsAtFull = failedThisRound.size();
                if (killWhileFull)
                    break;
                disk->switches().full = 0;
                acksAtRecovery = ackedThisRound.size();
                phase = Phase::AfterFull;
            } else if (phase == Phase::AfterFull && ackedThisRound.size() >= acksAtRecovery + 3000) {
                break;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        // Messages written before the kill are still in the pipe.
        while (::read(fds[0], &m, sizeof m) == sizeof m)
            handle(m);
        ::close(fds[0]);
        disk->switches().full = 0;
        ASSERT_GE(failsAtFull, 300u) << "the disk never filled up";
        if (!killWhileFull) {
            // Acknowledged again after the failures: the store recovered without a restart.
            ASSERT_GE(ackedThisRound.size(), acksAtRecovery + 3000);
        }
        EXPECT_EQ(readBeforeAck, 0u) << "values were read before their write was acknowledged";
        EXPECT_EQ(readOfFailed, 0u) << "values of failed writes were read";
        for (const auto& key : ackedThisRound)
            EXPECT_FALSE(failedThisRound.count(key)) << "write " << key.second << " both acknowledged and failed";
        acked.insert(ackedThisRound.begin(), ackedThisRound.end());
        failed.insert(failedThisRound.begin(), failedThisRound.end());

        TreeStore store(options());
        json written = store.get(p("/w"));
        std::size_t lost = 0;
        for (const auto& [r, i] : acked) {
            if (!written.contains("r" + std::to_string(r) + "_" + std::to_string(i)) && ++lost < 5)
                ADD_FAILURE() << "acknowledged write r" << r << "_" << i << " lost";
        }
        EXPECT_EQ(lost, 0u);
        std::size_t resurrected = 0;
        for (const auto& [r, i] : failed) {
            if (written.contains("r" + std::to_string(r) + "_" + std::to_string(i)) && ++resurrected < 5)
                ADD_FAILURE() << "failed write r" << r << "_" << i << " came back";
        }
        EXPECT_EQ(resurrected, 0u);
    }
}
