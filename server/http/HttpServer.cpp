// The one translation unit that compiles Boost.Beast (about a gigabyte of compiler memory):
// everything else talks to it through HttpMessage.h and HttpServer.h.
#include "http/HttpServer.h"

#include "http/ServerLog.h"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr const char* SERVER_NAME = "vexlo-server";
constexpr const char* BACKLOG_CANCEL_EVENT
    = "event: cancel\ndata: \"The stream fell too far behind its reader and was closed; reopen it.\"\n\n";
constexpr int64_t FINISH_GRACE_MS = 3000;
// How long a cancelled stream's last bytes may take before the socket closes anyway.
constexpr int64_t CANCEL_GRACE_MS = 200;
// After a refusal whose body was never read: how long, and how much of it, is read and dropped
// before the socket closes. Closing with unread bytes makes the kernel send a reset, which can
// destroy the answer before the peer reads it.
constexpr int64_t LINGER_MS = 1000;
constexpr size_t LINGER_BYTES = 1024 * 1024;

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

constexpr char CHUNK_END[] = "\r\n";

// The size line of a chunk of `size` bytes.
std::string chunkHead(size_t size)
{
    char text[20];
    int n = std::snprintf(text, sizeof text, "%zx\r\n", size);
    return std::string(text, size_t(n));
}

// Bytes queued for a stream's socket: `bytes` alone, or a chunk's size line in `bytes` followed
// by a text shared with other streams and the chunk's end.
struct Piece {
    std::string bytes;
    std::shared_ptr<const std::string> shared;

    size_t size() const { return bytes.size() + (shared ? shared->size() + 2 : 0); }
};

std::string chunk(std::string_view payload)
{
    char size[20];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", payload.size());
    std::string out;
    out.reserve(size_t(n) + payload.size() + 2);
    out.append(size, size_t(n));
    out.append(payload);
    out.append("\r\n");
    return out;
}

HttpRequest toHead(const http::request<http::string_body>& req)
{
    HttpRequest request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    for (auto& field : req)
        request.headers.emplace_back(
            lowerCase({field.name_string().data(), field.name_string().size()}), std::string(field.value()));
    return request;
}

HttpRequest toRequest(http::request<http::string_body>& req)
{
    HttpRequest request = toHead(req);
    request.body = std::move(req.body());
    return request;
}

