/*
 * Picks the folder that holds the save data and makes it ready for use. The one-argument
 * resolveDataFolder reads the two environment variables and hands them to the three-argument form,
 * which takes the first source that gives a usable path. prepareDataFolder then creates the levels
 * that don't exist yet.
 */
#include "app/DataFolder.h"

#include "app/StoreError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vexlo {

namespace fs = std::filesystem;

fs::path resolveDataFolder(std::optional<fs::path> const& override)
{
    return resolveDataFolder(override, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

fs::path resolveDataFolder(std::optional<fs::path> const& override, char const* xdgDataHome, char const* home)
{
    if (override && !override->empty())
        return *override;
    // An empty variable gives an empty path, which is not absolute, so it falls through to HOME
    // just as an unset one does.
    if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute())
        return fs::path(xdgDataHome) / "vexlo";
    if (home != nullptr && *home != '\0')
        return fs::path(home) / ".local" / "share" / "vexlo";
    throw StoreError("no folder for the save data: HOME and XDG_DATA_HOME are unset; pass --data-dir");
}

void prepareDataFolder(fs::path const& folder)
{
    // Each missing level is made with mode 0700 ourselves: create_directories would use the
    // umask's default and leave the save readable by other users.
    std::vector<fs::path> missing;
    std::error_code error;
    // Collects the missing levels from the deepest upwards and stops at the first one that exists.
    for (fs::path level = fs::absolute(folder, error); !level.empty(); level = level.parent_path()) {
        if (fs::exists(level, error))
            break;
        missing.push_back(level);
        // A root is its own parent, so without this stop the loop would never end there.
        if (level == level.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because the level may have appeared since the check above.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError("cannot create the data folder " + it->string() + ": " + std::strerror(errno));
    }
    if (!fs::is_directory(folder, error))
        throw StoreError("the data folder " + folder.string() + " is not a folder");
}

} // namespace vexlo
