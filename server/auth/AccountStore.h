#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexlo::server {

struct Account {
    std::string uid;
    int64_t createdAtMs = 0;
};

// The anonymous accounts, kept in their own append-only file of the data folder (one JSON line
// per account: uid, creation time and the SHA-256 of its refresh token). A new account is on
// disk (fdatasync) before create() returns, so a token handed out survives a crash.
// Refresh tokens themselves are never stored: whoever reads the file cannot sign in as anyone.
// A line goes in with one append; when the disk refuses it (full, failing) whatever part of it
// landed is cut off again before create() throws, so a failed sign-up never leaves half a line
// for the next one to be glued to, and sign-ups work again once the disk has room.
// Traps: a torn last line from a crash is cut off at load, like a torn log tail; a line that
// holds a torn piece glued before a whole account (what a failed sign-up left before this
// guard) keeps the account and loses the piece, the file being rewritten clean. Any other
// damage refuses the start with the byte. The file only grows (accounts are never deleted).
// All methods are thread-safe.
class AccountStore {
public:
    explicit AccountStore(std::filesystem::path file);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    struct Created {
        Account account;
        std::string refreshToken;
    };
    Created create(int64_t nowMs);
    std::optional<Account> findByRefreshToken(std::string_view refreshToken) const;
    std::optional<Account> findByUid(const std::string& uid) const;
    size_t size() const;

private:
    void load();
    void cutBack();

    std::filesystem::path _file;
    int _fd = -1;
    uint64_t _size = 0; // the file's length up to its last whole line, guarded
    bool _cutPending = false; // bytes of a failed append may lie past _size, guarded
    mutable std::mutex _mutex;
    std::unordered_map<std::string, Account> _byRefreshHash;
    std::unordered_map<std::string, int64_t> _createdAtByUid;
};

// Hex SHA-256, used to keep refresh tokens out of the account file.
std::string sha256Hex(std::string_view data);

} // namespace vexlo::server
