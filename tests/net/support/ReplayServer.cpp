/*
 * Runs one acceptor thread plus one thread per connection, which loops through reading a request,
 * picking a response and writing it until something ends the connection. The script, the counters,
 * the gate count and the list of open sockets are shared between these threads and the test, and
 * are guarded by one mutex. One condition variable announces changes in the counts, the gates and
 * the stop flag. Waits on sockets go through poll together with an eventfd, since a condition
 * variable cannot wake a thread waiting on a socket. Stopping therefore has to signal both, and
 * also shut the sockets down to release blocked sends.
 */
#include "ReplayServer.h"

#include "net/HttpText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::net::test {

namespace {

// Checked only while the end of the head has not been found, so the last read may take the buffer
// somewhat past it. Bodies are not bounded by it.
constexpr std::size_t MAX_HEAD_BYTES = 1024 * 1024;

// A status not listed still gives a well-formed status line: 418 becomes "HTTP/1.1 418 Status".
std::string reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 412:
        return "Precondition Failed";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The framing argument must be complete header lines, each ending in CRLF, because the CRLF added
// after it forms the blank line that ends the head.
std::string makeHead(int status, ReplayHeaders const& headers, std::string const& framing)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (auto const& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    return text + framing + "\r\n";
}

std::string hex(std::size_t value)
{
    // A 64-bit size needs at most 16 hex digits and the terminator, so the text always fits.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%zx", value);
    return buffer;
}

// send may take only part of the data, so the rest is offered again until nothing is left. Empty
// data succeeds without a call, which lets a raw response go through with its empty head.
bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and by default end the whole test process.
        ssize_t const n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string ReplayRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (equalsIgnoreCase(key, name))
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns "" for both.
bool ReplayRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](auto const& h) { return equalsIgnoreCase(h.first, name); });
}

ReplayResponse ReplayResponse::text(int status, std::string body, ReplayHeaders headers)
{
    ReplayResponse response;
    // The length must be taken before the next statement moves the body away.
    response.head = makeHead(status, headers, "Content-Length: " + std::to_string(body.size()) + "\r\n");
    response.pieces.push_back(Piece {std::move(body)});
    return response;
}

ReplayResponse ReplayResponse::json(int status, std::string body, ReplayHeaders headers)
{
    // Added after the caller's headers and without looking for a Content-Type among them, so one
    // passed in is sent as well.
    headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return text(status, std::move(body), std::move(headers));
}

ReplayResponse ReplayResponse::redirect(int status, std::string location)
{
    return text(status, "", {{"Location", std::move(location)}});
}

ReplayResponse ReplayResponse::chunked(int status, ReplayHeaders headers, std::vector<Piece> pieces, bool finish)
{
    ReplayResponse response;
    response.head = makeHead(status, headers, "Transfer-Encoding: chunked\r\n");
    for (Piece& piece : pieces) {
        if (piece.bytes.empty())
            continue; // an empty chunk would end the body
        // Size in hex, CRLF, data, CRLF: "hello" becomes "5\r\nhello\r\n", and 26 bytes get the
        // size "1a". The piece keeps its pause and gate, which then apply to the whole chunk.
        piece.bytes = hex(piece.bytes.size()) + "\r\n" + piece.bytes + "\r\n";
        response.pieces.push_back(std::move(piece));
    }
    // The closing chunk has neither pause nor gate, so it follows the last piece at once.
    if (finish)
        response.pieces.push_back(Piece {"0\r\n\r\n"});
    else
        response.holdOpen = true;
    return response;
}

ReplayResponse ReplayResponse::eventStream(std::vector<Piece> pieces, bool finish)
{
    return chunked(
        200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}}, std::move(pieces), finish);
}

// The head stays empty, so the bytes must contain their own status line and headers if the client
// is to see any.
ReplayResponse ReplayResponse::raw(std::string bytes)
{
    ReplayResponse response;
    response.pieces.push_back(Piece {std::move(bytes)});
    response.close = true;
    return response;
}

// Callable only on a temporary or a moved response, because it moves the response out, as in
// ReplayResponse::text(200, "a").forTarget("/a").
ReplayResponse ReplayResponse::forTarget(std::string prefix) &&
{
    onlyFor = std::move(prefix);
    return std::move(*this);
}

ReplayResponse ReplayResponse::closeWithoutAnswer()
{
    ReplayResponse response;
    response.action = Action::CloseWithoutAnswer;
    return response;
}

ReplayResponse ReplayResponse::neverAnswer()
{
    ReplayResponse response;
    response.action = Action::NeverAnswer;
    return response;
}

ReplayServer::ReplayServer(std::vector<ReplayResponse> script)
    : _script(std::move(script))
{
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Becomes readable when the destructor writes to it. Nothing reads it back, so it stays
    // readable and wakes every thread that polls it, now or later.
    _stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_listenFd < 0 || _stopFd < 0)
        throw std::runtime_error("ReplayServer: no socket");
    int one = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_listenFd, 64) != 0)
        throw std::runtime_error("ReplayServer: cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    // Started last, when the socket is listening and the port is known.
    _acceptor = std::thread([this] { acceptLoop(); });
}

