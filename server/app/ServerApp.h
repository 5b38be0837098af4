#pragma once

#include "app/ServerSettings.h"
#include "auth/ServerClock.h"
#include "http/HttpMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vexlo::server {

class HttpServer;
struct ServerParts;

// The vexlo-server process in one object: opens the data folder (keys, admin secret, accounts,
// database, notice file, analytics), loads the rules, listens, and routes every address of the
// one port: /<path>.json (database), the Auth endpoints under their production host names,
// /functions/date, /static/..., /analytics/... and the ID-token key set.
// Not for: the command line (main.cpp) or the open-file limit (raised before this is built).
// Traps: the constructor throws std::exception with a readable text for every start-up failure
// (busy port, unusable folder, bad rules). run() blocks on the calling thread, which becomes
// the server's main thread and starts the connection threads; stop() is safe from any thread
// and shuts down as SIGTERM does: streams end, requests in progress are answered, every
// acknowledged write is on disk.
class ServerApp {
public:
    ServerApp(ServerSettings settings, const ServerClock& clock);
    ~ServerApp();
    ServerApp(const ServerApp&) = delete;
    ServerApp& operator=(const ServerApp&) = delete;

    uint16_t port() const;
    void run();
    void stop();

    // Routes one request as if it had come in on the port, without the transport (the fuzz
    // target's way in). Needs run() going on another thread for everything the database answers.
    void handle(HttpRequest&& request, std::shared_ptr<Responder> responder);

    // For tests and tools run in the same process.
    const std::string& adminSecret() const;
    size_t openStreams() const;

    static constexpr const char* SIGN_UP_PATH = "/identitytoolkit.googleapis.com/v1/accounts:signUp";
    static constexpr const char* REFRESH_PATH = "/securetoken.googleapis.com/v1/token";
    static constexpr const char* LOOKUP_PATH = "/identitytoolkit.googleapis.com/v1/accounts:lookup";
    static constexpr const char* KEY_SET_PATH
        = "/www.googleapis.com/robot/v1/metadata/x509/securetoken@system.gserviceaccount.com";
    static constexpr const char* DATE_PATH = "/functions/date";

private:
    std::unique_ptr<ServerParts> _parts;
};

} // namespace vexlo::server
