/*
 * Reads and replaces the notice file, and runs the two commands that show and change its alerts. A
 * change goes through read, an edit of the parsed object in memory, and write, which builds a
 * complete temporary file and renames it over the old one. Whatever the edit does not touch is
 * therefore carried from the old file to the new one. Failures on the way surface as
 * CommandFailure, and wrong options as UsageError before the file is opened.
 */
#include "admin/NoticeFile.h"

#include "admin/Commands.h"
#include "net/BoundedJson.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::admin {

namespace {

// The error number is a parameter because close and unlink may change errno before write gets to
// report it.
[[noreturn]] void failWith(std::string const& what, std::filesystem::path const& path, int error)
{
    throw CommandFailure(what + " " + path.string() + ": " + std::strerror(error));
}

// Writes all of `text` to `fd`; false with errno set on failure.
bool writeAll(int fd, std::string const& text)
{
    std::size_t done = 0;
    // A single write may take only part of the text, so the loop goes on from done; a call
    // interrupted by a signal (EINTR) is tried again.
    while (done < text.size()) {
        ssize_t const written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += std::size_t(written);
    }
    return true;
}

} // namespace

NoticeFile::NoticeFile(std::filesystem::path path)
    : _path(std::move(path))
{
}

std::optional<nlohmann::ordered_json> NoticeFile::read() const
{
    std::error_code error;
    if (!std::filesystem::exists(_path, error))
        return std::nullopt;
    std::ifstream in(_path, std::ios::binary);
    if (!in)
        failWith("cannot read", _path, errno);
    std::ostringstream text;
    text << in.rdbuf();
    // The file is edited by hand and served to every game: a deep one is refused like a broken one.
    if (net::jsonNesting(text.str()) > net::MAX_JSON_DEPTH)
        throw CommandFailure(_path.string() + " is nested deeper than " + std::to_string(net::MAX_JSON_DEPTH)
            + " levels; fix or remove it first (left as it is)");
    // With exceptions turned off, broken text comes back as a discarded value, so it gets the same
    // message as an array or a bare number.
    auto notice = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (notice.is_discarded() || !notice.is_object())
        throw CommandFailure(_path.string() + " is not a JSON object; fix or remove it first (left as it is)");
    return notice;
}

void NoticeFile::write(nlohmann::ordered_json const& notice) const
{
    // A link (a hosting folder's file linked into place) is followed, so the link stays.
    std::error_code error;
    std::filesystem::path target
        = std::filesystem::exists(_path, error) ? std::filesystem::canonical(_path, error) : _path;
    if (error)
        target = _path;
    std::filesystem::path const folder = target.has_parent_path() ? target.parent_path() : ".";

    // mkstemp makes its file accessible to the owner only. The old file's permission bits, or 0644
    // for a new file, are set on it later; otherwise a server running as another user could lose
    // access.
    mode_t mode = 0644;
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    // rename replaces in one step only within one file system, so the temporary file goes into the
    // target's own folder, as .config.json.XXXXXX for config.json. mkstemp writes the real name
    // over the X's in this string, which rename and unlink then use.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int const fd = ::mkstemp(temporary.data());
    if (fd < 0)
        failWith("cannot write beside", target, errno);
    std::string const text = notice.dump(2) + "\n";
    // The content is flushed before the rename; otherwise a power cut could leave the new name on
    // an incomplete file.
    bool const ok = writeAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int const writeError = errno;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        int const renameError = ok ? errno : writeError;
        ::unlink(temporary.c_str());
        failWith("cannot replace", target, renameError);
    }
    // The rename itself is durable once the folder is flushed.
    if (int const dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

int runNoticeShow(CommandContext& context)
{
    NoticeFile const file(context.noticeFile());
    auto const notice = file.read();
    if (!notice)
        throw CommandFailure("no notice file at " + file.path().string());
    context.out << notice->dump(2) << "\n";
    return 0;
}

int runNoticeSet(CommandContext& context)
{
    ParsedCommand const& command = context.command;
    struct Alert {
        char const* key;
        char const* setOption;
        char const* clearOption;
    };
    Alert const alerts[] = {{NoticeFile::ALERT_JA, "ja", "clear-ja"}, {NoticeFile::ALERT_EN, "en", "clear-en"}};
    bool any = false;
    for (auto const& alert : alerts) {
        if (command.has(alert.setOption) && command.has(alert.clearOption))
            throw UsageError(std::string("--") + alert.setOption + " and --" + alert.clearOption + " contradict");
        if (auto text = command.value(alert.setOption); text && text->empty())
            throw UsageError(std::string("--") + alert.setOption + " needs a text (--" + alert.clearOption
                + " takes the alert away)");
        any = any || command.has(alert.setOption) || command.has(alert.clearOption);
    }
    if (!any)
        throw UsageError("notice set needs --ja, --en, --clear-ja or --clear-en");

    NoticeFile const file(context.noticeFile());
    // Without a file the edit starts from an empty object. A broken file makes read throw instead,
    // so it is not replaced by a fresh one.
    nlohmann::ordered_json notice = file.read().value_or(nlohmann::ordered_json::object());
    for (auto const& alert : alerts) {
        if (auto text = command.value(alert.setOption))
            notice[alert.key] = *text;
        if (command.has(alert.clearOption))
            notice.erase(alert.key);
    }
    file.write(notice);
    context.out << "wrote " << file.path().string() << "\n" << notice.dump(2) << "\n";
    return 0;
}

} // namespace vexlo::admin
