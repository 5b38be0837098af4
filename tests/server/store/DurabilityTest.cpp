#include "store/Snapshotter.h"
#include "store/TreeStore.h"
#include "store/WriteLog.h"

#include <csignal>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlo::server;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class DurabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexlo-store-XXXXXX";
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
        o.seed = 3;
        return o;
    }

    std::vector<std::string> files(const char* prefix) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A mix of every kind of write, so that replay is checked for each.
    static void writeMix(TreeStore& store, int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            std::string k = std::to_string(i);
            store.set(Path::parse("/items/" + k), {{"n", i}, {"half", i / 2.0}, {"name", "item" + k}});
            store.update(Path::parse("/"), {{"counters/c" + std::to_string(i % 7), i}, {"items/" + k + "/flag", true}});
            store.push(Path::parse("/log"), {{"i", i}});
            if (i % 5 == 0)
                store.set(Path::parse("/items/" + k), nullptr);
        }
    }

    fs::path base;
    fs::path dir;
};

} // namespace

TEST_F(DurabilityTest, ReopenRestoresEveryKindOfWrite)
{
    json expected;
    {
        TreeStore store(options());
        writeMix(store, 200);
        store.set(Path::parse("/arr"), json::array({1, "two", 3.5}));
        store.sync(); // reads show acknowledged writes only
        expected = store.get({});
    }
    TreeStore reopened(options());
    EXPECT_EQ(reopened.get({}), expected);
    EXPECT_GT(reopened.stats().recordsReplayed, 600u);
    EXPECT_EQ(reopened.stats().tornBytesDropped, 0u);
}

TEST_F(DurabilityTest, CompletionsFireOnceEachInWriteOrder)
{
    std::mutex mutex;
    std::vector<int> order;
    {
        TreeStore store(options());
        for (int i = 0; i < 2000; ++i) {
            store.set(Path::parse("/k/" + std::to_string(i)), i, [&, i](std::error_code error) {
                EXPECT_FALSE(error);
                std::lock_guard lock(mutex);
                order.push_back(i);
            });
        }
        // A write that changes nothing still completes, in its turn.
        store.update(Path::parse("/"), json::object(), [&](std::error_code) {
            std::lock_guard lock(mutex);
            order.push_back(-1);
        });
        store.sync();
        std::lock_guard lock(mutex);
        ASSERT_EQ(order.size(), 2001u);
    }
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(order.back(), -1);
}

TEST_F(DurabilityTest, SnapshotsCompactTheLogAndRestartFromThem)
{
    json expected;
    {
        TreeStore store(options(16 * 1024));
        writeMix(store, 600);
        store.waitForSnapshot();
        EXPECT_GE(store.stats().snapshotsWritten, 1u);
        store.set(Path::parse("/"), "a primitive root survives a snapshot too");
        store.snapshot();
        store.waitForSnapshot();
        store.set(Path::parse("/after"), 1);
        store.sync();
        expected = store.get({});
    }
    // Only the newest snapshot and the logs it does not cover are left.
    EXPECT_EQ(files("snapshot-").size(), 1u);
    EXPECT_EQ(files("log-").size(), 1u);
    TreeStore reopened(options(16 * 1024));
    EXPECT_EQ(reopened.get({}), expected);
    EXPECT_EQ(reopened.stats().recordsReplayed, 1u);
}

