/*
 * Runs HTTP transfers on libcurl's multi interface from an event loop, without threads of its own.
 * send() and openStream() register a transfer and start it unless the client is offline or held.
 * libcurl's callbacks only record sockets, a timer, headers and body, and queue events. poll()
 * then drives libcurl, ends idle transfers and delivers the queue, so user handlers run outside
 * libcurl and never inside send(). A transfer stays in the map until its End event is delivered or
 * it is cancelled.
 */
#include "net/HttpClient.h"

#include "net/HttpText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>

#include <curl/curl.h>
#include <poll.h>

namespace vexlo::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A chain longer than this ends with libcurl's own error. Its last redirect never counts as the
// final answer, so the response then has status 0.
constexpr long MAX_REDIRECTS = 10;
// Applied to the first URL and to redirects alike, so a redirect cannot lead to another scheme
// such as file.
constexpr char const* PROTOCOLS = "http,https";

void initCurlOnce()
{
    // Not thread-safe in every libcurl build, and the first client is made on the loop's thread
    // before any other could be.
    static CURLcode const result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

// Must agree with what libcurl follows, since onHeader() uses it to tell an intermediate answer
// from the final one. Others, such as 304, are final.
bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header that could end its line early would let a value smuggle in headers of its own.
bool isSafeHeader(std::string_view name, std::string_view value)
{
    // NUL counts as a line breaker because configure() hands the line to libcurl as a C string,
    // which would end there.
    auto const breaksLine = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (name.empty() || std::any_of(name.begin(), name.end(), breaksLine) || name.find(':') != std::string_view::npos)
        return false;
    return std::none_of(value.begin(), value.end(), breaksLine);
}

// The user's proxy settings hold for the world, never for this machine: the local server must
// be reached directly even when http_proxy is set and no_proxy forgets loopback.
std::string const& noProxyHosts()
{
    static std::string const hosts = [] {
        std::string list = "localhost,127.0.0.1,::1";
        for (char const* name : {"no_proxy", "NO_PROXY"}) {
            if (char const* value = std::getenv(name); value && *value)
                return std::string(value) + "," + list;
        }
        return list;
    }();
    return hosts;
}

// What poll(2) must wait for on a socket of which libcurl said `what`.
short pollEventsFor(int what)
{
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        events |= POLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        events |= POLLOUT;
    return events;
}

// Never negative, because pollTimeoutMs() uses a negative number for "no timeout"; a moment
// already past gives 0.
double msUntil(SteadyClock::time_point when, SteadyClock::time_point now)
{
    return std::max(0.0, std::chrono::duration<double, std::milli>(when - now).count());
}

} // namespace

// The first match wins, whatever its case. A missing header and an empty one both give "".
std::string HttpResponse::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (equalsIgnoreCase(key, name))
            return value;
    }
    return {};
}

struct HttpClient::Impl {
    // Waiting is registered but not yet with libcurl, Running is on the multi handle, and Finished
    // has its End event queued and only awaits delivery.
    enum class State { Waiting, Running, Finished };
    enum class EventKind { Open, Data, End };

    // Holds an id and not a pointer, because the transfer may be cancelled between queueing and
    // delivery; deliver() looks it up again.
    struct Event {
        HttpTransferId id;
        EventKind kind;
        std::string data;
    };

    // libcurl keeps raw pointers to this object and to its errorText, so it must not move while
    // easy is set. That is why the map holds it through a unique_ptr.
    struct Transfer {
        Impl* impl = nullptr;
        HttpTransferId id = 0;
        HttpRequest request;
        bool stream = false;
        Completion completion;
        // Shared so that a handler that cancels its own transfer keeps running safely.
        std::shared_ptr<StreamHandlers> handlers;
        State state = State::Waiting;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        char errorText[CURL_ERROR_SIZE] = {};
        // The final answer's header block is complete (redirects and 1xx answers came before).
        bool headersDone = false;
        long status = 0;
        HttpHeaders headers;
        std::size_t received = 0;
        std::string failure; // our own reason to stop it ("too large")
        SteadyClock::time_point lastActivity;
        HttpResponse response;
    };

