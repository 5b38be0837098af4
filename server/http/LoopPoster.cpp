/*
 * Passes work on to the server under a lock, refusing it when none is set.
 */
#include "http/LoopPoster.h"

#include "http/HttpServer.h"

namespace vexlo::server {

bool LoopPoster::post(std::function<void()> fn)
{
    std::lock_guard lock(_mutex);
    if (!_server)
        return false;
    _server->post(std::move(fn));
    return true;
}

} // namespace vexlo::server
