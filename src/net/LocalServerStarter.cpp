#include "net/LocalServerStarter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT: POSIX declares it nowhere else

namespace vexlo::net {

namespace {

constexpr char const* READY_PREFIX = "vexlo-server ready on http://";
// A loopback connect is answered at once; this only guards against a wedged stack.
constexpr double PROBE_LIMIT_MS = 1000;

bool executable(std::filesystem::path const& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// The readiness line starts a line of its own.
bool hasReadyLine(std::string const& output)
{
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t const end = output.find('\n', at);
        if (end == std::string::npos)
            return false;
        if (output.compare(at, std::char_traits<char>::length(READY_PREFIX), READY_PREFIX) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

LocalServerStarter::LocalServerStarter(EventLoop& loop, HttpClient& http, Options options)
    : _loop(loop)
    , _http(http)
    , _options(std::move(options))
{
    _loop.addSource(*this);
}

LocalServerStarter::~LocalServerStarter()
{
    _loop.cancel(_keepInUseTimer);
    if (_keepInUseRequest)
        _http.cancel(_keepInUseRequest);
    _loop.removeSource(*this);
    if (_holding)
        _http.release();
    closeFd(_probeFd);
    closeFd(_outputFd);
    // A server that is still running is left running on purpose (see the header).
    childEnded();
    for (pid_t const pid : _formerChildren)
        ::waitpid(pid, nullptr, WNOHANG);
}

std::filesystem::path LocalServerStarter::findServerBinary()
{
    std::error_code ec;
    std::filesystem::path const self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path const beside = self.parent_path() / "vexlo-server";
        if (executable(beside))
            return beside;
    }
    char const* path = std::getenv("PATH");
    std::string const entries = path ? path : "";
    std::size_t at = 0;
    while (at <= entries.size()) {
        std::size_t const end = std::min(entries.find(':', at), entries.size());
        std::string const folder = entries.substr(at, end - at);
        // An empty entry would mean the current folder: never run a program from there.
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path const candidate = std::filesystem::path(folder) / "vexlo-server";
            if (executable(candidate))
                return candidate;
        }
        at = end + 1;
    }
    return {};
}

void LocalServerStarter::start(Done done)
{
    if (_state != State::Idle)
        return;
    _done = std::move(done);
    _startedAt = std::chrono::steady_clock::now();
    _state = State::Probing;
    _http.hold();
    _holding = true;
    beginProbe();
}

double LocalServerStarter::realElapsedMs() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _startedAt).count();
}

void LocalServerStarter::beginProbe()
{
    _probeFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_probeFd < 0)
        return; // checkProbe treats it as nothing listening
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(_options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_probeFd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        closeFd(_probeFd); // refused at once: nothing listens
}

void LocalServerStarter::checkProbe()
{
    // The result is judged here, from the loop, so that start() never finishes by itself.
    if (_probeFd < 0) {
        spawn();
        return;
    }
    pollfd p {_probeFd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) {
        if (realElapsedMs() > PROBE_LIMIT_MS) {
            closeFd(_probeFd);
            spawn();
        }
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(_probeFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    closeFd(_probeFd);
    if (error == 0)
        finish(Outcome::AlreadyRunning);
    else
        spawn();
}

void LocalServerStarter::spawn()
{
    if (_options.serverBinary.empty() || !executable(_options.serverBinary)) {
        finish(Outcome::SpawnFailed);
        return;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        finish(Outcome::SpawnFailed);
        return;
    }
    // Only our end is non-blocking; the server writes its stdout as usual.
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

    std::error_code ec;
    std::filesystem::create_directories(_options.dataDir, ec);
    std::filesystem::path const logFile = _options.dataDir / LOG_FILE;
    int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0)
        logFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (logFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    // The server outlives the game: it must not keep the game's sockets and files open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the terminal's hang-up and Ctrl-C of the game do not reach it.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::string program = _options.serverBinary.string();
    std::string portFlag = "--port";
    std::string port = std::to_string(_options.port);
    std::string idleFlag = "--exit-when-idle";
    std::string idleSeconds = std::to_string(_options.exitWhenIdleSeconds);
    char* argv[] = {program.data(), portFlag.data(), port.data(), idleFlag.data(), idleSeconds.data(), nullptr};
    if (_options.exitWhenIdleSeconds <= 0)
        argv[3] = nullptr;
    pid_t pid = -1;
    int const result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (logFd >= 0)
        ::close(logFd);
    if (result != 0) {
        ::close(pipeFds[0]);
        finish(Outcome::SpawnFailed);
        return;
    }
    _childPid = pid;
    _outputFd = pipeFds[0];
    _state = State::Waiting;
}

void LocalServerStarter::readOutput()
{
    char buffer[1024];
    for (;;) {
        ssize_t const n = ::read(_outputFd, buffer, sizeof buffer);
        if (n > 0) {
            // The server prints one line; a runaway one must not grow without bound.
            if (_output.size() < 64 * 1024)
                _output.append(buffer, static_cast<std::size_t>(n));
            if (hasReadyLine(_output)) {
                // It writes nothing more to stdout, and ignores a closed pipe if it did.
                closeFd(_outputFd);
                finish(Outcome::Started);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of its output without the line: it has ended (or closed its stdout to quit).
        closeFd(_outputFd);
        childEnded();
        finish(Outcome::Exited);
        return;
    }
}

bool LocalServerStarter::childEnded()
{
    if (_childPid <= 0 || _childReaped)
        return _childReaped;
    int status = 0;
    pid_t const reaped = ::waitpid(_childPid, &status, WNOHANG);
    // ECHILD: someone else reaped it (a test that stopped it).
    if (reaped == _childPid || (reaped < 0 && errno == ECHILD))
        _childReaped = true;
    return _childReaped;
}

void LocalServerStarter::finish(Outcome outcome)
{
    _state = State::Done;
    _outcome = outcome;
    if (_holding) {
        _holding = false;
        _http.release();
    }
    if (outcome != Outcome::SpawnFailed && _keepInUseTimer == 0) {
        double const interval = _options.keepInUseMs > 0 ? _options.keepInUseMs
            : _options.exitWhenIdleSeconds > 0           ? _options.exitWhenIdleSeconds * 1000.0 / 3
                                                         : 0;
        if (interval > 0)
            _keepInUseTimer = _loop.every(*this, interval, [this] { keepInUse(); });
    }
    Done done = std::move(_done);
    _done = {};
    // NOTE: the callback may destroy this starter: nothing below touches a member.
    if (done)
        done(outcome);
}

void LocalServerStarter::keepInUse()
{
    if (_state != State::Done || _keepInUseRequest)
        return;
    HttpRequest request;
    request.method = "HEAD";
    request.url = "http://127.0.0.1:" + std::to_string(_options.port) + "/static/probe";
    request.timeoutMs = 5000;
    std::weak_ptr<char> const alive = aliveToken();
    _keepInUseRequest = _http.send(std::move(request), [this, alive](HttpResponse const& response) {
        if (alive.expired())
            return;
        _keepInUseRequest = 0;
        // Any answer is fine. No answer at all means nobody listens any more, unless the game
        // itself is offline (the driver's offline) or the request was cancelled.
        if (response.status == 0 && response.error != "offline" && response.error != "cancelled")
            restart();
    });
}

void LocalServerStarter::restart()
{
    // A server that never said it was ready may be wedged: starting more of them would not help.
    if (_state != State::Done || _outcome == Outcome::TimedOut)
        return;
    if (_childPid > 0 && !childEnded())
        _formerChildren.push_back(_childPid);
    _childPid = -1;
    _childReaped = false;
    _output.clear();
    _outcome.reset();
    _state = State::Idle;
    ++_restarts;
    start();
}

void LocalServerStarter::closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void LocalServerStarter::poll()
{
    switch (_state) {
    case State::Idle:
        return;
    case State::Probing:
        checkProbe();
        return;
    case State::Waiting:
        readOutput();
        if (_state == State::Waiting && realElapsedMs() >= _options.readyTimeoutMs) {
            closeFd(_outputFd);
            finish(Outcome::TimedOut);
        }
        return;
    case State::Done:
        // A child that ends while the game runs must not stay a zombie.
        childEnded();
        std::erase_if(_formerChildren, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
        return;
    }
}

double LocalServerStarter::pollTimeoutMs() const
{
    if (_state == State::Probing)
        return 1;
    if (_state == State::Waiting)
        return std::max(1.0, std::min(100.0, _options.readyTimeoutMs - realElapsedMs()));
    return -1;
}

bool LocalServerStarter::hasPendingWork() const
{
    return _state == State::Probing || _state == State::Waiting;
}

void LocalServerStarter::collectPollFds(std::vector<PollFd>& fds) const
{
    if (_state == State::Probing && _probeFd >= 0)
        fds.push_back({_probeFd, POLLOUT});
    if (_state == State::Waiting && _outputFd >= 0)
        fds.push_back({_outputFd, POLLIN});
}

} // namespace vexlo::net
