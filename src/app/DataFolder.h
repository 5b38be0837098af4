#pragma once
// Where the game keeps the player's files: the folder given with --data-dir, else
// $XDG_DATA_HOME/vexlo, else ~/.local/share/vexlo. The folder is made on first use, readable
// by its owner only (the save holds the player's backend user id).
//
// Not for assets or caches. Trap: a relative XDG_DATA_HOME is ignored, as the XDG rules
// say, so that a game started from another working directory finds the same save.

#include <filesystem>
#include <optional>

namespace vexlo {

// Throws StoreError when no override is given and neither variable leads anywhere.
std::filesystem::path resolveDataFolder(std::optional<std::filesystem::path> const& override);
// The same with the environment passed in (null for an unset variable).
std::filesystem::path resolveDataFolder(
    std::optional<std::filesystem::path> const& override, char const* xdgDataHome, char const* home);

// Creates the folder and any missing parents with owner-only permissions; an existing
// folder is left as it is. Throws StoreError when the path cannot be a folder.
void prepareDataFolder(std::filesystem::path const& folder);

} // namespace vexlo
