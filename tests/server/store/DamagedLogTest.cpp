/*
 * Damages the files of a small store on disk and checks what the next start makes of them. The
 * tests write some records, let the store close, alter or remove a file, and then construct a
 * store on the same directory, with or without repair. Damage with records after it must make the
 * constructor throw, while a bad last record is dropped and only noted. Record offsets are taken
 * while the log is still intact, because they are the reference for the error texts and file
 * sizes.
 */
#include "store/Snapshotter.h"
#include "store/TreeStore.h"
#include "store/WriteLog.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed when the statement ends, before a
    // store opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Where each record of a log starts.
std::vector<uint64_t> recordOffsets(const fs::path& log)
{
    std::vector<uint64_t> offsets;
    uint64_t at = 0;
    WriteLog::readRecords(log, [&](std::string_view payload) {
        offsets.push_back(at);
        // A record takes 8 bytes of header plus its payload: payloads of 40 and 50 bytes would put
        // the first three records at 0, 48 and 106.
        at += 8 + payload.size();
    });
    return offsets;
}

class DamagedLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/vexlo-damaged-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        // A level below the temporary directory, so that a test can delete the store's directory
        // and begin again while base stays.
        dir = base / "db";
    }
    void TearDown() override { fs::remove_all(base); }

    TreeStoreOptions options(bool repair = false) const
    {
        TreeStoreOptions o;
        o.dataDir = dir;
        o.repair = repair;
        return o;
    }

    // Writes /seq/0 .. /seq/count-1, one record each, into the first log.
    void writeRecords(int count)
    {
        // Closed on return, so callers can edit the log with no store open on it.
        TreeStore store(options());
        for (int i = 0; i < count; ++i)
            store.set(Path::parse("/seq/k" + std::to_string(i)), {{"i", i}, {"pad", std::string(30, 'p')}});
    }

    static json firstRecords(int count)
    {
        json seq = json::object();
        for (int i = 0; i < count; ++i)
            seq["k" + std::to_string(i)] = {{"i", i}, {"pad", std::string(30, 'p')}};
        // A tree without records reads as null, not as an empty object. This matters when the
        // first record is the damaged one and repair keeps nothing.
        return count == 0 ? json(nullptr) : json {{"seq", seq}};
    }

    // Gives the text of the exception that a start throws, or an empty string if the store starts.
    // An unexpected start therefore fails the callers' searches in the text.
    std::string refusal(bool repair = false) const
    {
        try {
            TreeStore store(options(repair));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    fs::path base;
    fs::path dir;
};

} // namespace

