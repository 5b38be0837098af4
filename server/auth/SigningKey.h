#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace vexlo::server {

// The server's RSA key pair for RS256 ID tokens. Loaded from (or generated into) a PEM file of
// the data folder with mode 0600. Publishes its public half as a self-signed X.509 certificate
// under its key id, in the shape of Google's secure-token key set, so that clients verify our
// tokens and Firebase's with one code path.
// Traps: the private key never leaves this object; never log `privatePem`. Signing is thread-safe.
class SigningKey {
public:
    static SigningKey loadOrCreate(const std::filesystem::path& pemPath);
    // For tests: a fresh key that lives only in memory.
    static SigningKey generate();

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    // The key id: the first 40 hex digits of SHA-256 over the public key's DER form.
    const std::string& kid() const { return _kid; }
    // The public key as a PEM certificate (what the key-set document maps `kid` to).
    const std::string& certificatePem() const { return _certificatePem; }
    // RSASSA-PKCS1-v1_5 with SHA-256 over `data`.
    std::string signRs256(std::string_view data) const;

private:
    explicit SigningKey(EVP_PKEY* key);
    struct KeyDeleter {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, KeyDeleter> _key;
    std::string _kid;
    std::string _certificatePem;
};

} // namespace vexlo::server
