#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace vexlo::server {

// Names and syncing of the store's files: "log-<generation>.vxl" and
// "snapshot-<generation>.vxs" in the data folder. Internal to the store.

// The generation in a name "<prefix><digits><suffix>", or 0 for any other name.
uint64_t generationOf(const std::string& name, const char* prefix, const char* suffix);

// The whole file, read in one go; throws std::runtime_error when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// Makes the folder's entries (a new or renamed file) durable.
std::error_code syncDirectory(const std::filesystem::path& dir);

} // namespace vexlo::server
