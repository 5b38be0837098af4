#pragma once
// The game's whole backend in one object: the HTTP client, the local server's starter, sign-in,
// the database, the callable functions and analytics, all built from one BackendSettings and
// living on one event loop. The App owns one; tools (vexlo-db) build their own.
//
// Modes: None keeps every piece but the database (sign-in fails at once, analytics drop, the
// database is absent, so the game stays playable against the computer); Local first makes sure
// vexlo-server runs on its port (requests wait meanwhile); Remote talks to the addresses given.
//
// Not for: the game's rules of when to call what (the online areas decide), retries.
// Traps:
// - members are declared in dependency order: the HTTP client outlives everything that sends
//   through it.
// - setOffline() ends open transfers at once; listeners reconnect after going online again.

#include "net/AnalyticsClient.h"
#include "net/AuthClient.h"
#include "net/BackendSettings.h"
#include "net/DatabaseClient.h"
#include "net/FunctionsClient.h"
#include "net/HttpClient.h"
#include "net/LocalServerStarter.h"
#include "runtime/EventLoop.h"

#include <filesystem>
#include <memory>

namespace vexlo::net {

class Backend {
public:
    // dataDir keeps the account and the analytics instance id (created when missing).
    // serverBinary: the vexlo-server to start in Local mode; empty: LocalServerStarter finds it.
    Backend(EventLoop& loop, BackendSettings settings, std::filesystem::path const& dataDir,
        std::filesystem::path serverBinary = {});
    ~Backend();
    Backend(Backend const&) = delete;
    Backend& operator=(Backend const&) = delete;

    BackendSettings const& settings() const { return _settings; }
    HttpClient& http() { return _http; }
    AuthClient& auth() { return *_auth; }
    // Null without a backend.
    DatabaseClient* database() { return _database.get(); }
    FunctionsClient& functions() { return *_functions; }
    AnalyticsClient& analytics() { return *_analytics; }
    // Null unless Local mode started (or found) the local server.
    LocalServerStarter* localServer() { return _starter.get(); }

    void setOffline(bool offline) { _http.setOffline(offline); }

    // For the end of a run: sends what analytics still hold and turns the loop until the
    // requests in flight are answered or limitMs of real time have passed.
    // NOTE: real-clock loops only, and never from inside the loop.
    void finishPendingWork(double limitMs = 1500);

private:
    EventLoop& _loop;
    BackendSettings _settings;
    HttpClient _http;
    std::unique_ptr<LocalServerStarter> _starter;
    std::unique_ptr<AuthClient> _auth;
    std::unique_ptr<DatabaseClient> _database;
    std::unique_ptr<FunctionsClient> _functions;
    std::unique_ptr<AnalyticsClient> _analytics;
};

} // namespace vexlo::net
