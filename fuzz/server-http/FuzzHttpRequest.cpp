// Raw bytes as a client could send them: the HTTP parser, the request target and query, the
// database path, the JSON body of each write kind, the query parameters and the `auth` token.
#include "auth/FormData.h"
#include "auth/ServerClock.h"
#include "auth/SigningKey.h"
#include "auth/TokenIssuer.h"
#include "auth/TokenVerifier.h"
#include "http/HttpServer.h"
#include "http/RequestTarget.h"
#include "store/JsonBody.h"
#include "store/Path.h"
#include "store/QuerySpec.h"
#include "store/StoreError.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace vexlo::server;

const TokenVerifier& verifier()
{
    static SigningKey key = SigningKey::generate();
    static TokenVerifier instance = [] {
        TokenVerifier v("vexlo-local");
        v.addKey(key.kid(), key.certificatePem());
        return v;
    }();
    return instance;
}

void exercise(const HttpRequest& request)
{
    RequestTarget target = RequestTarget::parse(request.target);
    if (auto keys = databaseKeys(target.path)) {
        std::string text;
        for (auto& key : *keys)
            text += "/" + key;
        try {
            Path::parse(text);
        } catch (const StoreError&) {
        }
    }
    try {
        QuerySpec::fromParameters(target.query);
    } catch (const StoreError&) {
    }
    if (auto* auth = target.parameter("auth"))
        (void)verifier().verify(*auth, 1'800'000'000);
    for (BodyKind kind : {BodyKind::Value, BodyKind::Update}) {
        try {
            parseBody(request.body, kind);
        } catch (const StoreError&) {
        }
    }
    (void)parseFormData(request.body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto request = parseHttpRequest(bytes, 1 << 20, 64 << 10))
        exercise(*request);
    // The same bytes as a body and as a token, without the HTTP framing in the way.
    HttpRequest direct;
    direct.method = "PUT";
    direct.target = "/a.json?auth=" + std::string(bytes.substr(0, 2048));
    direct.body = std::string(bytes);
    exercise(direct);
    return 0;
}
