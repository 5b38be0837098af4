#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vexlo::server {

// Names and syncing of the store's files: "log-<generation>.vxl" and
// "snapshot-<generation>.vxs" in the data folder. Internal to the store.

// The generation in a name "<prefix><digits><suffix>", or 0 for any other name.
uint64_t generationOf(const std::string& name, const char* prefix, const char* suffix);

// The whole file, read in one go; throws std::runtime_error when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// Writes the file whole through a temporary one renamed into place (synced first when `sync`),
// so that a crash leaves the old file or the new one. Throws std::system_error. The caller syncs
// the folder.
void writeFileDurably(const std::filesystem::path& file, std::string_view bytes, bool sync);

// A free name beside file for keeping it aside: "<name>.damaged", "<name>.damaged-2", ...
// Such names match no pattern the store reads, and nothing ever deletes them.
std::filesystem::path asideName(const std::filesystem::path& file);

// Makes the folder's entries (a new or renamed file) durable.
std::error_code syncDirectory(const std::filesystem::path& dir);

// Holds an exclusive lock on the data folder for as long as it lives, so that a second process
// on the same folder fails at start instead of interleaving its records with ours. The kernel
// lets go of the lock when the process dies, also by SIGKILL.
class FolderLock {
public:
    // Throws std::system_error when the folder is locked by another process or cannot be.
    explicit FolderLock(const std::filesystem::path& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int _fd = -1;
};

} // namespace vexlo::server
