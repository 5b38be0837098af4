#pragma once
// A location in the realtime database: a cheap value (the client and a path) that names a node
// and starts operations on it. Every operation completes later, on the event loop, exactly once
// (a listener: until off()); an invalid path or key completes with InvalidRequest, never throws.
//
// Writes are fire-and-forget: nothing is retried, except once after a refreshed ID token.
//
// Not for: checking that someone is signed in (the game does that before it calls).
// Trap: a reference whose client is gone does nothing and calls nothing back.

#include "net/DatabaseQuery.h"
#include "net/DatabaseTypes.h"
#include "runtime/WeakHandle.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vexlo::net {

class DatabaseClient;

class DatabaseReference {
public:
    DatabaseReference() = default;
    DatabaseReference(DatabaseClient* client, std::string path);

    // Relative paths ("a/b") go several levels down; empty segments are dropped.
    DatabaseReference child(std::string_view path) const;
    // The root's parent is the root.
    DatabaseReference parent() const;
    // The last segment; "" for the root.
    std::string key() const;
    // Segments joined by "/", no leading "/"; "" for the root.
    std::string const& path() const { return _path; }

    // Replaces the node; a null value deletes it.
    void set(nlohmann::json const& value, WriteCallback callback = {}) const;
    void remove(WriteCallback callback = {}) const;
    // A child under a new push id made on this client (nothing is sent).
    DatabaseReference push() const;
    // A child under a new push id, set to value.
    DatabaseReference push(nlohmann::json const& value, WriteCallback callback = {}) const;
    // One multi-path write: keys are paths relative to this node ("a/b"), null deletes; all or
    // nothing. Paths that are ancestor and descendant of each other fail with InvalidRequest.
    void update(nlohmann::json const& values, WriteCallback callback = {}) const;
    // Reads the node once.
    void once(ReadCallback callback) const;

    // The whole node now (as a later event) and after every change, until off(). Two listeners
    // on one path share one stream. onCancel: the stream cannot go on (PermissionDenied when the
    // rules do not or no longer allow the read; InvalidRequest for a bad path; Server with the
    // server's text for another cause such as a node too large); the listener is then removed.
    ListenerId on(ValueHandler onValue, CancelHandler onCancel = {}) const;
    void off(ListenerId id) const;

    DatabaseQuery orderByChild(std::string child) const;

private:
    WeakHandle<DatabaseClient> _client;
    std::string _path;
};

} // namespace vexlo::net
