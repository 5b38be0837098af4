/*
 * Exercises the on-disk save through its whole life: typed values, pending writes, full disks,
 * file permissions and exclusive access, and then the choice of the data folder. Writes go to
 * memory and stay pending until a flush puts them on disk together. Most checks therefore write in
 * one store, destroy it and read through a new one. The inner blocks matter, because a second
 * store cannot open the same save while the first is alive.
 */
#include "app/LocalStore.h"

#include "FullDiskVfs.h"
#include "StoreTestSupport.h"
#include "app/DataFolder.h"
#include "app/StoreError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo {
namespace {

using testing::TempFolder;

// GoogleTest builds a new fixture object for each test, so no test sees another's save.
class LocalStoreTest : public ::testing::Test {
protected:
    TempFolder _folder;
};

TEST_F(LocalStoreTest, FlushedValuesComeBackWithTheirTypesAfterReopening)
{
    // Nests lists and a date inside a record, so that types are checked below the top level too.
    SaveRecord const record {
        {"season15", SaveList {2, 1, 0}}, {"Lv1", SaveList {0, 0, 0}}, {"when", DateTime(1772150400000, 540)}};
    {
        LocalStore store(_folder.path());
        // A key that was never written reads as an empty result that tests false, not as a default
        // value.
        EXPECT_FALSE(store.read("_record"));
        store.write("_record", record);
        store.write("_playCount", 3);
        store.write("_soundOn", false);
        store.write("_nickname", "ゲスト");
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(store.pendingCount(), 0u);
    }
    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_record"), SaveValue(record));
    EXPECT_EQ(store.read("_playCount"), SaveValue(3));
    EXPECT_EQ(store.read("_soundOn"), SaveValue(false));
    EXPECT_EQ(store.read("_nickname"), SaveValue("ゲスト"));
    EXPECT_TRUE(store.unreadableKeys().empty());
    EXPECT_TRUE(store.setAsidePaths().empty());
}

TEST_F(LocalStoreTest, WritesWithoutAFlushNeverReachTheDisk)
{
    {
        LocalStore store(_folder.path());
        store.write("_ownedCoins", 10);
        ASSERT_TRUE(store.flush());
        store.write("_ownedCoins", 20);
        store.write("_uid", "abc");
        EXPECT_EQ(store.read("_ownedCoins"), SaveValue(20));
    }
    // Destroying the store did not flush it: 20 was readable in memory, but the disk still has the
    // 10 of the last flush.
    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_ownedCoins"), SaveValue(10));
    EXPECT_FALSE(store.read("_uid"));
}

TEST_F(LocalStoreTest, ReadAsJsonPrintsOneLineOfPlainJson)
{
    LocalStore store(_folder.path());
    store.write("_rating", SaveRecord {{"season1", 1500}, {"season15", 1520.5}});
    store.write("_installDate", DateTime(1772150400000, 540));
    // Numbers without a fraction print without a decimal point: 1500, but 1520.5.
    EXPECT_EQ(store.readAsJson("_rating"), R"({"season1":1500,"season15":1520.5})");
    EXPECT_EQ(store.readAsJson("_installDate"), R"("2026-02-27T09:00:00.000+09:00")");
    EXPECT_EQ(store.readAsJson("_missing"), "null");
}

// A full disk, made with a page limit: chmod does not stop root, which runs the tests.
TEST_F(LocalStoreTest, AFailedFlushKeepsMemoryAndWritesWithTheNextFlushThatSucceeds)
{
    // SQLite pages are at most 64 KiB, so 256 KiB can never fit in the two pages allowed below.
    std::string const large(256 * 1024, 'x');
    {
        LocalStore store(_folder.path());
        store.write("_ownedCoins", 5);
        ASSERT_TRUE(store.flush());

        store.setPageLimitForTesting(2);
        store.write("_ownedCoins", 6);
        store.write("_updatedBannedWords", SaveList {large});
        EXPECT_FALSE(store.flush());
        // The run goes on with what it has in memory.
        EXPECT_EQ(store.read("_ownedCoins"), SaveValue(6));
        // The small value waits together with the large one: a flush that fails leaves all of its
        // keys pending.
        EXPECT_EQ(store.pendingCount(), 2u);

        store.write("_uid", "u1");
        EXPECT_FALSE(store.flush());
    }
    {
        // Nothing of the failed flushes reached the disk, and the file is intact.
        LocalStore store(_folder.path());
        // The 6 was small enough to fit by itself, yet the disk still has 5, so a flush takes
        // effect for all its keys or for none.
        EXPECT_EQ(store.read("_ownedCoins"), SaveValue(5));
        EXPECT_FALSE(store.read("_uid"));
        EXPECT_TRUE(store.setAsidePaths().empty());

        store.setPageLimitForTesting(2);
        store.write("_ownedCoins", 7);
        store.write("_updatedBannedWords", SaveList {large});
        EXPECT_FALSE(store.flush());
        store.setPageLimitForTesting(std::nullopt);
        // Only this key is new since the failure. The flush after it must also carry the 7 and the
        // large list that were left pending.
        store.write("_uid", "u2");
        EXPECT_TRUE(store.flush());
    }
    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_ownedCoins"), SaveValue(7));
    EXPECT_EQ(store.read("_uid"), SaveValue("u2"));
    EXPECT_EQ(store.read("_updatedBannedWords"), SaveValue(SaveList {large}));
}

// A full disk refuses even the WAL index that SQLite makes before the first read. An intact
// save still opens, with or without a log left by a crash, and its keys wait for room.
TEST_F(LocalStoreTest, AnIntactSaveOpensOnADiskTooFullForItsWalIndex)
{
    testing::FullDiskVfs disk;
    TempFolder crashed;
    {
        LocalStore store(_folder.path());
        store.write("_ownedCoins", 5);
        store.write("_nickname", "Mika");
        ASSERT_TRUE(store.flush());
        store.write("_ownedCoins", 6);
        ASSERT_TRUE(store.flush());
        // The files as a killed game leaves them: the last flush is only in the log.
        for (char const* suffix : {".db", ".db-wal"})
            testing::writeBytes(crashed.path() / (std::string("localData") + suffix),
                testing::readBytes(_folder.path() / (std::string("localData") + suffix)));
    }
    struct Case {
        char const* name;
        std::filesystem::path folder;
        double coins;
    };
    // Both cases expect 6. In the crashed folder that value is only in the log, so reading it
    // shows that the log was used although no index could be written.
    Case const cases[] = {{"closed", _folder.path(), 6}, {"crashed", crashed.path(), 6}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The disk has to be full before the store is constructed, because the index is needed
            // as soon as the save is opened.
            disk.setFull(true);
            LocalStore store(c.folder);
            EXPECT_GT(disk.refusedWrites(), 0) << "the disk refused the index";
            EXPECT_TRUE(store.indexInMemory());
            EXPECT_EQ(store.read("_ownedCoins"), SaveValue(c.coins));
            EXPECT_EQ(store.read("_nickname"), SaveValue("Mika"));
            EXPECT_TRUE(store.setAsidePaths().empty());

            store.write("_ownedCoins", 7);
            EXPECT_FALSE(store.flush());
            EXPECT_EQ(store.pendingCount(), 1u);
            // Room returns while the same store is open, and its pending key is saved without
            // reopening.
            disk.setFull(false);
            EXPECT_TRUE(store.flush());
        }
        LocalStore store(c.folder);
        // With room at opening, the index goes back to disk; the one in memory is only the
        // fallback.
        EXPECT_FALSE(store.indexInMemory());
        EXPECT_EQ(store.read("_ownedCoins"), SaveValue(7));
    }
}

