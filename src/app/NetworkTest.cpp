#include "app/NetworkTest.h"

#include "app/App.h"
#include "net/Backend.h"

namespace vexlo {

void NetworkTest::testNetwork(Action success, Action failure)
{
    if (_nowTestingNetwork)
        return;
    _nowTestingNetwork = true;
    std::uint64_t const test = ++_test;
    _success = std::move(success);
    _failure = std::move(failure);

    if (TEST_NET_URL.empty()) {
        // Answered from the loop, as a request would be, never inside the caller.
        _app.loop.post(_timers, [this, test] { finish(test, _app.reachability.reachable()); });
        return;
    }
    net::HttpRequest request;
    request.method = "HEAD";
    request.url = TEST_NET_URL;
    _transfer = _app.backend->http().send(std::move(request), [this, test](net::HttpResponse response) {
        // Any answer, whatever its status, means the network is there.
        finish(test, response.error.empty());
    });
    _cancelTestNetworkJob = _app.tweens.delayedCall(_timers, GIVE_UP_SECONDS, [this, test] {
        if (test != _test || !_nowTestingNetwork)
            return;
        std::uint64_t const transfer = _transfer;
        _transfer = 0;
        // A slow network counts as connected; the request's late end is not listened to.
        finish(test, true);
        _app.backend->http().cancel(transfer);
    });
}

void NetworkTest::finish(std::uint64_t test, bool connected)
{
    if (test != _test || !_nowTestingNetwork)
        return;
    _cancelTestNetworkJob.abort();
    _nowTestingNetwork = false;
    _transfer = 0;
    Action action = connected ? std::move(_success) : std::move(_failure);
    _success = {};
    _failure = {};
    if (action)
        action();
}

} // namespace vexlo
