/*
 * Runs the server for tests in two ways: on a thread of the test process, or as a forked child
 * program. The in-process form builds its settings first, then the app, then the thread that sits
 * in run(); teardown goes through stop, join and destruction in that order. The child form reads
 * stdout through a pipe until the readiness line gives the port, and keeps stderr in a temporary
 * file. The exit status of the child is collected once and remembered. Waiting is done against the
 * steady clock, apart from the virtual clock that the in-process server gets.
 */
#include "ServerFixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::server::test {

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-http-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

InProcessServer::InProcessServer()
    : InProcessServer(Options {})
{
}

InProcessServer::InProcessServer(Options options)
    : _clock(1'800'000'000'000)
{
    ServerSettings settings;
    settings.port = options.port;
    // A folder given by the caller lies outside _dir unless the caller put it there, so it
    // outlives this object and the next server can open it.
    _storeDir = options.dataDir.empty() ? _dir.path() / "data" : options.dataDir;
    settings.dataDir = _storeDir;
    settings.rulesFile = VEXLO_RULES_FILE;
    if (!options.rulesText.empty()) {
        _rulesFile = _dir.path() / "rules.json";
        // The temporary stream is destroyed at the end of this statement, so the rules are flushed
        // and closed before the ServerApp is built.
        std::ofstream(_rulesFile) << options.rulesText;
        settings.rulesFile = _rulesFile;
    }
    settings.tokenLifetimeSeconds = options.tokenLifetimeSeconds;
    settings.keepAliveMs = options.keepAliveMs;
    settings.sweepIntervalMs = 20;
    settings.streamBacklogBytes = options.streamBacklogBytes;
    settings.maxBodyBytes = options.maxBodyBytes;
    settings.exitWhenIdleSeconds = options.exitWhenIdleSeconds;
    settings.acceptEmulatorOwner = options.acceptEmulatorOwner;
    settings.maxPlayerBodyBytes = options.limits.maxPlayerBodyBytes;
    settings.maxConnectionsPerAddress = options.limits.maxConnectionsPerAddress;
    settings.headerTimeoutMs = options.limits.headerTimeoutMs;
    settings.maxStreamsPerUser = options.limits.maxStreamsPerUser;
    settings.signUpsPerHour = options.limits.signUpsPerHour;
    settings.analyticsPostsPerMinute = options.limits.analyticsPostsPerMinute;
    settings.analyticsMaxBytes = options.limits.analyticsMaxBytes;
    settings.logLevel = LogLevel::Warn;
    setLogLevel(LogLevel::Warn);
    _app = std::make_unique<ServerApp>(settings, _clock);
    _thread = std::thread([this] {
        _app->run();
        // Set only after run() has returned; waitForExit() and running() read it from the test's
        // thread, hence the atomic.
        _ended = true;
    });
}

InProcessServer::~InProcessServer()
{
    // The thread is still using _app until run() returns, so the app may be destroyed only after
    // the join.
    _app->stop();
    _thread.join();
    _app.reset();
}

std::string InProcessServer::withAuth(const std::string& path, const std::string& auth) const
{
    if (auth.empty())
        return path;
    // With auth "a/b", "/x" becomes "/x?auth=a%2Fb" and "/x?y=1" becomes "/x?y=1&auth=a%2Fb".
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "auth=" + urlEncode(auth);
}

HttpResult InProcessServer::request(const std::string& method, const std::string& path, const std::string& body,
    const std::string& auth, const Headers& headers)
{
    return httpRequest(port(), method, withAuth(path, auth), body, headers);
}

TestUser InProcessServer::signUp()
{
    auto result = httpRequest(port(), "POST",
        "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=" + std::string(ServerSettings::DEFAULT_API_KEY),
        R"({"returnSecureToken":true})");
    auto json = result.json();
    if (result.status != 200 || !json.is_object())
        throw std::runtime_error("sign-up failed: " + result.body);
    return {json["localId"], json["idToken"], json["refreshToken"]};
}

bool InProcessServer::waitForExit(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (_ended)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool InProcessServer::waitForStreams(size_t count, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // The count must match exactly: with more streams open than asked for, this keeps polling
        // until some close or the time runs out.
        if (_app->openStreams() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ServerProcess::ServerProcess(std::vector<std::string> args)
    : ServerProcess(VEXLO_SERVER_BIN, std::move(args))
{
}

ServerProcess::ServerProcess(std::string program, std::vector<std::string> args)
{
    int out[2];
    // Both pipe ends close on exec, while the copy that dup2 makes on descriptor 1 stays open. The
    // child therefore holds the pipe only as its stdout, and its exit shows up here as end of
    // file.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // A file needs no reader while the child runs, so a talkative stderr cannot block it, and
    // errors() can still read it after the exit.
    char errorPattern[] = "/tmp/vexlo-server-stderr-XXXXXX";
    int errorFd = ::mkstemp(errorPattern);
    _errorFile = errorPattern;
    // Everything the child needs is made before the fork: other threads of this process may
    // hold the allocator's lock at that moment.
    std::vector<char*> argv;
    // These pointers refer to the strings in program and args, which must not change or go away
    // before the exec.
    argv.push_back(program.data());
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child calls only dup2, execv and _exit, none of which needs a lock another thread might
    // have held. If the exec fails, it ends with 127, which wait() then returns.
    _pid = ::fork();
    if (_pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(errorFd, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(errorFd);
    // The readiness line carries the port; a process that exits first leaves port 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Polling in steps of 100 ms lets the loop check its deadline even when the child prints
        // nothing.
        pollfd p {out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[512];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            // A read may end in the middle of a line, so the text is collected and searched again
            // from the start each time.
            _output.append(buffer, size_t(n));
            // The readiness line starts a line; --help mentions it mid-line.
            size_t at = _output.rfind("\nvexlo-server ready on http://");
            // rfind with position 0 tests for a prefix, which covers readiness as the very first
            // line. In the other case the match begins at the newline, and ++at steps over it.
            if (at == std::string::npos && _output.rfind("vexlo-server ready on http://", 0) == 0)
                at = 0;
            else if (at != std::string::npos)
                ++at;
            // Without its newline the line may still lack digits of the port, so the loop reads on
            // until the line is complete.
            size_t lineEnd = at == std::string::npos ? at : _output.find('\n', at);
            if (lineEnd != std::string::npos) {
                std::string line = _output.substr(at, lineEnd - at);
                _port = uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
                break;
            }
        }
    }
    ::close(out[0]);
}

ServerProcess::~ServerProcess()
{
    // A negative _status means the child has not been waited for yet.
    if (_pid > 0 && _status < 0)
        stop(SIGKILL);
    std::error_code ec;
    std::filesystem::remove(_errorFile, ec);
}

int ServerProcess::stop(int signal)
{
    // Once the child has been reaped, its pid may belong to another process, so no signal is sent.
    if (_status >= 0)
        return _status;
    ::kill(_pid, signal);
    return wait();
}

int ServerProcess::wait()
{
    // waitpid can collect a child only once; later calls get the stored status.
    if (_status >= 0)
        return _status;
    int status = 0;
    ::waitpid(_pid, &status, 0);
    // Exit code 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137. Neither is negative, so
    // -1 stays free to mean not waited for.
    _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return _status;
}

std::string ServerProcess::errors() const
{
    std::ifstream in(_errorFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace vexlo::server::test