ReplayServer::~ReplayServer()
{
    {
        // Set under the mutex so that a thread in write() cannot check the flag, miss the
        // notification and then go to sleep.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    std::uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(_stopFd, &one, sizeof one);
    {
        // Shutdown makes a blocked send return but leaves the descriptor open; closing it is left
        // to the connection's own thread.
        std::lock_guard lock(_mutex);
        for (int const fd : _openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // The acceptor has to end first, since it may still be adding to the list of threads joined
    // below.
    _acceptor.join();
    // The acceptor has ended, so the list of connections no longer grows.
    for (std::thread& connection : _connections)
        connection.join();
    ::close(_listenFd);
    ::close(_stopFd);
}

std::string ReplayServer::url(std::string_view target) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + std::string(target);
}

void ReplayServer::push(ReplayResponse response)
{
    std::lock_guard lock(_mutex);
    _script.push_back(std::move(response));
}

void ReplayServer::setResponder(Responder responder)
{
    std::lock_guard lock(_mutex);
    _responder = std::move(responder);
}

void ReplayServer::setRecording(bool recording)
{
    std::lock_guard lock(_mutex);
    _recording = recording;
}

// Permits add up and are used one per piece, on whichever connection takes them first. Opening the
// gate before a piece reaches it also counts.
void ReplayServer::openGate(int count)
{
    {
        std::lock_guard lock(_mutex);
        _gates += count;
    }
    _changed.notify_all();
}

// Returns a copy made under the lock, so the caller can go through it while further requests
// arrive.
std::vector<ReplayRequest> ReplayServer::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

std::size_t ReplayServer::requestCount() const
{
    std::lock_guard lock(_mutex);
    return _requestCount;
}

// The count is the total since the server started, not of new requests, so it returns true at once
// when that many have already come.
bool ReplayServer::waitForRequests(std::size_t count, double timeoutMs) const
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(
        lock, std::chrono::duration<double, std::milli>(timeoutMs), [&] { return _requestCount >= count; });
}

std::size_t ReplayServer::connectionsAccepted() const
{
    std::lock_guard lock(_mutex);
    return _accepted;
}

std::size_t ReplayServer::connectionsClosedByClient() const
{
    std::lock_guard lock(_mutex);
    return _clientCloses;
}

bool ReplayServer::waitForClientCloses(std::size_t count, double timeoutMs) const
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(
        lock, std::chrono::duration<double, std::milli>(timeoutMs), [&] { return _clientCloses >= count; });
}

