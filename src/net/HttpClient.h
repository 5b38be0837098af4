#pragma once
// HTTP on the game's event loop: one libcurl multi handle polled by the loop, so that every
// completion, stream chunk and failure is delivered on the loop's thread as an ordinary event.
// No thread of its own, no callbacks from other threads.
//
// Two kinds of transfer:
// - a request (GET, HEAD, POST, PUT, PATCH, DELETE): one Completion with the whole answer;
// - a stream (a long-lived GET such as text/event-stream): StreamHandlers get the status once
//   the headers are in, then each chunk of the body as it arrives, then one end.
//
// Guarantees:
// - every transfer ends exactly once (completion or onEnd), unless it is cancelled first: after
//   cancel() nothing more is delivered for it. Destroying the client cancels everything.
// - handlers run from poll() (inside the loop), never from send()/openStream() themselves, so a
//   caller may send from inside a handler and may destroy the client from inside one.
// - while a request (not a stream) is in flight or held, hasPendingWork() is true, so a virtual
//   loop waits for the real network and scripted runs replay the same way. A stream counts as
//   pending until its headers have arrived (or it failed).
// - only http and https are spoken, also across redirects; TLS uses the system's certificates.
//
// Traps:
// - URLs often carry ID tokens (?auth=): never log them.
// - offline mode (the headless driver's `offline`) fails new transfers at once and ends open
//   ones with the error "offline"; nothing reconnects by itself here.
// - a request this client will not send (an unknown method, a body on GET or HEAD, a header
//   name or value with a line break in it) fails with an error starting "bad request"; the
//   server never sees it.
// - the methods other than GET, HEAD and POST are sent as custom methods, which libcurl keeps
//   across redirects; the backend only redirects streams (GETs).
// - the client must be used on the loop's thread only.

#include "runtime/EventLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
// An id of a transfer; 0 is never used.
using HttpTransferId = std::uint64_t;

struct HttpRequest {
    std::string method = "GET"; // GET, HEAD, POST, PUT, PATCH or DELETE
    std::string url;
    HttpHeaders headers;
    std::string body;
    // The whole transfer must end within this (real time); 0: no limit (streams).
    double timeoutMs = 30000;
    double connectTimeoutMs = 10000;
    // A transfer that receives no byte for this long (real time) fails with "idle"; 0: never.
    double idleTimeoutMs = 0;
    bool followRedirects = true;
    // A larger answer fails with "too large" (a stream counts what it has received in total).
    std::size_t maxBodyBytes = 64u * 1024 * 1024;
};

struct HttpResponse {
    long status = 0; // 0 when no answer arrived
    HttpHeaders headers; // of the last response after redirects; names as sent
    std::string body;
    // Empty when an answer arrived (whatever its status); otherwise why not: a short text such
    // as "offline", "idle", "timeout", "too large", "cancelled" or libcurl's own words.
    std::string error;
    std::string effectiveUrl; // after redirects

    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    // The first header of that name, compared without case; "" when absent.
    std::string header(std::string_view name) const;
};

struct StreamHandlers {
    // The response's status and headers (after redirects); it runs for every answer, also one
    // outside 2xx. Such an answer is not a stream: its body is collected and handed to onEnd
    // instead of onData.
    std::function<void(long status, HttpHeaders const& headers)> onOpen;
    std::function<void(std::string_view chunk)> onData;
    // The end: the server closed (error empty), a failure (error set), or a non-2xx answer.
    // response.body holds only what onData did not receive.
    std::function<void(HttpResponse response)> onEnd;
};

class HttpClient final : public EventSource {
public:
    using Completion = std::function<void(HttpResponse)>;

    // Registers itself as a source of the loop; the loop must outlive the client.
    explicit HttpClient(EventLoop& loop);
    ~HttpClient() override;
    HttpClient(HttpClient const&) = delete;
    HttpClient& operator=(HttpClient const&) = delete;

    HttpTransferId send(HttpRequest request, Completion completion);
    // NOTE: the request's timeoutMs still applies: a long-lived stream sets it to 0 and relies
    // on idleTimeoutMs (the server's keep-alives) to notice a dead connection.
    HttpTransferId openStream(HttpRequest request, StreamHandlers handlers);
    // False when the transfer had already ended or was never made.
    bool cancel(HttpTransferId id);

    // Offline: new transfers fail at once (delivered as events), open ones end with "offline".
    void setOffline(bool offline);
    bool offline() const;

    // While held, new transfers wait (the local server is still starting); release() starts them.
    void hold();
    void release();
    bool held() const;

    std::size_t activeTransfers() const;

    // HTTP bytes since the client was made: received are the answers' header lines and bodies
    // (streams included, as they arrive); sent are the requests' header lines and bodies as
    // libcurl reports them when a transfer ends (an open stream's request counts at its end).
    struct Traffic {
        std::uint64_t sent = 0;
        std::uint64_t received = 0;
    };
    Traffic traffic() const;

    // EventSource
    void poll() override;
    double pollTimeoutMs() const override;
    bool hasPendingWork() const override;
    void collectPollFds(std::vector<PollFd>& fds) const override;

    // "a b/c" -> "a%20b%2Fc": every byte but ASCII letters, digits and -._~ is escaped.
    static std::string escape(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace vexlo::net