    explicit Impl(EventLoop& loop)
        : loop(loop)
        , multi(curl_multi_init())
    {
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    // Easy handles must leave the multi handle before it is cleaned up. The alive flag is cleared
    // for a deliver() that may still be on the stack, when a handler destroyed the client.
    ~Impl()
    {
        *alive = false;
        for (auto& [id, transfer] : transfers)
            detach(*transfer);
        curl_multi_cleanup(multi);
    }

    // libcurl was given this object's address for its callbacks, so a copy would not receive them.
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;

    // Only notes what libcurl wants to wait for. drive() and collectPollFds() read the map later.
    static int onSocket(CURL* /*easy*/, curl_socket_t fd, int what, void* self, void* /*socketData*/)
    {
        auto& impl = *static_cast<Impl*>(self);
        if (what == CURL_POLL_REMOVE)
            impl.sockets.erase(fd);
        else
            impl.sockets[fd] = what;
        return 0;
    }

    // There is one timer for the whole multi handle: a new value replaces the old one and a
    // negative one removes it. Adding a transfer sets it, and that is how drive() comes to start
    // the transfer.
    static int onTimer(CURLM* /*multi*/, long timeoutMs, void* self)
    {
        auto& impl = *static_cast<Impl*>(self);
        if (timeoutMs < 0)
            impl.timerDue.reset();
        else
            impl.timerDue = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        return 0;
    }

    static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* data)
    {
        auto& transfer = *static_cast<Transfer*>(data);
        std::size_t const length = size * count;
        transfer.lastActivity = SteadyClock::now();
        transfer.impl->traffic.received += length;
        if (transfer.headersDone)
            return length; // trailers of a chunked body
        std::string_view const line = trimHeaderText(std::string_view(buffer, length));
        // A status line opens a new header block, so what an earlier answer sent is dropped: after
        // a 302 and then a 200, only the headers of the 200 remain.
        if (line.starts_with("HTTP/")) {
            transfer.headers.clear();
            return length;
        }
        if (!line.empty()) {
            auto const colon = line.find(':');
            if (colon != std::string_view::npos)
                transfer.headers.emplace_back(line.substr(0, colon), trimHeaderText(line.substr(colon + 1)));
            return length;
        }
        // The empty line ends a block. Only now is it decided whether this was the final answer,
        // as that takes both the status and the Location header.
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200)
            return length;
        // All three conditions are needed: a 302 without a Location header, or with
        // followRedirects off, is an answer libcurl stops at, so it has to count as final.
        bool const redirected = transfer.request.followRedirects && isFollowedRedirect(status)
            && std::any_of(transfer.headers.begin(), transfer.headers.end(),
                [](auto const& header) { return equalsIgnoreCase(header.first, "Location"); });
        if (redirected)
            return length; // libcurl goes on to the next answer
        transfer.headersDone = true;
        transfer.status = status;
        if (transfer.stream)
            transfer.impl->queue(transfer.id, EventKind::Open);
        return length;
    }

    static std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* data)
    {
        auto& transfer = *static_cast<Transfer*>(data);
        std::size_t const length = size * count;
        transfer.lastActivity = SteadyClock::now();
        transfer.impl->traffic.received += length;
        if (!transfer.headersDone)
            return length; // the body of an answer that was not the last one
        transfer.received += length;
        // The limit covers the sum of all chunks, for a stream over its whole life. With a limit
        // of 10, chunks of 6 and 4 pass and one more byte stops it. The reason is kept in failure,
        // as libcurl will only report a write error.
        if (transfer.received > transfer.request.maxBodyBytes) {
            transfer.failure = "too large";
            return 0; // libcurl stops the transfer with a write error
        }
        std::string_view const chunk(buffer, length);
        // Only a 2xx stream reaches onData. The body of an error answer is collected like that of
        // a plain request, so onEnd receives it in the response.
        if (transfer.stream && transfer.status >= 200 && transfer.status < 300)
            transfer.impl->queue(transfer.id, EventKind::Data, chunk);
        else
            transfer.response.body.append(chunk);
        return length;
    }

    void queue(HttpTransferId id, EventKind kind, std::string_view data = {})
    {
        // Chunks that arrive in one turn reach the handler as one.
        if (kind == EventKind::Data && !events.empty() && events.back().id == id
            && events.back().kind == EventKind::Data) {
            events.back().data.append(data);
            return;
        }
        events.push_back(Event {id, kind, std::string(data)});
    }

    // Even a request that fails at once only queues its End here, so the caller has the id before
    // any handler runs. Offline is tested before held: an offline request fails now and does not
    // wait for release().
    HttpTransferId add(HttpRequest request, bool stream, Completion completion, StreamHandlers handlers)
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->impl = this;
        transfer->id = nextId++;
        transfer->request = std::move(request);
        transfer->stream = stream;
        transfer->completion = std::move(completion);
        if (stream)
            transfer->handlers = std::make_shared<StreamHandlers>(std::move(handlers));
        Transfer& added = *transfer;
        transfers.emplace(added.id, std::move(transfer));
        if (offline)
            end(added, "offline");
        else if (!held)
            start(added);
        return added.id;
    }

    // Why the request cannot be sent as it is; "" when it can.
    static std::string checkRequest(HttpRequest const& request)
    {
        static constexpr std::string_view METHODS[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
        if (std::find(std::begin(METHODS), std::end(METHODS), request.method) == std::end(METHODS))
            return "bad request: unknown method";
        if ((request.method == "GET" || request.method == "HEAD") && !request.body.empty())
            return "bad request: " + request.method + " with a body";
        for (auto const& [name, value] : request.headers) {
            if (!isSafeHeader(name, value))
                return "bad request: a header name or value breaks its line";
        }
        return {};
    }

    // Failures go through end() like any other outcome, so the completion still comes, from a
    // later deliver().
    void start(Transfer& transfer)
    {
        if (std::string const problem = checkRequest(transfer.request); !problem.empty()) {
            end(transfer, problem);
            return;
        }
        transfer.easy = curl_easy_init();
        if (!transfer.easy) {
            end(transfer, "out of memory");
            return;
        }
        configure(transfer);
        transfer.state = State::Running;
        // Set before libcurl takes the handle, so the idle time is counted from the start and not
        // from the clock's epoch.
        transfer.lastActivity = SteadyClock::now();
        if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK)
            end(transfer, "could not start the transfer");
    }

    void configure(Transfer& transfer)
    {
        CURL* easy = transfer.easy;
        HttpRequest const& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, PROTOCOLS);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, PROTOCOLS);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Without this, a proxy's "200" to CONNECT would reach onHeader() and be taken for the
        // final answer.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyHosts().c_str());
        // libcurl takes 0 as "no limit", so a fraction such as 0.4 ms is raised to 1 and does not
        // turn into an endless wait.
        if (request.timeoutMs > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, request.timeoutMs)));
        if (request.connectTimeoutMs > 0)
            curl_easy_setopt(
                easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1.0, request.connectTimeoutMs)));
        if (transfer.stream)
            curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

        for (auto const& [name, value] : request.headers) {
            // "Name:" would tell libcurl to drop the header; "Name;" sends it empty.
            std::string const line = value.empty() ? name + ";" : name + ": " + value;
            transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
        }
        // libcurl would otherwise wait up to a second for a "100 Continue" before a large body.
        transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
        // libcurl does not copy this list, so it must live as long as the handle; detach() frees
        // it after the cleanup.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

        std::string const& method = request.method;
        bool sendBody = false;
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            // CUSTOMREQUEST with "HEAD" would only change the word sent, and libcurl would still
            // wait for a body.
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            sendBody = true;
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            // PUT and PATCH always say how long their body is, also when it is empty.
            sendBody = method != "DELETE" || !request.body.empty();
        }
        if (sendBody) {
            // The size must be set before COPYPOSTFIELDS, which otherwise measures the body with
            // strlen and cuts it at the first NUL. The copy also makes libcurl independent of the
            // request's string. Setting the fields implies POST, so PUT, PATCH and DELETE rely on
            // CUSTOMREQUEST for their name.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.data());
        }
    }

    // Takes the transfer off libcurl; its connection goes back to the multi handle's cache.
    void detach(Transfer& transfer)
    {
        // May be called for a transfer that never started or was already detached: both pointers
        // are then null and nothing happens.
        if (transfer.easy) {
            curl_multi_remove_handle(multi, transfer.easy);
            curl_easy_cleanup(transfer.easy);
            transfer.easy = nullptr;
        }
        curl_slist_free_all(transfer.headerList);
        transfer.headerList = nullptr;
    }

    // Ends the transfer with the given error ("" for a complete answer) and queues its end.
    void end(Transfer& transfer, std::string error)
    {
        HttpResponse& response = transfer.response;
        // These figures must be read before detach() frees the handle. A transfer that ended
        // before it got one, such as an offline request, skips them.
        if (transfer.easy) {
            char* url = nullptr;
            if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
                response.effectiveUrl = url;
            if (!transfer.headersDone && error.empty())
                curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.status);
            long requestBytes = 0;
            curl_off_t uploaded = 0;
            if (curl_easy_getinfo(transfer.easy, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK)
                traffic.sent += static_cast<std::uint64_t>(std::max(0L, requestBytes));
            if (curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK)
                traffic.sent += static_cast<std::uint64_t>(std::max<curl_off_t>(0, uploaded));
        }
        detach(transfer);
        // With an error, the status is kept only if the final headers had come: a timeout in the
        // middle of a 200 body gives 200 with "timeout", a refused connection gives 0.
        response.status = transfer.headersDone || error.empty() ? transfer.status : 0;
        response.headers = std::move(transfer.headers);
        response.error = std::move(error);
        transfer.state = State::Finished;
        queue(transfer.id, EventKind::End);
    }

    void finish(Transfer& transfer, CURLcode result)
    {
        // Our own reason goes first, since libcurl's result would only say that writing failed.
        // The text "timeout" is a contract: FunctionsClient compares it to choose
        // DEADLINE_EXCEEDED. For the rest, the detailed error buffer is preferred to the general
        // text for the code.
        if (!transfer.failure.empty())
            end(transfer, transfer.failure);
        else if (result == CURLE_OK)
            end(transfer, "");
        else if (result == CURLE_OPERATION_TIMEDOUT)
            end(transfer, "timeout");
        else
            end(transfer, transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(result));
    }

    void drive()
    {
        if (!sockets.empty()) {
            // Works on a copy of the sockets, because curl_multi_socket_action() can call
            // onSocket(), which changes the map while it would be iterated.
            readyFds.clear();
            for (auto const& [fd, what] : sockets)
                readyFds.push_back(pollfd {fd, pollEventsFor(what), 0});
            // A zero timeout only asks what is ready now; the waiting is left to the loop.
            if (::poll(readyFds.data(), readyFds.size(), 0) > 0) {
                for (pollfd const& ready : readyFds) {
                    int mask = 0;
                    // A hang-up counts as readable, so that libcurl reads what is left and notices
                    // the end itself.
                    if ((ready.revents & (POLLIN | POLLHUP)) != 0)
                        mask |= CURL_CSELECT_IN;
                    if ((ready.revents & POLLOUT) != 0)
                        mask |= CURL_CSELECT_OUT;
                    if ((ready.revents & (POLLERR | POLLNVAL)) != 0)
                        mask |= CURL_CSELECT_ERR;
                    if (mask != 0) {
                        int running = 0;
                        curl_multi_socket_action(multi, ready.fd, mask, &running);
                    }
                }
            }
        }
        if (timerDue && SteadyClock::now() >= *timerDue) {
            // Cleared before the call, since libcurl may set a new timer from inside it, and
            // clearing afterwards would lose that one.
            timerDue.reset();
            int running = 0;
            curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            // Read before finish(), which removes the easy handle; the message is no longer valid
            // after that.
            CURLcode const result = message->data.result;
            if (transfer)
                finish(*transfer, result);
        }
    }

    // Only received headers and body renew lastActivity, so time spent sending counts as idle.
    // end() leaves the map as it is, which keeps this iteration valid; the entry goes when its End
    // event is delivered.
    void checkIdle()
    {
        auto const now = SteadyClock::now();
        for (auto& [id, transfer] : transfers) {
            double const idleMs = transfer->request.idleTimeoutMs;
            if (transfer->state == State::Running && idleMs > 0
                && std::chrono::duration<double, std::milli>(now - transfer->lastActivity).count() >= idleMs)
                end(*transfer, "idle");
        }
    }

    void deliver()
    {
        if (events.empty())
            return;
        // Handlers may start transfers or go offline, which queues new events. Swapping the queue
        // out keeps this loop's vector stable and leaves the new events for the next poll().
        std::vector<Event> batch;
        batch.swap(events);
        // A copy of the pointer outlives the Impl, so the flag can still be read after a handler
        // has destroyed the client.
        std::shared_ptr<bool> const stillAlive = alive;
        for (Event& event : batch) {
            auto it = transfers.find(event.id);
            if (it == transfers.end())
                continue; // cancelled since
            Transfer& transfer = *it->second;
            switch (event.kind) {
            case EventKind::Open: {
                auto const handlers = transfer.handlers;
                HttpHeaders const headers = transfer.headers;
                if (handlers->onOpen)
                    handlers->onOpen(transfer.status, headers);
                break;
            }
            case EventKind::Data: {
                auto const handlers = transfer.handlers;
                if (handlers->onData)
                    handlers->onData(event.data);
                break;
            }
            case EventKind::End: {
                // The transfer is taken out of the map before its handler runs: cancelling it
                // there returns false, and done keeps it alive until the handler returns.
                auto const done = std::move(it->second);
                transfers.erase(it);
                if (done->stream) {
                    if (done->handlers->onEnd)
                        done->handlers->onEnd(std::move(done->response));
                } else if (done->completion) {
                    done->completion(std::move(done->response));
                }
                break;
            }
            }
            if (!*stillAlive)
                return; // a handler destroyed the client
        }
    }

    EventLoop& loop;
    CURLM* multi;
    // Ordered by id, which release() relies on to start held requests in the order they were made.
    std::map<HttpTransferId, std::unique_ptr<Transfer>> transfers;
    std::unordered_map<curl_socket_t, int> sockets; // what libcurl waits for on each
    std::vector<pollfd> readyFds;
    std::optional<SteadyClock::time_point> timerDue;
    std::vector<Event> events;
    // Counts up and is not reused, so events left over from a cancelled transfer cannot reach a
    // newer one.
    HttpTransferId nextId = 1;
    HttpClient::Traffic traffic;
    bool offline = false;
    bool held = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

