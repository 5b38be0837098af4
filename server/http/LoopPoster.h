#pragma once

#include "http/HttpServer.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vexlo::server {

// Hands work from other threads (the store's log writer, the auth worker) to the database's
// serial queue. Shared by everything that may outlive the server: once detached at shutdown,
// post() drops the work instead of touching a queue whose threads are gone.
class LoopPoster {
public:
    void attach(std::shared_ptr<SerialQueue> queue)
    {
        std::lock_guard lock(_mutex);
        _queue = std::move(queue);
    }
    void detach() { attach(nullptr); }
    bool post(std::function<void()> fn)
    {
        std::lock_guard lock(_mutex);
        if (!_queue)
            return false;
        _queue->post(std::move(fn));
        return true;
    }
    // SerialQueue::run: at once on the calling thread when the queue is idle. For request
    // handlers on the connection threads, which never run while the queue is detached.
    bool run(std::function<void()> fn)
    {
        std::shared_ptr<SerialQueue> queue;
        {
            std::lock_guard lock(_mutex);
            queue = _queue;
        }
        // Not under the lock: the task may post.
        if (!queue)
            return false;
        queue->run(std::move(fn));
        return true;
    }

private:
    std::mutex _mutex;
    std::shared_ptr<SerialQueue> _queue;
};

} // namespace vexlo::server
