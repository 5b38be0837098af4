// vexlo-server and redis-server side by side on loopback, on the game's traffic shape: N matches,
// two subscribers per room, each move one write that both must receive. For each N and each
// set-up it measures, on a server it starts itself:
//   - memory per idle subscriber (resident size with every stream open minus before);
//   - paced play (one write per match per second): write -> opponent's event, p50 and p99;
//   - closed-loop throughput (128 connections, one write in flight on each): acknowledged
//     writes/s, and the server's CPU time (user + system, every thread, from /proc) per write.
// The set-ups: vexlo-server durable and with --no-sync; redis-server with PUBLISH alone
// (no persistence), with and without 4 I/O threads, and SET + PUBLISH with appendfsync always
// and everysec (everysec also with 4 I/O threads). Redis rows are skipped, loudly, when
// redis-server is not installed (scripts/setup installs it). Loopback only, bounded in count.
#include "LoadPieces.h"

#include <csignal>
#include <iomanip>
#include <iostream>
#include <map>
#include <string_view>

namespace {

using namespace vexlo::bench::load;

struct Options {
    std::vector<int> matchCounts {100, 1000, 5000};
    int playSeconds = 6;
    int burstSeconds = 4;
    int burstConnections = 128;
    std::string server = VEXLO_SERVER_BIN;
    std::string redis; // empty: look in PATH
    std::string only; // "vexlo", "redis" or empty for both
};

// One server configuration. main fills it by position, so the order of the fields matters.
// runVexlo reads only name and sync; the fields after sync apply to redis-server.
struct Setup {
    std::string name;
    bool redis = false;
    bool sync = true; // vexlo: durable writes
    bool store = false; // redis: SET before PUBLISH
    std::string appendfsync; // redis: empty = no persistence
    int ioThreads = 1;
};

// The result of one set-up at one match count. The run functions fill the first two fields by
// position, so setup and matches must stay in front.
struct Row {
    std::string setup;
    int matches = 0;
    double bytesPerStream = 0;
    Percentiles latency;
    double writesPerSecond = 0;
    double eventsPerSecond = 0;
    double cpuMicrosPerWrite = 0;
    // Sum over the paced and the burst phase; each phase has its own pool, so no failure is added
    // twice.
    size_t failures = 0;
};

// ---------------------------------------------------------------------------------------------
// A minimal RESP client: commands as arrays of bulk strings, replies parsed as far as they go.

std::string command(std::initializer_list<std::string_view> words)
{
    // The lengths count bytes, so a word may itself hold quotes or line breaks. A single PING
    // becomes *1, $4, PING, each ended by CR LF.
    std::string out = "*" + std::to_string(words.size()) + "\r\n";
    for (std::string_view word : words) {
        out += "$" + std::to_string(word.size()) + "\r\n";
        out.append(word);
        out += "\r\n";
    }
    return out;
}

// Parses one reply at `at`; returns the offset after it, or 0 while it is incomplete. Bulk
// strings (top level or inside arrays) are appended to `parts`; `error` is set for "-" replies.
size_t parseReply(const std::string& buffer, size_t at, std::vector<std::string_view>* parts, bool& error)
{
    // 0 can stand for "incomplete" because a finished reply ends after `at`, so its end offset is
    // at least 3.
    if (at >= buffer.size())
        return 0;
    size_t lineEnd = buffer.find("\r\n", at);
    if (lineEnd == std::string::npos)
        return 0;
    char kind = buffer[at];
    // strtol stops at the CR. The number is the byte length for '$' and the element count for '*';
    // the other kinds ignore it.
    long number = std::strtol(buffer.c_str() + at + 1, nullptr, 10);
    size_t next = lineEnd + 2;
    switch (kind) {
    case '+':
    case ':':
        return next;
    case '-':
        error = true;
        return next;
    case '$':
        // A length of -1 is the null bulk string: it has no payload and no closing CR LF, and
        // nothing is added to `parts`.
        if (number < 0)
            return next;
        // The 2 is the payload's closing CR LF. For "$5\r\nhello\r\n" at offset 0, next is 4 and
        // 11 bytes must be there.
        if (buffer.size() < next + size_t(number) + 2)
            return 0;
        // The views point into `buffer` and hold only until the caller appends to it or erases
        // from it.
        if (parts)
            parts->emplace_back(buffer.data() + next, size_t(number));
        return next + size_t(number) + 2;
    case '*':
        // Each element starts where the one before ended; a count of 0 or -1 skips the loop. If an
        // element is incomplete the whole array is, yet `parts` already holds the earlier
        // elements, so callers clear it before they parse again.
        for (long i = 0; i < number; ++i) {
            next = parseReply(buffer, next, parts, error);
            if (next == 0)
                return 0;
        }
        return next;
    default:
        // Without a known type byte the end of the reply cannot be found, so nothing after it
        // could be parsed either.
        std::cerr << "unexpected reply from redis-server: " << buffer.substr(at, 40) << "\n";
        std::exit(1);
    }
}

// What startRedis creates and stopRedis releases: the process and its temporary data directory.
struct RedisChild {
    pid_t pid = -1;
    uint16_t port = 0;
    std::filesystem::path dir;
};

// Binds to port 0 so that the kernel picks an unused port, reads the choice back with getsockname,
// and closes the socket so that redis-server can bind the port itself.
uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A blocking request on a fresh connection; the reply's bulk strings, or nullopt.
std::optional<std::vector<std::string>> redisCall(uint16_t port, const std::string& request)
{
    // startRedis uses this as its readiness probe, so a refused connection is an ordinary result
    // here and gives nullopt, as do a connection closed early and an error reply.
    int fd = connectLoopback(port);
    if (fd < 0)
        return std::nullopt;
    sendAll(fd, request);
    std::string buffer;
    char chunk[4096];
    std::vector<std::string_view> parts;
    bool error = false;
    // The buffer starts empty, so the first pass always goes on to receive. Each pass parses again
    // from offset 0.
    while (parseReply(buffer, 0, &parts, error) == 0) {
        // A partly received array may have left views here, and the append below can move the
        // buffer they point into.
        parts.clear();
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        buffer.append(chunk, size_t(n));
    }
    ::close(fd);
    if (error)
        return std::nullopt;
    // Copied into strings because the views refer to the local buffer, which ends with this call.
    return std::vector<std::string>(parts.begin(), parts.end());
}

// Forks and runs redis-server, then returns once it answers a PING. `clients` becomes its
// connection limit and must cover subscribers and writers together.
RedisChild startRedis(const std::string& program, const Setup& setup, int clients)
{
    RedisChild child;
    char pattern[] = "/tmp/vexlo-versus-redis-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    child.dir = ::mkdtemp(pattern);
    child.port = freePort();
    child.pid = ::fork();
    if (child.pid == 0) {
        // Only standard output is silenced; what the server writes to standard error still reaches
        // the terminal.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        // The empty --save turns off snapshots, which leaves the append-only file as the sole
        // persistence. --daemonize no keeps the server in the forked process, whose pid is later
        // used to read memory and CPU time and to stop it.
        std::vector<std::string> args = {program, "--port", std::to_string(child.port), "--bind", "127.0.0.1", "--dir",
            child.dir.string(), "--save", "", "--daemonize", "no", "--loglevel", "warning", "--maxclients",
            std::to_string(clients), "--io-threads", std::to_string(setup.ioThreads), "--io-threads-do-reads",
            setup.ioThreads > 1 ? "yes" : "no", "--appendonly", setup.appendfsync.empty() ? "no" : "yes"};
        if (!setup.appendfsync.empty())
            args.insert(args.end(), {"--appendfsync", setup.appendfsync});
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, so `args` must not change from here on;
        // execv needs the closing null pointer.
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // 100 tries with 50 ms before each, so about 5 s at the least before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The test is on the optional, not its contents: PONG is a simple string, so a good answer
        // is an empty vector.
        if (auto reply = redisCall(child.port, command({"PING"})))
            return child;
    }
    std::cerr << "redis-server did not start\n";
    std::exit(1);
}

// The wait comes before the removal so that the server has stopped writing into its directory; it
// also reaps the child.
void stopRedis(RedisChild& child)
{
    ::kill(child.pid, SIGTERM);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(child.dir, ec);
}

// Two subscribers per match, one epoll thread, every message timed like StreamReader's events.
class RedisSubscribers final : public EpollReaderThread {
public:
    RedisSubscribers(std::vector<Match>& matches, uint16_t port)
        : _matches(matches)
        , _port(port)
    {
    }

