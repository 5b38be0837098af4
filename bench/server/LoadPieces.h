#pragma once
// The pieces of the server load generators: sign-ups, the server child process, streams that
// time every event, a pool of keep-alive writers, the room protocol's writes and percentiles.
// Loopback only, bounded in count; used by vexlo-bench-server-load and vexlo-bench-server-versus.
#include "LoopbackSocket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::bench::load {

using vexlo::server::test::connectLoopback;
using vexlo::server::test::sendAll;

using Clock = std::chrono::steady_clock;

inline int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------
// Blocking helpers for set-up (sign-ups), over keep-alive connections.

// Parses one Content-Length response from the front of `buffer`; returns its size or 0.
inline size_t takeResponse(std::string& buffer, int& status, std::string* body)
{
    size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return 0;
    status = std::atoi(buffer.c_str() + 9);
    size_t length = 0;
    size_t at = buffer.find("Content-Length: ");
    if (at != std::string::npos && at < headEnd)
        length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
    size_t total = headEnd + 4 + length;
    if (buffer.size() < total)
        return 0;
    if (body)
        *body = buffer.substr(headEnd + 4, length);
    buffer.erase(0, total);
    return total;
}

inline std::string requestText(const std::string& method, const std::string& target, const std::string& body)
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct User {
    std::string uid;
    std::string token;
};

inline std::vector<User> signUpAll(uint16_t port, int count)
{
    std::vector<User> users {size_t(count)};
    std::atomic<int> next {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            int fd = connectLoopback(port);
            std::string buffer;
            while (true) {
                int i = next++;
                if (i >= count)
                    break;
                sendAll(fd,
                    requestText("POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key",
                        R"({"returnSecureToken":true})"));
                int status = 0;
                std::string body;
                char chunk[65536];
                while (!takeResponse(buffer, status, &body)) {
                    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) {
                        std::cerr << "sign-up connection lost\n";
                        std::exit(1);
                    }
                    buffer.append(chunk, size_t(n));
                }
                auto json = nlohmann::json::parse(body, nullptr, false);
                if (status != 200 || !json.is_object() || !json["localId"].is_string()
                    || !json["idToken"].is_string()) {
                    std::cerr << "sign-up failed with " << status << ": " << body << "\n";
                    std::exit(1);
                }
                users[size_t(i)] = {json["localId"], json["idToken"]};
            }
            ::close(fd);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return users;
}

// ---------------------------------------------------------------------------------------------
// The server under test.

struct ServerChild {
    pid_t pid = -1;
    uint16_t port = 0;
    std::filesystem::path dataDir;
};

// Whether the server's --help lists `flag` (an older build may not know the per-client limits).
inline bool serverKnows(const std::string& server, const std::string& flag)
{
    std::string command = "'" + server + "' --help 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string help;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        help.append(buffer, n);
    ::pclose(pipe);
    return help.find(flag) != std::string::npos;
}

inline ServerChild startServer(const std::string& program, bool sync)
{
    ServerChild child;
    // Every simulated player signs up and connects from 127.0.0.1: lift the per-address limits,
    // which are there for one hostile client, not for ten thousand well-behaved ones.
    bool limits = serverKnows(program, "--max-connections-per-address");
    char pattern[] = "/tmp/vexlo-load-XXXXXX";
    child.dataDir = ::mkdtemp(pattern);
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<std::string> args
            = {program, "--port", "0", "--data-dir", (child.dataDir / "data").string(), "--log-level", "warn"};
        if (!sync)
            args.push_back("--no-sync");
        if (limits)
            args.insert(args.end(), {"--max-connections-per-address", "0", "--sign-ups-per-hour", "0"});
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[256];
    while (output.find('\n') == std::string::npos) {
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            std::cerr << "the server did not start\n";
            std::exit(1);
        }
        output.append(buffer, size_t(n));
    }
    ::close(out[0]);
    child.port = uint16_t(std::stoi(output.substr(output.rfind(':') + 1)));
    return child;
}

// Stops a server started by startServer and removes its data folder.
inline void stopServer(ServerChild& child)
{
    if (child.pid <= 0)
        return;
    ::kill(child.pid, SIGTERM);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    child.pid = -1;
    std::error_code ec;
    std::filesystem::remove_all(child.dataDir, ec);
}

// The CPU time (user + system, every thread) a process has used so far, in seconds.
inline double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

inline long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Streams: one epoll thread reads every stream and timestamps the events.

struct Match {
    std::string room; // /games/A_B
    User a, b;
    std::atomic<int64_t> sentNs {0};
    std::atomic<int> sentValue {-1};
    std::atomic<int> writerSide {0}; // 0: a wrote, 1: b wrote
};

