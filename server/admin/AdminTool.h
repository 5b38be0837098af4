#pragma once
// vexlo-admin as a function: parses the command line, runs one command against the backend
// named by the settings and the environment, and returns the exit code (0 done, 1 refused or
// failed, with the reason on `err`, 2 bad arguments, with the usage). main() passes the
// process's own; tests pass their own environment and clock.

#include "net/BackendSettings.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::admin {

struct AdminToolOptions {
    net::Environment environment;
    // Milliseconds since the epoch: the moment news, grants and stamps carry.
    std::function<std::int64_t()> nowMs;
};

int runAdminTool(
    std::vector<std::string> const& args, AdminToolOptions const& options, std::ostream& out, std::ostream& err);

} // namespace vexlo::admin
