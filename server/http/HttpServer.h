#pragma once

#include "http/HttpMessage.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::server {

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 8765; // 0 picks a free port (tests)
    size_t maxBodyBytes = 256u * 1024 * 1024;
    size_t maxHeaderBytes = 64u * 1024;
    // Bytes an event stream may have waiting for its reader before it is cancelled.
    size_t streamBacklogBytes = 1024u * 1024;
    // A connection that neither sends a request nor has one in progress for this long is closed
    // (event streams are exempt: they are kept alive by their keep-alive events).
    std::chrono::seconds idleTimeout {60};
};

// HTTP/1.1 server on one thread: one io_context run by run(), no thread per connection, so
// thousands of idle event streams cost only their sockets and a few hundred bytes each.
// Requests on one connection are handled one at a time, in order; a handler must answer each
// through its Responder (at once or later via post()). Event streams use chunked encoding.
// Not for: TLS, HTTP/2, pipelined requests handled concurrently.
// Traps: every callback (handler, timers, posted functions, stream close hooks) runs on the
// thread inside run(); only post() and stop() may be called from other threads. The Boost
// types stay inside HttpServer.cpp, the one translation unit that compiles Beast.
class HttpServer {
public:
    // Binds and listens at once; throws std::runtime_error with a readable text when the
    // address is unusable or the port is taken.
    HttpServer(HttpServerOptions options, RequestHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;
    void run();
    void stop();
    void post(std::function<void()> fn);
    // A repeating timer on the network thread.
    void every(std::chrono::milliseconds interval, std::function<void()> fn);
    // Runs `fn` with the signal number on the network thread for SIGTERM and SIGINT.
    void onTerminateSignal(std::function<void(int)> fn);
    // Stops accepting, closes idle connections and event streams, lets requests in progress
    // finish; `done` runs once nothing is left open (or after `grace`).
    void drain(std::chrono::milliseconds grace, std::function<void()> done);
    size_t connectionCount() const;

    struct Impl; // public only so that the connections inside HttpServer.cpp can name it

private:
    std::shared_ptr<Impl> _impl;
};

// Parses one complete request from raw bytes with the same parser and limits the server uses;
// nullopt when the bytes are not one valid request. For the fuzz target and parser tests.
std::optional<HttpRequest> parseHttpRequest(std::string_view bytes, size_t maxBodyBytes, size_t maxHeaderBytes);

} // namespace vexlo::server