struct StreamConn {
    int fd = -1;
    int match = 0;
    int side = 0; // 0: a's stream, 1: b's
    bool headerDone = false;
    bool gotFirst = false;
    std::string raw;
    std::string events;
};

// One thread waiting on many non-blocking loopback sockets (the streams of vexlo-server, the
// subscribers of redis-server): a reader adds its sockets with watch() and reads each one that
// is readable in onReadable(), on that thread. stop() ends the thread; the reader closes its
// sockets itself.
class EpollReaderThread {
public:
    EpollReaderThread()
        : _epoll(::epoll_create1(EPOLL_CLOEXEC))
    {
    }
    virtual ~EpollReaderThread() { ::close(_epoll); }
    EpollReaderThread(const EpollReaderThread&) = delete;
    EpollReaderThread& operator=(const EpollReaderThread&) = delete;

    void start()
    {
        _thread = std::thread([this] { loop(); });
    }

protected:
    void stopThread()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    void watch(int fd, uint64_t id)
    {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        ::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    void unwatch(int fd) { ::epoll_ctl(_epoll, EPOLL_CTL_DEL, fd, nullptr); }
    virtual void onReadable(uint64_t id) = 0;

    // For onReadable's recv calls.
    std::array<char, 65536> _buffer {};

private:
    void loop()
    {
        std::vector<epoll_event> ready(1024);
        while (!_stop) {
            int n = ::epoll_wait(_epoll, ready.data(), int(ready.size()), 50);
            for (int i = 0; i < n; ++i)
                onReadable(ready[size_t(i)].data.u64);
        }
    }

    int _epoll;
    std::thread _thread;
    std::atomic<bool> _stop {false};
};

class StreamReader final : public EpollReaderThread {
public:
    StreamReader(std::vector<Match>& matches, uint16_t port)
        : _matches(matches)
        , _port(port)
    {
    }

