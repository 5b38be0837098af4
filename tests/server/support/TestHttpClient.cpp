/*
 * A small HTTP/1.1 client that works directly on a socket, for single requests and for event
 * streams. A single request is built as text, sent whole, and answered by reading the head first
 * and then the body by chunks, by length or up to the close. The stream client keeps its
 * connection open and passes bytes through two buffers: _raw holds what came off the socket,
 * _decoded holds the text with chunk framing removed. next() cuts events out of _decoded and calls
 * fill() when it needs more. Both paths share readMore() and parseHead(), and a timeout there
 * looks the same as a closed connection.
 */
#include "TestHttpClient.h"

#include "LoopbackSocket.h"

#include <cctype>
#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::server::test {

namespace {

// Reads more bytes into `buffer`; false on end, error or timeout.
bool readMore(int fd, std::string& buffer, int timeoutMs)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    buffer.append(chunk, size_t(n));
    return true;
}

std::string lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; the cast avoids that.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string buildRequest(const std::string& method, const std::string& target, const std::string& body,
    const Headers& headers, bool keepAlive)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    bool hasType = false;
    for (auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
        hasType = hasType || lower(name) == "content-type";
    }
    if (!body.empty() && !hasType)
        request += "Content-Type: application/json\r\n";
    // An empty POST, PUT or PATCH still states a length of 0, so the server knows that no body
    // follows.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // HTTP/1.1 keeps connections open by default. Asking for a close lets a reply without a length
    // be read to the end of the connection.
    request += keepAlive ? "" : "Connection: close\r\n";
    request += "\r\n" + body;
    return request;
}

// Splits the status line and headers off `raw`; returns the header length or npos.
size_t parseHead(const std::string& raw, int& status, std::vector<std::pair<std::string, std::string>>& headers)
{
    // Until the blank line has arrived, status and headers stay untouched, so callers can repeat
    // the call with a longer buffer without collecting headers twice.
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return end;
    size_t lineEnd = raw.find("\r\n");
    std::string statusLine = raw.substr(0, lineEnd);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 on are "200".
    status = std::stoi(statusLine.substr(statusLine.find(' ') + 1, 3));
    size_t pos = lineEnd + 2;
    while (pos < end) {
        size_t next = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, next - pos);
        size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        // Names are stored in lower case, which header() and the stream client rely on when they
        // compare them.
        headers.emplace_back(lower(line.substr(0, colon)), value);
        pos = next + 2;
    }
    // Skips the four bytes of the blank line, which gives the offset of the first body byte.
    return end + 4;
}

} // namespace

std::string HttpResult::header(const std::string& name) const
{
    // The first match wins when a header is repeated, and a missing header reads the same as an
    // empty one.
    for (auto& [key, value] : headers)
        if (key == lower(name))
            return value;
    return "";
}

