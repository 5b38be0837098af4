#pragma once
// Makes sure the local backend runs: when nothing accepts connections on 127.0.0.1:<port>, starts
// vexlo-server --port <port> and holds the HTTP client until it says it is ready.
//
// The child is started with posix_spawn (an argument vector, no shell) in a session of its own,
// stdin from /dev/null, stdout to a pipe the starter reads on the loop, stderr appended to a log
// file (owner-only) in the game's data folder. The HTTP client is held from the start and
// released on the first of: the readiness line "vexlo-server ready on http://...", the child's
// exit (typically another game started a server on the port first, which is fine), or 10 s of
// real time.
//
// NOTE: the spawned server outlives the game on purpose: the next launch (and other games on the
// machine) reuse it, as a phone's backend is always there. Stop it with a signal to its pid.
// Not for: remote backends; supervising the server (a server that dies later is not restarted).
// Traps:
// - everything runs from the loop: the connection check is a non-blocking connect watched by
//   poll(), the readiness line arrives through collectPollFds.
// - while it waits, hasPendingWork() is true, so a virtual loop waits for the server in real time.

#include "net/HttpClient.h"
#include "runtime/EventLoop.h"
#include "runtime/WeakHandle.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vexlo::net {

class LocalServerStarter final : public EventSource, public Trackable {
public:
    enum class Outcome {
        AlreadyRunning, // something accepted the connection: nothing was started
        Started, // the spawned server printed its readiness line
        Exited, // the spawned server ended before it was ready (the port was taken, or it failed)
        TimedOut, // no readiness within the limit; the server may still come up
        SpawnFailed, // no program, or posix_spawn refused
    };
    using Done = std::function<void(Outcome)>;

    static constexpr double READY_TIMEOUT_MS = 10000;
    static constexpr char const* LOG_FILE = "vexlo-server.log";

    struct Options {
        std::uint16_t port = 8765;
        // The program to start; findServerBinary() in the game.
        std::filesystem::path serverBinary;
        // The game's data folder, for the server's stderr log.
        std::filesystem::path dataDir;
        double readyTimeoutMs = READY_TIMEOUT_MS;
    };

    // Registers itself as a source of the loop; the loop and the client must outlive it.
    LocalServerStarter(EventLoop& loop, HttpClient& http, Options options);
    ~LocalServerStarter() override;
    LocalServerStarter(LocalServerStarter const&) = delete;
    LocalServerStarter& operator=(LocalServerStarter const&) = delete;

    // Starts the check; done (optional) runs from the loop once the client is released.
    void start(Done done = {});
    bool finished() const { return _state == State::Done; }
    std::optional<Outcome> outcome() const { return _outcome; }
    // The spawned server's pid; -1 when none was spawned.
    pid_t childPid() const { return _childPid; }
    std::string const& childOutput() const { return _output; }

    // vexlo-server next to the running program, else the first on PATH; empty when neither.
    static std::filesystem::path findServerBinary();

    // EventSource
    void poll() override;
    double pollTimeoutMs() const override;
    bool hasPendingWork() const override;
    void collectPollFds(std::vector<PollFd>& fds) const override;

private:
    enum class State { Idle, Probing, Waiting, Done };

    void beginProbe();
    void checkProbe();
    void spawn();
    void readOutput();
    bool childEnded();
    void finish(Outcome outcome);
    void closeFd(int& fd);
    double realElapsedMs() const;

    EventLoop& _loop;
    HttpClient& _http;
    Options _options;
    Done _done;
    State _state = State::Idle;
    std::optional<Outcome> _outcome;
    bool _holding = false;
    int _probeFd = -1;
    int _outputFd = -1;
    pid_t _childPid = -1;
    bool _childReaped = false;
    std::string _output;
    std::chrono::steady_clock::time_point _startedAt;
};

} // namespace vexlo::net
