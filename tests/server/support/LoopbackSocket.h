#pragma once
// Blocking loopback sockets for the server's tests and load generator: they talk to a
// vexlo-server on this machine only, byte for byte, without an HTTP library in between.

#include <cstdint>
#include <string>

namespace vexlo::server::test {

// A connected TCP socket to 127.0.0.1:port with Nagle off, or -1. A positive receive
// buffer size makes a deliberately small window (for slow-reader tests).
int connectLoopback(std::uint16_t port, int receiveBuffer = 0);

// Writes all of `data`; false when the peer has gone.
bool sendAll(int fd, std::string const& data);

} // namespace vexlo::server::test
