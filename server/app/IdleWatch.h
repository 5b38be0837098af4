#pragma once

#include "auth/ServerClock.h"
#include "http/HttpMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexlo::server {

// How long the server has gone unused, for a server that stops by itself when its game has gone
// (--exit-when-idle). A use is one request, from its arrival until it is answered, or one event
// stream, from its opening until it ends; the server is idle only while no use is open, and the
// idle time counts from the end of the last one.
// Not for: deciding which requests count (ServerApp leaves out its matcher's and the operator's).
// Traps: track() is called on the connections' threads and the answers may come from any thread,
// so the state is atomic; a responder that is dropped without an answer still ends its use.
class IdleWatch {
public:
    explicit IdleWatch(const ServerClock& clock)
        : _clock(clock)
        , _lastUseMs(clock.nowMs())
    {
    }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    // Wraps the request's responder so that the request (and the stream it may open) is one use.
    std::shared_ptr<Responder> track(std::shared_ptr<Responder> responder);

    // 0 while a use is open; otherwise the milliseconds since the last one ended (or since start).
    int64_t idleMs() const;
    int64_t usesOpen() const { return _open.load(); }

    void begin();
    void end();

private:
    const ServerClock& _clock;
    std::atomic<int64_t> _open {0};
    std::atomic<int64_t> _lastUseMs;
};

} // namespace vexlo::server
