// One hostile client at a time against vexlo-server, and a well-behaved one beside it: how long
// the well-behaved client's GET takes (p50, p99, max) and how far the server's resident memory
// climbs over its idle size while the hostile one does its worst. The hostile client speaks from
// 127.0.0.2, the well-behaved one from 127.0.0.1: both loopback, two addresses, so that limits
// per address tell them apart. Scenarios (each bounded in count and time):
//   slow      4,000 connections that send a request header a byte at a time
//   streams   4,000 event streams of one signed-in player
//   body      50 MB bodies without credentials, one after another
//   analytics analytics posts as fast as the server takes them, from 16 connections
// Usage: vexlo-bench-server-hostile [--server PATH] [--seconds S] [--only NAME]
#include "ServerFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Filled by main() from the command line. An empty `only` runs all scenarios, and `seconds` is the
// measured time of each scenario, not of the whole program.
struct Options {
    std::string server = VEXLO_SERVER_BIN;
    int seconds = 10;
    std::string only;
};

int connectFrom(const char* source, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    // Binding before connect() is what fixes the address the server sees. The port in `local`
    // stays 0, so the kernel picks a free one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm could hold back the single-byte sends of slowHeaders() and
    // merge them.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Loops because send() may take only part of the data. On failure it returns false and leaves the
// descriptor open, so closing it is up to the caller.
bool sendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// One request on a fresh connection from `source`; the status (0: no answer within 10 s).
int request(const char* source, uint16_t port, const std::string& bytes, std::string* body = nullptr)
{
    int fd = connectFrom(source, port);
    if (fd < 0)
        return 0;
    if (!sendAll(fd, bytes)) {
        ::close(fd);
        return 0;
    }
    std::string answer;
    // The limit covers the wait for the answer only; connecting and sending are already over by
    // now.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        // Polling in slices of 100 ms lets the loop look at the deadline again even when the
        // server sends nothing.
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
        size_t head = answer.find("\r\n\r\n");
        if (head == std::string::npos)
            continue;
        // The answer is complete once the header, its 4-byte blank line and the declared body are
        // in: with the blank line at 120 and a length of 30, that is 154 bytes. Without a
        // Content-Length the length stays 0 and the loop ends with the header.
        size_t length = 0;
        if (size_t at = answer.find("Content-Length: "); at != std::string::npos && at < head)
            length = std::stoul(answer.substr(at + 16));
        if (answer.size() >= head + 4 + length)
            break;
    }
    ::close(fd);
    if (answer.rfind("HTTP/1.1 ", 0) != 0)
        return 0;
    if (body && answer.find("\r\n\r\n") != std::string::npos)
        *body = answer.substr(answer.find("\r\n\r\n") + 4);
    // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at index 9.
    return std::stoi(answer.substr(9, 3));
}