// No save yet and no room to make one: the store starts empty, and the first flush that finds
// room makes the save with everything written meanwhile.
TEST_F(LocalStoreTest, AFirstLaunchOnAFullDiskStartsEmptyAndSavesOnceThereIsRoom)
{
    testing::FullDiskVfs disk;
    {
        disk.setFull(true);
        LocalStore store(_folder.path());
        EXPECT_GT(disk.refusedWrites(), 0);
        EXPECT_TRUE(store.keys().empty());
        store.write("_ownedCoins", 5);
        EXPECT_FALSE(store.flush());
        store.write("_uid", "u1");
        EXPECT_FALSE(store.flush());
        EXPECT_EQ(store.pendingCount(), 2u);
        disk.setFull(false);
        EXPECT_TRUE(store.flush());
        // A further write and flush show that a save created late goes on working like one created
        // at opening.
        store.write("_ownedCoins", 6);
        EXPECT_TRUE(store.flush());
    }
    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_ownedCoins"), SaveValue(6));
    EXPECT_EQ(store.read("_uid"), SaveValue("u1"));
    EXPECT_TRUE(store.setAsidePaths().empty());
    std::string const header = testing::readBytes(_folder.path() / "localData.db");
    // Stops the test here if the file is too short, because the next line reads byte 18, SQLite's
    // write version: 2 for WAL, 1 for a rollback journal.
    ASSERT_GT(header.size(), 18u);
    EXPECT_EQ(header[18], 2) << "made in WAL mode like every save";
}

