/*
 * Gives the store its basic file operations over POSIX calls: reading a generation out of a file
 * name, reading a file whole, replacing one through a temporary name, and locking the folder.
 * Failures surface as exceptions, except in syncDirectory, which returns the error code. A
 * replacement is durable only after both steps: writeFileDurably with sync on, then syncDirectory
 * on its folder.
 */
#include "store/StoreFiles.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::server {

// For "log-12.vxl" with "log-" and ".vxl", the 10 characters exceed the 8 of prefix and suffix,
// and the middle "12" gives 12. "log-.vxl" has no digits and gives 0, so generation 0 cannot be
// told from a foreign name.
uint64_t generationOf(const std::string& name, const char* prefix, const char* suffix)
{
    std::size_t p = std::strlen(prefix);
    std::size_t s = std::strlen(suffix);
    if (name.size() <= p + s || name.compare(0, p, prefix) != 0 || name.compare(name.size() - s, s, suffix) != 0)
        return 0;
    std::string digits = name.substr(p, name.size() - p - s);
    // Nineteen digits fit a uint64_t whatever they are, so std::stoull below cannot throw for
    // overflow; twenty might not fit.
    if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(digits);
}

std::string readWholeFile(const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
    std::string bytes;
    struct stat info { };
    // The size is only a hint for the reservation; the loop reads until end of file, whatever
    // fstat said.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept first because close may overwrite errno.
            int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void writeFileDurably(const std::filesystem::path& file, std::string_view bytes, bool sync)
{
    // The temporary name is in the same folder, so the rename stays within one file system and
    // replaces the old file in one step.
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    // Must precede the rename, or after a power cut the final name could point to content that
    // never reached the disk.
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot write " + file.string());
    }
}

std::filesystem::path asideName(const std::filesystem::path& file)
{
    std::filesystem::path aside = file;
    aside += ".damaged";
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = file;
        aside += ".damaged-" + std::to_string(n);
    }
    return aside;
}

std::error_code syncDirectory(const std::filesystem::path& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    std::error_code error;
    if (::fsync(fd) != 0)
        error = {errno, std::generic_category()};
    ::close(fd);
    return error;
}

FolderLock::FolderLock(const std::filesystem::path& dir)
{
    std::filesystem::path file = dir / "lock";
    _fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
    // process.
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(_fd);
        if (error == EWOULDBLOCK)
            throw std::system_error(error, std::generic_category(), dir.string() + " is in use by another process");
        throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
    }
}

FolderLock::~FolderLock()
{
    ::close(_fd);
}

} // namespace vexlo::server
