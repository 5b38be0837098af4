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
// The spawned server is told to stop by itself once no game has used it for a while
// (--exit-when-idle, a minute by default), so it outlives the game only briefly: a quick relaunch
// (and other games on the machine) reuse it. While the game runs it keeps the server in use with
// a HEAD of the probe every third of that time, also when it found the server already running
// (another game may have started it). When such a request finds nobody listening (the server
// stopped while the machine slept, or was stopped), the check and the start run again, holding
// the HTTP client meanwhile. A server the operator started (scripts/server, by hand) has no idle
// limit and is never stopped by the game.
// Not for: remote backends; restarting a server that answers but misbehaves.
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
    static constexpr int EXIT_WHEN_IDLE_SECONDS = 60;
    static constexpr char const* LOG_FILE = "vexlo-server.log";

    struct Options {
        std::uint16_t port = 8765;
        // The program to start; findServerBinary() in the game.
        std::filesystem::path serverBinary;
        // The game's data folder, for the server's stderr log.
        std::filesystem::path dataDir;
        double readyTimeoutMs = READY_TIMEOUT_MS;
        // Passed to the spawned server as --exit-when-idle; 0: the server never stops by itself.
        int exitWhenIdleSeconds = EXIT_WHEN_IDLE_SECONDS;
        // How often the running game shows it still uses the server; 0: a third of the idle limit.
        double keepInUseMs = 0;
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
    // How many times the check and the start have run again after the server had gone.
    int restarts() const { return _restarts; }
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
    void keepInUse();
    void restart();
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
    EventId _keepInUseTimer = 0;
    HttpTransferId _keepInUseRequest = 0;
    int _restarts = 0;
    std::vector<pid_t> _formerChildren; // spawned before a restart; reaped when they end
};

} // namespace vexlo::net