// Answers that never carry a body: informational, 204 and 304.
bool bodyless(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

void appendHeader(std::string& out, std::string_view name, std::string_view value)
{
    out.append(name);
    out.append(": ");
    // A line break in a value would start a header of its own.
    for (char c : value)
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    out.append("\r\n");
}

// The status line and header of an answer, in the form and order Beast's serializer gives them
// (the server's own fields, the handler's, where a handler's field replaces one of the same name,
// then the length and the connection's end), built into one string: the answer then costs one
// allocation and one gathered write with its body.
std::string responseHead(const HttpResponse& response, bool head, bool keepAlive)
{
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    fields.reserve(4 + response.headers.size());
    fields.emplace_back("Server", SERVER_NAME);
    if (!response.contentType.empty())
        fields.emplace_back("Content-Type", response.contentType);
    fields.emplace_back("Access-Control-Allow-Origin", "*");
    for (auto& header : response.headers) {
        // The pair itself, not a structured binding: older compilers cannot capture those.
        std::string_view const name = header.first;
        std::erase_if(fields, [&](auto& field) {
            return beast::iequals({field.first.data(), field.first.size()}, {name.data(), name.size()});
        });
        fields.emplace_back(name, header.second);
    }
    // A HEAD answer announces the length the GET would have, and carries no body.
    std::string length = std::to_string(head || !bodyless(response.status) ? response.body.size() : 0);
    fields.emplace_back("Content-Length", length);
    if (!keepAlive)
        fields.emplace_back("Connection", "close");
    std::string out;
    out.reserve(128 + response.headers.size() * 48);
    out.append("HTTP/1.1 ");
    out.append(std::to_string(response.status));
    out.push_back(' ');
    auto reason = http::obsolete_reason(http::int_to_status(unsigned(response.status)));
    out.append(reason.data(), reason.size());
    out.append("\r\n");
    for (auto& [name, value] : fields)
        appendHeader(out, name, value);
    out.append("\r\n");
    return out;
}

class Connection;

// What one task of a serial queue hands to the connection threads (answers, events, closes),
// gathered per thread and posted once when the task ends: one wake-up of a connection thread per
// task rather than one per answer or event. The work for one connection keeps its order, and
// everything a task hands over reaches its thread before anything a later task hands over.
class HandOff {
public:
    // The hand-off of the task running on this thread, or null outside serial-queue tasks.
    static HandOff* current() { return t_current; }

    void add(const asio::any_io_executor& executor, std::function<void()> fn)
    {
        asio::execution_context* context = &asio::query(executor, asio::execution::context);
        for (Group& group : _groups) {
            if (group.context == context) {
                group.work.push_back(std::move(fn));
                return;
            }
        }
        _groups.push_back({context, executor, {}});
        _groups.back().work.push_back(std::move(fn));
    }

private:
    friend class HandOffScope;
    struct Group {
        asio::execution_context* context;
        asio::any_io_executor executor;
        std::vector<std::function<void()>> work;
    };

    void flush()
    {
        for (Group& group : _groups) {
            if (group.work.size() == 1) {
                asio::post(group.executor, std::move(group.work.front()));
                continue;
            }
            asio::post(group.executor, [work = std::move(group.work)] {
                for (auto& fn : work)
                    fn();
            });
        }
        _groups.clear();
    }

    static thread_local HandOff* t_current;
    std::vector<Group> _groups;
};

thread_local HandOff* HandOff::t_current = nullptr;

// Installs a hand-off for the task run in between (a task run inside another keeps the
// outer one, so nothing overtakes what the outer task handed over first).
class HandOffScope {
public:
    HandOffScope()
    {
        if (!HandOff::t_current) {
            HandOff::t_current = &_handOff;
            _owner = true;
        }
    }
    ~HandOffScope()
    {
        if (!_owner)
            return;
        HandOff::t_current = nullptr;
        _handOff.flush();
    }
    HandOffScope(const HandOffScope&) = delete;
    HandOffScope& operator=(const HandOffScope&) = delete;

private:
    HandOff _handOff;
    bool _owner = false;
};

// The serial queue. A task handed over with run() while the queue is idle runs at once on the
// calling thread (a connection's), and so do the tasks it posts itself (the store's commit of
// its write): a short request makes no trip to another thread and back, and its answer and the
// events of streams on the same thread need no wake-up at all. Everything else (work from other
// threads, what arrives while a task runs) is drained on the main context, so that a connection
// thread never does the database's work for other connections while its own wait. Tasks never
// overlap (the mutex hands the queue from one drainer to the next with what it wrote), and what
// a task hands to the connection threads is posted as it ends, before the queue is let go, so
// nothing a later task hands over can overtake it.
class InlineQueue final : public SerialQueue, public std::enable_shared_from_this<InlineQueue> {
public:
    explicit InlineQueue(asio::io_context& io)
        : _io(io)
    {
    }

    void post(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(_mutex);
            _tasks.push_back({std::move(fn), t_draining == this});
            if (_held)
                return;
            _held = true;
        }
        handToMain();
    }

    void run(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(_mutex);
            bool const idle = !_held;
            _tasks.push_back({std::move(fn), idle});
            if (!idle)
                return;
            _held = true;
        }
        drain(Drainer::Inline);
    }

private:
    struct Task {
        std::function<void()> fn;
        // Posted by a task of this queue running inline, or handed over by run() on an idle
        // queue: a task the calling thread may run itself.
        bool own;
    };
    enum class Drainer { Inline, Main };
    // The main context's share only lets its timers and the acceptor in between.
    static constexpr size_t MAIN_SHARE = 256;
    // A guard against a task that keeps posting itself.
    static constexpr size_t INLINE_SHARE = 16;

    void handToMain()
    {
        asio::post(_io, [self = shared_from_this()] { self->drain(Drainer::Main); });
    }

    // Called holding the queue (_held set for this thread).
    void drain(Drainer drainer)
    {
        size_t const share = drainer == Drainer::Main ? MAIN_SHARE : INLINE_SHARE;
        size_t ran = 0;
        for (;;) {
            bool stopped = false;
            InlineQueue* const outer = t_draining;
            t_draining = drainer == Drainer::Inline ? this : nullptr;
            while (!stopped) {
                std::function<void()> task;
                {
                    std::lock_guard lock(_mutex);
                    if (_tasks.empty())
                        break;
                    if (ran >= share || (drainer == Drainer::Inline && !_tasks.front().own)) {
                        stopped = true;
                        break;
                    }
                    task = std::move(_tasks.front().fn);
                    _tasks.pop_front();
                }
                // Each task's answers and events leave when it ends, not when the drain does:
                // a commit's answers must not wait behind the tasks queued after it.
                HandOffScope scope;
                // A task's failure is its own: the queue must go on, whoever drains it.
                try {
                    task();
                } catch (const std::exception& e) {
                    logLine(LogLevel::Error, std::string("a database task failed: ") + e.what());
                }
                ++ran;
            }
            t_draining = outer;
            std::unique_lock lock(_mutex);
            if (_tasks.empty()) {
                _held = false;
                return;
            }
            if (stopped) {
                lock.unlock();
                handToMain();
                return;
            }
        }
    }

    static thread_local InlineQueue* t_draining;
    asio::io_context& _io;
    std::mutex _mutex;
    std::deque<Task> _tasks; // guarded
    bool _held = false; // a thread drains, or a drain is on its way to the main context; guarded
};

