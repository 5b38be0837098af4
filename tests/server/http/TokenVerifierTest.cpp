// The ID-token checks, one claim at a time, on tokens signed with a real key.
#include "auth/TokenVerifier.h"

#include "auth/Base64Url.h"
#include "auth/SigningKey.h"
#include "auth/TokenIssuer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

// Tokens count time in seconds. Each call to verify gets its time from this constant, so no result
// depends on the machine's clock.
constexpr int64_t NOW = 1'800'000'000;

// The verifier learns the certificate of key alone. A token signed with otherKey but naming key's
// id therefore reaches the signature check and fails there.
class TokenVerifierTest : public ::testing::Test {
protected:
    // The signature covers the encoded text "header.payload", not the JSON. Signing is RS256
    // whatever the header claims, so a case can name another algorithm over a genuine signature.
    std::string sign(const nlohmann::json& header, const nlohmann::json& payload, const SigningKey& by) const
    {
        std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload.dump());
        return input + "." + base64UrlEncode(by.signRs256(input));
    }
    nlohmann::json goodPayload() const
    {
        return {{"iss", "https://securetoken.google.com/p1"}, {"aud", "p1"}, {"sub", "user1"}, {"user_id", "user1"},
            {"iat", NOW - 10}, {"auth_time", NOW - 10}, {"exp", NOW + 3590}};
    }
    nlohmann::json header() const { return {{"alg", "RS256"}, {"kid", key.kid()}, {"typ", "JWT"}}; }

    // Static, so both keys are generated once per program and not once per test: making RSA keys
    // is slow.
    static inline SigningKey key = SigningKey::generate();
    static inline SigningKey otherKey = SigningKey::generate();
    TokenVerifier verifier {"p1"};
    void SetUp() override { ASSERT_TRUE(verifier.addKey(key.kid(), key.certificatePem())); }
};

TEST_F(TokenVerifierTest, AcceptsAWellFormedTokenAndReturnsItsUser)
{
    auto result = verifier.verify(sign(header(), goodPayload(), key), NOW);
    ASSERT_TRUE(std::holds_alternative<VerifiedToken>(result));
    EXPECT_EQ(std::get<VerifiedToken>(result).uid, "user1");
    EXPECT_EQ(std::get<VerifiedToken>(result).expiresAt, NOW + 3590);
    // The issuer's own tokens pass the same checks.
    std::string issued = TokenIssuer(key, "p1", 3600).issue("user2", NOW, NOW);
    // The issuer was given 3600 seconds: the token passes one second before that ends and is
    // Expired six seconds after. The seconds between are not pinned down here.
    EXPECT_TRUE(std::holds_alternative<VerifiedToken>(verifier.verify(issued, NOW + 3599)));
    EXPECT_EQ(std::get<TokenError>(verifier.verify(issued, NOW + 3600 + 6)), TokenError::Expired);
}

TEST_F(TokenVerifierTest, RefusesEachBrokenClaim)
{
    struct Case {
        const char* name;
        std::function<void(nlohmann::json& header, nlohmann::json& payload)> change;
        TokenError error;
    };
    // Each case alters one field of a token that would otherwise pass, so the error can be traced
    // to that field. A missing exp counts as Malformed, not Expired.
    const std::vector<Case> cases = {
        {"expired", [](auto&, auto& p) { p["exp"] = NOW - 6; }, TokenError::Expired},
        {"no exp", [](auto&, auto& p) { p.erase("exp"); }, TokenError::Malformed},
        {"issued in the future", [](auto&, auto& p) { p["iat"] = NOW + 60; }, TokenError::IssuedInFuture},
        {"signed in in the future", [](auto&, auto& p) { p["auth_time"] = NOW + 60; }, TokenError::IssuedInFuture},
        {"other project", [](auto&, auto& p) { p["aud"] = "p2"; }, TokenError::WrongAudience},
        {"other issuer", [](auto&, auto& p) { p["iss"] = "https://securetoken.google.com/p2"; },
            TokenError::WrongIssuer},
        {"empty subject", [](auto&, auto& p) { p["sub"] = ""; }, TokenError::NoSubject},
        {"long subject", [](auto&, auto& p) { p["sub"] = std::string(129, 'u'); }, TokenError::NoSubject},
        {"numeric subject", [](auto&, auto& p) { p["sub"] = 5; }, TokenError::NoSubject},
        {"unknown key", [](auto& h, auto&) { h["kid"] = "nope"; }, TokenError::UnknownKey},
        {"no key id", [](auto& h, auto&) { h.erase("kid"); }, TokenError::UnknownKey},
        {"HS256", [](auto& h, auto&) { h["alg"] = "HS256"; }, TokenError::Malformed},
        {"none", [](auto& h, auto&) { h["alg"] = "none"; }, TokenError::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json h = header();
        nlohmann::json p = goodPayload();
        c.change(h, p);
        // Signing comes after the change. Otherwise the altered cases would fail as BadSignature
        // and say nothing about the claim.
        auto result = verifier.verify(sign(h, p, key), NOW);
        ASSERT_TRUE(std::holds_alternative<TokenError>(result));
        EXPECT_EQ(std::get<TokenError>(result), c.error);
    }
}

TEST_F(TokenVerifierTest, RefusesForeignSignaturesAndBrokenText)
{
    EXPECT_EQ(
        std::get<TokenError>(verifier.verify(sign(header(), goodPayload(), otherKey), NOW)), TokenError::BadSignature);
    std::string good = sign(header(), goodPayload(), key);
    std::string flipped = good;
    // The last base64url character can carry bits that decoding drops. The fifth from the end lies
    // in a full group of four, so changing it does change the signature's bytes.
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(std::get<TokenError>(verifier.verify(flipped, NOW)), TokenError::BadSignature);
    for (const std::string& text : std::vector<std::string> {"", "a.b", "a.b.c.d", good + "=", "!!.!!.!!"})
        EXPECT_TRUE(std::holds_alternative<TokenError>(verifier.verify(text, NOW))) << text;
}

TEST(Base64UrlTest, RoundTripsAndRefusesForeignCharacters)
{
    // Lengths 0 to 4 cover each remainder of division by three. The last string states its length
    // because it contains a zero byte.
    for (std::string bytes :
        {std::string(""), std::string("f"), std::string("fo"), std::string("foo"), std::string("\xff\xfe\x00\x01", 4)})
        EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes);
    // The 16 bits split into 62, 63 and 60 (the last filled up with two zero bits), which gives
    // "-", "_" and "8" without padding.
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_FALSE(base64UrlDecode("ab+c"));
    EXPECT_FALSE(base64UrlDecode("a"));
    EXPECT_FALSE(base64UrlDecode("ab=c"));
}

} // namespace
} // namespace vexlo::server
