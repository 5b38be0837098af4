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
// Traps: a torn last line from a crash is cut off at load; the file only grows (accounts are
// never deleted). All methods are thread-safe.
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

    std::filesystem::path _file;
    int _fd = -1;
    mutable std::mutex _mutex;
    std::unordered_map<std::string, Account> _byRefreshHash;
    std::unordered_map<std::string, int64_t> _createdAtByUid;
};

// Hex SHA-256, used to keep refresh tokens out of the account file.
std::string sha256Hex(std::string_view data);

} // namespace vexlo::server
