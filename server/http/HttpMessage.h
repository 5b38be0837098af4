#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::server {

struct RequestIdentity;

// One parsed HTTP/1.1 request, free of the transport's types so that handlers and their tests
// need no networking headers. Header names are lower-cased; the body is complete (chunked
// request bodies are joined by the transport).
struct HttpRequest {
    std::string method; // as sent, e.g. "GET"
    std::string target; // raw request target: path and query, still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The peer's IP address as text ("127.0.0.1", "::1"); empty when the request did not come
    // over a socket.
    std::string remoteAddress;
    // Who the request's credential says it is, when the admission check (below) already verified
    // it; the handler need not verify it again. Null otherwise.
    std::shared_ptr<const RequestIdentity> identity;

    // The first header of that (lower-case) name, or "" when absent.
    std::string_view header(std::string_view name) const
    {
        for (auto& [key, value] : headers)
            if (key == name)
                return value;
        return {};
    }
    bool hasHeader(std::string_view name) const
    {
        for (auto& [key, value] : headers)
            if (key == name)
                return true;
        return false;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpResponse json(int status, std::string body)
    {
        HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
};

// The open end of a Server-Sent-Events response. Safe to call from any thread: the bytes are
// handed to the connection's own strand.
class EventStreamSink {
public:
    virtual ~EventStreamSink() = default;
    // Queues one event's bytes ("event: ...\ndata: ...\n\n"). When the bytes waiting for a
    // reader that does not keep up would pass the stream's backlog cap, the queue is dropped and
    // the stream closed instead; `exempt` lifts the cap for this one event (the first "put",
    // which may be large by nature). Returns false once the stream is closed.
    virtual bool send(std::string_view eventText, bool exempt = false) = 0;
    // The same for an event whose text many streams share: a sink may keep the shared text
    // instead of a copy.
    virtual bool sendShared(const std::shared_ptr<const std::string>& eventText) { return send(*eventText, false); }
    // Sends what is queued (at most a few seconds' grace), then closes.
    virtual void finish() = 0;
    // Ends the stream at once: what is queued and not yet handed to the socket is dropped (the
    // reader may no longer have it), `lastEvent` and the end of the body follow what is already
    // on its way, and the connection closes within a fraction of a second whether or not the
    // reader takes the bytes.
    virtual void cancel(std::string_view lastEvent) = 0;
    virtual bool isOpen() const = 0;
    virtual size_t backlogBytes() const = 0;
};

// How a handler answers one request: exactly one of respond() or openEventStream(), at once
// or later (for example after a write became durable), from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void respond(HttpResponse response) = 0;
    // Sends the 200 text/event-stream header; from then on the connection carries only events.
    // `onClosed` runs once, on the connection's strand, when the stream ends for any reason (peer
    // gone, backlog over its cap, finish(), shutdown).
    virtual std::shared_ptr<EventStreamSink> openEventStream(std::function<void()> onClosed) = 0;
    // The request's method was HEAD: respond() sends the headers only.
    virtual bool isHead() const = 0;
};

using RequestHandler = std::function<void(HttpRequest&& request, std::shared_ptr<Responder> responder)>;

// What becomes of a request once its header is in, before any of its body is read: a body is
// costly to take in (and to parse), so whoever may not send one should not get to.
struct Admission {
    // The largest body this request may carry; a longer one is refused with 400 "Data too large"
    // before it is read (or, when chunked, as soon as it passes the limit).
    size_t maxBodyBytes = 0;
    // When set, the answer, sent at once: the body is never read and the connection closes.
    std::optional<HttpResponse> refusal;
    // Handed on to the request (HttpRequest::identity).
    std::shared_ptr<const RequestIdentity> identity;
};

// Called on the connection's thread with the request's method, target, headers and address (the
// body still empty).
using AdmissionCheck = std::function<Admission(const HttpRequest& head)>;

} // namespace vexlo::server
