#pragma once

#include <string>

namespace vexlo::server {

// Raises this process's soft limit on open files as far as the hard limit allows (each stream
// and each request connection is one descriptor). Returns a line for the log: the new limit,
// and a warning when the system caps it below `wanted`.
std::string raiseOpenFileLimit(unsigned long wanted);

} // namespace vexlo::server
