/*
 * Keeps accounts in two in-memory maps backed by an append-only file. The constructor replays the
 * file into the maps, mending or trimming it, and only then opens it for appending. After that
 * create() writes, syncs and only then updates the maps, so a lookup never finds an account that
 * is not on disk. Lookups read only the maps. One mutex guards the maps, the known good length and
 * the pending-cut flag, and create() holds it through the sync, so lookups wait for a sign-up in
 * progress.
 */
#include "auth/AccountStore.h"

#include "auth/Base64Url.h"
#include "auth/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::server {

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0xAF becomes "af", so the 32-byte digest makes
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

AccountStore::AccountStore(std::filesystem::path file)
    : _file(std::move(file))
{
    // Must come before the open: load() may rename a new file over this one, and a descriptor
    // opened earlier would go on writing to the replaced file.
    load();
    _fd = ::open(_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (_fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + _file.string());
    // load() has left only whole lines, so the present end is the point cutBack() may later cut
    // to.
    off_t size = ::lseek(_fd, 0, SEEK_END);
    _size = size > 0 ? uint64_t(size) : 0;
}

AccountStore::~AccountStore()
{
    if (_fd >= 0)
        ::close(_fd);
}

namespace {

std::optional<std::pair<std::string, Account>> parseAccountLine(const std::string& line)
{
    // With exceptions off, a parse failure yields a discarded value, which is not an object and so
    // falls into the nullopt case.
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object() || !entry.contains("uid") || !entry.contains("refreshHash") || !entry["uid"].is_string()
        || !entry["refreshHash"].is_string())
        return std::nullopt;
    // The time is optional: a line without an integer createdAt still loads, with 0.
    int64_t createdAt
        = entry.contains("createdAt") && entry["createdAt"].is_number_integer() ? entry["createdAt"].get<int64_t>() : 0;
    return std::make_pair(
        entry["refreshHash"].get<std::string>(), Account {entry["uid"].get<std::string>(), createdAt});
}

} // namespace

void AccountStore::load()
{
    std::ifstream in(_file, std::ios::binary);
    if (!in)
        return;
    std::string line;
    std::string clean; // the file as it should read, when a line had to be mended
    bool mended = false;
    std::streamoff good = 0;
    while (true) {
        // Where this line begins, kept for the error message.
        std::streamoff start = in.tellg();
        if (!std::getline(in, line))
            break;
        // A line without its newline was being written when the process died; it was never
        // acknowledged, so it is dropped rather than trusted.
        if (in.eof())
            break;
        auto account = parseAccountLine(line);
        if (!account) {
            // A torn piece of a failed sign-up with a whole account appended after it: the
            // account objects are flat, so the last one starts at the last brace.
            size_t brace = line.rfind('{');
            // For {"uid":"ab{"uid":"cd",...} the last brace starts the whole second object, and
            // the piece before it is dropped. A brace at 0 would only parse the same failed text
            // again.
            if (brace != std::string::npos && brace > 0)
                account = parseAccountLine(line.substr(brace));
            if (!account)
                throw std::runtime_error(
                    "damaged account file " + _file.string() + " at byte " + std::to_string(start));
            line = line.substr(brace);
            mended = true;
        }
        _createdAtByUid[account->second.uid] = account->second.createdAtMs;
        _byRefreshHash[account->first] = account->second;
        clean += line;
        clean += '\n';
        // Moves only past complete, accepted lines, so it ends at the length worth keeping.
        good = in.tellg();
    }
    in.close();
    if (mended) {
        std::filesystem::path temporary = _file;
        temporary += ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << clean;
            out.flush();
            if (!out)
                throw std::runtime_error("cannot rewrite the account file " + _file.string());
        }
        ::chmod(temporary.c_str(), 0600);
        // The copy is synced before the rename, so a crash cannot leave the account file's name on
        // contents that never reached the disk. The old file stays in place until then.
        int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced || ::rename(temporary.c_str(), _file.c_str()) != 0)
            throw std::runtime_error("cannot rewrite the account file " + _file.string());
        // No trimming is needed here: a torn last line never got into the clean copy.
        return;
    }
    std::error_code ec;
    // Cuts off a torn last line, so the next append starts on a fresh line.
    if (std::filesystem::file_size(_file, ec) != uintmax_t(good) && !ec)
        std::filesystem::resize_file(_file, uintmax_t(good));
}

void AccountStore::cutBack()
{
    // Called with the lock held. Until this works nothing more is appended: a line after a
    // torn piece would be glued to it.
    if (!_cutPending)
        return;
    // _size counts only synced lines, so this removes exactly what a failed append left.
    if (::ftruncate(_fd, off_t(_size)) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot cut back " + _file.string());
    _cutPending = false;
}

AccountStore::Created AccountStore::create(int64_t nowMs)
{
    Created created;
    created.account = {randomAlphanumeric(28), nowMs};
    // 48 random bytes encode to 64 characters. The caller gets the only copy of the token, as just
    // its hash is written.
    created.refreshToken = base64UrlEncode(randomBytes(48));
    std::string hash = sha256Hex(created.refreshToken);
    std::string line
        = nlohmann::json {{"uid", created.account.uid}, {"createdAt", nowMs}, {"refreshHash", hash}}.dump() + "\n";

    std::lock_guard lock(_mutex);
    cutBack();
    size_t done = 0;
    auto fail = [&](const char* what) {
        // Saved first, because the ftruncate in cutBack() may overwrite errno and the caller
        // should see the original failure.
        int error = errno;
        if (done > 0) {
            // Part of the line (or all of it, unsynced) may be in the file: take it out now.
            _cutPending = true;
            try {
                cutBack();
            } catch (const std::system_error&) {
                // Retried before the next append.
            }
        }
        throw std::system_error(error, std::generic_category(), what + _file.string());
    };
    while (done < line.size()) {
        // write() may take only part of the line, so the loop goes on from what is done; a signal
        // before any byte was written just repeats the call.
        ssize_t n = ::write(_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot write ");
        done += size_t(n);
    }
    if (::fdatasync(_fd) != 0)
        fail("cannot flush ");
    // Reached only after the sync. Moving _size earlier would make cutBack() keep a line whose
    // sign-up was reported as failed.
    _size += line.size();
    _byRefreshHash[hash] = created.account;
    _createdAtByUid[created.account.uid] = nowMs;
    return created;
}

std::optional<Account> AccountStore::findByRefreshToken(std::string_view refreshToken) const
{
    // Hashing needs no shared state, so it is done before taking the lock.
    std::string hash = sha256Hex(refreshToken);
    std::lock_guard lock(_mutex);
    auto it = _byRefreshHash.find(hash);
    if (it == _byRefreshHash.end())
        return std::nullopt;
    return it->second;
}

std::optional<Account> AccountStore::findByUid(const std::string& uid) const
{
    std::lock_guard lock(_mutex);
    auto it = _createdAtByUid.find(uid);
    if (it == _createdAtByUid.end())
        return std::nullopt;
    return Account {uid, it->second};
}

size_t AccountStore::size() const
{
    std::lock_guard lock(_mutex);
    return _byRefreshHash.size();
}

} // namespace vexlo::server
