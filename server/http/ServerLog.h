#pragma once

#include <string_view>

namespace vexlo::server {

enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// One line on stderr per message, below the chosen level, with a UTC time stamp. Thread-safe.
// Never pass secrets (tokens, the admin secret, key material) to it.
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool parseLogLevel(std::string_view text, LogLevel& level);
void logLine(LogLevel level, std::string_view message);

} // namespace vexlo::server
