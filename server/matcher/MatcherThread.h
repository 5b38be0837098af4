#pragma once
// A Matcher on a thread of its own, with its own event loop and HTTP client, for a process
// whose main work is elsewhere (vexlo-server runs one against its own port).
//
// Not for: the vexlo-matcher program, which runs the matcher on its main thread.
// Traps: the options' log handler runs on the matcher's thread. stop() (and the destructor)
// waits for the thread; in-flight requests are dropped, which is safe: a write that was not
// acknowledged either happened as a whole or not at all.

#include "matcher/Matcher.h"

#include <memory>
#include <thread>

namespace vexlo::matcher {

class MatcherThread {
public:
    explicit MatcherThread(MatcherOptions options);
    ~MatcherThread();
    MatcherThread(const MatcherThread&) = delete;
    MatcherThread& operator=(const MatcherThread&) = delete;

    void stop();

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
    std::thread _thread;
};

} // namespace vexlo::matcher
