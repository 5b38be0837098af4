#pragma once
// The save store: a key-value store of SaveValues in one SQLite file of the data folder
// ("localData" becomes localData.db), kept whole in memory and written to disk only by
// flush(). It is what makes a player's progress survive crashes, full disks and bad files:
//
// - flush() commits every key written since the last successful flush as one transaction
//   with full durability, so a process killed at any moment leaves the state before or the
//   state after that flush. A failed flush (disk full, read-only file) reports false and
//   keeps its keys pending: memory stays authoritative, nothing retries on its own, and the
//   next flush writes them along with its own keys.
// - A full disk at opening, which refuses even SQLite's WAL index, does not stop an intact
//   save from loading (the index is kept in memory then); the flushes fail until there is room.
//   Without a save yet, the store starts empty and the first flush that succeeds makes one.
// - The save and its log are the player's alone: created 0600 whatever the umask.
// - A file that cannot be read as a save (garbage, truncated, not SQLite, another program's
//   database) is renamed aside, never overwritten or deleted, and the store starts empty.
//   A single row that cannot be decoded reads as absent while the others load; a copy of
//   the file is kept aside so that the row is not lost when the key is written again.
// - Two processes on one data folder: the second gets StoreLockedError (an flock on
//   "<name>.lock" held for the store's lifetime).
//
// Not for anything but player data: one thread, no change events, no partial loads. Traps:
// the constructor throws StoreError for a folder it cannot use and StoreLockedError when
// the save is in use; a find() pointer shows later writes of its key, a read() value is a
// copy that does not.

#include "app/SaveValue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vexlo {

enum class JournalMode {
    Wal, // write-ahead log: one fsync per flush (the default)
    Delete, // rollback journal, deleted after each commit
    Truncate, // rollback journal, truncated after each commit
};

struct LocalStoreOptions {
    JournalMode journalMode = JournalMode::Wal;
};

class LocalStore {
public:
    static constexpr char const* DEFAULT_NAME = "localData";

    // Opens (or creates) the store `name` in `folder`, creating the folder if needed.
    explicit LocalStore(
        std::filesystem::path const& folder, std::string_view name = DEFAULT_NAME, LocalStoreOptions options = {});
    ~LocalStore();
    LocalStore(LocalStore const&) = delete;
    LocalStore& operator=(LocalStore const&) = delete;

    // The value under key; null (none) when absent or unreadable.
    SaveValue const* find(std::string_view key) const;
    std::optional<SaveValue> read(std::string_view key) const;
    // The value as one line of plain JSON ("null" when absent), for print-save.
    std::string readAsJson(std::string_view key) const;
    std::vector<std::string> keys() const;

    // Replaces the value in memory; it reaches the disk with the next successful flush.
    void write(std::string_view key, SaveValue value);
    // False when the disk refused the transaction; see the header comment.
    [[nodiscard]] bool flush();
    std::size_t pendingCount() const { return _pending.size(); }

    // What opening found: rows that could not be decoded, and the files put aside (the
    // renamed unreadable file and any copy kept by keepCopyAside).
    std::vector<std::string> const& unreadableKeys() const { return _unreadableKeys; }
    std::vector<std::filesystem::path> const& setAsidePaths() const { return _setAsidePaths; }
    // Keeps a copy of the file as it is now beside it, once per open; for a reader that
    // found a value it cannot use and will overwrite it later.
    void keepCopyAside();

    std::filesystem::path const& filePath() const { return _path; }
    // The disk refused the WAL index at opening (a full disk): the store runs with the index
    // in memory, in SQLite's exclusive locking mode.
    bool indexInMemory() const { return _indexInMemory; }

    // Test hook for a full disk: the file may grow by at most `extraPages` pages beyond its
    // current size (none lifts the limit). Works where chmod does not (tests run as root).
    void setPageLimitForTesting(std::optional<std::int64_t> extraPages);

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    void openOrRecover();
    void openDatabase();
    void createSchema();
    void prepareWriting();
    // The table of a save that a full disk kept from being made at opening; false while the
    // disk still refuses it.
    bool makeSchema();
    void endTransaction();
    void loadRows();
    void closeDatabase();
    void moveFileAside();
    std::filesystem::path freeAsidePath(std::string_view kind) const;
    Statement prepare(char const* sql);
    void execute(char const* sql);
    std::int64_t queryNumber(char const* sql);
    bool rollBack();

    std::filesystem::path _folder;
    std::filesystem::path _path;
    LocalStoreOptions _options;
    int _lockFd = -1;
    sqlite3* _db = nullptr;
    Statement _begin;
    Statement _upsert;
    Statement _commit;
    Statement _rollback;
    std::map<std::string, SaveValue, std::less<>> _values;
    std::set<std::string, std::less<>> _pending;
    std::vector<std::string> _unreadableKeys;
    std::vector<std::filesystem::path> _setAsidePaths;
    bool _copyKept = false;
    bool _indexInMemory = false;
    bool _schemaPending = false;
};

} // namespace vexlo
