#pragma once
// The player's backend accounts, kept across launches in the data folder
// (backend-account.json), so that he keeps his user id from launch to launch as on a phone.
// One entry per backend (AuthClient's accountKey: the auth address and API key), so that the
// local server's refresh token is never sent to a real project or the other way round.
//
// The file is the owner's alone from the moment it exists: every write goes to a new temporary
// file opened O_CREAT|O_EXCL with mode 0600, is synced, then renamed over the old one, so a crash
// leaves the old file or the new one, never half of either.
//
// Not for: anything but sign-in state. Reads and writes are small and synchronous.
// Traps:
// - a file that cannot be read as an account file is moved aside (<file>.damaged-<n>) and treated
//   as absent; it is never overwritten, so nothing is lost for good by a bug here.
// - refresh tokens are credentials: nothing here logs or prints them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::net {

struct StoredAccount {
    std::string uid;
    std::string refreshToken;
};

class AccountFile {
public:
    static constexpr char const* FILE_NAME = "backend-account.json";

    explicit AccountFile(std::filesystem::path dataDir);

    std::optional<StoredAccount> load(std::string const& backendKey);
    // False when the file could not be written (the account then lasts this run only).
    bool save(std::string const& backendKey, StoredAccount const& account);
    bool forget(std::string const& backendKey);

    std::filesystem::path const& path() const { return _path; }

private:
    struct Contents;
    Contents read();
    bool write(Contents const& contents);

    std::filesystem::path _path;
};

// Writes text to a fresh owner-only (0600) temporary file beside `file`, syncs it and renames it
// over `file`. Creates the folder (0700) when it is missing. False on any failure, leaving
// `file` as it was.
bool writeOwnerOnlyFile(std::filesystem::path const& file, std::string_view text);

} // namespace vexlo::net
