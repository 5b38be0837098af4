#pragma once
// The connectivity test that guards every return and every online entry: a HEAD request to
// the test address, with a 4-second give-up (a delayed call) after which a slow network
// counts as connected. One test at a time: a test asked for while another is in flight runs
// neither of its actions.
//
// The give-up is a delayed call of the tween engine, so it freezes with everything else while
// the game is paused: a test run by a return waits for the request's own answer or error.
// Without a test address (no backend) the device's reachability is the answer.

#include "app/GameArea.h"
#include "runtime/TweenEngine.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vexlo {

class NetworkTest : public GameArea {
public:
    using Action = std::function<void()>;
    static constexpr double GIVE_UP_SECONDS = 4;

    using GameArea::GameArea;

    void testNetwork(Action success = {}, Action failure = {});
    bool _nowTestingNetwork = false;
    // The address of the test (launch: the backend's probe; the remote configs may replace it).
    std::string TEST_NET_URL;
    TweenHandle _cancelTestNetworkJob;

private:
    void finish(std::uint64_t test, bool connected);

    std::uint64_t _test = 0;
    std::uint64_t _transfer = 0;
    Action _success;
    Action _failure;
};

} // namespace vexlo
