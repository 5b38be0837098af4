// vexlo-server: the command line around ServerApp.
#include "app/OpenFileLimit.h"
#include "app/ServerApp.h"
#include "app/ServerSettings.h"
#include "http/ServerLog.h"
#include "matcher/MatcherThread.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The matcher is a client of the server's own port, over loopback, with the admin secret.
std::unique_ptr<vexlo::matcher::MatcherThread> startMatcher(
    const vexlo::server::ServerSettings& settings, const vexlo::server::ServerApp& app)
{
    using namespace vexlo::matcher;
    using vexlo::server::LogLevel;
    using vexlo::server::logLine;
    const std::string& bind = settings.bindAddress;
    // A wildcard address is for listening, not for connecting to, so the matcher uses loopback
    // instead. A specific address is kept, since the server may not listen on loopback then.
    std::string host = bind == "0.0.0.0" || bind == "::" ? "127.0.0.1" : bind;
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1"
    // becomes "[::1]".
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    MatcherOptions options;
    options.databaseUrl = "http://" + host + ":" + std::to_string(app.port());
    options.credential = app.adminSecret();
    // Seconds become milliseconds in double arithmetic: 30 gives 30000.0.
    options.staleAfterMs = double(settings.matcherStaleSeconds) * 1000;
    options.friendStaleAfterMs = double(settings.matcherFriendStaleSeconds) * 1000;
    options.log = [](Severity severity, const std::string& line) {
        logLine(severity == Severity::Problem ? LogLevel::Warn : LogLevel::Debug, "matcher: " + line);
    };
    return std::make_unique<MatcherThread>(std::move(options));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vexlo::server;
    std::vector<std::string> args(argv + 1, argv + argc);
    SettingsResult parsed = parseSettings(args);
    // Help is tested before the error, so it wins when both are set. Bad arguments exit with 2, a
    // failure after start-up with 1.
    if (parsed.help) {
        std::cout << helpText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "vexlo-server: " << parsed.error << "\n";
        return 2;
    }
    setLogLevel(parsed.settings.logLevel);
    // A peer that vanishes mid-write must cost an error code, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    logLine(LogLevel::Info, raiseOpenFileLimit(1u << 20));

    // Declared before the app, so it is destroyed after it.
    SystemClock clock;
    try {
        ServerApp app(parsed.settings, clock);
        logLine(LogLevel::Info,
            "data folder " + parsed.settings.dataDir.string() + ", rules " + parsed.settings.rulesFile.string());
        // Declared after the app, so if run() throws, the matcher is destroyed first, while the
        // app it talks to still exists.
        std::unique_ptr<vexlo::matcher::MatcherThread> matcher;
        if (parsed.settings.matcher)
            matcher = startMatcher(parsed.settings, app);
        // std::endl flushes, so a program reading this output through a pipe sees the line before
        // run() takes over.
        std::cout << "vexlo-server ready on http://" << parsed.settings.bindAddress << ":" << app.port() << std::endl;
        app.run();
        // The normal way out keeps the same order: the matcher goes before the app, and before
        // "stopped" is logged.
        matcher.reset();
        logLine(LogLevel::Info, "stopped");
    } catch (const std::exception& e) {
        std::cerr << "vexlo-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
