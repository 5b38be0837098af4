/*
 * Writes time-stamped lines to stderr, filtered by an atomic level that one thread may change
 * while others log.
 */
#include "http/ServerLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace vexlo::server {

namespace {
std::atomic<int> currentLevel {int(LogLevel::Info)};
std::mutex outputMutex;
} // namespace

void setLogLevel(LogLevel level)
{
    currentLevel = int(level);
}

LogLevel logLevel()
{
    return LogLevel(currentLevel.load());
}

bool parseLogLevel(std::string_view text, LogLevel& level)
{
    static constexpr std::pair<std::string_view, LogLevel> NAMES[]
        = {{"error", LogLevel::Error}, {"warn", LogLevel::Warn}, {"info", LogLevel::Info}, {"debug", LogLevel::Debug}};
    // The match is exact and case-sensitive; without one, level keeps its value.
    for (auto& [name, value] : NAMES) {
        if (name == text) {
            level = value;
            return true;
        }
    }
    return false;
}

void logLine(LogLevel level, std::string_view message)
{
    // Higher numbers are more detailed: at Info (2), Debug (3) is dropped and Warn (1) is written.
    if (int(level) > currentLevel.load())
        return;
    // Indexed by the level's number, so the order must follow LogLevel.
    static constexpr const char* TAGS[] = {"error", "warn", "info", "debug"};
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard lock(outputMutex);
    // The precision bounds the read, since a string_view need not end in a null byte.
    std::fprintf(stderr, "%s %s %.*s\n", stamp, TAGS[int(level)], int(message.size()), message.data());
}

} // namespace vexlo::server
