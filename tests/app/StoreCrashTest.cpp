#include "StoreTestSupport.h"
#include "app/LocalStore.h"

#include <chrono>
#include <csignal>
#include <random>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo {
namespace {

// State n of the writer: three keys that one flush changes together. The text varies in
// size up to several pages, so that a flush spans many pages and a torn one would show.
std::string textOf(int n)
{
    return std::string(static_cast<std::size_t>(n * 7919 % 16000), static_cast<char>('a' + n % 26));
}

SaveList listOf(int n)
{
    SaveList list;
    for (int i = 0; i < n % 50; ++i)
        list.push_back(SaveRecord {{"n", n}, {"i", i}});
    return list;
}

// Runs in the child: flushes states start+1, start+2, ... for ever, reporting each one on
// `progress` after it is committed. The parent kills it at a random moment.
[[noreturn]] void writeForever(std::filesystem::path const& folder, int progress)
{
    try {
        LocalStore store(folder);
        SaveValue const* counter = store.find("counter");
        int n = counter != nullptr ? static_cast<int>(*counter->getIf<double>()) : 0;
        if (::write(progress, &n, sizeof n) != sizeof n)
            ::_exit(3);
        for (;;) {
            ++n;
            store.write("counter", n);
            store.write("text", textOf(n));
            store.write("list", listOf(n));
            if (!store.flush())
                ::_exit(4);
            if (::write(progress, &n, sizeof n) != sizeof n)
                ::_exit(3);
        }
    } catch (...) {
        ::_exit(5);
    }
}

TEST(StoreCrashTest, AFlushKilledAtAnyMomentLeavesTheStateBeforeOrAfterIt)
{
    constexpr int ROUNDS = 220;
    testing::TempFolder folder;
    std::mt19937 random(20261223);
    // Kills fall within about four flushes of the start of the writing; how long a flush
    // takes depends on the disk, the load and the build (sanitizers), so round 0 measures it.
    std::uniform_int_distribution<int> delayUs;
    int kills = 0;
    int finishedButUnreported = 0;
    int lost = 0;
    int previous = 0;

    for (int round = 0; round < ROUNDS; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            writeForever(folder.path(), progress[1]);
        }
        ::close(progress[1]);
        testing::ChildGuard guard(child);

        // The first report says the store is open and the flushes begin.
        int start = -1;
        ASSERT_EQ(::read(progress[0], &start, sizeof start), static_cast<ssize_t>(sizeof start)) << "round " << round;
        ASSERT_EQ(start, previous) << "round " << round;
        int committed = start;
        if (round == 0) {
            constexpr int CALIBRATION_FLUSHES = 20;
            auto const begin = std::chrono::steady_clock::now();
            for (int i = 0; i < CALIBRATION_FLUSHES; ++i)
                ASSERT_EQ(::read(progress[0], &committed, sizeof committed), static_cast<ssize_t>(sizeof committed));
            double const flushUs
                = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count()
                / CALIBRATION_FLUSHES;
            delayUs = std::uniform_int_distribution<int>(0, static_cast<int>(4 * flushUs));
            RecordProperty("flushUs", static_cast<int>(flushUs));
        } else {
            ::usleep(static_cast<useconds_t>(delayUs(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        guard.release();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << status << " in round " << round;
        ++kills;

        for (int n; ::read(progress[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);)
            committed = n;
        ::close(progress[0]);

        LocalStore store(folder.path());
        ASSERT_TRUE(store.unreadableKeys().empty()) << "round " << round;
        ASSERT_TRUE(store.setAsidePaths().empty()) << "round " << round;
        SaveValue const* counter = store.find("counter");
        int const found = counter != nullptr ? static_cast<int>(*counter->getIf<double>()) : 0;
        // Committed and reported, or committed just before the kill and not yet reported.
        ASSERT_TRUE(found == committed || found == committed + 1)
            << "round " << round << ": found state " << found << " after state " << committed;
        if (found > 0) {
            ASSERT_TRUE(store.read("text") == SaveValue(textOf(found))) << "round " << round;
            ASSERT_TRUE(store.read("list") == SaveValue(listOf(found))) << "round " << round;
        }
        finishedButUnreported += found == committed + 1 ? 1 : 0;
        lost += found == committed ? 1 : 0;
        previous = found;
    }
    EXPECT_GE(kills, 200);
    // Both outcomes of an interrupted flush occurred (the kill came before or after the
    // commit point), and the writer got through flushes between kills: on a loaded machine a
    // flush takes longer than round 0 measured, so kills fall earlier and some rounds commit
    // nothing.
    EXPECT_GT(finishedButUnreported, 0);
    EXPECT_GT(lost, 0);
    EXPECT_GT(previous, ROUNDS / 4);
    RecordProperty("flushes", previous);
    RecordProperty("finishedButUnreported", finishedButUnreported);
    RecordProperty("lost", lost);
    EXPECT_TRUE(folder.filesContaining(".unreadable-").empty());
}

} // namespace
} // namespace vexlo
