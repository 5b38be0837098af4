/*
 * Lifts the soft descriptor limit to the hard one in a single step and words the outcome for the
 * log. Failure is reported in the returned text, not thrown.
 */
#include "app/OpenFileLimit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace vexlo::server {

std::string raiseOpenFileLimit(unsigned long wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::string("cannot read the open-file limit: ") + std::strerror(errno);
    rlim_t before = limit.rlim_cur;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            // The raise was refused, so the old limit still applies and is the one to report.
            limit.rlim_cur = before;
        }
    }
    std::string line = "open-file limit " + std::to_string(before) + " -> " + std::to_string(limit.rlim_cur);
    // With a limit of 4096 and 10000 wanted, the line speaks of about 4032 connections, 64
    // descriptors being set aside.
    if (limit.rlim_cur < wanted)
        line += "; the system allows no more, so at most about " + std::to_string(limit.rlim_cur - 64)
            + " connections and streams can be open at once (raise the hard limit, e.g. ulimit -Hn, to allow "
            + std::to_string(wanted) + ")";
    return line;
}

} // namespace vexlo::server
