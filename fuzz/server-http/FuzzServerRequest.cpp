// Whole requests through the server's router, the way they come off the socket: every address
// (database, sign-up, token refresh with its forms, the function, analytics, static files), on
// one server in a scratch folder. Every answer must be complete and valid JSON text (or empty),
// and no request may take the process down. The input's first byte picks whether it is taken as
// raw HTTP or as the body of one of the auth and function addresses.
#include "app/ServerApp.h"
#include "auth/ServerClock.h"
#include "http/HttpServer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

using namespace vexlo::server;

class NullSink final : public EventStreamSink {
public:
    bool send(std::string_view, bool) override { return false; }
    void finish() override { }
    void cancel(std::string_view) override { }
    bool isOpen() const override { return false; }
    size_t backlogBytes() const override { return 0; }
};

class WaitingResponder final : public Responder {
public:
    void respond(HttpResponse response) override
    {
        std::lock_guard lock(_mutex);
        // An answer is JSON (or empty); a body that does not parse was cut short or mangled.
        if (!response.body.empty() && response.contentType.find("json") != std::string::npos
            && nlohmann::json::parse(response.body, nullptr, false).is_discarded())
            std::abort();
        _done = true;
        _wake.notify_all();
    }
    std::shared_ptr<EventStreamSink> openEventStream(std::function<void()> onClosed) override
    {
        onClosed();
        std::lock_guard lock(_mutex);
        _done = true;
        _wake.notify_all();
        return std::make_shared<NullSink>();
    }
    bool isHead() const override { return false; }
    void wait()
    {
        std::unique_lock lock(_mutex);
        _wake.wait_for(lock, std::chrono::seconds(5), [this] { return _done; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
};

struct Server {
    ManualClock clock {1'800'000'000'000};
    std::filesystem::path dir;
    std::unique_ptr<ServerApp> app;
    std::thread thread;

    Server()
    {
        char pattern[] = "/tmp/vexlo-fuzz-server-XXXXXX";
        dir = ::mkdtemp(pattern);
        ServerSettings settings;
        settings.port = 0;
        settings.dataDir = dir;
        settings.rulesFile = VEXLO_RULES_FILE;
        settings.sync = false;
        settings.logLevel = LogLevel::Error;
        setLogLevel(LogLevel::Error);
        app = std::make_unique<ServerApp>(settings, clock);
        thread = std::thread([this] { app->run(); });
    }
};

Server& server()
{
    static Server* instance = new Server(); // never torn down: the fuzzer exits the process
    return *instance;
}

void send(HttpRequest request)
{
    auto responder = std::make_shared<WaitingResponder>();
    server().app->handle(std::move(request), responder);
    responder->wait();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string key = std::string("?key=") + ServerSettings::DEFAULT_API_KEY;
    HttpRequest request;
    request.method = "POST";
    switch (data[0] % 6) {
    case 0:
        request.target = "/securetoken.googleapis.com/v1/token" + key;
        request.headers = {{"content-type", "application/x-www-form-urlencoded"}};
        break;
    case 1:
        request.target = "/securetoken.googleapis.com/v1/token" + key;
        request.headers = {{"content-type", "application/json"}};
        break;
    case 2:
        request.target = "/identitytoolkit.googleapis.com/v1/accounts:lookup" + key;
        request.headers = {{"content-type", "application/json"}};
        break;
    case 3:
        request.target = "/functions/date";
        request.headers = {{"content-type", "application/json"}, {"authorization", "Bearer x"}};
        break;
    case 4:
        request.target = "/analytics/debug/collect";
        break;
    default: {
        auto parsed = parseHttpRequest(bytes, 1 << 20, 64 << 10);
        if (!parsed)
            return 0;
        request = std::move(*parsed);
        request.remoteAddress = "127.0.0.1";
        send(std::move(request));
        return 0;
    }
    }
    request.body = std::string(bytes);
    request.remoteAddress = "127.0.0.1";
    send(std::move(request));
    return 0;
}