    // Connection i belongs to match i / 2 and side i % 2, so connection 7 is side 1 of match 3.
    // Call it before start(): onReadable uses the connections set up here.
    bool openAll()
    {
        _conns.resize(_matches.size() * 2);
        for (size_t i = 0; i < _conns.size(); ++i) {
            Conn& c = _conns[i];
            c.fd = connectLoopback(_port);
            if (c.fd < 0) {
                std::cerr << "cannot open subscriber " << i << ": " << std::strerror(errno) << "\n";
                return false;
            }
            sendAll(c.fd, command({"SUBSCRIBE", _matches[i / 2].room}));
            // onReadable gets this index back and finds the connection, the match and the side
            // from it.
            watch(c.fd, i);
        }
        return true;
    }
    void stop()
    {
        // The thread has to end first; otherwise it could still read from a descriptor that is
        // closed below.
        stopThread();
        for (auto& c : _conns)
            ::close(c.fd);
    }
    // Counts SUBSCRIBE confirmations. It shares its name with StreamReader's method so that
    // waitForStreams accepts either reader.
    size_t firstPuts() const { return _subscribed.load(); }
    size_t events() const { return _events.load(); }
    // Moves the samples out under the lock that onMessage takes to add them, so a later call
    // returns only newer ones.
    std::vector<int64_t> takeLatencies()
    {
        std::lock_guard lock(_mutex);
        return std::move(_latencies);
    }
    void setRecording(bool on) { _recording = on; }

private:
    struct Conn {
        int fd = -1;
        bool subscribed = false;
        // Bytes received but not yet parsed, such as the first half of a message cut by a recv.
        std::string in;
    };

