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
    // Open connections one peer address may hold; more are closed as they come. 0: no limit.
    size_t maxConnectionsPerAddress = 0;
    // The header of a connection's first request must arrive within this time of its start; a
    // peer that dribbles it is closed. Later requests have idleTimeout from the answer before.
    std::chrono::milliseconds headerTimeout {10000};
    // Threads that run the connections (parsing, reading, writing), each with its own share of
    // them; at least 1. One more thread runs the serial queues and timers.
    unsigned threads = 4;
};

// Work that must run one item at a time, in order: the database's state lives on one of these.
// Tasks may run on different threads one after the other (never two at once; each sees what the
// one before wrote), so a task must not rely on which thread runs it.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    // Queues fn; it never runs inside the call.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn inside the call when the queue is idle (and then perhaps what queues up behind
    // it), else queues it as post does. Only for callers that hold no lock a task may take and
    // are not tasks of this queue themselves (a connection's request handler).
    virtual void run(std::function<void()> fn) { post(std::move(fn)); }
};

// HTTP/1.1 server on a small pool of threads, each running its own io_context with its share
// of the connections, so there is no thread per connection and thousands of idle event streams cost
// only their sockets and a few hundred bytes each. Requests on one connection are handled one at
// a time, in order; a handler must answer each through its Responder, from any thread. Event
// streams use chunked encoding.
// Not for: TLS, HTTP/2, pipelined requests handled concurrently.
// Traps: the handler runs on the connection's thread, so two connections' handlers run at the
// same time: shared state belongs on a SerialQueue. The Boost types stay inside HttpServer.cpp,
// the one translation unit that compiles Beast.
class HttpServer {
public:
    // Binds and listens at once; throws std::runtime_error with a readable text when the
    // address is unusable or the port is taken.
    // `admission` (optional) decides each request's body limit, or refuses it, from its header;
    // without it every request may carry options.maxBodyBytes.
    HttpServer(HttpServerOptions options, RequestHandler handler, AdmissionCheck admission = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;
    // Runs the pool (options.threads threads) and, on the calling thread, the serial queues and
    // timers, until stop().
    void run();
    void stop();
    std::shared_ptr<SerialQueue> makeSerialQueue();
    // A repeating timer whose function runs on `queue`.
    void every(std::chrono::milliseconds interval, std::shared_ptr<SerialQueue> queue, std::function<void()> fn);
    // Runs `fn` with the signal number on `queue` for SIGTERM and SIGINT.
    void onTerminateSignal(std::shared_ptr<SerialQueue> queue, std::function<void(int)> fn);
    // Stops accepting, closes idle connections and event streams, lets requests in progress
    // finish; `done` runs (on the timer's thread) once nothing is left open, or after `grace`.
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