thread_local InlineQueue* InlineQueue::t_draining = nullptr;

} // namespace

struct HttpServer::Impl : std::enable_shared_from_this<Impl> {
    HttpServerOptions options;
    RequestHandler handler;
    AdmissionCheck admission;
    // Declared before the io_context so that they outlive every handler the context destroys.
    std::mutex connectionsMutex;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    std::unordered_map<std::string, size_t> connectionsPerAddress;
    // The main context runs the acceptor, timers, signals and the serial queues; each worker
    // context, run by one thread of its own, owns a share of the connections. One thread per
    // context keeps a connection's work on one thread with no locking and no cross-thread wake-ups.
    asio::io_context io {1};
    std::vector<std::unique_ptr<asio::io_context>> workers;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> workerGuards;
    size_t nextWorker = 0;
    tcp::acceptor acceptor {asio::make_strand(io)};
    asio::steady_timer acceptRetry {acceptor.get_executor()};
    asio::signal_set signals {io};
    std::mutex timersMutex;
    std::vector<std::unique_ptr<asio::steady_timer>> timers;
    std::atomic<bool> draining {false};
    uint16_t boundPort = 0;

    void accept();
    void sweep();
    std::vector<std::shared_ptr<Connection>> snapshot();
};

namespace {

// One TCP connection: reads a request, hands it to the handler, writes the answer, repeats; or,
// once a handler opened an event stream, writes queued events until either side ends it.
// Everything but the atomics is touched only on the connection's strand; the Responder and
// EventStreamSink entry points may be called from any thread and post onto that strand.
class Connection final : public std::enable_shared_from_this<Connection>, public Responder, public EventStreamSink {
public:
    enum class State { Reading, Handling, Writing, Streaming, Closed };

    Connection(std::shared_ptr<HttpServer::Impl> server, tcp::socket socket)
        : _server(std::move(server))
        , _socket(std::move(socket))
    {
        beast::error_code ec;
        auto remote = _socket.remote_endpoint(ec);
        if (!ec)
            _remoteAddress = remote.address().to_string();
    }
    ~Connection() override
    {
        std::lock_guard lock(_server->connectionsMutex);
        _server->connections.erase(this);
        if (_counted) {
            auto it = _server->connectionsPerAddress.find(_remoteAddress);
            if (it != _server->connectionsPerAddress.end() && --it->second == 0)
                _server->connectionsPerAddress.erase(it);
        }
    }

    // False when the peer's address already holds its share of connections: the connection is
    // then closed at once, before anything is read.
    bool start()
    {
        {
            std::lock_guard lock(_server->connectionsMutex);
            size_t& count = _server->connectionsPerAddress[_remoteAddress];
            size_t limit = _server->options.maxConnectionsPerAddress;
            if (limit > 0 && count >= limit) {
                beast::error_code ignored;
                _socket.close(ignored);
                return false;
            }
            ++count;
            _counted = true;
            _server->connections.emplace(this, weak_from_this());
        }
        asio::dispatch(_socket.get_executor(), [self = shared_from_this()] { self->readRequest(); });
        return true;
    }

    State state() const { return _state.load(); }
    int64_t lastActivityMs() const { return _lastActivityMs.load(); }
    // When the header now being read began to arrive; 0 when no request is under way.
    int64_t headerStartMs() const { return _headerStartMs.load(); }
    bool overdue(int64_t now) const { return _finishing.load() && now > _finishDeadlineMs.load(); }

    // Strand-bound control, for the server's sweeps and shutdown.
    void closeSoon()
    {
        onOwnThread([self = shared_from_this()] { self->close(); });
    }
    void drainSoon()
    {
        onOwnThread([self = shared_from_this()] {
            if (self->_state == State::Reading)
                self->close();
            else if (self->_state == State::Streaming)
                self->doFinish();
        });
    }

    // Responder ------------------------------------------------------------------------------
    void respond(HttpResponse response) override
    {
        onOwnThread([self = shared_from_this(), response = std::move(response)]() mutable {
            self->doRespond(std::move(response));
        });
    }

    std::shared_ptr<EventStreamSink> openEventStream(std::function<void()> onClosed) override
    {
        if (_state != State::Handling || _streamRequested.exchange(true))
            return nullptr;
        _open = true;
        onOwnThread([self = shared_from_this(), onClosed = std::move(onClosed)]() mutable {
            self->startStream(std::move(onClosed));
        });
        return shared_from_this();
    }