    void onReadable(uint64_t index) override
    {
        Conn& c = _conns[index];
        while (true) {
            ssize_t got = ::recv(c.fd, _buffer.data(), _buffer.size(), 0);
            if (got <= 0)
                break;
            c.in.append(_buffer.data(), size_t(got));
        }
        // Taken once, after the reading and before the parsing, so parse time stays out of the
        // latencies and messages read together share one arrival time.
        int64_t arrived = nowNs();
        size_t at = 0;
        bool error = false;
        while (true) {
            _parts.clear();
            size_t end = parseReply(c.in, at, &_parts, error);
            if (end == 0)
                break;
            // Moves on only past whole replies; an incomplete tail stays for the next call.
            at = end;
            onMessage(index, c, _parts, arrived);
        }
        // Erased once, after the loop, because the views in _parts point into this string while
        // onMessage runs.
        c.in.erase(0, at);
    }

    void onMessage(size_t index, Conn& c, const std::vector<std::string_view>& parts, int64_t arrived)
    {
        // The first reply on a connection confirms its SUBSCRIBE. It is counted apart, so it never
        // shows up in events().
        if (!c.subscribed) {
            c.subscribed = true;
            ++_subscribed;
            return;
        }
        ++_events;
        // A published message is an array of three bulk strings: the word "message", the channel
        // and the payload.
        if (parts.size() != 3 || parts[0] != "message")
            return;
        // {"path":"/players/<uid>/turn3","data":"1042"}, as the server's stream carries it.
        size_t quote = parts[2].find("\"data\":\"");
        if (quote == std::string_view::npos)
            return;
        // 8 is the length of the text searched for, so parsing starts at the first digit; atoi
        // stops at the closing quote, and "1042" gives 1042.
        int value = std::atoi(parts[2].data() + quote + 8);
        Match& match = _matches[index / 2];
        int side = int(index % 2);
        // Timed only on the opponent's connection and only for the match's latest write. An older
        // value would be measured against the send time of a newer one.
        if (match.sentValue.load() == value && match.writerSide.load() != side && _recording) {
            std::lock_guard lock(_mutex);
            _latencies.push_back(arrived - match.sentNs.load());
        }
    }

