#pragma once

#include "auth/ServerClock.h"
#include "http/HttpMessage.h"
#include "http/LoopPoster.h"
#include "http/RequestAuthenticator.h"
#include "http/RequestTarget.h"
#include "http/StreamHub.h"
#include "rules/RulesEngine.h"
#include "store/TreeStore.h"

#include <memory>
#include <string>

namespace vexlo::server {

// The database's REST interface on `/<path>.json`: GET (values, shallow reads, filtered
// queries), PUT, POST (push), PATCH (multi-path update), DELETE, method override, print=pretty
// and print=silent, ETags with if-match, and `Accept: text/event-stream` streams (handed to the
// StreamHub). Every request is judged by the rules as the identity of its `auth` parameter, and
// a write is answered only once the store reports it durable.
// Errors answer {"error": text}: 400 for bad paths, bodies, parameters and queries, 401 for bad
// tokens and refused rules ("Permission denied"), 412 for a failed if-match, 500 when the disk
// write failed. The top-level key "static" is reserved for the server's files.
// Threads: handle() runs on any connection's thread and does there what needs no shared state
// (parameters, authentication, body parsing); everything that touches the store, the rules or
// the streams runs on the database's serial queue (at once, on the calling thread, when the queue
// is idle). The Responder may be answered later.
class DatabaseService {
public:
    DatabaseService(TreeStore& store, const RulesEngine& rules, StreamHub& hub, RequestAuthenticator& authenticator,
        const ServerClock& clock, std::shared_ptr<LoopPoster> poster);

    void handle(HttpRequest&& request, const RequestTarget& target, std::shared_ptr<Responder> responder);

    static HttpResponse error(int status, const std::string& text);
    static constexpr const char* RESERVED_KEY = "static";

    struct Job;

private:
    void execute(Job& job, const std::shared_ptr<Responder>& responder);
    void read(Job& job, const std::shared_ptr<Responder>& responder);
    void write(Job& job, const std::shared_ptr<Responder>& responder);

    TreeStore& _store;
    const RulesEngine& _rules;
    StreamHub& _hub;
    RequestAuthenticator& _authenticator;
    const ServerClock& _clock;
    std::shared_ptr<LoopPoster> _poster;
};

} // namespace vexlo::server
