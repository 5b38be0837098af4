#pragma once

#include "TestHttpClient.h"
#include "app/ServerApp.h"
#include "auth/ServerClock.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace vexlo::server::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

struct TestUser {
    std::string uid;
    std::string idToken;
    std::string refreshToken;
};

// The whole server in this process, on a free loopback port, on a virtual clock that moves only
// when the test says so (token expiry and keep-alives are judged on it). Streams are swept every
// 20 ms of real time, so a clock step shows in the stream at once.
class InProcessServer {
public:
    struct Options {
        std::string rulesText; // empty: the repository's rules file
        int64_t tokenLifetimeSeconds = 3600;
        int64_t keepAliveMs = 30000;
        size_t streamBacklogBytes = 1024 * 1024;
        size_t maxBodyBytes = 256u * 1024 * 1024;
        bool acceptEmulatorOwner = false;
        // The server's per-client limits; sign-ups are free here, since every test signs up
        // its players from the one loopback address.
        ServerSettings limits = [] {
            ServerSettings settings;
            settings.signUpsPerHour = 0;
            return settings;
        }();
        // A restart test gives the port and the folder of the server it replaces.
        uint16_t port = 0;
        std::filesystem::path dataDir; // empty: a fresh folder of its own
        int64_t exitWhenIdleSeconds = 0; // judged on the virtual clock
    };
    InProcessServer();
    explicit InProcessServer(Options options);
    ~InProcessServer();

    uint16_t port() const { return _app->port(); }
    const std::string& admin() const { return _app->adminSecret(); }
    ManualClock& clock() { return _clock; }
    ServerApp& app() { return *_app; }
    const std::filesystem::path& dataDir() const { return _dir.path(); }
    // The server's own data folder (keys, accounts, database): hand it to a replacement.
    const std::filesystem::path& storeDir() const { return _storeDir; }

    TestUser signUp();
    // `auth` is appended as ?auth= (or &auth=) when not empty.
    HttpResult request(const std::string& method, const std::string& path, const std::string& body = "",
        const std::string& auth = "", const Headers& headers = {});
    std::string withAuth(const std::string& path, const std::string& auth) const;

    // Polls (real time) until the server's open stream count is `count`.
    bool waitForStreams(size_t count, int timeoutMs = 5000);
    // Polls (real time) until the server has stopped by itself (run() returned).
    bool waitForExit(int timeoutMs = 5000);
    bool running() const { return !_ended.load(); }

private:
    TempDir _dir;
    std::filesystem::path _rulesFile;
    std::filesystem::path _storeDir;
    ManualClock _clock;
    std::unique_ptr<ServerApp> _app;
    std::atomic<bool> _ended {false};
    std::thread _thread;
};

// vexlo-server as a child process (for crashes and the command line). Waits for the readiness
// line; the destructor kills it if it still runs.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args);
    // The same with another server program (a benchmark's reference build, for one).
    ServerProcess(std::string program, std::vector<std::string> args);
    ~ServerProcess();

    bool ready() const { return _port != 0; }
    uint16_t port() const { return _port; }
    pid_t pid() const { return _pid; }
    // Sends `signal`, waits, and returns the exit status (128 + signal when killed by it).
    int stop(int signal);
    // Waits for the process to end on its own; returns its exit status.
    int wait();
    const std::string& output() const { return _output; }
    std::string errors() const;

private:
    pid_t _pid = -1;
    uint16_t _port = 0;
    std::string _output;
    std::filesystem::path _errorFile;
    int _status = -1;
};

} // namespace vexlo::server::test
