#pragma once
// What the database client's tests share: a loop driver, an ID token source backed by the
// in-process server's refresh endpoint, and a spy that records what listeners received.

#include "RealLoop.h"
#include "ServerFixture.h"
#include "net/DataSnapshot.h"
#include "net/DatabaseError.h"
#include "net/IdTokenSource.h"
#include "runtime/EventLoop.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::net::test {

using vexlo::test::runFor;
using vexlo::test::runUntil;

// Tokens of one signed-up user. A forced refresh goes through the server's refresh endpoint.
class ServerTokens final : public IdTokenSource {
public:
    ServerTokens(EventLoop& loop, server::test::InProcessServer& server, server::test::TestUser user)
        : _loop(loop)
        , _server(&server)
        , _user(std::move(user))
        , _token(_user.idToken)
    {
    }

    void setServer(server::test::InProcessServer& server) { _server = &server; }
    std::string uid() const override { return _user.uid; }
    void getIdToken(bool forceRefresh, TokenCallback callback) override
    {
        ++requests;
        if (forceRefresh) {
            ++forcedRefreshes;
            _token = refresh();
        }
        _loop.post([callback = std::move(callback), token = _token] { callback(token); });
    }
    // Replaces the token handed out without forcing (one refreshed ahead of its expiry).
    void setToken(std::string token) { _token = std::move(token); }
    std::string refresh()
    {
        auto result = _server->request("POST",
            "/securetoken.googleapis.com/v1/token?key=" + std::string(server::ServerSettings::DEFAULT_API_KEY),
            "grant_type=refresh_token&refresh_token=" + server::test::urlEncode(_user.refreshToken), "",
            {{"Content-Type", "application/x-www-form-urlencoded"}});
        auto json = result.json();
        return json.is_object() && json.contains("id_token") ? json["id_token"].get<std::string>() : "";
    }
    std::string const& token() const { return _token; }

    int requests = 0;
    int forcedRefreshes = 0;

private:
    EventLoop& _loop;
    server::test::InProcessServer* _server;
    server::test::TestUser _user;
    std::string _token;
};

// Records what one listener received.
struct ListenerSpy {
    std::vector<nlohmann::json> values;
    std::vector<DatabaseError> cancels;

    auto valueHandler()
    {
        return [this](DataSnapshot const& snapshot) { values.push_back(snapshot.value()); };
    }
    auto cancelHandler()
    {
        return [this](DatabaseError const& error) { cancels.push_back(error); };
    }
};

// The outcome of one write, read or query.
template <class T> struct Outcome {
    bool done = false;
    std::optional<DatabaseError> error;
    T result {};
};

} // namespace vexlo::net::test