    bool isHead() const override { return _head; }

    // EventStreamSink ------------------------------------------------------------------------
    bool send(std::string_view eventText, bool exempt) override
    {
        if (!_open)
            return false;
        return queueEvent(Piece {chunk(eventText)}, exempt);
    }

    bool sendShared(const std::shared_ptr<const std::string>& eventText) override
    {
        if (!_open)
            return false;
        return queueEvent(Piece {chunkHead(eventText->size()), eventText}, false);
    }

    void finish() override
    {
        _open = false;
        onOwnThread([self = shared_from_this()] { self->doFinish(); });
    }

    void cancel(std::string_view lastEvent) override
    {
        _open = false;
        onOwnThread([self = shared_from_this(), text = std::string(lastEvent)] { self->doCancel(text); });
    }

    bool isOpen() const override { return _open; }
    size_t backlogBytes() const override { return _backlog; }

    // On the strand (or with no thread running, at teardown).
    void close()
    {
        if (_state == State::Closed)
            return;
        // A pending read keeps using its parser until its handler runs: bytes that arrived
        // just before the close are still parsed, so the parser must outlive the read. It
        // goes with the connection.
        bool const readPending = _state == State::Reading;
        _state = State::Closed;
        _open = false;
        beast::error_code ignored;
        _socket.shutdown(tcp::socket::shutdown_both, ignored);
        _socket.close(ignored);
        _queue.clear();
        if (_reading && !readPending)
            _reading->parser.reset();
        if (_closeTimer)
            _closeTimer->cancel();
        notifyClosed();
    }

private:
    // Runs `fn` on the connection's thread: at once when called there, at the end of the
    // current serial-queue task (with the task's other work for this thread) when called from
    // one, else posted.
    template <class Fn> void onOwnThread(Fn&& fn)
    {
        if (HandOff* handOff = HandOff::current())
            handOff->add(_socket.get_executor(), std::forward<Fn>(fn));
        else
            asio::dispatch(_socket.get_executor(), std::forward<Fn>(fn));
    }

    void notifyClosed()
    {
        if (_onClosed) {
            auto onClosed = std::move(_onClosed);
            _onClosed = nullptr;
            onClosed();
        }
    }

