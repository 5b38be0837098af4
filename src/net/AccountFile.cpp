/*
 * Loads and changes the stored accounts by reading the whole JSON document, editing one entry in
 * memory and writing the whole document back. `load`, `save` and `forget` start from `read`, which
 * checks each entry before it hands any out, so they can use the fields without further tests.
 * Nothing is cached between calls. `writeOwnerOnlyFile` does the replacing on disk and can be used
 * for other small files too.
 */
#include "net/AccountFile.h"

#include "net/BoundedJson.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::net {

namespace {

using nlohmann::json;

// `write` may take only part of the text: if 60 of 100 bytes go out, the loop goes on with the
// other 40. A call interrupted by a signal is repeated, and empty text succeeds at once.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t const n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The rename must survive a crash too.
void syncFolder(std::filesystem::path const& folder)
{
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool ensureFolder(std::filesystem::path const& folder)
{
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    // Missing parents are made first. The root is its own parent, so the comparison ends the
    // recursion there. The result is not needed, because without a parent the `mkdir` below fails.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        ensureFolder(folder.parent_path());
    // EEXIST counts as success, as another process may have made the folder since the check.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Sets a file that cannot be read aside under a name of its own, never overwriting another.
void keepAside(std::filesystem::path const& file)
{
    // The first free number wins. A name taken between the check and the link gives EEXIST, which
    // also moves on to the next number.
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path aside = file;
        aside += ".damaged-" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(aside, ec))
            continue;
        // link + unlink never replaces an existing name, unlike rename.
        if (::link(file.c_str(), aside.c_str()) == 0) {
            ::unlink(file.c_str());
            return;
        }
        // Other errors would come back for the next name too, so the search ends.
        if (errno != EEXIST)
            break;
    }
    // Could not keep it: leaving it in place is safer than deleting it.
}

} // namespace

// Defined here so that the header does not need the JSON library.
struct AccountFile::Contents {
    json accounts = json::object();
};

AccountFile::AccountFile(std::filesystem::path dataDir)
    : _path(std::move(dataDir) / FILE_NAME)
{
}

AccountFile::Contents AccountFile::read()
{
    Contents contents;
    int const fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is the ordinary first launch. A file that exists but cannot be opened is
        // moved away, or the next save would replace it.
        if (errno != ENOENT)
            keepAside(_path);
        return contents;
    }
    // A file left readable by others (an older build, a copy) is closed to them now.
    struct stat info { };
    // 077 covers the group's and others' bits: mode 0644 leaves 044 and is narrowed to 0600, while
    // 0600 leaves 0 and is not touched.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t const n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    json document = parseBoundedJson(text);
    bool valid = document.is_object() && document.contains("accounts") && document["accounts"].is_object();
    if (valid) {
        // One bad entry rejects the whole file. The type checks stand before `get_ref`, which
        // throws on a value that is not a string.
        for (auto const& [key, entry] : document["accounts"].items()) {
            valid = valid && entry.is_object() && entry.contains("uid") && entry["uid"].is_string()
                && entry.contains("refreshToken") && entry["refreshToken"].is_string()
                && !entry["uid"].get_ref<std::string const&>().empty()
                && !entry["refreshToken"].get_ref<std::string const&>().empty();
        }
    }
    if (!valid) {
        keepAside(_path);
        return contents;
    }
    contents.accounts = std::move(document["accounts"]);
    return contents;
}

bool AccountFile::write(Contents const& contents)
{
    // Only `accounts` is written, so other top-level members of the old document do not survive a
    // save.
    json const document = {{"accounts", contents.accounts}};
    return writeOwnerOnlyFile(_path, document.dump(2) + "\n");
}

std::optional<StoredAccount> AccountFile::load(std::string const& backendKey)
{
    Contents const contents = read();
    auto it = contents.accounts.find(backendKey);
    if (it == contents.accounts.end())
        return std::nullopt;
    return StoredAccount {(*it)["uid"].get<std::string>(), (*it)["refreshToken"].get<std::string>()};
}

bool AccountFile::save(std::string const& backendKey, StoredAccount const& account)
{
    Contents contents = read();
    contents.accounts[backendKey] = {{"uid", account.uid}, {"refreshToken", account.refreshToken}};
    return write(contents);
}

bool AccountFile::forget(std::string const& backendKey)
{
    Contents contents = read();
    // An unknown key returns false without touching the file, so false means either nothing to
    // remove or a failed write.
    if (contents.accounts.erase(backendKey) == 0)
        return false;
    return write(contents);
}

bool writeOwnerOnlyFile(std::filesystem::path const& file, std::string_view text)
{
    std::filesystem::path const folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (!ensureFolder(folder))
        return false;
    std::random_device random;
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL refuses a name already in use, and only that failure is worth another random name.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = file;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. The close stands apart so that it also runs after a failed write.
    bool const written = writeAll(fd, text) && ::fsync(fd) == 0;
    bool const closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

} // namespace vexlo::net