    // A reference to the caller's vector, which must outlive the reader and keep its size, since
    // connection indexes map straight into it.
    std::vector<Match>& _matches;
    uint16_t _port;
    std::vector<Conn> _conns;
    std::vector<std::string_view> _parts;
    // Atomic because the main thread sets this flag and polls the two counters below while the
    // epoll thread runs.
    std::atomic<bool> _recording {false};
    std::atomic<size_t> _subscribed {0};
    std::atomic<size_t> _events {0};
    std::mutex _mutex;
    std::vector<int64_t> _latencies;
};

// The answer of redis-server to one write: its one or two commands' replies, all of them.
struct RedisAnswer {
    // Must equal the number of commands per write: 2 for SET with PUBLISH, 1 for PUBLISH alone.
    // With too few, a leftover reply would be taken for the next write's answer; with too many,
    // the answer would never be complete.
    int replies = 1;
    // Consumes nothing until all replies are in. With two expected, "+OK\r\n" alone gives false
    // and stays in `in`; once ":2\r\n" follows, the offsets run 0, 5, 9 and 9 bytes are erased.
    // One error reply marks the whole write as failed.
    bool takeAnswer(std::string& in, bool& failed) const
    {
        size_t at = 0;
        failed = false;
        for (int reply = 0; reply < replies; ++reply) {
            bool error = false;
            size_t end = parseReply(in, at, nullptr, error);
            if (end == 0)
                return false;
            failed = failed || error;
            at = end;
        }
        in.erase(0, at);
        return true;
    }
};

// Keep-alive writer connections to redis-server, one write (one or two commands) in flight each.
using RedisWriters = RequestPool<RedisAnswer>;

// ---------------------------------------------------------------------------------------------
// The two phases, the same for both servers.

// Waits for the answers still due, 10 s at most (a server that died answers nothing); the ones
// that never come count as failures.
template <class Pool> void drain(Pool& pool)
{
    int64_t deadline = nowNs() + 10'000'000'000;
    while (pool.busyCount() > 0 && nowNs() < deadline)
        pool.poll(100);
    if (pool.busyCount() > 0) {
        std::cerr << "warning: " << pool.busyCount() << " writes never answered (did the server stop?)\n";
        pool.failures += pool.busyCount();
    }
}

// At least 1,000 timed writes (about half of all writes are timed), so that p99 is not the maximum.
int playSecondsFor(const Options& options, int matches)
{
    // At one write per second per match, 100 matches need 2000 / 100 = 20 s, while 1000 give 2 and
    // so keep the default of 6. The lower limit of 1 on match counts rules out a division by zero.
    return std::max(options.playSeconds, 2000 / matches);
}

// Latency under light load: records while the paced writes run and returns the percentiles. The
// caller reads pool.failures afterwards, when drain has added the unanswered writes.
template <class Pool, class Reader, class MakeWrite>
Percentiles pacedPhase(Pool& pool, Reader& reader, std::vector<Match>& matches, int seconds, MakeWrite makeWrite)
{
    reader.setRecording(true);
    // The interval is in nanoseconds: one second between two writes of the same match.
    pacedWrites(pool, matches, 1'000'000'000, seconds, makeWrite);
    drain(pool);
    // A write's acknowledgement can arrive before its event reaches the opponent; this leaves the
    // last events time to be recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.setRecording(false);
    return percentiles(reader.takeLatencies());
}

// Throughput under full load. Recording is off by now, so the events are counted but not timed.
// Adds the pool's failures to the row itself, unlike pacedPhase.
template <class Pool, class Reader, class MakeWrite>
void burstPhase(
    Pool& pool, Reader& reader, std::vector<Match>& matches, int seconds, pid_t server, Row& row, MakeWrite makeWrite)
{
    // The reader has been counting since it was opened, so the paced phase's events must be
    // subtracted.
    size_t eventsBefore = reader.events();
    double cpuBefore = cpuSeconds(server);
    WriteRun run = closedLoopWrites(pool, matches, seconds, makeWrite);
    // Read before the drain, so that CPU time used while waiting for late answers is not charged
    // to the run.
    double cpu = cpuSeconds(server) - cpuBefore;
    drain(pool);
    row.writesPerSecond = double(run.acked) / run.seconds;
    row.eventsPerSecond = double(reader.events() - eventsBefore) / run.seconds;
    // Seconds to microseconds per write: 2 s of CPU over 100,000 acknowledged writes is 20.
    // Without any acknowledged write the figure stays 0.
    row.cpuMicrosPerWrite = run.acked ? cpu * 1e6 / double(run.acked) : 0;
    row.failures += pool.failures;
}

// Looks every 50 ms for up to 60 s. False is no fatal error: the callers warn and go on with the
// streams they have.
template <class Reader> bool waitForStreams(Reader& reader, size_t count)
{
    auto waitStart = Clock::now();
    while (reader.firstPuts() < count && Clock::now() - waitStart < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return reader.firstPuts() == count;
}

// Match m gets users 2m and 2m + 1, so `users` must hold at least twice `count`. The room is a
// database path for vexlo-server and a channel name for Redis.
std::vector<Match> makeMatches(std::vector<User> users, int count, bool redis)
{
    std::vector<Match> matches(static_cast<size_t>(count));
    for (size_t m = 0; m < matches.size(); ++m) {
        matches[m].a = users[m * 2];
        matches[m].b = users[m * 2 + 1];
        matches[m].room = (redis ? "games:" : "/games/") + matches[m].a.uid + "_" + matches[m].b.uid;
    }
    return matches;
}

// Measures one set-up on a server of its own, in a fixed order: memory first, while the streams
// are idle, then paced play, then the burst, whose load would otherwise distort the other two.
Row runVexlo(const Options& options, const Setup& setup, int count)
{
    Row row {setup.name, count};
    ServerChild server = startServer(options.server, setup.sync);
    std::vector<Match> matches = makeMatches(signUpAll(server.port, count * 2), count, false);
    // The server hands freed heap back every 5 s; measure after that, when the streams sit idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    long before = residentKiB(server.pid);
    StreamReader reader(matches, server.port);
    if (!reader.openAll())
        std::exit(1);
    reader.start();
    if (!waitForStreams(reader, matches.size() * 2))
        std::cerr << "warning: only " << reader.firstPuts() << " streams opened\n";
    // The same wait as before the first reading, so both memory figures are taken in the same
    // settled state.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    // Divided by the streams that did open, not by those asked for. Growth of 2000 KiB over 200
    // streams gives 10,240 bytes each.
    row.bytesPerStream = double(residentKiB(server.pid) - before) * 1024.0 / double(reader.firstPuts());
    auto write = [](const Match& match, int side, int sequence, int& value) {
        return writeRequest(match, side, sequence, value);
    };
    {
        WriterPool pool(server.port, 64);
        row.latency = pacedPhase(pool, reader, matches, playSecondsFor(options, count), write);
        row.failures += pool.failures;
    }
    {
        WriterPool pool(server.port, options.burstConnections);
        burstPhase(pool, reader, matches, options.burstSeconds, server.pid, row, write);
    }
    reader.stop();
    stopServer(server);
    return row;
}

// The same sequence as runVexlo, so that the rows compare. No accounts are needed here: the uids
// are made up locally and only serve to form rooms and paths.
Row runRedis(const Options& options, const Setup& setup, int count)
{
    Row row {setup.name, count};
    // Two subscribers per match, the burst writers and 200 spare, which covers the 64 paced
    // writers. 5000 matches give 10,000 + 128 + 200 = 10,328.
    RedisChild server = startRedis(options.redis, setup, count * 2 + options.burstConnections + 200);
    std::vector<User> users(size_t(count) * 2);
    for (size_t i = 0; i < users.size(); ++i)
        users[i].uid = "player" + std::to_string(i);
    std::vector<Match> matches = makeMatches(users, count, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long before = residentKiB(server.pid);
    RedisSubscribers reader(matches, server.port);
    if (!reader.openAll())
        std::exit(1);
    reader.start();
    if (!waitForStreams(reader, matches.size() * 2))
        std::cerr << "warning: only " << reader.firstPuts() << " subscribers confirmed\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    row.bytesPerStream = double(residentKiB(server.pid) - before) * 1024.0 / double(reader.firstPuts());
    // The same write as the server's: SET of the node (when stored), then PUBLISH of the event
    // the server's stream would carry.
    bool store = setup.store;
    auto write = [store](const Match& match, int side, int sequence, int& value) {
        // The qualified name is needed because the variable being declared already hides the
        // function of the same name in its own initializer.
        RoomWrite roomWrite = vexlo::bench::load::roomWrite(match, side, sequence, value);
        // The body goes in as it is, so it must bring its own JSON quotes; RedisSubscribers
        // searches for the quote right after "data":.
        std::string event = "{\"path\":\"" + roomWrite.path + "\",\"data\":" + roomWrite.body + "}";
        std::string out;
        if (store)
            out = command({"SET", match.room + roomWrite.path, roomWrite.body});
        // Both commands travel in one request, and Redis answers a connection's commands in order,
        // so RedisAnswer can simply count replies.
        out += command({"PUBLISH", match.room, event});
        return out;
    };
    int replies = store ? 2 : 1;
    {
        RedisWriters pool(server.port, 64, RedisAnswer {replies});
        row.latency = pacedPhase(pool, reader, matches, playSecondsFor(options, count), write);
        row.failures += pool.failures;
    }
    {
        RedisWriters pool(server.port, options.burstConnections, RedisAnswer {replies});
        burstPhase(pool, reader, matches, options.burstSeconds, server.pid, row, write);
    }
    // Closes the subscribers before the server goes down, so the reader thread does not meet the
    // server's own hang-up.
    reader.stop();
    stopRedis(server);
    return row;
}

// Returns a path that can be executed, or an empty string, on which main skips the Redis rows. A
// path given with --redis is final: if it cannot be executed, PATH is not searched instead.
std::string findRedis(const std::string& given)
{
    if (!given.empty())
        return ::access(given.c_str(), X_OK) == 0 ? given : "";
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/redis-server";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Tried last, for a PATH that leaves these directories out.
    for (const char* fixed : {"/usr/bin/redis-server", "/usr/sbin/redis-server"})
        if (::access(fixed, X_OK) == 0)
            return fixed;
    return "";
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the flag's value, so each branch may call it only once.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--matches") {
            // A given list replaces the default counts instead of adding to them.
            o.matchCounts.clear();
            std::stringstream list(value());
            std::string item;
            // Out-of-range counts are pulled to the nearest limit: "50,9000" runs 50 and 8000
            // matches.
            while (std::getline(list, item, ','))
                o.matchCounts.push_back(std::clamp(std::stoi(item), 1, 8000));
        } else if (arg == "--play-seconds")
            o.playSeconds = std::clamp(std::stoi(value()), 1, 600);
        else if (arg == "--burst-seconds")
            o.burstSeconds = std::clamp(std::stoi(value()), 1, 600);
        else if (arg == "--server")
            o.server = value();
        else if (arg == "--redis")
            o.redis = value();
        else if (arg == "--only")
            o.only = value();
        else {
            std::cout << "Usage: vexlo-bench-server-versus [--matches 100,1000,5000] [--play-seconds S]\n"
                         "  [--burst-seconds S] [--server PATH] [--redis PATH] [--only vexlo|redis]\n";
            // Asking for help is a success; an unknown flag prints the same text but exits with 2.
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    return o;
}

std::string fixed(double value, int digits)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

// The first two fields are the averages over 1 and 5 minutes. Printed with the results because
// other work on the machine shifts every figure.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " / " + five;
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    // Writing to a connection the server has closed then returns an error instead of ending the
    // whole benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    int largest = *std::max_element(options.matchCounts.begin(), options.matchCounts.end());
    // Sized for the largest run: two streams per match, the burst writers and 300 spare. Done
    // before any server starts, since a forked child inherits the limit.
    raiseFileLimit(size_t(largest) * 2 + size_t(options.burstConnections) + 300);

    std::string redis = findRedis(options.redis);
    // runRedis hands this to execv, which does not search PATH, so it has to be the resolved path.
    options.redis = redis;
    // The names are also the keys by which the ratio table finds its rows; a name changed here
    // must be changed in the find calls too, or its ratios turn into "-".
    std::vector<Setup> setups = {
        {"vexlo durable", false, true},
        {"vexlo --no-sync", false, false},
        {"redis PUBLISH", true, false, false, "", 1},
        {"redis PUBLISH, 4 I/O threads", true, false, false, "", 4},
        {"redis SET+PUBLISH, fsync always", true, false, true, "always", 1},
        {"redis SET+PUBLISH, fsync everysec", true, false, true, "everysec", 1},
        {"redis SET+PUBLISH, everysec, 4 I/O threads", true, false, true, "everysec", 4},
    };
    bool wantRedis = options.only != "vexlo";
    if (wantRedis && redis.empty())
        std::cerr << "\n*** redis-server NOT FOUND: every Redis row is SKIPPED. scripts/setup installs it (Debian "
                     "package redis-server). ***\n\n";

    std::vector<Row> rows;
    for (int count : options.matchCounts) {
        for (const Setup& setup : setups) {
            // A Redis set-up is skipped when it is unwanted or there is no program for it; a vexlo
            // set-up only under --only redis.
            if (setup.redis ? (!wantRedis || redis.empty()) : options.only == "redis")
                continue;
            std::cout << "running " << setup.name << ", " << count << " matches (load " << loadAverage() << ")"
                      << std::endl;
            Row row = setup.redis ? runRedis(options, setup, count) : runVexlo(options, setup, count);
            std::cout << "  " << fixed(row.bytesPerStream, 0) << " B/stream, p50 " << fixed(row.latency.p50, 3)
                      << " ms, p99 " << fixed(row.latency.p99, 3) << " ms (" << row.latency.count << " timed), "
                      << fixed(row.writesPerSecond, 0) << " writes/s, " << fixed(row.cpuMicrosPerWrite, 1)
                      << " us CPU/write, " << row.failures << " failed" << std::endl;
            rows.push_back(row);
        }
    }

    std::cout << "\n| N | set-up | B per idle stream | p50 ms | p99 ms | acknowledged writes/s | events/s | server CPU "
                 "µs/write |\n|---|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows)
        std::cout << "| " << row.matches << " | " << row.setup << " | " << fixed(row.bytesPerStream, 0) << " | "
                  << fixed(row.latency.p50, 3) << " | " << fixed(row.latency.p99, 3) << " | "
                  << fixed(row.writesPerSecond, 0) << " | " << fixed(row.eventsPerSecond, 0) << " | "
                  << fixed(row.cpuMicrosPerWrite, 1) << " |\n";

    // Gives nullptr for a set-up that was skipped. The pointers stay valid because no rows are
    // added after this point.
    auto find = [&](const std::string& setup, int count) -> const Row* {
        for (const Row& row : rows)
            if (row.setup == setup && row.matches == count)
                return &row;
        return nullptr;
    };
    std::cout << "\nRatios (vexlo / redis; lower is better for time, CPU and memory, higher for writes/s):\n\n"
                 "| N | p50 vs PUBLISH | p99 vs PUBLISH | --no-sync writes/s vs PUBLISH 4 I/O threads | durable "
                 "writes/s vs SET+PUBLISH always | CPU/write --no-sync vs SET+PUBLISH everysec | memory per stream vs "
                 "subscriber |\n|---|---|---|---|---|---|---|\n";
    for (int count : options.matchCounts) {
        const Row* durable = find("vexlo durable", count);
        const Row* fast = find("vexlo --no-sync", count);
        const Row* publish = find("redis PUBLISH", count);
        const Row* threads = find("redis PUBLISH, 4 I/O threads", count);
        const Row* always = find("redis SET+PUBLISH, fsync always", count);
        const Row* everysec = find("redis SET+PUBLISH, fsync everysec", count);
        // Prints "-" when either row is absent or the divisor is 0. 50,000 against 40,000 writes/s
        // prints 1.25.
        auto ratio = [](const Row* a, const Row* b, double Row::*field) {
            return a && b && b->*field > 0 ? fixed(a->*field / b->*field, 2) : std::string("-");
        };
        // Separate from ratio because the percentiles sit in the nested latency member, which a
        // pointer to a Row field cannot reach.
        auto latencyRatio = [](const Row* a, const Row* b, double Percentiles::*field) {
            return a && b && b->latency.*field > 0 ? fixed(a->latency.*field / b->latency.*field, 2) : std::string("-");
        };
        std::cout << "| " << count << " | " << latencyRatio(fast, publish, &Percentiles::p50) << " (durable "
                  << latencyRatio(durable, publish, &Percentiles::p50) << ") | "
                  << latencyRatio(fast, publish, &Percentiles::p99) << " (durable "
                  << latencyRatio(durable, publish, &Percentiles::p99) << ") | "
                  << ratio(fast, threads, &Row::writesPerSecond) << " | "
                  << ratio(durable, always, &Row::writesPerSecond) << " | "
                  << ratio(fast, everysec, &Row::cpuMicrosPerWrite) << " | "
                  << ratio(fast, publish, &Row::bytesPerStream) << " |\n";
    }
    std::cout << "\nload average at the end: " << loadAverage() << "\n";
    if (wantRedis && redis.empty())
        std::cout << "\n*** Redis rows SKIPPED: redis-server not installed (run scripts/setup). ***\n";
    return 0;
}
