#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vexlo::server {

// Files that hold secrets (the signing key, the admin secret): created readable by the owner
// only, written to a temporary name, flushed and renamed, so a crash never leaves half a key.
// An existing file is read as is; if others can read it, its mode is narrowed to 0600.
// Throws std::runtime_error with the path on any failure (the message never holds the content).
std::string readOrCreateSecretFile(const std::filesystem::path& path, const std::function<std::string()>& create);

// A secret as a file or variable holds it: the text without the white space around it (a file
// usually ends with a newline).
std::string trimmedSecret(std::string text);

// A secret someone else made, read from its file: `error` when the file cannot be read or holds
// nothing, `warning` when others than its owner may read it. `what` names the file in both
// ("operator secret file"); neither ever holds the secret.
struct SecretRead {
    std::string secret; // empty when error is set
    std::string error;
    std::string warning;
};
SecretRead readSecretFile(const std::filesystem::path& path, const std::string& what);

// Cryptographically random bytes (OpenSSL's generator); throws when the generator fails.
std::string randomBytes(size_t count);

// A random text of `length` characters from [A-Za-z0-9], without modulo bias.
std::string randomAlphanumeric(size_t length);

} // namespace vexlo::server
