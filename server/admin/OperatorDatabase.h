#pragma once
// The realtime database as the operator sees it: the game's own database client, sending the
// operator's credential (vexlo-server's admin secret, or a real project's database secret) as
// its `auth`, which the backend lets past the security rules. Each call runs the client's
// event loop until that one request is answered, so the commands read like a script.
//
// Not for: listening, or anything a player does (that goes through a signed-in user).
// Traps:
// - the credential ends up in request URLs only; nothing here prints or logs it, and error
//   texts are the server's `{"error": ...}` or the client's kind, never a URL.
// - one request at a time; a call blocks for at most the timeout given.

#include "net/DatabaseClient.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexlo::admin {

// A request the backend refused or that got no answer; what() is the text to show.
class DatabaseFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OperatorDatabase {
public:
    // databaseUrl: the origin ("http://127.0.0.1:8765", "https://x.firebaseio.com").
    OperatorDatabase(std::string databaseUrl, std::string secret, double timeoutMs);
    ~OperatorDatabase();
    OperatorDatabase(OperatorDatabase const&) = delete;
    OperatorDatabase& operator=(OperatorDatabase const&) = delete;

    // Each throws DatabaseFailure when the request fails.
    // The node's value; null when nothing is stored there.
    nlohmann::json read(std::string const& path);
    // Replaces the node; null deletes it.
    void set(std::string const& path, nlohmann::json const& value);
    // One all-or-nothing write of several paths relative to `path`.
    void update(std::string const& path, nlohmann::json const& values);
    void remove(std::string const& path);

private:
    // Hands the operator's credential to the client in place of a user's ID token.
    class SecretSource final : public net::IdTokenSource {
    public:
        SecretSource(EventLoop& loop, std::string secret);
        std::string uid() const override { return ""; }
        void getIdToken(bool forceRefresh, TokenCallback callback) override;

    private:
        EventLoop& _loop;
        std::string _secret;
    };

    void waitForWrite(std::function<void(net::WriteCallback)> const& start);

    RealClock _clock;
    EventLoop _loop;
    net::HttpClient _http;
    SecretSource _secret;
    net::DatabaseClient _database;
    double _timeoutMs;
};

} // namespace vexlo::admin
