// vexlo-server: the command line around ServerApp.
#include "app/OpenFileLimit.h"
#include "app/ServerApp.h"
#include "app/ServerSettings.h"
#include "http/ServerLog.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace vexlo::server;
    std::vector<std::string> args(argv + 1, argv + argc);
    SettingsResult parsed = parseSettings(args);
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

    SystemClock clock;
    try {
        ServerApp app(parsed.settings, clock);
        logLine(LogLevel::Info,
            "data folder " + parsed.settings.dataDir.string() + ", rules " + parsed.settings.rulesFile.string());
        std::cout << "vexlo-server ready on http://" << parsed.settings.bindAddress << ":" << app.port() << std::endl;
        app.run();
        logLine(LogLevel::Info, "stopped");
    } catch (const std::exception& e) {
        std::cerr << "vexlo-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
