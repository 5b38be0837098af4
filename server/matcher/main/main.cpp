// vexlo-matcher: the matcher on its own, against vexlo-server or any compatible backend.
//
// Exit codes: 0 stopped by SIGTERM or SIGINT, 2 bad settings.
#include "matcher/Matcher.h"
#include "matcher/MatcherSettings.h"
#include "net/HttpClient.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/TimerOwner.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

int main(int argc, char** argv)
{
    using namespace vexlo;
    using namespace vexlo::matcher;
    std::vector<std::string> args(argv + 1, argv + argc);
    MatcherSettings settings = parseMatcherSettings(args, [](const char* name) { return std::getenv(name); });
    if (settings.help) {
        std::cout << matcherHelpText();
        return 0;
    }
    if (!settings.error.empty()) {
        std::cerr << "vexlo-matcher: " << settings.error << "\n";
        return 2;
    }
    for (const std::string& warning : settings.warnings)
        std::cerr << "vexlo-matcher: " << warning << "\n";

    // Problems show from Warn upwards, notes only from Debug upwards.
    const MatcherLogLevel level = settings.logLevel;
    settings.options.log = [level](Severity severity, const std::string& line) {
        if (severity == Severity::Problem ? level >= MatcherLogLevel::Warn : level >= MatcherLogLevel::Debug)
            std::cerr << "vexlo-matcher: " << line << std::endl;
    };
    // Copied now because the options are moved into the matcher below, while the announcement
    // still needs the address.
    const std::string databaseUrl = settings.options.databaseUrl;

    // SIGTERM and SIGINT are taken by a thread of their own, which asks the loop to stop; the
    // loop's thread never sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must come before any thread starts: threads inherit this mask, and sigwait() needs the
    // signals blocked. A thread started earlier could still be hit by SIGTERM's default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Otherwise a write to a connection closed by its peer could end the process instead of
    // returning an error.
    std::signal(SIGPIPE, SIG_IGN);

    RealClock clock;
    EventLoop loop(clock);
    net::HttpClient http(loop);
    Matcher matcher(loop, http, std::move(settings.options));
    // Waits for a single signal, then posts the quit so that it runs on the loop's own thread.
    std::thread signals([&loop, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        loop.post([&loop] { loop.quit(); });
    });

    matcher.start();
    EventId announce = 0;
    TimerOwner const announcing;
    // Checks every 100 ms, reports once, then cancels itself. The id is captured by reference
    // because it is known only after every() returns.
    announce = loop.every(announcing, 100, [&] {
        if (!matcher.watching())
            return;
        if (level >= MatcherLogLevel::Info)
            std::cerr << "vexlo-matcher: watching " << databaseUrl << std::endl;
        loop.cancel(announce);
    });
    loop.run();
    if (level >= MatcherLogLevel::Info)
        std::cerr << "vexlo-matcher: stopped after " << matcher.stats().pairs << " pairings" << std::endl;
    // Posting the quit is that thread's last act, so after a signal has stopped the loop this join
    // returns promptly.
    signals.join();
    return 0;
}
