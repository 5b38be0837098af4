/*
 * Steps an event loop against real sockets and supplies loopback ports and settings for the tests.
 * The loop's time is virtual, so giving up on an answer is decided by real elapsed time instead.
 */
#include "AuthTestSupport.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::net::test {

bool runUntil(EventLoop& loop, std::function<bool()> const& done, double stepMs, double realLimitMs)
{
    auto const start = std::chrono::steady_clock::now();
    // The condition is tested before the limit, so a result that is already there counts even with
    // a limit of zero.
    while (!done()) {
        double const waited
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (waited > realLimitMs)
            return false;
        loop.advance(stepMs);
    }
    return true;
}

BackendSettings loopbackSettings(std::uint16_t port)
{
    BackendSettings settings = BackendSettings::localLayout("http://127.0.0.1:" + std::to_string(port));
    settings.mode = BackendMode::Remote;
    return settings;
}

std::uint16_t unusedPort()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    // The port stays zero from the initialiser, which makes bind pick a free one; getsockname then
    // reads back which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace vexlo::net::test
