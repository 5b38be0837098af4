/*
 * Damages a save on disk, by raw bytes or by SQL run past the store, then opens it with LocalStore
 * and checks what is lost, what is kept and where the old bytes went. Three depths of damage are
 * covered: a file that is no usable save, a single row that cannot be decoded, and a row that
 * decodes to a type PlayerData does not accept. The damage is done while no store is open on the
 * file, and the checks of a later launch open a fresh store.
 */
#include "StoreTestSupport.h"
#include "app/LocalStore.h"
#include "app/PlayerData.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vexlo {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

// Runs SQL on a store file behind the store's back, the way a damaged or foreign file
// comes to exist.
void runSql(std::filesystem::path const& file, std::string const& sql)
{
    // sqlite3_open creates the file when there is none, which is how the case of another program's
    // database gets its file. A failed ASSERT returns from this helper only; the calling test goes
    // on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int const code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied because its buffer belongs to SQLite and is freed next. The database
    // is closed before the last check, so failing SQL leaves no open handle.
    std::string const message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(code, SQLITE_OK) << message;
}

// The row's value as SQL would write it, read without the store.
std::string rawValue(std::filesystem::path const& file, std::string const& key)
{
    // quote() gives the value as an SQL literal: text comes back inside single quotes and a blob
    // as hex digits, so the column type shows in the result. A missing row gives "(absent)".
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT quote(value) FROM entries WHERE key = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string value = "(absent)";
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<char const*>(sqlite3_column_text(statement, 0));
    // The column's text belongs to the statement, so it had to be copied before this.
    // sqlite3_close refuses a database that still has an open statement, hence finalize first.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// The members are public because the damage lambdas reach them through a StoreCorruptionTest
// reference. GoogleTest builds a new fixture for each test, so each one starts with an empty
// folder of its own.
class StoreCorruptionTest : public ::testing::Test {
public:
    std::filesystem::path file() const { return _folder.path() / "localData.db"; }

    // A good save of a few keys, closed (so its log is folded into the file).
    void makeSave()
    {
        LocalStore store(_folder.path());
        store.write("_ownedCoins", 120);
        store.write("_nickname", "Mika");
        // Two hundred entries give the save some bulk to cut or smash, and a count that shows
        // later whether the record came back whole.
        SaveRecord watchwords;
        for (int i = 0; i < 200; ++i)
            watchwords.set("word" + std::to_string(i), SaveList {i, 0, 1});
        store.write("_friendRecord", watchwords);
        ASSERT_TRUE(store.flush());
    }

    TempFolder _folder;
};

TEST_F(StoreCorruptionTest, AnUnreadableFileIsMovedAsideUntouchedAndTheStoreStartsEmpty)
{
    struct Case {
        char const* name;
        std::function<void(StoreCorruptionTest&)> damage;
    };
    Case const cases[] = {
        {"garbage", [](StoreCorruptionTest& t) { writeBytes(t.file(), std::string(5000, '\x5a')); }},
        {"text file", [](StoreCorruptionTest& t) { writeBytes(t.file(), "{\"_ownedCoins\": 120}\n"); }},
        {"truncated",
            [](StoreCorruptionTest& t) {
                t.makeSave();
                // The store is closed by now, so these bytes are the complete save and half of
                // them is a real truncation.
                std::string const bytes = readBytes(t.file());
                writeBytes(t.file(), bytes.substr(0, bytes.size() / 2));
            }},
        {"header smashed",
            [](StoreCorruptionTest& t) {
                t.makeSave();
                std::string bytes = readBytes(t.file());
                // An SQLite file begins with a 16-byte signature. The replacement is also 16
                // characters long, so the rest of the file keeps its offsets and only the
                // signature is wrong.
                bytes.replace(0, 16, "not a database!!");
                writeBytes(t.file(), bytes);
            }},
        {"pages smashed",
            [](StoreCorruptionTest& t) {
                t.makeSave();
                std::string bytes = readBytes(t.file());
                // The first 4096 bytes stay intact, so the file still starts like a database and
                // the damage lies further in. XOR with a nonzero value changes each byte it
                // touches.
                for (std::size_t i = 4096; i < bytes.size(); i += 7)
                    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
                writeBytes(t.file(), bytes);
            }},
        {"another program's database",
            [](StoreCorruptionTest& t) { runSql(t.file(), "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);"); }},
        {"a save without its table",
            [](StoreCorruptionTest& t) {
                t.makeSave();
                // What remains is a valid SQLite database, yet without the entries table it must
                // be treated like garbage.
                runSql(t.file(), "DROP TABLE entries;");
            }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied so that the file set aside by the previous case does not spoil the
        // count of one at the end.
        std::filesystem::remove_all(_folder.path());
        std::filesystem::create_directories(_folder.path());
        c.damage(*this);
        std::string const damaged = readBytes(file());

        {
            // The inner scope closes this store before the next one opens the same folder, as two
            // launches in a row would.
            LocalStore store(_folder.path());
            EXPECT_FALSE(store.read("_ownedCoins"));
            ASSERT_EQ(store.setAsidePaths().size(), 1u);
            EXPECT_TRUE(readBytes(store.setAsidePaths()[0]) == damaged) << "the file set aside was changed";
            // The new file works.
            store.write("_ownedCoins", 1);
            EXPECT_TRUE(store.flush());
        }
        LocalStore store(_folder.path());
        EXPECT_EQ(store.read("_ownedCoins"), SaveValue(1));
        // The second launch finds a good file and sets nothing aside, while the one file from the
        // first launch is still in the folder.
        EXPECT_TRUE(store.setAsidePaths().empty());
        EXPECT_EQ(_folder.filesContaining(".unreadable-").size(), 1u);
    }
}

TEST_F(StoreCorruptionTest, AnEmptyFileIsANewSave)
{
    // SQLite takes a file of zero bytes as an empty database, so there is nothing to preserve.
    writeBytes(file(), "");
    LocalStore store(_folder.path());
    EXPECT_TRUE(store.setAsidePaths().empty());
    store.write("_uid", "u");
    EXPECT_TRUE(store.flush());
}

TEST_F(StoreCorruptionTest, EarlierFilesSetAsideAreNeverOverwritten)
{
    std::vector<std::string> contents;
    for (int i = 0; i < 3; ++i) {
        contents.push_back("garbage number " + std::to_string(i) + std::string(600, 'g'));
        writeBytes(file(), contents.back());
        // Opening is enough to move the bad file aside; nothing is written or flushed. The next
        // round then puts new garbage under the same name.
        LocalStore store(_folder.path());
    }
    auto const aside = _folder.filesContaining(".unreadable-");
    ASSERT_EQ(aside.size(), 3u);
    std::vector<std::string> kept;
    for (auto const& name : aside)
        kept.push_back(readBytes(_folder.path() / name));
    // Directory order is unspecified, so the contents are sorted. The expected list is already in
    // order, since its texts differ first in the digit 0, 1 or 2.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, contents);
}

TEST_F(StoreCorruptionTest, AnUnreadableRowReadsAsAbsentAndTheOthersLoad)
{
    makeSave();
    struct Case {
        char const* name;
        char const* valueSql;
    };
    Case const cases[] = {
        {"not JSON", "'{\"rec\": {'"},
        {"unknown tag", "'{\"blob\": \"x\"}'"},
        {"impossible date", "'{\"date\": \"2026-02-30T00:00:00.000+00:00\"}'"},
        {"a record tag holding a list", "'{\"rec\": [1, 2]}'"},
        {"a blob column", "x'00ff'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // valueSql is already a complete SQL literal, quotes included, so that one table can hold
        // both text and blob values.
        runSql(file(), std::string("INSERT OR REPLACE INTO entries VALUES('_ownedCoins', ") + c.valueSql + ")");
        LocalStore store(_folder.path());
        EXPECT_FALSE(store.read("_ownedCoins"));
        EXPECT_EQ(store.unreadableKeys(), std::vector<std::string> {"_ownedCoins"});
        EXPECT_EQ(store.read("_nickname"), SaveValue("Mika"));
        EXPECT_EQ(store.find("_friendRecord")->getIf<SaveRecord>()->size(), 200u);
        // The bad row is kept in a copy before anything can overwrite it.
        ASSERT_EQ(store.setAsidePaths().size(), 1u);
        EXPECT_EQ(rawValue(store.setAsidePaths()[0], "_ownedCoins"), rawValue(file(), "_ownedCoins"));
        EXPECT_EQ(rawValue(store.setAsidePaths()[0], "_nickname"), "'\"Mika\"'");
    }
}

TEST_F(StoreCorruptionTest, PlayerDataTakesTheDefaultForAValueOfTheWrongTypeAndKeepsTheRest)
{
    makeSave();
    // The first four values are valid JSON that only PlayerData can reject. The last is broken
    // JSON, which the store itself cannot read.
    runSql(file(),
        "INSERT OR REPLACE INTO entries VALUES('_ownedCharas', '[\"0\", 7]');"
        "INSERT OR REPLACE INTO entries VALUES('_rating', '\"high\"');"
        "INSERT OR REPLACE INTO entries VALUES('_lastLoginDate', '\"yesterday\"');"
        "INSERT OR REPLACE INTO entries VALUES('_record', '{\"rec\": {\"season1\": [1, \"x\", 0]}}');"
        "INSERT OR REPLACE INTO entries VALUES('_ownedFrames', '{\"rec\": {');");
    {
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, {DateTime(1772150400000, 540), {}});
        EXPECT_EQ(data._ownedCharas, TextList {"0"});
        EXPECT_EQ(data._rating, PlayerFields::defaultRating());
        EXPECT_EQ(data._record, PlayerFields::defaultRecord());
        EXPECT_FALSE(data._lastLoginDate);
        EXPECT_EQ(data._ownedFrames, TextList {"0"});
        EXPECT_EQ(data._ownedCoins, 120);
        EXPECT_EQ(data._nickname, "Mika");
        // The list names both kinds of failure, wrong type and unreadable row. It is sorted
        // because its order is not part of the check.
        auto unusable = data.unusableKeys();
        std::sort(unusable.begin(), unusable.end());
        EXPECT_EQ(unusable,
            (std::vector<std::string> {"_lastLoginDate", "_ownedCharas", "_ownedFrames", "_rating", "_record"}));
        EXPECT_FALSE(data.isTied("_rating"));

        // Back-filled defaults of unusable keys do not overwrite the saved values on their own.
        data.avoidNullObject(15);
        ASSERT_TRUE(data.flush());
        ASSERT_EQ(store.setAsidePaths().size(), 1u);
        EXPECT_EQ(rawValue(store.setAsidePaths()[0], "_rating"), "'\"high\"'");

        // Storing the key replaces the bad value; the copy keeps it.
        data.store(data._rating);
        ASSERT_TRUE(data.flush());
        EXPECT_EQ(rawValue(store.setAsidePaths()[0], "_rating"), "'\"high\"'");
    }
    // _ownedCharas was replaced in memory but not stored, so its row on disk still holds the
    // original text.
    EXPECT_EQ(rawValue(file(), "_ownedCharas"), "'[\"0\", 7]'");
    LocalStore store(_folder.path());
    ASSERT_NE(store.find("_rating"), nullptr);
    // The row that held "high" is now a record, with an entry for the season number 15 given to
    // avoidNullObject.
    EXPECT_TRUE(store.find("_rating")->getIf<SaveRecord>()->contains("season15"));
}

} // namespace
} // namespace vexlo
