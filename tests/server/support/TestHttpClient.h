#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::server::test {

struct HttpResult {
    int status = 0; // 0: no answer (connection failed or closed)
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;

    std::string header(const std::string& name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A deliberately small blocking HTTP/1.1 client over loopback (one connection per request), so
// that tests see exactly the bytes the server sends. Reads Content-Length and chunked bodies.
HttpResult httpRequest(uint16_t port, const std::string& method, const std::string& target,
    const std::string& body = "", const Headers& headers = {});

// Sends `bytes` exactly as given (a whole request, as a recorded client sent it) and reads one
// answer; `head` when the request was a HEAD (no body follows the headers).
HttpResult rawHttpRequest(uint16_t port, const std::string& bytes, bool head = false);

// Percent-encodes a query value (tokens hold no reserved characters, but keys and JSON do).
std::string urlEncode(const std::string& text);

struct SseEvent {
    std::string name;
    std::string data;
    nlohmann::json json() const { return nlohmann::json::parse(data, nullptr, false); }
};

// One event stream: opens GET `target` with Accept: text/event-stream and decodes the chunked
// body into events. `receiveBuffer` > 0 shrinks the socket's receive buffer (slow-reader tests).
class SseClient {
public:
    SseClient(uint16_t port, const std::string& target, int receiveBuffer = 0);
    ~SseClient();
    SseClient(const SseClient&) = delete;
    SseClient& operator=(const SseClient&) = delete;

    int status() const { return _status; }
    // The next event within timeoutMs (comments are skipped); nullopt on timeout or end.
    std::optional<SseEvent> next(int timeoutMs = 5000);
    // True once the server closed the stream (waits up to timeoutMs, discarding events).
    bool waitClosed(int timeoutMs = 5000);
    void close();

private:
    bool fill(int timeoutMs);
    bool decodeChunks();

    int _fd = -1;
    int _status = 0;
    bool _chunked = false;
    bool _ended = false;
    std::string _raw; // bytes from the socket not yet de-chunked
    std::string _decoded; // body bytes not yet parsed into events
};

} // namespace vexlo::server::test
