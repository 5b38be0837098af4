/*
 * Reads secrets from disk and makes new ones from OpenSSL's random generator. One reader only
 * reports problems with a file somebody else supplies; the other owns its file, narrowing its mode
 * or creating it when it is missing. Creation goes through a temporary sibling in a fixed order:
 * write, flush, rename, then flush the folder.
 */
#include "auth/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::server {

namespace {
// Reads errno, so it must be called before another library call can overwrite it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& data, const std::filesystem::path& path)
{
    // write may take fewer bytes than offered, so the loop goes on from the count already
    // accepted.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot write", path);
        done += size_t(n);
    }
}
} // namespace

std::string trimmedSecret(std::string text)
{
    auto const isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

// A file of nothing but white space counts as empty, since the text is trimmed before the check.
SecretRead readSecretFile(const std::filesystem::path& path, const std::string& what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {"", "cannot read the " + what + " " + path.string(), ""};
    std::ostringstream text;
    text << in.rdbuf();
    std::string secret = trimmedSecret(text.str());
    if (secret.empty())
        return {"", "the " + what + " " + path.string() + " is empty", ""};
    std::string warning;
    struct stat st { };
    // One permission bit for group or others is enough: 0640 warns, 0600 does not.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        warning = "the " + what + " " + path.string() + " is readable by others (chmod 600 it)";
    return {std::move(secret), "", std::move(warning)};
}

std::string readOrCreateSecretFile(const std::filesystem::path& path, const std::function<std::string()>& create)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error("not a regular file: " + path.string());
        if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0)
            fail("cannot restrict the mode of", path);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            fail("cannot read", path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Only a missing file may lead to creation; after another error an existing key could be
    // replaced by a new one.
    if (errno != ENOENT)
        fail("cannot inspect", path);

    std::string content = create();
    std::filesystem::path temp = path;
    temp += ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL refuses a name that already exists, and the mode is given at creation, so the content
    // is never on disk under wider permissions.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create", temp);
    try {
        writeAll(fd, content, temp);
        // Flushed before the rename, or a crash could leave the final name on incomplete content.
        if (::fsync(fd) != 0)
            fail("cannot flush", temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail("cannot rename to", path);
    // Flushing the folder makes the rename itself durable; a bare file name has no parent part, so
    // the current folder is used.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return content;
}

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return out;
}

std::string randomAlphanumeric(size_t length)
{
    static constexpr char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        // Dropped bytes can leave a round short, hence the outer loop. Byte 247 gives 247 % 62 =
        // 61, the last character.
        for (unsigned char b : randomBytes(length)) {
            // 248 = 4 * 62: dropping the top values keeps every character equally likely.
            if (b < 248 && out.size() < length)
                out += CHARS[b % 62];
        }
    }
    return out;
}

} // namespace vexlo::server