// The server under test, started on a free port in a folder of its own and stopped (SIGTERM) at
// the end of the run.
struct Server {
    // Port 0 lets the system choose, so the real port is asked of the process once it is ready.
    // The admin secret is likewise read only after that, from the data folder.
    explicit Server(const Options& options)
        : process(options.server, {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--log-level", "error"})
    {
        if (!process.ready()) {
            std::cerr << "the server did not start\n" << process.errors();
            std::exit(1);
        }
        port = process.port();
        pid = process.pid();
        std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
    }
    ~Server() { process.stop(SIGTERM); }

    // Must stay declared before `process`, whose arguments are built from its path. Members are
    // destroyed in reverse order, so the folder also outlives the process that writes into it.
    vexlo::server::test::TempDir dir;
    vexlo::server::test::ServerProcess process;
    uint16_t port = 0;
    pid_t pid = -1;
    std::string admin;
};

// Reads the resident size from the VmRSS line of /proc, or gives -1 if there is no such line, for
// instance because the process is gone.
long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Appends the credential as the first query parameter, so `path` must not have a query of its own.
std::string get(const std::string& path, const std::string& auth)
{
    return "GET " + path + "?auth=" + auth + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Unlike get(), takes a path that already holds any query or credential. The length is counted
// from the body, so the two always agree.
std::string write(const std::string& method, const std::string& path, const std::string& body,
    const std::string& contentType = "application/json")
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Takes a copy because it sorts. The index is p times the count, rounded down: with 180 values,
// 0.99 gives 178, while 1.0 gives 180 and is capped at 179, the maximum.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The hostile client: runs until `stop`, from 127.0.0.2.
using Hostile = std::function<void(const Server&, std::atomic<bool>& stop)>;

void slowHeaders(const Server& server, std::atomic<bool>& stop)
{
    // Ends inside a header value and has no blank line, so the request never becomes complete,
    // however many bytes follow.
    const std::string header = "GET /static/probe HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    std::vector<int> fds;
    size_t sent = 0;
    while (!stop) {
        while (fds.size() < 4000 && !stop) {
            int fd = connectFrom("127.0.0.2", server.port);
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        // One more byte on each every half second; closed ones are replaced on the next round.
        for (int& fd : fds) {
            // Round 0 sends "G", round 1 "E", and so on; past the end of the text, "x" goes on
            // lengthening the filler value.
            char c = sent < header.size() ? header[sent] : 'x';
            // MSG_DONTWAIT keeps one full socket from holding up the others. A send that would
            // block counts as a lost connection, like one the server closed.
            if (fd >= 0 && ::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ++sent;
        fds.erase(std::remove(fds.begin(), fds.end(), -1), fds.end());
        // The half second is slept in five steps so that `stop` is noticed within about 100 ms.
        for (int i = 0; i < 5 && !stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds)
        ::close(fd);
}

// Signs up one account and opens all its streams with that one token, so the server sees a single
// player behind them.
void manyStreams(const Server& server, std::atomic<bool>& stop)
{
    std::string body;
    request("127.0.0.2", server.port,
        write("POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=vexlo-local-api-key",
            R"({"returnSecureToken":true})"),
        &body);
    // With exceptions turned off, a body that is not JSON, or an empty one after a failed request,
    // gives a value that is not an object and is caught by the next check.
    auto account = nlohmann::json::parse(body, nullptr, false);
    if (!account.is_object() || !account.contains("idToken")) {
        std::cerr << "sign-up failed: " << body << "\n";
        return;
    }
    std::string open = "GET /normalMode/ranking/season15/allTime.json?auth=" + account["idToken"].get<std::string>()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    std::vector<int> fds;
    while (!stop) {
        while (fds.size() < 4000 && !stop) {
            int fd = connectFrom("127.0.0.2", server.port);
            // A failed connection or send ends this round of opening; the next try comes after the
            // drain and the 50 ms pause.
            if (fd < 0 || !sendAll(fd, open)) {
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            fds.push_back(fd);
        }
        // Drain what the server sends; a refused or closed stream is opened again.
        for (int& fd : fds) {
            char buffer[4096];
            // One read of at most 4,096 bytes per stream and round, without waiting, so that quiet
            // streams do not delay the rest.
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN) || (n > 0 && std::strstr(buffer, " 429 ") != nullptr)) {
                ::close(fd);
                fd = -1;
            }
        }
        fds.erase(std::remove(fds.begin(), fds.end(), -1), fds.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : fds)
        ::close(fd);
}

void hugeBodies(const Server& server, std::atomic<bool>& stop)
{
    // Built once, outside the loop, so that the time goes into sending. The body is a JSON string
    // of 50,000,002 bytes with its quotes, and the request carries no credential.
    std::string bytes = write("PUT", "/.json", "\"" + std::string(50u * 1000 * 1000, 'x') + "\"");
    while (!stop)
        request("127.0.0.2", server.port, bytes);
}

void analyticsFlood(const Server& server, std::atomic<bool>& stop)
{
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 25; ++i)
        events.push_back({{"name", "flood"}, {"params", {{"filler", std::string(90, 'f')}}}});
    std::string bytes = write("POST", "/analytics/collect",
        nlohmann::json {{"app_instance_id", "0123456789abcdef0123456789abcdef"}, {"events", events}}.dump());
    std::vector<std::thread> threads;
    // Each thread has one request open at a time, which keeps the flood at 16 connections at most.
    // They share `bytes`, which none of them changes, and are joined before it goes out of scope.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            while (!stop)
                request("127.0.0.2", server.port, bytes);
        });
    for (auto& thread : threads)
        thread.join();
}

// Measures one scenario against a server of its own, so memory and files left by one do not count
// in the next.
void run(const Options& options, const std::string& name, const Hostile& hostile)
{
    Server server(options);
    // Stores the value that the timed GETs read.
    request("127.0.0.1", server.port, write("PUT", "/probe.json?auth=" + server.admin, R"({"ok":true})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long idle = residentKiB(server.pid);

    std::atomic<bool> stop {false};
    // Starting from the idle size keeps the reported climb from going below zero. Only the memory
    // thread writes it, so a separate load and store are enough.
    std::atomic<long> peak {idle};
    std::thread memory([&] {
        while (!stop) {
            peak = std::max(peak.load(), residentKiB(server.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread attacker([&] { hostile(server, stop); });
    // Give the hostile client a head start, then time the well-behaved GETs, 20 a second.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> latencies;
    int failures = 0;
    auto end = Clock::now() + std::chrono::seconds(options.seconds);
    const std::string probe = get("/probe.json", server.admin);
    while (Clock::now() < end) {
        auto start = Clock::now();
        int status = request("127.0.0.1", server.port, probe);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Only answers with status 200 enter the percentiles; others are just counted, so a
        // failure's waiting time does not show in the figures.
        if (status == 200)
            latencies.push_back(ms);
        else
            ++failures;
        // The pause comes on top of the GET's own time: a GET of 50 ms halves the rate to about 10
        // a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Both threads use `server` and `stop` by reference, so they must be joined before this
    // function returns and the server is stopped.
    stop = true;
    attacker.join();
    memory.join();
    uintmax_t analytics = 0;
    std::error_code ec;
    // A file that does not exist sets `ec` and is left out of the sum.
    for (const char* file : {"analytics.jsonl", "analytics.jsonl.1"})
        if (auto size = std::filesystem::file_size(server.dir.path() / "data" / file, ec); !ec)
            analytics += size;
    std::cout << name << ": GET p50 " << percentile(latencies, 0.5) << " ms, p99 " << percentile(latencies, 0.99)
              << " ms, max " << percentile(latencies, 1.0) << " ms (" << latencies.size() << " answered, " << failures
              << " not); memory idle " << idle / 1024 << " MiB, peak +" << (peak - idle) / 1024 << " MiB";
    if (analytics > 0)
        std::cout << "; analytics files " << analytics / (1024 * 1024) << " MiB";
    std::cout << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--server" && i + 1 < argc)
            options.server = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::clamp(std::atoi(argv[++i]), 1, 120);
        else if (arg == "--only" && i + 1 < argc)
            options.only = argv[++i];
        else {
            std::cerr << "usage: vexlo-bench-server-hostile [--server PATH] [--seconds S] [--only "
                         "slow|streams|body|analytics]\n";
            return arg == "--help" ? 0 : 2;
        }
    }
    // Raises the soft limit on open files to the hard one, since two scenarios hold up to 4,000
    // sockets at once and the usual soft limit is lower.
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::pair<std::string, Hostile>> scenarios
        = {{"slow", slowHeaders}, {"streams", manyStreams}, {"body", hugeBodies}, {"analytics", analyticsFlood}};
    for (auto& [name, hostile] : scenarios)
        if (options.only.empty() || options.only == name)
            run(options, name, hostile);
    return 0;
}
