#include "app/LocalStore.h"

#include "app/DataFolder.h"
#include "app/StoreError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

namespace fs = std::filesystem;

namespace {

// "VXLO": marks the file as this game's save, so that another program's database dropped
// into the folder is set aside instead of being written into.
constexpr std::int64_t APPLICATION_ID = 0x56584C4F;
constexpr std::int64_t FORMAT_VERSION = 1;

// The file is not a readable save; opening sets it aside and starts empty.
class UnreadableFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool isCorruption(int code)
{
    int const primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

[[noreturn]] void fail(sqlite3* db, int code, std::string const& what)
{
    std::string message = what + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    if (isCorruption(code))
        throw UnreadableFile(message);
    throw StoreError(message);
}

std::string utcStamp()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

char const* journalPragma(JournalMode mode)
{
    switch (mode) {
    case JournalMode::Wal:
        return "PRAGMA journal_mode=WAL";
    case JournalMode::Delete:
        return "PRAGMA journal_mode=DELETE";
    case JournalMode::Truncate:
        return "PRAGMA journal_mode=TRUNCATE";
    }
    return "PRAGMA journal_mode=WAL";
}

// A file of the save is the player's alone: created 0600 whatever the umask (SQLite gives its
// log the file's own mode), and an older one that others could read is narrowed. Best effort:
// a file that cannot be opened here fails, with its reason, when SQLite opens it.
void makePrivateFile(fs::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
}

// A failure to make the WAL index (the "-shm" file, which must grow on a full disk) or any
// other I/O failure of the first read; the save itself may be intact.
bool isIndexOrDiskFailure(int code)
{
    int const primary = code & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
}

int acquireLock(fs::path const& folder, fs::path const& lockPath)
{
    int const fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StoreError("cannot open the lock file " + lockPath.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int const error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw StoreLockedError("the save data in " + folder.string()
                + " is in use by another running Vexlo; close that one or give this one another --data-dir");
        throw StoreError("cannot lock " + lockPath.string() + ": " + std::strerror(error));
    }
    return fd;
}

} // namespace

void LocalStore::StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

LocalStore::LocalStore(fs::path const& folder, std::string_view name, LocalStoreOptions options)
    : _folder(folder)
    , _path(folder / (std::string(name) + ".db"))
    , _options(options)
{
    prepareDataFolder(folder);
    _lockFd = acquireLock(folder, folder / (std::string(name) + ".lock"));
    try {
        openOrRecover();
    } catch (...) {
        closeDatabase();
        ::close(_lockFd);
        throw;
    }
}

LocalStore::~LocalStore()
{
    closeDatabase();
    // The lock goes last: no other process may open the file while this one still closes it.
    if (_lockFd >= 0)
        ::close(_lockFd);
}

void LocalStore::openOrRecover()
{
    try {
        openDatabase();
        loadRows();
        return;
    } catch (UnreadableFile const&) {
        closeDatabase();
        _values.clear();
        _unreadableKeys.clear();
    }
    moveFileAside();
    try {
        openDatabase();
        loadRows();
    } catch (UnreadableFile const& error) {
        // A new file that cannot be read either: the folder itself is at fault.
        throw StoreError(error.what());
    }
}

void LocalStore::openDatabase()
{
    _schemaPending = false;
    makePrivateFile(_path);
    int code = sqlite3_open_v2(
        _path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK)
        fail(_db, code, "cannot open " + _path.string());
    sqlite3_extended_result_codes(_db, 1);

    std::int64_t tables = 0;
    try {
        tables = queryNumber("SELECT count(*) FROM sqlite_schema");
    } catch (StoreError const&) {
        if (!isIndexOrDiskFailure(sqlite3_extended_errcode(_db)))
            throw;
        // A full disk refuses the WAL index before anything is read. In exclusive locking
        // mode SQLite keeps that index in memory and never makes the file, so an intact save
        // still loads and the game runs; its flushes fail (and say so) until there is room.
        // Another reader is shut out while the store is open; the folder lock does that anyway.
        closeDatabase();
        code = sqlite3_open_v2(
            _path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (code != SQLITE_OK)
            fail(_db, code, "cannot open " + _path.string());
        sqlite3_extended_result_codes(_db, 1);
        execute("PRAGMA locking_mode=EXCLUSIVE");
        _indexInMemory = true;
        tables = queryNumber("SELECT count(*) FROM sqlite_schema");
    }
    std::int64_t const applicationId = queryNumber("PRAGMA application_id");
    if (tables == 0 && applicationId == 0) {
        try {
            createSchema();
        } catch (StoreError const&) {
            int const error = sqlite3_extended_errcode(_db);
            endTransaction();
            if (!isIndexOrDiskFailure(error))
                throw;
            // A first launch on a full disk: the store starts empty and the first flush that
            // finds room makes the file a save.
            _schemaPending = true;
        }
    } else if (applicationId != APPLICATION_ID) {
        throw UnreadableFile(_path.string() + " is not a Vexlo save");
    } else if (std::int64_t const version = queryNumber("PRAGMA user_version"); version > FORMAT_VERSION) {
        // A newer game's save: setting it aside would lose the player's progress on a downgrade.
        throw StoreError(_path.string() + " was written by a newer version of Vexlo");
    }

    {
        Statement check = prepare("PRAGMA quick_check");
        code = sqlite3_step(check.get());
        if (code != SQLITE_ROW)
            fail(_db, code, "cannot check " + _path.string());
        auto const* verdict = reinterpret_cast<char const*>(sqlite3_column_text(check.get(), 0));
        if (verdict == nullptr || std::strcmp(verdict, "ok") != 0)
            throw UnreadableFile(_path.string() + " is damaged: " + (verdict != nullptr ? verdict : "?"));
    }
    if (_schemaPending)
        return;

    // A save of this game without its table (or with another shape of it) is damaged.
    try {
        _upsert = prepare(
            "INSERT INTO entries(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    } catch (StoreError const& error) {
        throw UnreadableFile(error.what());
    }
    // Only now that the file is known to be this game's save may anything write to it.
    prepareWriting();
}

void LocalStore::createSchema()
{
    // Repeatable: a flush may try again after a full disk stopped an attempt halfway.
    execute("BEGIN IMMEDIATE");
    execute("CREATE TABLE IF NOT EXISTS entries(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID");
    execute(("PRAGMA application_id=" + std::to_string(APPLICATION_ID)).c_str());
    execute(("PRAGMA user_version=" + std::to_string(FORMAT_VERSION)).c_str());
    execute("COMMIT");
}

void LocalStore::prepareWriting()
{
    execute(journalPragma(_options.journalMode));
    // FULL: a commit returns only after its log (or journal) is on the disk.
    execute("PRAGMA synchronous=FULL");
    _begin = prepare("BEGIN IMMEDIATE");
    _commit = prepare("COMMIT");
    _rollback = prepare("ROLLBACK");
}

bool LocalStore::makeSchema()
{
    try {
        createSchema();
        _upsert = prepare(
            "INSERT INTO entries(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
        prepareWriting();
    } catch (StoreError const&) {
        endTransaction();
        return false;
    }
    _schemaPending = false;
    return true;
}

void LocalStore::endTransaction()
{
    if (_db != nullptr && sqlite3_get_autocommit(_db) == 0)
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void LocalStore::loadRows()
{
    if (_schemaPending)
        return;
    Statement rows;
    try {
        rows = prepare("SELECT key, value, typeof(value) FROM entries");
    } catch (StoreError const& error) {
        throw UnreadableFile(error.what());
    }
    int code;
    while ((code = sqlite3_step(rows.get())) == SQLITE_ROW) {
        auto const* keyText = reinterpret_cast<char const*>(sqlite3_column_text(rows.get(), 0));
        std::string key(
            keyText != nullptr ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 0)));
        auto const* valueType = reinterpret_cast<char const*>(sqlite3_column_text(rows.get(), 2));
        if (valueType == nullptr || std::strcmp(valueType, "text") != 0) {
            _unreadableKeys.push_back(std::move(key));
            continue;
        }
        auto const* valueText = reinterpret_cast<char const*>(sqlite3_column_text(rows.get(), 1));
        std::string_view text(valueText, static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1)));
        try {
            _values.insert_or_assign(std::move(key), decodeSaveValue(text));
        } catch (SaveValueDecodeError const&) {
            _unreadableKeys.push_back(std::move(key));
        }
    }
    if (code != SQLITE_DONE)
        fail(_db, code, "cannot read " + _path.string());
    if (!_unreadableKeys.empty())
        keepCopyAside();
}

void LocalStore::closeDatabase()
{
    _begin.reset();
    _upsert.reset();
    _commit.reset();
    _rollback.reset();
    if (_db != nullptr)
        sqlite3_close_v2(_db);
    _db = nullptr;
}

fs::path LocalStore::freeAsidePath(std::string_view kind) const
{
    std::string const base = _path.string() + "." + std::string(kind) + "-" + utcStamp();
    for (int attempt = 1;; ++attempt) {
        fs::path candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        std::error_code error;
        if (!fs::exists(candidate, error) && !fs::exists(candidate.string() + "-wal", error))
            return candidate;
    }
}

void LocalStore::moveFileAside()
{
    fs::path const aside = freeAsidePath("unreadable");
    // The log and its index belong to the file; they travel with it so that nothing of
    // what the file held is lost and the new store does not pick them up.
    for (char const* suffix : {"", "-wal", "-shm"}) {
        fs::path const from = _path.string() + suffix;
        fs::path const to = aside.string() + suffix;
        std::error_code error;
        if (!fs::exists(from, error))
            continue;
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            // Some file systems lack the no-replace flag; a hard link never replaces either.
            if (::link(from.c_str(), to.c_str()) != 0 || ::unlink(from.c_str()) != 0)
                throw StoreError(
                    "cannot move the unreadable save " + from.string() + " aside: " + std::strerror(errno));
        }
        if (*suffix == '\0')
            _setAsidePaths.push_back(to);
    }
}