HttpClient::HttpClient(EventLoop& loop)
{
    initCurlOnce();
    _impl = std::make_unique<Impl>(loop);
    // Registered only once _impl exists, because the methods the loop calls use it.
    loop.addSource(*this);
}

HttpClient::~HttpClient()
{
    // Must come before _impl is destroyed, which happens after this body, or the loop could still
    // call into it.
    _impl->loop.removeSource(*this);
}

HttpTransferId HttpClient::send(HttpRequest request, Completion completion)
{
    return _impl->add(std::move(request), false, std::move(completion), {});
}

HttpTransferId HttpClient::openStream(HttpRequest request, StreamHandlers handlers)
{
    return _impl->add(std::move(request), true, {}, std::move(handlers));
}

// No handler is called for a cancelled transfer, not even the end; its queued events are skipped
// by deliver(). Returns false for an unknown id and for one whose end was already delivered.
bool HttpClient::cancel(HttpTransferId id)
{
    auto it = _impl->transfers.find(id);
    if (it == _impl->transfers.end())
        return false;
    _impl->detach(*it->second);
    _impl->transfers.erase(it);
    return true;
}

void HttpClient::setOffline(bool offline)
{
    _impl->offline = offline;
    if (!offline)
        return;
    for (auto& [id, transfer] : _impl->transfers) {
        // Held requests end too, not just running ones. Finished ones are skipped, as a second
        // end() would queue another End event and replace their result.
        if (transfer->state != Impl::State::Finished)
            _impl->end(*transfer, "offline");
    }
}

