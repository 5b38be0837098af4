#pragma once
// The connectivity test that guards every return and every online entry: a HEAD request to
// the test address, with a 4-second give-up (a delayed call) after which a slow network
// counts as connected. One test at a time.

#include "app/GameArea.h"

#include <functional>

namespace vexlo {

class NetworkTest : public GameArea {
public:
    using Action = std::function<void()>;
    using GameArea::GameArea;

    void testNetwork(Action success = {}, Action failure = {});
    bool _nowTestingNetwork = false;
};

} // namespace vexlo
