/*
 * Holds an RSA key and derives from it what others need to check its signatures. A key is
 * generated in memory or read from a PEM file, and both ways end in the private constructor, which
 * takes ownership and computes the key id and the certificate once. Signing afterwards only reads
 * the key. OpenSSL objects are mostly held in smart pointers, so that the exceptions thrown on
 * failure release them.
 */
#include "auth/SigningKey.h"

#include "auth/SecretFile.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace vexlo::server {

namespace {
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The data pointer belongs to the BIO, so the text is copied out before the BIO is freed.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(size));
}

EVP_PKEY* generateRsa()
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        throw std::runtime_error("cannot generate an RSA key");
    return key;
}

std::string privatePem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is passed, so the PEM is unencrypted and its protection rests on the
    // file's mode.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot encode the signing key");
    return bioText(bio.get());
}

// Depends on the public key alone, so reloading the same file gives the same id and clients can
// still find the key.
std::string makeKid(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer, which OPENSSL_free must release.
    int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        throw std::runtime_error("cannot encode the public key");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(der, size_t(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string kid;
    for (unsigned int i = 0; i < 20 && i < digestLength; ++i) {
        // High half first: byte 0xa7 becomes "a7", so 20 bytes give 40 digits.
        kid += HEX[digest[i] >> 4];
        kid += HEX[digest[i] & 15];
    }
    return kid;
}

std::string selfSignedCertificate(EVP_PKEY* key)
{
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!cert)
        throw std::runtime_error("cannot create a certificate");
    // The field counts from zero: 2 means X.509 version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Ten years of 365 days, counted from the construction of this object and not from the
    // creation of the key.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("securetoken.vexlo.local"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signed last, because the signature covers the fields set above.
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0)
        throw std::runtime_error("cannot sign the certificate");
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1)
        throw std::runtime_error("cannot encode the certificate");
    return bioText(bio.get());
}
} // namespace

void SigningKey::KeyDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

// _key is declared first and so takes ownership first: if deriving the id or the certificate
// throws, the key is still freed.
SigningKey::SigningKey(EVP_PKEY* key)
    : _key(key)
    , _kid(makeKid(key))
    , _certificatePem(selfSignedCertificate(key))
{
}

SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::generate()
{
    return SigningKey(generateRsa());
}

SigningKey SigningKey::loadOrCreate(const std::filesystem::path& pemPath)
{
    // The callback runs only when the file is missing; its PEM is then parsed below just like one
    // read from disk.
    std::string pem = readOrCreateSecretFile(pemPath, [] {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> fresh(generateRsa(), EVP_PKEY_free);
        return privatePem(fresh.get());
    });
    // This BIO reads pem in place, so the string must outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key)
        throw std::runtime_error("the signing key file is not a PEM private key: " + pemPath.string());
    // RS256 needs RSA, so an elliptic-curve key is refused. Nothing owns the key yet, hence the
    // free by hand.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        throw std::runtime_error("the signing key file does not hold an RSA key: " + pemPath.string());
    }
    return SigningKey(key);
}

std::string SigningKey::signRs256(std::string_view data) const
{
    // Each call has its own context, so concurrent calls share only the key.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    // The call without an output buffer only asks for the size: 256 bytes for a 2048-bit key. The
    // second call writes the signature and sets its actual length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, _key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size())
            != 1)
        throw std::runtime_error("cannot sign");
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(data.data()), data.size())
        != 1)
        throw std::runtime_error("cannot sign");
    signature.resize(length);
    return signature;
}

} // namespace vexlo::server
