#include "matcher/MatcherThread.h"

#include "runtime/Clock.h"

namespace vexlo::matcher {

struct MatcherThread::Parts {
    explicit Parts(MatcherOptions options)
        : matcher(loop, http, std::move(options))
    {
    }
    RealClock clock;
    EventLoop loop {clock};
    net::HttpClient http {loop};
    Matcher matcher;
};

MatcherThread::MatcherThread(MatcherOptions options)
    : _parts(std::make_unique<Parts>(std::move(options)))
{
    // Built here, used only on the thread from now on, until stop() has joined it.
    _thread = std::thread([parts = _parts.get()] {
        parts->matcher.start();
        parts->loop.run();
    });
}

MatcherThread::~MatcherThread()
{
    stop();
}

void MatcherThread::stop()
{
    if (!_thread.joinable())
        return;
    EventLoop& loop = _parts->loop;
    loop.post([&loop] { loop.quit(); });
    _thread.join();
}

} // namespace vexlo::matcher