// Damage that is not a torn tail: the start is refused, naming the file and the byte, and with
// repair the store starts with exactly the records before that byte, the damaged file kept.
TEST_F(DamagedLogTest, DamageIsRefusedWithFileAndByteAndRepairKeepsTheIntactPrefix)
{
    struct Case {
        const char* name;
        // Damages the log whose record offsets are given; returns the record the damage is in.
        std::function<int(std::string& bytes, const std::vector<uint64_t>& offsets)> damage;
    };
    const std::vector<Case> cases = {
        {"a flipped bit in a middle record's data",
            [](std::string& bytes, const std::vector<uint64_t>& at) {
                // Skips the 8 header bytes and changes the sixth byte of the payload.
                bytes[at[20] + 8 + 5] ^= 0x10;
                return 20;
            }},
        {"a flipped bit in the first record",
            [](std::string& bytes, const std::vector<uint64_t>& at) {
                bytes[at[0] + 12] ^= 0x01;
                return 0;
            }},
        {"a flipped bit in a middle record's length",
            [](std::string& bytes, const std::vector<uint64_t>& at) {
                // Falls inside the header. With a wrong length the start of the next record is
                // lost too, yet the error must still name the start of record 25.
                bytes[at[25] + 2] ^= 0x40;
                return 25;
            }},
        {"a flipped bit in the record before the last",
            [](std::string& bytes, const std::vector<uint64_t>& at) {
                // The closest to the end that still counts as damage, because one intact record
                // follows. With 40 records this is index 38.
                bytes[at[at.size() - 2] + 9] ^= 0x02;
                return static_cast<int>(at.size()) - 2;
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left a repaired log and a ".damaged" copy behind, which would mix with
        // the new records.
        fs::remove_all(dir);
        writeRecords(40);
        fs::path log = WriteLog::fileName(dir, 1);
        std::vector<uint64_t> offsets = recordOffsets(log);
        ASSERT_EQ(offsets.size(), 40u);
        std::string original = readAll(log);
        std::string damaged = original;
        int bad = c.damage(damaged, offsets);
        writeAll(log, damaged);

        std::string text = refusal();
        EXPECT_NE(text.find(log.string()), std::string::npos) << text;
        // The byte named is where the damaged record starts, not the flipped byte: for the first
        // case at[20], not at[20] + 13.
        EXPECT_NE(text.find("at byte " + std::to_string(offsets[static_cast<std::size_t>(bad)])), std::string::npos)
            << text;
        EXPECT_EQ(readAll(log), damaged) << "a refused start changed the file";

        {
            TreeStore store(options(true));
            EXPECT_EQ(store.get({}), firstRecords(bad));
            ASSERT_EQ(store.startNotes().size(), 1u);
            EXPECT_NE(store.startNotes().front().find("log-000000000001.vxl.damaged"), std::string::npos)
                << store.startNotes().front();
            // Shows that the repaired log can be appended to; the reopening below, without repair,
            // must find this write after the kept records and have nothing to note.
            store.set(Path::parse("/afterRepair"), true);
        }
        EXPECT_EQ(readAll(fs::path(log.string() + ".damaged")), damaged);
        TreeStore reopened(options());
        json expected = firstRecords(bad);
        // If no record was kept, expected is null here, and the assignment by key turns it into an
        // object.
        expected["afterRepair"] = true;
        EXPECT_EQ(reopened.get({}), expected);
        EXPECT_TRUE(reopened.startNotes().empty());
    }
}

TEST_F(DamagedLogTest, LogCutShortBeforeALaterLogIsDamageNotATornTail)
{
    writeRecords(30);
    fs::path first = WriteLog::fileName(dir, 1);
    fs::path second = WriteLog::fileName(dir, 2);
    std::vector<uint64_t> offsets = recordOffsets(first);
    std::string bytes = readAll(first);
    // The second log holds the writes that came after (here: the same records again, which
    // is all the test needs of them), and the first lost its end.
    writeAll(second, bytes);
    // Keeps ten whole records and 5 of the 8 header bytes of the eleventh.
    writeAll(first, bytes.substr(0, offsets[10] + 5));

    std::string text = refusal();
    EXPECT_NE(text.find(first.string() + " at byte " + std::to_string(offsets[10])), std::string::npos) << text;
    EXPECT_NE(text.find("later log files follow"), std::string::npos) << text;

    {
        TreeStore store(options(true));
        // The second log holds k0 to k29 intact, so finding only k0 to k9 proves that nothing
        // after the gap was replayed.
        EXPECT_EQ(store.get({}), firstRecords(10));
    }
    // Both set aside, neither deleted; the repaired first log is all that is replayed.
    EXPECT_EQ(readAll(fs::path(second.string() + ".damaged")), bytes);
    EXPECT_EQ(readAll(fs::path(first.string() + ".damaged")).size(), offsets[10] + 5);
    EXPECT_FALSE(fs::exists(second));
    TreeStore reopened(options());
    EXPECT_EQ(reopened.get({}), firstRecords(10));
}

TEST_F(DamagedLogTest, MissingSnapshotRefusesTheStartEvenWithRepair)
{
    {
        TreeStore store(options());
        store.set(Path::parse("/before"), 1);
        store.snapshot();
        // Lets the snapshot finish first, so that the next write falls after it.
        store.waitForSnapshot();
        store.set(Path::parse("/after"), 2);
    }
    std::vector<fs::path> snapshots;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Searching backwards from position 0 can match only there, which makes this a test for
        // the prefix.
        if (entry.path().filename().string().rfind("snapshot-", 0) == 0)
            snapshots.push_back(entry.path());
    }
    ASSERT_EQ(snapshots.size(), 1u);
    fs::remove(snapshots.front());
    for (bool repair : {false, true}) {
        std::string text = refusal(repair);
        EXPECT_NE(text.find("missing snapshot " + snapshots.front().string()), std::string::npos) << text;
    }
}

// A flipped bit in the last record alone cannot be told from a torn write; it is dropped as
// before, and the start says so.
TEST_F(DamagedLogTest, TornTailIsStillDroppedAndReported)
{
    writeRecords(10);
    fs::path log = WriteLog::fileName(dir, 1);
    std::vector<uint64_t> offsets = recordOffsets(log);
    std::string bytes = readAll(log);
    // Changes the third payload byte of the last record, index 9.
    bytes[offsets[9] + 10] ^= 0x04;
    writeAll(log, bytes);
    TreeStore store(options());
    EXPECT_EQ(store.get({}), firstRecords(9));
    ASSERT_EQ(store.startNotes().size(), 1u);
    EXPECT_NE(store.startNotes().front().find("torn last record"), std::string::npos);
    // The log is cut back to where the dropped record began, so the file ends right after k8.
    EXPECT_EQ(fs::file_size(log), offsets[9]);
}