void LocalStore::keepCopyAside()
{
    if (_copyKept || _db == nullptr)
        return;
    _copyKept = true;
    fs::path const copy = freeAsidePath("copy");
    makePrivateFile(copy);
    sqlite3* target = nullptr;
    // A copy that fails leaves the store usable; only the safety copy is missing.
    if (sqlite3_open_v2(copy.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", _db, "main")) {
            sqlite3_backup_step(backup, -1);
            if (sqlite3_backup_finish(backup) == SQLITE_OK)
                _setAsidePaths.push_back(copy);
        }
    }
    sqlite3_close_v2(target);
}

LocalStore::Statement LocalStore::prepare(char const* sql)
{
    sqlite3_stmt* statement = nullptr;
    int const code = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK)
        fail(_db, code, std::string("cannot prepare ") + sql);
    return Statement(statement);
}

void LocalStore::execute(char const* sql)
{
    int const code = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        fail(_db, code, std::string("cannot run ") + sql);
}

std::int64_t LocalStore::queryNumber(char const* sql)
{
    Statement statement = prepare(sql);
    int const code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW)
        fail(_db, code, std::string("cannot run ") + sql);
    return sqlite3_column_int64(statement.get(), 0);
}

SaveValue const* LocalStore::find(std::string_view key) const
{
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

std::optional<SaveValue> LocalStore::read(std::string_view key) const
{
    if (SaveValue const* value = find(key))
        return *value;
    return std::nullopt;
}

std::string LocalStore::readAsJson(std::string_view key) const
{
    SaveValue const* value = find(key);
    if (value == nullptr)
        return "null";
    return toPlainJson(*value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<std::string> LocalStore::keys() const
{
    std::vector<std::string> result;
    result.reserve(_values.size());
    for (auto const& entry : _values)
        result.push_back(entry.first);
    return result;
}

void LocalStore::write(std::string_view key, SaveValue value)
{
    auto it = _values.find(key);
    if (it == _values.end()) {
        it = _values.emplace(std::string(key), std::move(value)).first;
    } else {
        // Storing what the disk already holds (the write-backs of every launch) costs no
        // transaction. A pending key stays pending: the disk may not hold it yet.
        if (it->second == value)
            return;
        it->second = std::move(value);
    }
    _pending.insert(it->first);
}

bool LocalStore::rollBack()
{
    // Some errors (a full disk among them) end the transaction themselves.
    if (sqlite3_get_autocommit(_db) == 0) {
        sqlite3_step(_rollback.get());
        sqlite3_reset(_rollback.get());
    }
    return false;
}

bool LocalStore::flush()
{
    if (_pending.empty())
        return true;
    if (_schemaPending && !makeSchema())
        return false;
    int code = sqlite3_step(_begin.get());
    sqlite3_reset(_begin.get());
    if (code != SQLITE_DONE)
        return rollBack();
    for (auto const& key : _pending) {
        std::string const text = encodeSaveValue(_values.find(key)->second);
        sqlite3_bind_text(_upsert.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(_upsert.get(), 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        code = sqlite3_step(_upsert.get());
        sqlite3_reset(_upsert.get());
        sqlite3_clear_bindings(_upsert.get());
        if (code != SQLITE_DONE)
            return rollBack();
    }
    code = sqlite3_step(_commit.get());
    sqlite3_reset(_commit.get());
    if (code != SQLITE_DONE)
        return rollBack();
    _pending.clear();
    return true;
}

void LocalStore::setPageLimitForTesting(std::optional<std::int64_t> extraPages)
{
    std::int64_t const limit = extraPages ? queryNumber("PRAGMA page_count") + *extraPages : 4294967294;
    execute(("PRAGMA max_page_count=" + std::to_string(limit)).c_str());
}

} // namespace vexlo
