#pragma once
// A scripted HTTP/1.1 server on loopback for the backend client's tests: it listens on
// 127.0.0.1 on a free port, answers each request with the next response of its script (or
// from a responder once the script is used up), and records every request it received.
//
// What a response can do: answer with a fixed length body, answer with a chunked body sent in
// pieces (each after an optional pause, or only once the test opens a gate), stay open after
// the pieces (a stream that goes on), close the connection without answering, or accept the
// request and never answer. Raw bytes can be sent as they are, for answers no helper makes.
//
// Use:
//   ReplayServer server({ReplayResponse::json(200, R"({"a":1})"),
//                        ReplayResponse::eventStream({{"event: put\ndata: {}\n\n"}})});
//   ... client.send({.url = server.url("/a.json")}, ...) ...
//   server.requests()[0].method == "GET"
//
// Each connection has a thread of its own, so a stream held open does not stop other requests.
// A request gets the first unused response of the script that is meant for it: one whose
// `onlyFor` is empty or starts its target. Requests sent at the same time arrive in any order,
// so give such responses an `onlyFor`. With no scripted response left for it and no responder,
// a request gets a 500 that says so.
//
// Traps:
// - pauses are real time: keep them short, and prefer gates where a test needs an order.
// - the destructor stops everything at once (open streams, never-answered requests, a write to
//   a client that does not read); a client still connected sees its connection closed.
// - a request it cannot parse closes the connection without an answer and is not recorded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo::net::test {

using ReplayHeaders = std::vector<std::pair<std::string, std::string>>;

struct ReplayRequest {
    std::string method;
    std::string target; // as sent: path and query
    ReplayHeaders headers;
    std::string body; // a chunked body is decoded

    // The first header of that name, compared without case; "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

struct ReplayResponse {
    enum class Action {
        Answer,
        CloseWithoutAnswer, // reads the request, then closes the connection
        NeverAnswer, // reads the request, then stays silent until the server stops
    };
    struct Piece {
        std::string bytes;
        double pauseMs = 0; // real time to wait before writing these bytes
        bool waitForGate = false; // write only after ReplayServer::openGate()
    };

    Action action = Action::Answer;
    // The status line and the header lines, each ending in CRLF, and the blank line.
    std::string head;
    // Written after the head, in order, exactly as given (the helpers frame chunks themselves).
    std::vector<Piece> pieces;
    // After the pieces, keep the connection open and silent until the client closes it or the
    // server stops (a stream that has not ended).
    bool holdOpen = false;
    // Close the connection after the answer; otherwise the next request may come on it.
    bool close = false;
    // When set, only a request whose target starts with this gets the response.
    std::string onlyFor;

    // The same response, meant only for requests whose target starts with the prefix.
    ReplayResponse forTarget(std::string prefix) &&;

    static ReplayResponse text(int status, std::string body, ReplayHeaders headers = {});
    static ReplayResponse json(int status, std::string body, ReplayHeaders headers = {});
    // A redirect with a Location header and an empty body.
    static ReplayResponse redirect(int status, std::string location);
    // A chunked body, one chunk a piece; finish sends the last chunk, otherwise it holds open.
    static ReplayResponse chunked(int status, ReplayHeaders headers, std::vector<Piece> pieces, bool finish = true);
    // 200 text/event-stream, chunked, held open after the pieces unless finish.
    static ReplayResponse eventStream(std::vector<Piece> pieces, bool finish = false);
    // Exactly these bytes, then the connection is closed (unless close is set to false after).
    static ReplayResponse raw(std::string bytes);
    static ReplayResponse closeWithoutAnswer();
    static ReplayResponse neverAnswer();
};

class ReplayServer {
public:
    using Responder = std::function<ReplayResponse(ReplayRequest const&)>;

    explicit ReplayServer(std::vector<ReplayResponse> script = {});
    ~ReplayServer();
    ReplayServer(ReplayServer const&) = delete;
    ReplayServer& operator=(ReplayServer const&) = delete;

    std::uint16_t port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by the target.
    std::string url(std::string_view target = "/") const;

    // Appends a response to the script; safe while requests are being answered.
    void push(ReplayResponse response);
    // Answers the requests that come once the script is used up (a server that serves many).
    void setResponder(Responder responder);
    // Off: requests are counted but not kept (a benchmark that sends millions).
    void setRecording(bool recording);
    // Lets that many pieces that wait for the gate be written.
    void openGate(int count = 1);

    std::vector<ReplayRequest> requests() const;
    // Every request received, also those not recorded.
    std::size_t requestCount() const;
    // Waits (real time) until at least count requests have arrived; false on timeout.
    bool waitForRequests(std::size_t count, double timeoutMs) const;
    std::size_t connectionsAccepted() const;
    // Connections the client closed while the server held them open (a stream it gave up on).
    std::size_t connectionsClosedByClient() const;
    bool waitForClientCloses(std::size_t count, double timeoutMs) const;

private:
    void acceptLoop();
    void serve(int fd);
    bool readRequest(int fd, std::string& buffer, ReplayRequest& request);
    ReplayResponse nextResponse(ReplayRequest const& request);
    bool write(int fd, ReplayResponse const& response);
    // Waits until the peer closes or the server stops.
    void holdUntilClosed(int fd);
    // Waits until fd is readable; false when the server stops first.
    bool waitReadable(int fd);

    int _listenFd = -1;
    int _stopFd = -1;
    std::uint16_t _port = 0;
    std::thread _acceptor;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    bool _stopping = false;
    std::vector<ReplayResponse> _script;
    Responder _responder;
    int _gates = 0;
    std::vector<ReplayRequest> _requests;
    bool _recording = true;
    std::size_t _requestCount = 0;
    std::size_t _accepted = 0;
    std::size_t _clientCloses = 0;
    std::vector<std::thread> _connections;
    std::vector<int> _openFds; // shut down by the destructor, so no thread stays blocked in send
};

} // namespace vexlo::net::test