    void readRequest()
    {
        _state = State::Reading;
        _lastActivityMs = steadyMs();
        auto& parser = _reading->parser.emplace();
        parser.body_limit(_server->options.maxBodyBytes);
        parser.header_limit(uint32_t(_server->options.maxHeaderBytes));
        // The first request's header is due within the header limit of the connection's start; a
        // later one has the idle limit from the answer before it, since a keep-alive connection
        // may rightly be quiet for a while.
        _headerStartMs = _firstRequest ? steadyMs() : 0;
        _firstRequest = false;
        http::async_read_header(_socket, _reading->buffer, *_reading->parser,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    // Handles a read's failure; false when there was none.
    bool readFailed(beast::error_code ec)
    {
        if (!ec)
            return false;
        if (ec == http::error::body_limit)
            failRequest(400, "Data too large");
        else if (ec == http::error::header_limit)
            failRequest(431, "Request header fields too large");
        else if (ec.category() == http::make_error_code(http::error::end_of_stream).category()
            && ec != http::error::end_of_stream && ec != http::error::partial_message)
            failRequest(400, "Bad request");
        else
            close();
        return true;
    }

    void onHeader(beast::error_code ec)
    {
        if (_state == State::Closed || readFailed(ec))
            return;
        _headerStartMs = 0;
        auto& parser = *_reading->parser;
        Admission admission;
        admission.maxBodyBytes = _server->options.maxBodyBytes;
        if (_server->admission) {
            HttpRequest head = toHead(parser.get());
            head.remoteAddress = _remoteAddress;
            try {
                admission = _server->admission(head);
            } catch (const std::exception& e) {
                logLine(LogLevel::Error, std::string("a request failed: ") + e.what());
                admission.refusal = HttpResponse::json(500, "{\"error\":\"Internal server error\"}");
            }
        }
        admission.maxBodyBytes = std::min(admission.maxBodyBytes, _server->options.maxBodyBytes);
        if (admission.refusal) {
            refuse(std::move(*admission.refusal));
            return;
        }
        if (auto length = parser.content_length(); length && *length > admission.maxBodyBytes) {
            failRequest(400, "Data too large");
            return;
        }
        parser.body_limit(admission.maxBodyBytes);
        _admitted = std::move(admission.identity);
        if (!parser.is_done() && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            // The peer waits for this before it sends the body it announced.
            static const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(
                _socket, asio::buffer(CONTINUE), [self = shared_from_this()](beast::error_code writeEc, size_t) {
                    if (self->_state == State::Closed)
                        return;
                    if (writeEc) {
                        self->close();
                        return;
                    }
                    self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(_socket, _reading->buffer, *_reading->parser,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (_state == State::Closed || readFailed(ec))
            return;
        auto& req = _reading->parser->get();
        _keepAlive = req.keep_alive();
        _head = req.method() == http::verb::head;
        HttpRequest request = toRequest(req);
        request.remoteAddress = _remoteAddress;
        request.identity = std::move(_admitted);
        _reading->parser.reset();
        _state = State::Handling;
        _lastActivityMs = steadyMs();
        // A handler's failure ends its own request, never the process (the exception would
        // otherwise leave the connection thread).
        try {
            _server->handler(std::move(request), shared_from_this());
        } catch (const std::exception& e) {
            logLine(LogLevel::Error, std::string("a request failed: ") + e.what());
            doRespond(HttpResponse::json(500, "{\"error\":\"Internal server error\"}"));
        } catch (...) {
            logLine(LogLevel::Error, "a request failed");
            doRespond(HttpResponse::json(500, "{\"error\":\"Internal server error\"}"));
        }
    }

    void failRequest(int status, const char* text)
    {
        refuse(HttpResponse::json(status, std::string("{\"error\":\"") + text + "\"}"));
    }

    // Answers a request that is not read to its end; the connection closes after the answer.
    void refuse(HttpResponse response)
    {
        _reading->parser.reset();
        _headerStartMs = 0;
        _keepAlive = false;
        _linger = true;
        _head = false;
        _state = State::Handling;
        doRespond(std::move(response));
    }

    // Stops sending, then reads and drops what the peer still sends (for a short while and up
    // to a bound), then closes: the answer reaches the peer before the socket is gone.
    void lingerThenClose()
    {
        beast::error_code ignored;
        _socket.shutdown(tcp::socket::shutdown_send, ignored);
        _finishing = true;
        _finishDeadlineMs = steadyMs() + LINGER_MS;
        _discard = std::make_unique<std::array<char, 4096>>();
        drainPeer(0);
    }

    void drainPeer(size_t drained)
    {
        if (drained > LINGER_BYTES) {
            close();
            return;
        }
        _socket.async_read_some(
            asio::buffer(*_discard), [self = shared_from_this(), drained](beast::error_code ec, size_t n) {
                if (self->_state == State::Closed)
                    return;
                if (ec) {
                    self->close();
                    return;
                }
                self->drainPeer(drained + n);
            });
    }

    void doRespond(HttpResponse response)
    {
        if (_state != State::Handling || _streamRequested)
            return;
        bool const keepAlive = _keepAlive && !_server->draining;
        auto out = std::make_unique<Answer>();
        out->head = responseHead(response, _head, keepAlive);
        if (!_head && !bodyless(response.status))
            out->body = std::move(response.body);
        out->keepAlive = keepAlive;
        _state = State::Writing;
        _answer = std::move(out);
        std::array<asio::const_buffer, 2> buffers {asio::buffer(_answer->head), asio::buffer(_answer->body)};
        asio::async_write(_socket, buffers, [self = shared_from_this()](beast::error_code ec, size_t) {
            bool keepAlive = self->_answer && self->_answer->keepAlive;
            self->_answer.reset();
            if (self->_state == State::Closed)
                return;
            if (!ec && self->_linger) {
                self->lingerThenClose();
                return;
            }
            if (ec || !keepAlive || self->_server->draining) {
                self->close();
                return;
            }
            self->readRequest();
        });
    }

    void startStream(std::function<void()> onClosed)
    {
        _onClosed = std::move(onClosed);
        if (_state != State::Handling) {
            // The peer left (or the server closed it) before the stream could start.
            notifyClosed();
            return;
        }
        _state = State::Streaming;
        // Nothing is read from here on: an idle stream should cost its socket only.
        _reading.reset();
        std::string header = "HTTP/1.1 200 OK\r\nServer: vexlo-server\r\nContent-Type: text/event-stream\r\n"
                             "Cache-Control: no-cache\r\nConnection: keep-alive\r\nAccess-Control-Allow-Origin: *\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
        _backlog += header.size();
        _queue.push_back(Piece {std::move(header)});
        flush();
        watchPeer();
    }

    bool queueEvent(Piece piece, bool exempt)
    {
        size_t size = piece.size();
        if (!exempt && _backlog.load() + size > _server->options.streamBacklogBytes) {
            _open = false;
            onOwnThread([self = shared_from_this()] { self->cancelForBacklog(); });
            return false;
        }
        _backlog += size;
        onOwnThread(
            [self = shared_from_this(), piece = std::move(piece)]() mutable { self->enqueue(std::move(piece)); });
        return true;
    }

    void enqueue(Piece piece)
    {
        if (_state != State::Streaming || _finishing) {
            _backlog -= std::min(_backlog.load(), piece.size());
            return;
        }
        _queue.push_back(std::move(piece));
        flush();
    }

    void doFinish()
    {
        _open = false;
        if (_state != State::Streaming || _finishing)
            return;
        _finishing = true;
        _finishDeadlineMs = steadyMs() + FINISH_GRACE_MS;
        _queue.push_back(Piece {"0\r\n\r\n"});
        flush();
    }

    void watchPeer()
    {
        // An event stream never reads again, but a read must stay pending to notice the peer
        // going away; anything the peer sends is ignored.
        _socket.async_read_some(asio::buffer(_probe), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (self->_state == State::Closed)
                return;
            if (ec) {
                self->close();
                return;
            }
            self->watchPeer();
        });
    }

    void flush()
    {
        if (_writing || _queue.empty() || _state == State::Closed)
            return;
        _inFlight.swap(_queue);
        _queue.clear();
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(_inFlight.size());
        for (auto& piece : _inFlight) {
            buffers.emplace_back(asio::buffer(piece.bytes));
            if (piece.shared) {
                buffers.emplace_back(asio::buffer(*piece.shared));
                buffers.emplace_back(asio::buffer(CHUNK_END, 2));
            }
        }
        _writing = true;
        asio::async_write(_socket, buffers, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->_writing = false;
            for (auto& piece : self->_inFlight)
                self->_backlog -= std::min(self->_backlog.load(), piece.size());
            self->_inFlight.clear();
            if (self->_state == State::Closed)
                return;
            if (ec) {
                self->close();
                return;
            }
            if (self->_finishing && self->_queue.empty()) {
                self->close();
                return;
            }
            self->flush();
        });
    }

    void doCancel(const std::string& lastEvent)
    {
        if (_state != State::Streaming || _finishing)
            return;
        for (auto& piece : _queue)
            _backlog -= std::min(_backlog.load(), piece.size());
        _queue.clear();
        std::string end = chunk(lastEvent) + "0\r\n\r\n";
        _backlog += end.size();
        _queue.push_back(Piece {std::move(end)});
        _finishing = true;
        _finishDeadlineMs = steadyMs() + CANCEL_GRACE_MS;
        flush();
        // The sweep looks only once a second: a timer of its own closes a reader that does not
        // take the last bytes.
        _closeTimer = std::make_unique<asio::steady_timer>(_socket.get_executor());
        _closeTimer->expires_after(std::chrono::milliseconds(CANCEL_GRACE_MS));
        _closeTimer->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->close();
        });
    }

    void cancelForBacklog()
    {
        if (_state != State::Streaming || _finishing)
            return;
        logLine(
            LogLevel::Info, "event stream cancelled: its reader fell " + std::to_string(_backlog) + " bytes behind");
        // Bytes already handed to the socket stay; everything not yet started is dropped, so the
        // memory held for this reader stops growing here.
        for (auto& piece : _queue)
            _backlog -= std::min(_backlog.load(), piece.size());
        _queue.clear();
        std::string cancel = chunk(BACKLOG_CANCEL_EVENT) + "0\r\n\r\n";
        _backlog += cancel.size();
        _queue.push_back(Piece {std::move(cancel)});
        _finishing = true;
        _finishDeadlineMs = steadyMs() + FINISH_GRACE_MS;
        flush();
        // The stream's owner learns at once that it is gone, not when the socket finally closes.
        notifyClosed();
    }

    std::shared_ptr<HttpServer::Impl> _server;
    tcp::socket _socket;
    std::string _remoteAddress;
    std::shared_ptr<const RequestIdentity> _admitted;
    // What reading requests needs, held apart so that an event stream can drop it all: a
    // thousand idle streams should cost sockets, not parsers and buffers.
    struct Reading {
        beast::flat_buffer buffer;
        std::optional<http::request_parser<http::string_body>> parser;
    };
    std::unique_ptr<Reading> _reading = std::make_unique<Reading>();
    // An answer on its way: its head and body, written with one gathered write.
    struct Answer {
        std::string head;
        std::string body;
        bool keepAlive = true;
    };
    std::unique_ptr<Answer> _answer;
    std::unique_ptr<asio::steady_timer> _closeTimer;
    std::vector<Piece> _queue;
    std::vector<Piece> _inFlight;
    std::function<void()> _onClosed;
    std::atomic<size_t> _backlog {0};
    std::atomic<State> _state {State::Reading};
    std::atomic<bool> _open {false};
    std::atomic<bool> _streamRequested {false};
    std::atomic<bool> _finishing {false};
    std::atomic<bool> _head {false};
    bool _keepAlive = true;
    bool _writing = false;
    std::atomic<int64_t> _lastActivityMs {steadyMs()};
    std::atomic<int64_t> _finishDeadlineMs {0};
    std::atomic<int64_t> _headerStartMs {0};
    bool _firstRequest = true;
    bool _linger = false;
    bool _counted = false;
    char _probe[1];
    // Only while lingering: every idle stream would otherwise carry it.
    std::unique_ptr<std::array<char, 4096>> _discard;
};

} // namespace

std::vector<std::shared_ptr<Connection>> HttpServer::Impl::snapshot()
{
    std::vector<std::shared_ptr<Connection>> all;
    std::lock_guard lock(connectionsMutex);
    all.reserve(connections.size());
    for (auto& [raw, weak] : connections)
        if (auto connection = weak.lock())
            all.push_back(std::move(connection));
    return all;
}

void HttpServer::Impl::accept()
{
    asio::io_context& worker = *workers[nextWorker++ % workers.size()];
    acceptor.async_accept(worker, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open())
            return;
        if (ec) {
            // Out of file descriptors (or a similar transient failure): back off instead of
            // spinning, and keep serving the connections already open.
            static std::atomic<int64_t> lastReport {0};
            if (steadyMs() - lastReport > 10000) {
                lastReport = steadyMs();
                logLine(LogLevel::Warn, "cannot accept a connection: " + ec.message());
            }
            self->acceptRetry.expires_after(std::chrono::milliseconds(100));
            self->acceptRetry.async_wait([self](beast::error_code waitEc) {
                if (!waitEc)
                    self->accept();
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Connection>(self, std::move(socket))->start();
        self->accept();
    });
}

void HttpServer::Impl::sweep()
{
    int64_t now = steadyMs();
    int64_t idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(options.idleTimeout).count();
    int64_t headerMs = options.headerTimeout.count();
    for (auto& connection : snapshot()) {
        bool reading = connection->state() == Connection::State::Reading;
        bool idle = reading && now - connection->lastActivityMs() > idleMs;
        int64_t headerStart = connection->headerStartMs();
        bool slowHeader = reading && headerStart != 0 && now - headerStart > headerMs;
        if (idle || slowHeader || connection->overdue(now))
            connection->closeSoon();
    }
}

HttpServer::HttpServer(HttpServerOptions options, RequestHandler handler, AdmissionCheck admission)
    : _impl(std::make_shared<Impl>())
{
    _impl->options = std::move(options);
    _impl->options.threads = std::max(1u, _impl->options.threads);
    _impl->handler = std::move(handler);
    _impl->admission = std::move(admission);
    for (unsigned i = 0; i < _impl->options.threads; ++i) {
        // NOTE: not the hint 1 (one thread): with it, work a thread posts to its own context
        // waits in a private queue until the handler that posted it returns, behind work other
        // threads post meanwhile. The database queue runs tasks on connection threads and hands
        // their events over before letting the next task run elsewhere, so every post must join
        // the one FIFO queue at once, or a later task's event overtakes an earlier one's.
        _impl->workers.push_back(std::make_unique<asio::io_context>(BOOST_ASIO_CONCURRENCY_HINT_SAFE));
        _impl->workerGuards.push_back(asio::make_work_guard(*_impl->workers.back()));
    }
    beast::error_code ec;
    auto address = asio::ip::make_address(_impl->options.bindAddress, ec);
    if (ec)
        throw std::runtime_error("invalid bind address \"" + _impl->options.bindAddress + "\"");
    tcp::endpoint endpoint(address, _impl->options.port);
    std::string where = _impl->options.bindAddress + " port " + std::to_string(_impl->options.port);
    _impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        _impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        _impl->acceptor.bind(endpoint, ec);
    if (ec == asio::error::address_in_use)
        throw std::runtime_error("cannot listen on " + where + ": the port is already in use");
    if (ec == boost::system::errc::address_not_available)
        throw std::runtime_error("cannot listen on " + where + ": no such address on this machine");
    if (!ec)
        _impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    _impl->boundPort = _impl->acceptor.local_endpoint().port();
    _impl->accept();
    every(std::chrono::seconds(1), nullptr, [impl = _impl.get()] { impl->sweep(); });
}

HttpServer::~HttpServer()
{
    stop();
    // No pool thread runs any more: finish the cancelled operations here, so that every
    // connection lets go of the server.
    beast::error_code ignored;
    _impl->acceptor.close(ignored);
    _impl->signals.cancel(ignored);
    {
        std::lock_guard lock(_impl->timersMutex);
        for (auto& timer : _impl->timers)
            timer->cancel();
    }
    _impl->acceptRetry.cancel();
    for (auto& connection : _impl->snapshot())
        connection->close();
    _impl->workerGuards.clear();
    // Closing can post more work to any context (stream hooks, the serial queues): drain them
    // all until nothing is left.
    for (int round = 0; round < 8; ++round) {
        size_t ran = 0;
        _impl->io.restart();
        ran += _impl->io.poll();
        for (auto& worker : _impl->workers) {
            worker->restart();
            ran += worker->poll();
        }
        if (ran == 0)
            break;
    }
    std::lock_guard lock(_impl->timersMutex);
    _impl->timers.clear();
}

uint16_t HttpServer::port() const
{
    return _impl->boundPort;
}

void HttpServer::run()
{
    std::vector<std::thread> pool;
    for (auto& worker : _impl->workers)
        pool.emplace_back([context = worker.get()] { context->run(); });
    _impl->io.run();
    for (auto& worker : _impl->workers)
        worker->stop();
    for (auto& thread : pool)
        thread.join();
}

void HttpServer::stop()
{
    _impl->io.stop();
    for (auto& worker : _impl->workers)
        worker->stop();
}

std::shared_ptr<SerialQueue> HttpServer::makeSerialQueue()
{
    return std::make_shared<InlineQueue>(_impl->io);
}

void HttpServer::every(std::chrono::milliseconds interval, std::shared_ptr<SerialQueue> queue, std::function<void()> fn)
{
    auto timer = std::make_unique<asio::steady_timer>(_impl->io);
    asio::steady_timer* raw = timer.get();
    {
        std::lock_guard lock(_impl->timersMutex);
        _impl->timers.push_back(std::move(timer));
    }
    auto tick = std::make_shared<std::function<void(beast::error_code)>>();
    *tick = [raw, interval, queue, fn = std::move(fn), weakTick = std::weak_ptr(tick)](beast::error_code ec) {
        if (ec)
            return;
        if (queue)
            queue->post(fn);
        else
            fn();
        raw->expires_after(interval);
        if (auto next = weakTick.lock())
            raw->async_wait([next](beast::error_code nextEc) { (*next)(nextEc); });
    };
    raw->expires_after(interval);
    raw->async_wait([tick](beast::error_code ec) { (*tick)(ec); });
}

void HttpServer::onTerminateSignal(std::shared_ptr<SerialQueue> queue, std::function<void(int)> fn)
{
    _impl->signals.add(SIGTERM);
    _impl->signals.add(SIGINT);
    auto handler = std::make_shared<std::function<void(beast::error_code, int)>>();
    *handler = [impl = _impl.get(), queue, fn = std::move(fn), weak = std::weak_ptr(handler)](
                   beast::error_code ec, int signal) {
        if (ec)
            return;
        queue->post([fn, signal] { fn(signal); });
        if (auto again = weak.lock())
            impl->signals.async_wait([again](beast::error_code nextEc, int next) { (*again)(nextEc, next); });
    };
    _impl->signals.async_wait([handler](beast::error_code ec, int signal) { (*handler)(ec, signal); });
}

void HttpServer::drain(std::chrono::milliseconds grace, std::function<void()> done)
{
    Impl& impl = *_impl;
    impl.draining = true;
    asio::dispatch(impl.acceptor.get_executor(), [&impl] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
    });
    for (auto& connection : impl.snapshot())
        connection->drainSoon();
    auto deadline = SteadyClock::now() + grace;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    every(std::chrono::milliseconds(20), nullptr, [&impl, deadline, finished, done = std::move(done)] {
        if (*finished)
            return;
        bool open = false;
        for (auto& connection : impl.snapshot())
            open = open || connection->state() != Connection::State::Closed;
        if (open && SteadyClock::now() < deadline)
            return;
        if (!finished->exchange(true))
            done();
    });
}

size_t HttpServer::connectionCount() const
{
    std::lock_guard lock(_impl->connectionsMutex);
    return _impl->connections.size();
}

std::optional<HttpRequest> parseHttpRequest(std::string_view bytes, size_t maxBodyBytes, size_t maxHeaderBytes)
{
    http::request_parser<http::string_body> parser;
    parser.body_limit(maxBodyBytes);
    parser.header_limit(uint32_t(maxHeaderBytes));
    parser.eager(true);
    beast::error_code ec;
    while (!bytes.empty() && !parser.is_done()) {
        size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec == http::error::need_more && used == 0)
            break;
        if (ec && ec != http::error::need_more)
            return std::nullopt;
        bytes.remove_prefix(used);
    }
    if (!parser.is_done()) {
        parser.put_eof(ec);
        if (ec || !parser.is_done())
            return std::nullopt;
    }
    return toRequest(parser.get());
}

} // namespace vexlo::server
