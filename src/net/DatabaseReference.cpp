/*
 * Maps operations on a location to calls on the client, which does the actual work. The path is
 * normalized once on construction, and child and parent derive new references from it that share
 * the same client handle. Each operation fetches the client from the handle first, because the
 * client may be gone by then.
 */
#include "net/DatabaseReference.h"

#include "net/DatabaseClient.h"
#include "net/DatabasePath.h"

namespace vexlo::net {

DatabaseReference::DatabaseReference(DatabaseClient* client, std::string path)
    : _client(client)
    , _path(DatabasePath::normalize(path))
{
}

// Does not validate: a bad key travels along in the path. An empty path gives the same node.
DatabaseReference DatabaseReference::child(std::string_view path) const
{
    DatabaseReference result = *this;
    result._path = DatabasePath::join(_path, path);
    return result;
}

DatabaseReference DatabaseReference::parent() const
{
    DatabaseReference result = *this;
    result._path = DatabasePath::parentOf(_path);
    return result;
}

std::string DatabaseReference::key() const
{
    return DatabasePath::lastSegment(_path);
}

void DatabaseReference::set(nlohmann::json const& value, WriteCallback callback) const
{
    auto* client = _client.get();
    if (!client)
        return;
    // Deleting is a DELETE: it carries no body to parse and reads plainly in the server's log.
    if (value.is_null())
        client->write("DELETE", _path, "", std::move(callback));
    else
        client->write("PUT", _path, value.dump(), std::move(callback));
}

// Takes the null branch of set, so both ways of deleting send the same request.
void DatabaseReference::remove(WriteCallback callback) const
{
    set(nullptr, std::move(callback));
}

DatabaseReference DatabaseReference::push() const
{
    auto* client = _client.get();
    // Without a client there is no id to make, and the caller gets this node back instead of a
    // child.
    return client ? child(client->nextPushId()) : *this;
}

// The returned reference gives the caller the new key before the write has completed.
DatabaseReference DatabaseReference::push(nlohmann::json const& value, WriteCallback callback) const
{
    auto reference = push();
    if (_client)
        reference.set(value, std::move(callback));
    return reference;
}

void DatabaseReference::update(nlohmann::json const& values, WriteCallback callback) const
{
    if (auto* client = _client.get())
        client->update(_path, values, std::move(callback));
}

void DatabaseReference::once(ReadCallback callback) const
{
    if (auto* client = _client.get())
        client->read(_path, std::move(callback));
}

ListenerId DatabaseReference::on(ValueHandler onValue, CancelHandler onCancel) const
{
    auto* client = _client.get();
    // No listener has the id 0, so it tells the caller that nothing was registered.
    return client ? client->listen(_path, std::move(onValue), std::move(onCancel)) : 0;
}

// Only the id counts, not the path: another reference of the same client can remove the listener
// too.
void DatabaseReference::off(ListenerId id) const
{
    if (auto* client = _client.get())
        client->unlisten(id);
}

DatabaseQuery DatabaseReference::orderByChild(std::string child) const
{
    return DatabaseQuery(_client, _path, std::move(child));
}

} // namespace vexlo::net