// The stop signal wins even when fd has data too. Hang-ups and errors count as readable, so that
// the following recv or accept reports them.
bool ReplayServer::waitReadable(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {_stopFd, POLLIN, 0}};
    for (;;) {
        int const ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

void ReplayServer::acceptLoop()
{
    for (;;) {
        if (!waitReadable(_listenFd))
            return;
        int const fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Sends small pieces straight away; otherwise the system may hold one back until earlier
        // data is acknowledged, which would blur the timing of pauses and gates.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held until the thread is in the list, so the socket and its thread are registered before
        // the new thread can take the lock to finish.
        std::lock_guard lock(_mutex);
        ++_accepted;
        _openFds.push_back(fd);
        _connections.emplace_back([this, fd] {
            try {
                serve(fd);
            } catch (std::exception const&) {
                // A malformed size or length: the connection just ends.
            }
            // Removal and close happen under one lock. Otherwise the number could be reused by
            // another descriptor while still listed, and the destructor would shut down the wrong
            // one.
            std::lock_guard lock(_mutex);
            std::erase(_openFds, fd);
            ::close(fd);
        });
    }
}

// Takes exactly one request off the front of the buffer and leaves surplus bytes for the next
// call, so requests sent back to back on a connection are not lost. Returns false when the peer
// closes, the server stops or the head is unusable; a bad number throws, which ends the connection
// in acceptLoop().
bool ReplayServer::readRequest(int fd, std::string& buffer, ReplayRequest& request)
{
    auto const fill = [&]() {
        char chunk[16384];
        if (!waitReadable(fd))
            return false;
        ssize_t const n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > MAX_HEAD_BYTES || !fill())
            return false;
    }
    // These views point into the buffer, so everything needed is copied into the request before
    // the head is erased.
    std::string_view const headText(buffer.data(), headEnd);
    std::size_t lineEnd = headText.find("\r\n");
    std::string_view const requestLine = headText.substr(0, lineEnd);
    std::size_t const firstSpace = requestLine.find(' ');
    std::size_t const secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos)
        return false;
    request = ReplayRequest {};
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Each turn starts just after the previous CRLF. With "GET /a HTTP/1.1\r\nHost: x", lineEnd is
    // 15, the header line starts at 17, and the search then finds no further CRLF, which ends the
    // loop.
    while (lineEnd != std::string_view::npos && lineEnd < headText.size()) {
        std::size_t const start = lineEnd + 2;
        lineEnd = headText.find("\r\n", start);
        std::string_view const line
            = headText.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        std::size_t const colon = line.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(line.substr(0, colon), trimHeaderText(line.substr(colon + 1)));
    }
    buffer.erase(0, headEnd + 4);

    // Checked before Content-Length, which is ignored for a chunked body.
    if (equalsIgnoreCase(request.header("Transfer-Encoding"), "chunked")) {
        for (;;) {
            std::size_t sizeEnd;
            while ((sizeEnd = buffer.find("\r\n")) == std::string::npos) {
                if (!fill())
                    return false;
            }
            // stoul stops at the first character that is not a hex digit, so a chunk extension
            // after the size is skipped.
            std::size_t const size = std::stoul(buffer.substr(0, sizeEnd), nullptr, 16);
            // Size line, its CRLF, data and closing CRLF: for "5\r\nhello\r\n" sizeEnd is 1, so 1
            // + 2 + 5 + 2 = 10 bytes are needed.
            while (buffer.size() < sizeEnd + 2 + size + 2) {
                if (!fill())
                    return false;
            }
            request.body.append(buffer, sizeEnd + 2, size);
            buffer.erase(0, sizeEnd + 2 + size + 2);
            if (size == 0)
                return true;
        }
    }
    std::string const lengthText = request.header("Content-Length");
    // Without a length the body is taken as empty, as for a plain GET.
    std::size_t const length = lengthText.empty() ? 0 : std::stoul(lengthText);
    while (buffer.size() < length) {
        if (!fill())
            return false;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

// Counting, recording and taking the script entry happen under one lock, so two connections never
// get the same entry, and a test woken by waitForRequests() finds the request already recorded.
ReplayResponse ReplayServer::nextResponse(ReplayRequest const& request)
{
    Responder responder;
    {
        std::lock_guard lock(_mutex);
        ++_requestCount;
        if (_recording)
            _requests.push_back(request);
        _changed.notify_all();
        // An empty onlyFor is a prefix of any target, so a general entry placed before a specific
        // one takes the request first.
        auto const meant = std::find_if(_script.begin(), _script.end(),
            [&](ReplayResponse const& r) { return request.target.starts_with(r.onlyFor); });
        if (meant != _script.end()) {
            ReplayResponse response = std::move(*meant);
            _script.erase(meant);
            return response;
        }
        // Copied so that it runs without the lock: it may then call the server's own methods, such
        // as push(), without deadlock, and a slow one does not hold up other connections. It can
        // run on several connection threads at once.
        responder = _responder;
    }
    if (responder)
        return responder(request);
    return ReplayResponse::text(
        500, "ReplayServer: no scripted response left for " + request.method + " " + request.target);
}

bool ReplayServer::write(int fd, ReplayResponse const& response)
{
    if (!sendAll(fd, response.head))
        return false;
    for (ReplayResponse::Piece const& piece : response.pieces) {
        {
            // Released before the bytes are sent, so a client that does not read cannot block the
            // other threads or the destructor.
            std::unique_lock lock(_mutex);
            // The condition is only the stop flag, so notifications for other changes do not cut
            // the pause short. A piece with both settings pauses first and then waits for the
            // gate.
            if (piece.pauseMs > 0)
                _changed.wait_for(
                    lock, std::chrono::duration<double, std::milli>(piece.pauseMs), [&] { return _stopping; });
            if (piece.waitForGate) {
                _changed.wait(lock, [&] { return _stopping || _gates > 0; });
                if (!_stopping)
                    --_gates;
            }
            if (_stopping)
                return false;
        }
        if (!sendAll(fd, piece.bytes))
            return false;
    }
    return true;
}

void ReplayServer::holdUntilClosed(int fd)
{
    char chunk[4096];
    // Whatever the client still sends is read and dropped; only its close or a connection error is
    // counted. A stop ends the loop without counting.
    while (waitReadable(fd)) {
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) {
            std::lock_guard lock(_mutex);
            ++_clientCloses;
            _changed.notify_all();
            return;
        }
    }
}

void ReplayServer::serve(int fd)
{
    // Lives as long as the connection, since it may already hold the start of the next request.
    std::string buffer;
    ReplayRequest request;
    while (readRequest(fd, buffer, request)) {
        ReplayResponse const response = nextResponse(request);
        switch (response.action) {
        case ReplayResponse::Action::CloseWithoutAnswer:
            return;
        case ReplayResponse::Action::NeverAnswer:
            holdUntilClosed(fd);
            return;
        case ReplayResponse::Action::Answer:
            break;
        }
        if (!write(fd, response))
            return;
        if (response.holdOpen) {
            holdUntilClosed(fd);
            return;
        }
        if (response.close)
            return;
    }
}

} // namespace vexlo::net::test
