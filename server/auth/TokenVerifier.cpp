/*
 * Checks a compact token against a map of RSA public keys and returns either its user and claims
 * or the first reason to refuse it. Keys are added first, from certificates or bare public keys.
 * Verification then goes from form to key to signature, and only after the signature holds does it
 * judge the claims. It changes no member, and the caller passes the current time.
 */
#include "auth/TokenVerifier.h"

#include "auth/Base64Url.h"
#include "auth/JsonInput.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace vexlo::server {

const char* tokenErrorText(TokenError error)
{
    switch (error) {
    case TokenError::Malformed:
        return "malformed token";
    case TokenError::UnknownKey:
        return "unknown key id";
    case TokenError::BadSignature:
        return "bad signature";
    case TokenError::Expired:
        return "token expired";
    case TokenError::IssuedInFuture:
        return "token issued in the future";
    case TokenError::WrongAudience:
        return "wrong audience";
    case TokenError::WrongIssuer:
        return "wrong issuer";
    case TokenError::NoSubject:
        return "no subject";
    }
    // Reached only by a value outside the enumerators above.
    return "invalid token";
}

void TokenVerifier::KeyDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

// The skew, in seconds, widens the time checks in the token's favour for clocks that differ a
// little.
TokenVerifier::TokenVerifier(std::string projectId, int64_t skewSeconds)
    : _projectId(std::move(projectId))
    , _skew(skewSeconds)
{
}

TokenVerifier::TokenVerifier(TokenVerifier&&) noexcept = default;
TokenVerifier::~TokenVerifier() = default;

bool TokenVerifier::addKey(const std::string& kid, std::string_view pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    if (!bio)
        return false;
    EVP_PKEY* key = nullptr;
    // The PEM label decides the parser: a certificate has its public key taken out, other text is
    // read as a bare public key.
    if (pem.find("BEGIN CERTIFICATE") != std::string_view::npos) {
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (cert) {
            // This returns a reference of its own, so the key stays valid after the certificate is
            // freed.
            key = X509_get_pubkey(cert);
            X509_free(cert);
        }
    } else {
        key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    }
    if (!key)
        return false;
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return false;
    }
    // The map takes ownership; adding a known id again frees the earlier key and replaces it.
    _keys[kid].reset(key);
    return true;
}

bool TokenVerifier::addKeySet(const nlohmann::json& keySet)
{
    if (!keySet.is_object())
        return false;
    bool ok = true;
    // addKey stands before ok, so one bad entry does not keep later ones from loading.
    for (auto& [kid, pem] : keySet.items())
        ok = pem.is_string() && addKey(kid, pem.get<std::string>()) && ok;
    return ok;
}

std::variant<VerifiedToken, TokenError> TokenVerifier::verify(std::string_view token, int64_t now) const
{
    // The compact form has no padding: a token with '=' is not one this issuer (or Google) made.
    if (token.find('=') != std::string_view::npos)
        return TokenError::Malformed;
    size_t dot1 = token.find('.');
    // Without a first dot the second stays npos too, so one test covers both. Exactly two dots
    // pass: in "a.b.c" they are at 1 and 3, and the middle part has length 3 - 1 - 1 = 1.
    size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        return TokenError::Malformed;
    auto headerText = base64UrlDecode(token.substr(0, dot1));
    auto payloadText = base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
    auto signature = base64UrlDecode(token.substr(dot2 + 1));
    if (!headerText || !payloadText || !signature)
        return TokenError::Malformed;
    auto header = parseJsonInput(*headerText);
    auto payload = parseJsonInput(*payloadText);
    if (!header.is_object() || !payload.is_object())
        return TokenError::Malformed;
    // Pinning the algorithm refuses "alg": "none" and HMAC-with-the-public-key forgeries.
    auto alg = header.find("alg");
    if (alg == header.end() || *alg != "RS256")
        return TokenError::Malformed;
    auto kidField = header.find("kid");
    if (kidField == header.end() || !kidField->is_string())
        return TokenError::UnknownKey;
    auto key = _keys.find(kidField->get<std::string>());
    if (key == _keys.end())
        return TokenError::UnknownKey;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Verified over the text as received, up to the second dot; JSON encoded again could differ in
    // bytes.
    std::string_view signedPart = token.substr(0, dot2);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->second.get()) != 1
        || EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
               reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size())
            != 1)
        return TokenError::BadSignature;

    // Gives nothing for a claim that is missing or not a number, so the caller decides whether it
    // is required.
    auto number = [&](const char* name) -> std::optional<int64_t> {
        auto it = payload.find(name);
        if (it == payload.end() || !it->is_number())
            return std::nullopt;
        return it->get<int64_t>();
    };
    auto exp = number("exp");
    auto iat = number("iat");
    if (!exp || !iat)
        return TokenError::Malformed;
    // With a skew of 5, a token with exp 1000 passes at 1004 and is expired at 1005.
    if (*exp <= now - _skew)
        return TokenError::Expired;
    // With the same skew, iat 1000 is accepted from 995 on.
    if (*iat > now + _skew)
        return TokenError::IssuedInFuture;
    // Unlike exp and iat, this claim may be missing.
    if (auto authTime = number("auth_time"); authTime && *authTime > now + _skew)
        return TokenError::IssuedInFuture;
    // A missing claim becomes null, which never equals the project id; an array holding the id
    // does not match either.
    if (payload.value("aud", nlohmann::json()) != _projectId)
        return TokenError::WrongAudience;
    if (payload.value("iss", nlohmann::json()) != "https://securetoken.google.com/" + _projectId)
        return TokenError::WrongIssuer;
    auto sub = payload.find("sub");
    // The subject becomes the uid, so it must be a string of 1 to 128 bytes.
    if (sub == payload.end() || !sub->is_string() || sub->get_ref<const std::string&>().empty()
        || sub->get_ref<const std::string&>().size() > 128)
        return TokenError::NoSubject;
    VerifiedToken verified;
    // sub points into payload, so the uid is copied out before the payload is moved.
    verified.uid = sub->get<std::string>();
    verified.expiresAt = *exp;
    verified.claims = std::move(payload);
    return verified;
}

} // namespace vexlo::server
