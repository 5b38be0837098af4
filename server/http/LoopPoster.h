#pragma once

#include <functional>
#include <mutex>

namespace vexlo::server {

class HttpServer;

// Hands work from other threads (the store's log writer, the auth workers) to the network
// thread. Shared by everything that may outlive the server's loop: once detached at shutdown,
// post() drops the work instead of touching a server that is gone.
class LoopPoster {
public:
    void attach(HttpServer* server)
    {
        std::lock_guard lock(_mutex);
        _server = server;
    }
    void detach() { attach(nullptr); }
    bool post(std::function<void()> fn);

private:
    std::mutex _mutex;
    HttpServer* _server = nullptr;
};

} // namespace vexlo::server