bool HttpClient::offline() const
{
    return _impl->offline;
}

void HttpClient::hold()
{
    // Affects only requests made from now on; transfers already running go on.
    _impl->held = true;
}

void HttpClient::release()
{
    _impl->held = false;
    // In the order they were made; map order is id order.
    for (auto& [id, transfer] : _impl->transfers) {
        // Needs no check for offline: add() and setOffline() end waiting requests then, so none is
        // left to start.
        if (transfer->state == Impl::State::Waiting)
            _impl->start(*transfer);
    }
}

bool HttpClient::held() const
{
    return _impl->held;
}

std::size_t HttpClient::activeTransfers() const
{
    return _impl->transfers.size();
}

HttpClient::Traffic HttpClient::traffic() const
{
    return _impl->traffic;
}

void HttpClient::poll()
{
    // The order matters. Bytes just read renew lastActivity before idleness is judged, and
    // delivery comes last because a handler may destroy the client, after which nothing here may
    // be touched.
    _impl->drive();
    _impl->checkIdle();
    _impl->deliver();
}

double HttpClient::pollTimeoutMs() const
{
    // Queued events need no socket to become ready, so the loop must not sleep on them.
    if (!_impl->events.empty())
        return 0;
    auto const now = SteadyClock::now();
    // -1 means nothing to wait for. Otherwise the nearest deadline wins: with libcurl's timer due
    // in 200 ms and a transfer idle for 900 of its 1000 ms, the result is 100.
    double timeout = _impl->timerDue ? msUntil(*_impl->timerDue, now) : -1;
    for (auto const& [id, transfer] : _impl->transfers) {
        double const idleMs = transfer->request.idleTimeoutMs;
        if (transfer->state != Impl::State::Running || idleMs <= 0)
            continue;
        double const idleSoFar = std::chrono::duration<double, std::milli>(now - transfer->lastActivity).count();
        double const left = std::max(0.0, idleMs - idleSoFar);
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return timeout;
}

bool HttpClient::hasPendingWork() const
{
    // A stream counts only until its final headers are in, so a long-lived open stream does not
    // look like unfinished work. A plain request counts until its end is delivered.
    return std::any_of(_impl->transfers.begin(), _impl->transfers.end(),
        [](auto const& entry) { return !entry.second->stream || !entry.second->headersDone; });
}

void HttpClient::collectPollFds(std::vector<PollFd>& fds) const
{
    // Uses the same translation as drive(), so the loop wakes for what drive() will then look for.
    for (auto const& [fd, what] : _impl->sockets)
        fds.push_back(PollFd {fd, pollEventsFor(what)});
}

std::string HttpClient::escape(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char const c : text) {
        // char may be signed, and shifting a negative value would index outside HEX. Text is
        // escaped byte by byte: a space becomes %20 and a UTF-8 "é" becomes %C3%A9. A "/" is
        // escaped too, so pass single parts of a URL and not a whole one.
        auto const byte = static_cast<unsigned char>(c);
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (unreserved || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(HEX[byte >> 4]);
            escaped.push_back(HEX[byte & 0x0F]);
        }
    }
    return escaped;
}

} // namespace vexlo::net