std::string urlEncode(const std::string& text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps the shift and the isalnum call valid for bytes above 127. The slash,
    // 0x2F, splits into 2 and 15 and becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

HttpResult httpRequest(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
    const Headers& headers)
{
    return rawHttpRequest(port, buildRequest(method, target, body, headers, false), method == "HEAD");
}

// Sends the bytes exactly as given, so a test can also send malformed requests. With head set, a
// Content-Length in the reply is not taken as a promise of body bytes.
HttpResult rawHttpRequest(uint16_t port, const std::string& bytes, bool head)
{
    HttpResult result;
    int fd = connectLoopback(port);
    if (fd < 0)
        return result;
    if (!sendAll(fd, bytes)) {
        ::close(fd);
        return result;
    }
    std::string raw;
    size_t headLength = std::string::npos;
    // The 10 seconds apply to each read, not to the whole reply.
    while ((headLength = parseHead(raw, result.status, result.headers)) == std::string::npos)
        if (!readMore(fd, raw, 10000))
            break;
    if (headLength == std::string::npos) {
        ::close(fd);
        result.status = 0;
        return result;
    }
    // The read that completed the head may have brought part of the body along.
    std::string rest = raw.substr(headLength);
    if (result.header("transfer-encoding") == "chunked") {
        while (true) {
            size_t lineEnd = rest.find("\r\n");
            if (lineEnd == std::string::npos) {
                if (!readMore(fd, rest, 10000))
                    break;
                continue;
            }
            size_t size = std::stoul(rest.substr(0, lineEnd), nullptr, 16);
            // A chunk is its size line, the data and a closing CRLF. For "5\r\nhello\r\n" lineEnd
            // is 1, so 1 + 2 + 5 + 2 = 10 bytes must be present before it is taken.
            if (rest.size() < lineEnd + 2 + size + 2) {
                if (!readMore(fd, rest, 10000))
                    break;
                continue;
            }
            result.body += rest.substr(lineEnd + 2, size);
            rest.erase(0, lineEnd + 2 + size + 2);
            if (size == 0)
                break;
        }
    } else if (!head && !result.header("content-length").empty()) {
        size_t length = std::stoul(result.header("content-length"));
        // If the peer closes or stalls early, the body is simply shorter than the announced
        // length; bytes beyond that length are cut off.
        while (rest.size() < length && readMore(fd, rest, 10000)) { }
        result.body = rest.substr(0, length);
    } else if (!head) {
        // With neither chunks nor a length, the close of the connection marks the end of the body.
        while (readMore(fd, rest, 10000)) { }
        result.body = rest;
    }
    ::close(fd);
    return result;
}

SseClient::SseClient(uint16_t port, const std::string& target, int receiveBuffer)
{
    // After a failed connect _fd stays -1, and fill() and next() then report nothing instead of
    // touching a socket.
    _fd = connectLoopback(port, receiveBuffer);
    if (_fd < 0)
        return;
    if (!sendAll(_fd, buildRequest("GET", target, "", {{"Accept", "text/event-stream"}}, true)))
        return;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t headLength = std::string::npos;
    while ((headLength = parseHead(_raw, _status, headers)) == std::string::npos)
        if (!readMore(_fd, _raw, 10000))
            return;
    // Only body bytes may remain, since decodeChunks() expects _raw to begin at a chunk's size
    // line.
    _raw.erase(0, headLength);
    for (auto& [name, value] : headers)
        _chunked = _chunked || (name == "transfer-encoding" && value == "chunked");
    // The first events may have come in with the header.
    decodeChunks();
}

SseClient::~SseClient()
{
    close();
}

void SseClient::close()
{
    if (_fd >= 0)
        ::close(_fd);
    // Makes a second close harmless: the destructor calls this again, and by then the number may
    // belong to another descriptor.
    _fd = -1;
}

// Moves every complete chunk from _raw to _decoded. An incomplete one stays in _raw until more
// bytes arrive; false means the closing chunk of size 0 was seen.
bool SseClient::decodeChunks()
{
    if (!_chunked) {
        _decoded += _raw;
        _raw.clear();
        return true;
    }
    while (true) {
        size_t lineEnd = _raw.find("\r\n");
        if (lineEnd == std::string::npos)
            return true;
        size_t size = std::stoul(_raw.substr(0, lineEnd), nullptr, 16);
        if (_raw.size() < lineEnd + 2 + size + 2)
            return true;
        _decoded += _raw.substr(lineEnd + 2, size);
        _raw.erase(0, lineEnd + 2 + size + 2);
        if (size == 0) {
            _ended = true;
            return false;
        }
    }
}

bool SseClient::fill(int timeoutMs)
{
    if (_fd < 0 || _ended)
        return false;
    if (!readMore(_fd, _raw, timeoutMs)) {
        return false;
    }
    // True means that bytes arrived, not that an event is complete, so next() has to look again
    // and may call several times.
    decodeChunks();
    return true;
}

std::optional<SseEvent> SseClient::next(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        size_t end;
        // A blank line ends an event. Events already buffered are returned before the deadline is
        // looked at, so even a timeout of 0 delivers them.
        while ((end = _decoded.find("\n\n")) != std::string::npos) {
            std::string block = _decoded.substr(0, end);
            _decoded.erase(0, end + 2);
            SseEvent event;
            size_t pos = 0;
            // For "event: put\ndata: {}" the first pass sets the name to "put", the second appends
            // "{}" to the data, and the missing newline ends the loop.
            while (pos <= block.size()) {
                size_t next = block.find('\n', pos);
                std::string line = block.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
                if (line.rfind("event: ", 0) == 0)
                    event.name = line.substr(7);
                else if (line.rfind("data: ", 0) == 0)
                    event.data += line.substr(6);
                if (next == std::string::npos)
                    break;
                pos = next + 1;
            }
            // Blocks without an event name, such as comment lines, are dropped and the search goes
            // on.
            if (!event.name.empty())
                return event;
        }
        // Recomputed on each round, so a stream that trickles bytes cannot stretch the total wait
        // beyond timeoutMs.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || !fill(left))
            return std::nullopt;
    }
}

// Reads and discards until the stream ends, by the closing chunk or by the connection itself.
// Events that were not fetched with next() before are lost.
bool SseClient::waitClosed(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!_ended && _fd >= 0) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p {_fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        char chunk[65536];
        ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
        // End of file and a socket error such as a reset both count as closed.
        if (n <= 0)
            return true;
        _raw.append(chunk, size_t(n));
        // Decoding continues here because the closing chunk sets _ended, which ends the loop even
        // if the connection stays open.
        decodeChunks();
        _decoded.clear();
    }
    return true;
}

} // namespace vexlo::server::test
