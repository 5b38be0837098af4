// Costs on the server's one network thread per request: parsing, token checks, event framing.
#include "auth/ServerClock.h"
#include "auth/SigningKey.h"
#include "auth/TokenIssuer.h"
#include "auth/TokenVerifier.h"
#include "http/EventText.h"
#include "http/HttpServer.h"
#include "http/RequestAuthenticator.h"
#include "http/RequestTarget.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vexlo::server;

// The key pair, verifier and token belong together: the verifier is given the certificate of the
// key that signs the token.
struct Keys {
    SigningKey key = SigningKey::generate();
    TokenVerifier verifier {"vexlo-local"};
    SystemClock clock;
    std::string token;
    Keys()
    {
        verifier.addKey(key.kid(), key.certificatePem());
        // Stamped with the current time because verifyTokenRsa checks it against the same clock.
        token = TokenIssuer(key, "vexlo-local", 3600).issue("uid123", clock.nowSeconds(), clock.nowSeconds());
    }
};

Keys& keys()
{
    // Built on the first call, then shared, so later calls do not generate another key.
    static Keys instance;
    return instance;
}

void parseRoomWrite(benchmark::State& state)
{
    // Assembled before the loop, so key generation and string building stay out of the timing. The
    // body "0123" with its quotes is 6 bytes, matching Content-Length.
    std::string request = "PUT /games/aaaaaaaaaaaaaaaaaaaaaaaaaaaa_bbbbbbbbbbbbbbbbbbbbbbbbbbbb/players/"
                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaa/turn3.json?auth="
        + keys().token
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 6\r\n\r\n\"0123\"";
    for (auto _ : state) {
        auto parsed = parseHttpRequest(request, 1 << 20, 64 << 10);
        auto target = RequestTarget::parse(parsed->target);
        benchmark::DoNotOptimize(databaseKeys(target.path));
    }
}
BENCHMARK(parseRoomWrite);

// Calls the verifier directly, with no RequestAuthenticator in between; compare with
// verifyTokenCached.
void verifyTokenRsa(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(keys().verifier.verify(keys().token, keys().clock.nowSeconds()));
}
BENCHMARK(verifyTokenRsa);

void verifyTokenCached(benchmark::State& state)
{
    // Lives across all iterations, so anything it remembers about the token carries over;
    // constructing it inside the loop would lose that.
    RequestAuthenticator authenticator(keys().verifier, "admin-secret-of-some-length", keys().clock);
    for (auto _ : state)
        benchmark::DoNotOptimize(authenticator.authenticate(&keys().token));
}
BENCHMARK(verifyTokenCached);

void signToken(benchmark::State& state)
{
    TokenIssuer issuer(keys().key, "vexlo-local", 3600);
    // Fixed times keep clock reads out of the measurement; the resulting token is never verified.
    for (auto _ : state)
        benchmark::DoNotOptimize(issuer.issue("uid123", 1, 2));
}
BENCHMARK(signToken);

void frameEvent(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            eventText("put", R"({"data":"0123","path":"/players/aaaaaaaaaaaaaaaaaaaaaaaaaaaa/turn3"})"));
}
BENCHMARK(frameEvent);

} // namespace

BENCHMARK_MAIN();