    bool openAll()
    {
        _streams.resize(_matches.size() * 2);
        for (size_t m = 0; m < _matches.size(); ++m) {
            for (int side = 0; side < 2; ++side) {
                StreamConn& s = _streams[m * 2 + size_t(side)];
                s.match = int(m);
                s.side = side;
                s.fd = connectLoopback(_port);
                if (s.fd < 0) {
                    std::cerr << "cannot open stream " << m * 2 + size_t(side) << ": " << std::strerror(errno) << "\n";
                    return false;
                }
                const User& user = side == 0 ? _matches[m].a : _matches[m].b;
                sendAll(s.fd,
                    "GET " + _matches[m].room + ".json?auth=" + user.token
                        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
                watch(s.fd, m * 2 + size_t(side));
            }
        }
        return true;
    }

    void stop()
    {
        stopThread();
        for (auto& s : _streams)
            ::close(s.fd);
    }

    size_t firstPuts() const { return _firstPuts.load(); }
    size_t closedStreams() const { return _closed.load(); }
    size_t events() const { return _events.load(); }

    // Latencies (ns) recorded since the last call.
    std::vector<int64_t> takeLatencies()
    {
        std::lock_guard lock(_mutex);
        return std::move(_latencies);
    }
    void setRecording(bool on) { _recording = on; }

private:
    void onReadable(uint64_t id) override
    {
        StreamConn& s = _streams[id];
        while (true) {
            ssize_t got = ::recv(s.fd, _buffer.data(), _buffer.size(), 0);
            if (got > 0) {
                s.raw.append(_buffer.data(), size_t(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                unwatch(s.fd);
                ++_closed;
            }
            break;
        }
        parse(s);
    }

    void parse(StreamConn& s)
    {
        if (!s.headerDone) {
            size_t end = s.raw.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            s.headerDone = true;
            s.raw.erase(0, end + 4);
        }
        while (true) {
            size_t lineEnd = s.raw.find("\r\n");
            if (lineEnd == std::string::npos)
                break;
            size_t size = std::strtoul(s.raw.c_str(), nullptr, 16);
            if (s.raw.size() < lineEnd + 2 + size + 2)
                break;
            s.events.append(s.raw, lineEnd + 2, size);
            s.raw.erase(0, lineEnd + 2 + size + 2);
        }
        size_t end;
        while ((end = s.events.find("\n\n")) != std::string::npos) {
            std::string block = s.events.substr(0, end);
            s.events.erase(0, end + 2);
            onEvent(s, block);
        }
    }

    void onEvent(StreamConn& s, const std::string& block)
    {
        int64_t arrived = nowNs();
        if (!s.gotFirst) {
            s.gotFirst = true;
            ++_firstPuts;
            return;
        }
        ++_events;
        size_t data = block.find("\ndata: ");
        if (data == std::string::npos || block.rfind("event: put", 0) != 0)
            return;
        // {"data":"0042","path":"/players/<uid>/turn3"}: the value identifies the write.
        size_t quote = block.find("{\"data\":\"", data);
        if (quote == std::string::npos)
            return;
        int value = std::atoi(block.c_str() + quote + 9);
        Match& match = _matches[size_t(s.match)];
        // Only the opponent's stream counts: that is the delivery the game waits for.
        if (match.sentValue.load() == value && match.writerSide.load() != s.side && _recording) {
            std::lock_guard lock(_mutex);
            _latencies.push_back(arrived - match.sentNs.load());
        }
    }

    std::vector<Match>& _matches;
    uint16_t _port;
    std::vector<StreamConn> _streams;
    std::atomic<bool> _recording {false};
    std::atomic<size_t> _firstPuts {0};
    std::atomic<size_t> _closed {0};
    std::atomic<size_t> _events {0};
    std::mutex _mutex;
    std::vector<int64_t> _latencies;
};

// ---------------------------------------------------------------------------------------------
// Writers: a pool of keep-alive connections, one request in flight on each. `Reader` tells when
// a connection's buffer holds the whole answer to its request:
//   bool Reader::takeAnswer(std::string& in, bool& failed) removes that answer from `in`.

// The answer of vexlo-server: one HTTP response, 200 when the write was acknowledged.
struct HttpAnswer {
    bool takeAnswer(std::string& in, bool& failed) const
    {
        int status = 0;
        if (!takeResponse(in, status, nullptr))
            return false;
        failed = status != 200;
        return true;
    }
};

template <class Reader> class RequestPool {
public:
    RequestPool(uint16_t port, int count, Reader reader = {})
        : _reader(std::move(reader))
    {
        _epoll = ::epoll_create1(EPOLL_CLOEXEC);
        _conns.resize(size_t(count));
        for (size_t i = 0; i < _conns.size(); ++i) {
            _conns[i].fd = connectLoopback(port);
            ::fcntl(_conns[i].fd, F_SETFL, O_NONBLOCK);
            epoll_event ev {};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _conns[i].fd, &ev);
            _idle.push_back(i);
        }
    }
    ~RequestPool()
    {
        for (auto& c : _conns)
            ::close(c.fd);
        ::close(_epoll);
    }
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    bool hasIdle() const { return !_idle.empty(); }
    void send(const std::string& request)
    {
        size_t i = _idle.back();
        _idle.pop_back();
        sendAll(_conns[i].fd, request);
    }
    // Waits up to timeoutMs for answers; returns how many arrived (and counts failures).
    int poll(int timeoutMs)
    {
        epoll_event ready[256];
        int n = ::epoll_wait(_epoll, ready, 256, timeoutMs);
        int answered = 0;
        char buffer[65536];
        for (int k = 0; k < n; ++k) {
            size_t i = ready[k].data.u64;
            Conn& c = _conns[i];
            while (true) {
                ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                c.in.append(buffer, size_t(got));
            }
            bool failed = false;
            while (_reader.takeAnswer(c.in, failed)) {
                ++answered;
                if (failed)
                    ++failures;
                _idle.push_back(i);
            }
        }
        return answered;
    }
    size_t busyCount() const { return _conns.size() - _idle.size(); }

    size_t failures = 0;

private:
    struct Conn {
        int fd = -1;
        std::string in;
    };
    Reader _reader;
    int _epoll = -1;
    std::vector<Conn> _conns;
    std::vector<size_t> _idle;
};

using WriterPool = RequestPool<HttpAnswer>;

// One write of the room protocol: the node below the room (e.g. "/players/<uid>/turn3") and its
// JSON value.
struct RoomWrite {
    std::string path;
    std::string body;
};

// The room protocol's writes, as a cycle: each player's ready record, the secret number, the
// acknowledgement, then guesses and their acknowledgements; values stay valid for the rules.
// The value written carries a sequence number so the streams can tell which write arrived;
// valueOut is -1 for the writes that are not timed.
inline RoomWrite roomWrite(const Match& match, int side, int sequence, int& valueOut)
{
    const User& user = side == 0 ? match.a : match.b;
    std::string entry = "/players/" + user.uid;
    int step = sequence % 12;
    valueOut = 1000 + sequence % 9000;
    RoomWrite write;
    if (step == 0) {
        write.path = entry;
        write.body
            = R"({"state":"ready","nickname":"Load","charaID":"0","frameID":"0","wallpaperID":"0","rating":1500,)"
              R"("date":"2026/12/23","season":15,"lastSeasonRank":201,"numCrowns":0})";
    } else if (step == 1) {
        write.path = entry + "/answer";
        write.body = "\"" + std::to_string(valueOut) + "\"";
    } else if (step == 2) {
        write.path = entry + "/state";
        write.body = "\"receiveAnswer\"";
    } else if (step % 2 == 1) {
        write.path = entry + "/turn" + std::to_string(step / 2);
        write.body = "\"" + std::to_string(valueOut) + "\"";
    } else {
        write.path = entry + "/state";
        write.body = "\"receiveTurn" + std::to_string(step / 2) + "\"";
    }
    // Only the writes whose value is the sequence number are timed (answer and guesses).
    if (!(step == 1 || (step >= 3 && step % 2 == 1)))
        valueOut = -1;
    return write;
}

// The same write as the server's PUT request.
inline std::string writeRequest(const Match& match, int side, int sequence, int& valueOut)
{
    RoomWrite write = roomWrite(match, side, sequence, valueOut);
    const User& user = side == 0 ? match.a : match.b;
    return requestText("PUT", match.room + write.path + ".json?auth=" + user.token, write.body);
}

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
    size_t count = 0;
};

inline Percentiles percentiles(std::vector<int64_t> values)
{
    Percentiles out;
    out.count = values.size();
    if (values.empty())
        return out;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return double(values[std::min(values.size() - 1, size_t(q * double(values.size())))]) / 1e6;
    };
    out.p50 = at(0.50);
    out.p99 = at(0.99);
    out.max = double(values.back()) / 1e6;
    return out;
}

// What a run of writes did: writes sent and acknowledged, over `seconds` of the loop.
struct WriteRun {
    size_t sent = 0;
    size_t acked = 0;
    double seconds = 0;
};

// Paced play: match m writes at start + round * pace + m * pace / N, a steady, even stream of
// writes, each stamped in its match so that the opponent's stream can time it. The sides take
// turns. `makeWrite(match, side, sequence, value)` gives the request's bytes; `pool` is one of
// the RequestPools (hasIdle, send, poll). Returns with answers still due: the caller drains.
template <class Pool, class MakeWrite>
WriteRun pacedWrites(Pool& pool, std::vector<Match>& matches, int64_t paceNs, int seconds, MakeWrite makeWrite)
{
    WriteRun run;
    std::vector<int> sequence(matches.size(), 0);
    int64_t start = nowNs();
    int64_t endNs = start + int64_t(seconds) * 1'000'000'000;
    size_t nextMatch = 0;
    int64_t round = 0;
    while (nowNs() < endNs) {
        while (pool.hasIdle()) {
            int64_t due = start + round * paceNs + int64_t(nextMatch) * paceNs / int64_t(matches.size());
            if (nowNs() < due)
                break;
            Match& match = matches[nextMatch];
            int side = sequence[nextMatch] % 2;
            int value = -1;
            std::string request = makeWrite(match, side, sequence[nextMatch] / 2, value);
            match.writerSide = side;
            match.sentValue = value;
            match.sentNs = nowNs();
            pool.send(request);
            ++run.sent;
            ++sequence[nextMatch];
            if (++nextMatch == matches.size()) {
                nextMatch = 0;
                ++round;
            }
        }
        run.acked += size_t(pool.poll(1));
    }
    run.seconds = double(nowNs() - start) / 1e9;
    return run;
}

// Closed loop: every idle connection of `pool` sends the next match's write at once, for
// `seconds`. Returns with answers still due: the caller drains.
template <class Pool, class MakeWrite>
WriteRun closedLoopWrites(Pool& pool, std::vector<Match>& matches, int seconds, MakeWrite makeWrite)
{
    WriteRun run;
    std::vector<int> sequence(matches.size(), 0);
    size_t nextMatch = 0;
    int64_t start = nowNs();
    int64_t endNs = start + int64_t(seconds) * 1'000'000'000;
    while (nowNs() < endNs) {
        while (pool.hasIdle()) {
            Match& match = matches[nextMatch];
            int value = -1;
            int side = sequence[nextMatch] % 2;
            pool.send(makeWrite(match, side, sequence[nextMatch] / 2, value));
            ++run.sent;
            ++sequence[nextMatch];
            nextMatch = (nextMatch + 1) % matches.size();
        }
        run.acked += size_t(pool.poll(1));
    }
    run.seconds = double(nowNs() - start) / 1e9;
    return run;
}

inline void raiseFileLimit(size_t wanted)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
        std::cerr << "warning: open-file limit " << limit.rlim_cur << " is below the " << wanted
                  << " this run needs; lower --matches\n";
}

} // namespace vexlo::bench::load