// Without syncs the store's thread writes records itself while the writer thread is idle, and
// hands them to the writer while it is busy (a rotation, an earlier batch): completions and
// events still come in write order, each once, and a reopen sees every acknowledged write.
TEST_F(DurabilityTest, WithoutSyncsWritesStayInOrderAcrossSnapshots)
{
    TreeStoreOptions o = options(8 * 1024);
    o.sync = false;
    std::vector<int> completed;
    std::vector<int> heard;
    json expected;
    {
        TreeStore store(o);
        store.subscribe(Path::parse("/k"), [&](const StreamEvent& event) {
            if (event.type == StreamEvent::Type::Put && event.path != "/" && event.data.is_number())
                heard.push_back(event.data.get<int>());
        });
        for (int i = 0; i < 3000; ++i) {
            store.set(Path::parse("/k/" + std::to_string(i % 50)), i, [&, i](std::error_code error) {
                EXPECT_FALSE(error);
                completed.push_back(i);
            });
            if (i % 700 == 0)
                store.snapshot();
        }
        store.sync();
        // A snapshot runs beside the writes: sync() waits for the writes, not for it.
        store.waitForSnapshot();
        EXPECT_GE(store.stats().snapshotsWritten, 1u);
        expected = store.get({});
    }
    ASSERT_EQ(completed.size(), 3000u);
    ASSERT_EQ(heard.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(completed[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(heard[static_cast<std::size_t>(i)], i);
    }
    TreeStore reopened(o);
    EXPECT_EQ(reopened.get({}), expected);
}

TEST_F(DurabilityTest, SnapshotHoldsTheTreeAsItWasWhenItStarted)
{
    TreeStore store(options());
    for (int i = 0; i < 3000; ++i)
        store.set(Path::parse("/big/n" + std::to_string(i % 100) + "/m" + std::to_string(i)), i);
    store.sync();
    json atSnapshot = store.get({});
    store.snapshot();
    // Writes racing the serialiser, all over the tree it is reading.
    for (int i = 0; i < 3000; ++i) {
        store.set(Path::parse("/big/n" + std::to_string(i % 100) + "/m" + std::to_string(i)), -i);
        if (i % 10 == 0)
            store.set(Path::parse("/big/n" + std::to_string(i % 100)), nullptr);
    }
    store.waitForSnapshot();
    std::vector<std::string> snapshots = files("snapshot-");
    ASSERT_EQ(snapshots.size(), 1u);
    uint64_t generation = 0;
    NodePtr loaded = Snapshotter::load(dir / snapshots.front(), generation);
    EXPECT_EQ(nodeToJson(loaded.get()), atSnapshot);
    store.sync();
    EXPECT_NE(store.get({}), atSnapshot);
}

TEST_F(DurabilityTest, TornLastRecordIsDroppedAndTheLogStaysUsable)
{
    json expected;
    {
        TreeStore store(options());
        writeMix(store, 50);
        store.sync();
        expected = store.get({});
    }
    std::vector<std::string> logs = files("log-");
    ASSERT_EQ(logs.size(), 1u);
    fs::path log = dir / logs.front();
    uint64_t intact = fs::file_size(log);
    // A record whose header promises more bytes than made it to disk.
    std::string torn;
    WriteLog::appendRecord(torn, std::string(100, 'x'));
    {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out.write(torn.data(), 60);
    }
    {
        TreeStore store(options());
        EXPECT_EQ(store.get({}), expected);
        EXPECT_EQ(store.stats().tornBytesDropped, 60u);
        EXPECT_EQ(fs::file_size(log), intact);
        store.set(Path::parse("/later"), 1);
        expected["later"] = 1;
    }
    // A record that is complete but whose bytes are damaged is dropped as well.
    {
        std::fstream io(log, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(static_cast<std::streamoff>(fs::file_size(log) - 2));
        io.put('\x7f');
    }
    TreeStore store(options());
    expected.erase("later");
    EXPECT_EQ(store.get({}), expected);
    EXPECT_GT(store.stats().tornBytesDropped, 0u);
}

TEST_F(DurabilityTest, LogCutAnywhereRecoversAWholePrefixOfWrites)
{
    {
        TreeStore store(options());
        for (int i = 0; i < 60; ++i)
            store.update(Path::parse("/"), {{"seq", i}, {"items/i" + std::to_string(i), std::string(i, 'v')}});
    }
    fs::path log = dir / files("log-").front();
    uint64_t size = fs::file_size(log);
    fs::path copy = base / "log.copy";
    fs::copy_file(log, copy);
    for (uint64_t cut = 0; cut < size; cut += 37) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        fs::copy_file(copy, log, fs::copy_options::overwrite_existing);
        fs::resize_file(log, cut);
        TreeStore store(options());
        // Each update is one record: either all of it came back or none of it.
        json tree = store.get({});
        int seq = tree.is_null() ? -1 : tree["seq"].get<int>();
        json items = store.get(Path::parse("/items"));
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(items.is_object() && items.contains("i" + std::to_string(i)), i <= seq) << i;
        EXPECT_EQ(fs::file_size(log), cut - store.stats().tornBytesDropped);
    }
}

// A disk that stops taking data (here: a file size limit) must show as failed completions,
// never as success, and what failed must not come back at the next start. (Writes that still
// fit after a failure may succeed: the log tries again; FullDiskTest covers the recovery.)
TEST_F(DurabilityTest, FailedLogWritesAreReportedAndNeverComeBack)
{
    fs::create_directories(base);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        {
            TreeStore store(options());
            for (int32_t i = 0; i < 400; ++i) {
                store.set(
                    Path::parse("/w/" + std::to_string(i)), std::string(100, 'x'), [fd = fds[1], i](std::error_code e) {
                        int32_t report = e ? -1 - i : i;
                        (void)!::write(fd, &report, sizeof report);
                    });
                if (i < 20)
                    store.sync(); // the first writes go in batches of their own, well below the limit
            }
            store.sync();
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<int32_t> reports;
    int32_t value = 0;
    while (::read(fds[0], &value, sizeof value) == sizeof value)
        reports.push_back(value);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(reports.size(), 400u);
    std::size_t firstFailure = reports.size();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        bool failed = reports[i] < 0;
        EXPECT_EQ(failed ? -1 - reports[i] : reports[i], static_cast<int32_t>(i));
        if (failed && firstFailure == reports.size())
            firstFailure = i;
    }
    EXPECT_GE(firstFailure, 20u);
    EXPECT_LT(firstFailure, 100u); // 100 records are past the limit
    TreeStore store(options());
    EXPECT_EQ(store.stats().tornBytesDropped, 0u);
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(store.get(Path::parse("/w/" + std::to_string(i))).is_string(), reports[i] >= 0) << i;
}

TEST_F(DurabilityTest, FilesAreReadableOnlyByTheOwner)
{
    {
        TreeStore store(options(1024));
        writeMix(store, 40);
        store.waitForSnapshot();
    }
    struct stat info { };
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 2u);
}

TEST_F(DurabilityTest, UnusableFolderIsASystemError)
{
    fs::create_directories(base);
    std::ofstream(base / "plain-file") << "x";
    TreeStoreOptions o = options();
    o.dataDir = base / "plain-file" / "db";
    EXPECT_THROW(TreeStore store(o), std::system_error);
}

TEST_F(DurabilityTest, SecondStoreOnTheSameFolderIsRefused)
{
    auto first = std::make_unique<TreeStore>(options());
    first->set(Path::parse("/a"), 1);
    try {
        TreeStore second(options());
        ADD_FAILURE() << "a second store opened the same folder";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another process"), std::string::npos) << e.what();
    }
    first.reset();
    TreeStore again(options());
    EXPECT_EQ(again.get(Path::parse("/a")), 1);
}

TEST_F(DurabilityTest, CorruptSnapshotStopsTheStartInsteadOfLosingData)
{
    {
        TreeStore store(options());
        writeMix(store, 20);
        store.snapshot();
        store.waitForSnapshot();
    }
    fs::path snapshot = dir / files("snapshot-").front();
    {
        std::fstream io(snapshot, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(20);
        io.put('\x55');
    }
    EXPECT_THROW(TreeStore store(options()), std::runtime_error);
}

// A child process writes a burst and reports each write whose completion fired through a pipe;
// it is killed mid-burst. Every reported write must be there after reopening.
TEST_F(DurabilityTest, AcknowledgedWritesSurviveSigkill)
{
    fs::create_directories(base);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        int out = fds[1];
        {
            // Small snapshots, so that the kill may also land in a snapshot or a log switch.
            TreeStore store(options(64 * 1024));
            // Bounded, so that a very slow disk cannot make the child grow without end.
            for (int32_t i = 0; i < 400000; ++i) {
                auto ack = [out, i](std::error_code error) {
                    if (!error)
                        (void)!::write(out, &i, sizeof i);
                };
                if (i % 3 == 0)
                    store.set(
                        Path::parse("/burst/s" + std::to_string(i)), {{"i", i}, {"pad", std::string(50, 'p')}}, ack);
                else if (i % 3 == 1)
                    store.update(Path::parse("/burst"), {{"u" + std::to_string(i) + "/i", i}, {"last", i}}, ack);
                else
                    store.push(Path::parse("/pushed"), {{"i", i}}, ack);
            }
            store.sync();
            for (;;)
                ::pause(); // wait for the kill
        }
    }
    ::close(fds[1]);
    std::set<int32_t> acknowledged;
    int32_t value = 0;
    while (acknowledged.size() < 20000 && ::read(fds[0], &value, sizeof value) == sizeof value)
        acknowledged.insert(value);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Acks written before the kill are still in the pipe.
    while (::read(fds[0], &value, sizeof value) == sizeof value)
        acknowledged.insert(value);
    ::close(fds[0]);
    ASSERT_GE(acknowledged.size(), 20000u);

    TreeStore store(options());
    json burst = store.get(Path::parse("/burst"));
    std::set<int32_t> pushed;
    json pushedTree = store.get(Path::parse("/pushed"));
    for (const json& child : pushedTree)
        pushed.insert(child["i"].get<int32_t>());
    std::size_t missing = 0;
    for (int32_t i : acknowledged) {
        bool present = i % 3 == 0 ? burst.contains("s" + std::to_string(i))
            : i % 3 == 1          ? burst.contains("u" + std::to_string(i))
                                  : pushed.count(i) == 1;
        if (!present && ++missing < 5)
            ADD_FAILURE() << "acknowledged write " << i << " lost";
    }
    EXPECT_EQ(missing, 0u);
    // No hole: the store holds a prefix of the burst (writes apply and log in order).
    int32_t highest = *acknowledged.rbegin();
    EXPECT_GE(burst["last"].get<int32_t>(), highest % 3 == 1 ? highest : highest - 2);
}
