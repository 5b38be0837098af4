#pragma once
// Shared pieces of the sign-in, functions, analytics and starter tests: a loop driver for
// requests on the real network, a hand-moved steady clock, a token source the test controls, and
// backend settings for a loopback server.

#include "net/BackendSettings.h"
#include "net/IdTokenSource.h"
#include "runtime/EventLoop.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::net::test {

// Steps the loop by `stepMs` of virtual time until `done` holds; false after `realLimitMs` of
// real time. The loop holds its clock while a request is in flight, so few steps are needed.
bool runUntil(EventLoop& loop, std::function<bool()> const& done, double stepMs = 1, double realLimitMs = 10000);

// Every service of a vexlo-server (or a replay server) on this loopback port.
BackendSettings loopbackSettings(std::uint16_t port);

// A loopback port that nothing listens on (bound once, then released).
std::uint16_t unusedPort();

// Milliseconds of a clock the test moves by hand (token ages).
class ManualSteadyClock {
public:
    double now() const { return _nowMs; }
    void advance(double ms) { _nowMs += ms; }

private:
    double _nowMs = 1000;
};

// A signed-in user whose token the test chooses; counts the tokens asked for.
class FakeTokens final : public IdTokenSource {
public:
    FakeTokens(EventLoop& loop, std::string uid, std::string token)
        : _loop(loop)
        , _uid(std::move(uid))
        , _token(std::move(token))
    {
    }
    std::string uid() const override { return _uid; }
    void getIdToken(bool forceRefresh, TokenCallback callback) override
    {
        forced.push_back(forceRefresh);
        _loop.post([callback = std::move(callback), token = _token] { callback(token); });
    }
    void setUid(std::string uid) { _uid = std::move(uid); }

    std::vector<bool> forced;

private:
    EventLoop& _loop;
    std::string _uid;
    std::string _token;
};

} // namespace vexlo::net::test
