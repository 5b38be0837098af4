#include "store/StoreFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vexlo::server {

uint64_t generationOf(const std::string& name, const char* prefix, const char* suffix)
{
    std::size_t p = std::strlen(prefix);
    std::size_t s = std::strlen(suffix);
    if (name.size() <= p + s || name.compare(0, p, prefix) != 0 || name.compare(name.size() - s, s, suffix) != 0)
        return 0;
    std::string digits = name.substr(p, name.size() - p - s);
    if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(digits);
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

} // namespace vexlo::server
