// The bodies of database, sign-in and callable-function answers are outside input: any server,
// proxy or captive portal may have written them. Each reader must take any bytes under any
// status without crashing or throwing, and its verdict must be consistent.

#include "net/AuthClient.h"
#include "net/DatabaseError.h"
#include "net/FunctionsClient.h"
#include "net/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace vexlo::net;
    if (size < 2)
        return 0;
    // The first two bytes pick a status, so that 2xx, 4xx and 5xx paths all run.
    long const status = 100 + (data[0] | (data[1] << 8)) % 500;
    std::string const body(reinterpret_cast<char const*>(data) + 2, size - 2);

    auto const error = DatabaseError::fromAnswer(status, body, "");
    if (error.has_value() == (status >= 200 && status < 300))
        std::abort();
    (void)DatabaseError::errorText(body);

    std::string const code = AuthClient::errorCode(body);
    if (code.find_first_of(" :") != std::string::npos)
        std::abort();
    (void)AuthClient::accountGone(code);

    HttpResponse response;
    response.status = status;
    response.body = body;
    CallableResult const result = FunctionsClient::interpret(response);
    if (result.ok() == !result.errorStatus.empty())
        std::abort();
    return 0;
}
