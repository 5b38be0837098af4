#include "admin/OperatorDatabase.h"

#include "net/DataSnapshot.h"
#include "net/DatabaseReference.h"
#include "runtime/TimerOwner.h"

#include <memory>
#include <utility>

namespace vexlo::admin {

namespace {

std::string describe(net::DatabaseError const& error)
{
    std::string text = error.message.empty() ? std::string(net::toString(error.kind)) : error.message;
    if (error.kind == net::DatabaseError::Kind::Network)
        text += " (is the backend running and its address right?)";
    return text;
}

// What one request came back with. A request abandoned after the guard's timeout may still
// answer later: it then finds `abandoned` and leaves the loop alone.
struct Pending {
    bool done = false;
    bool abandoned = false;
    std::optional<net::DatabaseError> error;
    nlohmann::json value;
};

} // namespace

OperatorDatabase::SecretSource::SecretSource(EventLoop& loop, std::string secret)
    : _loop(loop)
    , _secret(std::move(secret))
{
}

void OperatorDatabase::SecretSource::getIdToken(bool, TokenCallback callback)
{
    // The client expects the answer later, never inside this call.
    _loop.post([callback = std::move(callback), secret = _secret] { callback(secret); });
}

OperatorDatabase::OperatorDatabase(std::string databaseUrl, std::string secret, double timeoutMs)
    : _loop(_clock)
    , _http(_loop)
    , _secret(_loop, std::move(secret))
    , _database(
          _loop, _http, &_secret, std::move(databaseUrl), net::DatabaseClientOptions {.requestTimeoutMs = timeoutMs})
    , _timeoutMs(timeoutMs)
{
}

OperatorDatabase::~OperatorDatabase() = default;

namespace {

// Runs the loop until the request started by `start` calls `finish`, or the guard gives up.
void runUntilAnswered(
    EventLoop& loop, double timeoutMs, std::shared_ptr<Pending> const& pending, std::function<void()> const& start)
{
    // The client's own request timeout normally ends the wait; the guard covers the token
    // detour and a retry after a refused token.
    TimerOwner const waiting;
    EventId const guard = loop.after(waiting, 2 * timeoutMs + 1000, [&loop, pending] {
        pending->abandoned = true;
        loop.quit();
    });
    start();
    loop.run();
    loop.cancel(guard);
    if (!pending->done)
        throw DatabaseFailure("no answer from the backend in time");
    if (pending->error)
        throw DatabaseFailure(describe(*pending->error));
}

std::function<void()> quitter(EventLoop& loop, std::shared_ptr<Pending> const& pending)
{
    return [&loop, pending] {
        if (pending->abandoned)
            return;
        pending->done = true;
        loop.quit();
    };
}

} // namespace

nlohmann::json OperatorDatabase::read(std::string const& path)
{
    auto pending = std::make_shared<Pending>();
    auto const finished = quitter(_loop, pending);
    runUntilAnswered(_loop, _timeoutMs, pending, [&] {
        _database.ref(path).once(
            [pending, finished](std::optional<net::DatabaseError> error, net::DataSnapshot snapshot) {
                pending->error = std::move(error);
                pending->value = snapshot.value();
                finished();
            });
    });
    return pending->value;
}

void OperatorDatabase::waitForWrite(std::function<void(net::WriteCallback)> const& start)
{
    auto pending = std::make_shared<Pending>();
    auto const finished = quitter(_loop, pending);
    runUntilAnswered(_loop, _timeoutMs, pending, [&] {
        start([pending, finished](std::optional<net::DatabaseError> error) {
            pending->error = std::move(error);
            finished();
        });
    });
}

void OperatorDatabase::set(std::string const& path, nlohmann::json const& value)
{
    waitForWrite([&](net::WriteCallback done) { _database.ref(path).set(value, std::move(done)); });
}

void OperatorDatabase::update(std::string const& path, nlohmann::json const& values)
{
    waitForWrite([&](net::WriteCallback done) { _database.ref(path).update(values, std::move(done)); });
}

void OperatorDatabase::remove(std::string const& path)
{
    waitForWrite([&](net::WriteCallback done) { _database.ref(path).remove(std::move(done)); });
}

} // namespace vexlo::admin