TEST_F(LocalStoreTest, TheSaveAndItsLogAreTheOwnersOnlyWhateverTheUmask)
{
    auto modeOf = [](std::filesystem::path const& path) {
        struct stat info { };
        // A file that cannot be examined gives 0, which never equals 0600, so a missing file fails
        // the check. The 0777 mask strips the file type bits.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    // A mask of 0000 removes no permission bits, so there the 0600 has to come from the store
    // itself.
    for (mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE(mask);
        TempFolder folder;
        mode_t const previous = ::umask(mask);
        {
            LocalStore store(folder.path());
            store.write("_ownedCoins", 1);
            ASSERT_TRUE(store.flush());
            EXPECT_EQ(modeOf(store.filePath()), 0600u);
            EXPECT_EQ(modeOf(store.filePath().string() + "-wal"), 0600u);
            EXPECT_EQ(modeOf(folder.path() / "localData.lock"), 0600u);
            // The copy set aside holds the same data as the save, so it needs the same
            // permissions.
            store.keepCopyAside();
            ASSERT_EQ(store.setAsidePaths().size(), 1u);
            EXPECT_EQ(modeOf(store.setAsidePaths()[0]), 0600u);
        }
        ::umask(previous);
    }
    // A save that an older game left readable by others is narrowed at opening.
    {
        // Opened and closed only to create the file that the chmod below widens.
        LocalStore store(_folder.path());
    }
    ASSERT_EQ(::chmod((_folder.path() / "localData.db").c_str(), 0644), 0);
    LocalStore store(_folder.path());
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
}

TEST_F(LocalStoreTest, ASecondStoreOnTheSameFolderIsRefusedWithAClearMessage)
{
    LocalStore first(_folder.path());
    // A plain try block is used because the message is checked as well as the type: it has to name
    // the folder and say that it is in use.
    try {
        LocalStore second(_folder.path());
        FAIL() << "the second store opened";
    } catch (StoreLockedError const& error) {
        EXPECT_NE(std::string(error.what()).find(_folder.path().string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("in use"), std::string::npos) << error.what();
    }
    // Another store name in the same folder is another save.
    EXPECT_NO_THROW(LocalStore(_folder.path(), "otherData"));
}

TEST_F(LocalStoreTest, ASecondProcessIsRefusedUntilTheFirstHasClosed)
{
    // Two pipes put the processes in step: the child reports on `ready` that its store is open and
    // flushed, then keeps it open until the parent writes to `release`.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the remaining tests nor destroys the
    // parent's fixture. Its store is already closed by then, at the end of the try block. The exit
    // code tells the failures apart: 3 for the flush, 4 for a pipe, 5 for an exception.
    if (child == 0) {
        int code = 0;
        try {
            LocalStore store(_folder.path());
            store.write("_uid", "child");
            code = store.flush() ? 0 : 3;
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1)
                code = 4;
        } catch (...) {
            code = 5;
        }
        ::_exit(code);
    }
    testing::ChildGuard guard(child);
    // Only the child writes `ready` and reads `release`: a child that fails early then
    // shows as an end of file here instead of a test that waits for ever.
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    // Blocks until the child's byte arrives, so the attempt below surely meets a store that is
    // open.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_THROW(LocalStore(_folder.path()), StoreLockedError);

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    // Waiting for the child to end guarantees that its store is closed before the parent opens the
    // same folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    guard.release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    ::close(release[1]);

    LocalStore store(_folder.path());
    EXPECT_EQ(store.read("_uid"), SaveValue("child"));
}

TEST(DataFolderTest, OverrideThenXdgDataHomeThenHome)
{
    struct Case {
        std::optional<std::filesystem::path> override;
        char const* xdg;
        char const* home;
        char const* expected;
    };
    // An override is taken as it stands, while the other two get a subfolder appended. A relative
    // XDG path is passed over: "relative/xdg" with "/home/p" gives "/home/p/.local/share/vexlo".
    // An empty override counts as none.
    Case const cases[] = {
        {"/data/given", "/xdg", "/home/p", "/data/given"},
        {std::nullopt, "/xdg", "/home/p", "/xdg/vexlo"},
        {std::nullopt, "relative/xdg", "/home/p", "/home/p/.local/share/vexlo"},
        {std::nullopt, nullptr, "/home/p", "/home/p/.local/share/vexlo"},
        {std::filesystem::path(), "/xdg", "/home/p", "/xdg/vexlo"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(resolveDataFolder(c.override, c.xdg, c.home), std::filesystem::path(c.expected)) << c.expected;
    // With nothing to build a path from, the function throws and does not pick a folder of its
    // own.
    EXPECT_THROW(resolveDataFolder(std::nullopt, nullptr, nullptr), StoreError);
}

TEST(DataFolderTest, MissingLevelsAreCreatedForTheOwnerOnly)
{
    TempFolder root;
    std::filesystem::path const folder = root.path() / "share" / "vexlo";
    LocalStore store(folder);
    // Both levels were missing, and the one in between must be as private as the last.
    for (auto const& level : {root.path() / "share", folder}) {
        struct stat info { };
        ASSERT_EQ(::stat(level.c_str(), &info), 0) << level;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
    }
    // A regular file stands where the folder should be, so the store cannot be created there.
    testing::writeBytes(root.path() / "file", "x");
    EXPECT_THROW(LocalStore(root.path() / "file"), StoreError);
}

} // namespace
} // namespace vexlo
