#include "auth/AccountStore.h"

#include "auth/Base64Url.h"
#include "auth/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace vexlo::server {

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

AccountStore::AccountStore(std::filesystem::path file)
    : _file(std::move(file))
{
    load();
    _fd = ::open(_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (_fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + _file.string());
}

AccountStore::~AccountStore()
{
    if (_fd >= 0)
        ::close(_fd);
}

void AccountStore::load()
{
    std::ifstream in(_file, std::ios::binary);
    if (!in)
        return;
    std::string line;
    std::streamoff good = 0;
    while (true) {
        std::streamoff start = in.tellg();
        if (!std::getline(in, line))
            break;
        // A line without its newline was being written when the process died; it was never
        // acknowledged, so it is dropped rather than trusted.
        if (in.eof())
            break;
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("uid") || !entry.contains("refreshHash"))
            throw std::runtime_error("damaged account file " + _file.string() + " at byte " + std::to_string(start));
        Account account {entry["uid"].get<std::string>(), entry.value("createdAt", int64_t(0))};
        _createdAtByUid[account.uid] = account.createdAtMs;
        _byRefreshHash[entry["refreshHash"].get<std::string>()] = account;
        good = in.tellg();
    }
    in.close();
    std::error_code ec;
    if (std::filesystem::file_size(_file, ec) != uintmax_t(good) && !ec)
        std::filesystem::resize_file(_file, uintmax_t(good));
}

AccountStore::Created AccountStore::create(int64_t nowMs)
{
    Created created;
    created.account = {randomAlphanumeric(28), nowMs};
    created.refreshToken = base64UrlEncode(randomBytes(48));
    std::string hash = sha256Hex(created.refreshToken);
    std::string line
        = nlohmann::json {{"uid", created.account.uid}, {"createdAt", nowMs}, {"refreshHash", hash}}.dump() + "\n";

    std::lock_guard lock(_mutex);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot write " + _file.string());
        done += size_t(n);
    }
    if (::fdatasync(_fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot flush " + _file.string());
    _byRefreshHash[hash] = created.account;
    _createdAtByUid[created.account.uid] = nowMs;
    return created;
}

std::optional<Account> AccountStore::findByRefreshToken(std::string_view refreshToken) const
{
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
