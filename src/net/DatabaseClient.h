#pragma once
// The realtime database over REST and event streams, on the game's event loop: references by
// path, writes (set, push, multi-path update, remove), one-shot reads and child-ordered queries,
// and value listeners that keep a local copy of the listened node and hand the whole node to
// every listener after each change.
//
// Listeners: one stream per path, shared by every listener on it and closed with the last one.
// A dropped stream (end, network error, 90 s without a byte) reopens with back-off (1 s doubling
// to 60 s, with jitter; reset once a connection stayed up 30 s); the new stream's first value
// replaces the copy and is delivered only if it differs from what listeners last saw, so no one
// gets the same snapshot twice. `cancel` from the server ends the listeners (onCancel) without
// reconnecting; `auth_revoked` refreshes the token and reopens.
//
// Tokens: every request and stream first asks the IdTokenSource (null: no token); a 401 that is
// not "Permission denied" forces one refresh and one retry. While streams are open the token is
// asked again every 10 s, and a stream whose token changed reopens with the new one.
//
// On a virtual loop the client counts as pending work while a stream is connected but its
// first value has not arrived, so a scripted run gets that value before time moves on.
//
// Not for: offline writes, retries of writes, listening to queries.
// Traps:
// - callbacks run on the loop, never inside the call that started them; none runs after the
//   client is destroyed. A handler may call off() or destroy the client.
// - the HttpClient and the loop must outlive the client.
// - URLs carry the ID token: nothing here logs them, and error messages never hold one.

#include "net/DataSnapshot.h"
#include "net/DatabaseReference.h"
#include "net/DatabaseTypes.h"
#include "net/LocalCopy.h"
#include "net/PushIdGenerator.h"
#include "runtime/EventLoop.h"

#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vexlo::net {

class HttpClient;
class IdTokenSource;
struct HttpResponse;

// Timings of the database client; the defaults are the production ones.
struct DatabaseClientOptions {
    double requestTimeoutMs = 30000;
    // A stream that receives no byte for this long counts as dropped (keep-alives come
    // about every 30 s).
    double streamIdleTimeoutMs = 90000;
    double initialBackoffMs = 1000;
    double maxBackoffMs = 60000;
    // A stream that stayed open this long starts the back-off again from the beginning.
    double healthyStreamMs = 30000;
    double tokenCheckIntervalMs = 10000;
    // Seeds push ids and jitter; 0: from the system.
    std::uint64_t randomSeed = 0;
};

class DatabaseClient final : public EventSource, public Trackable {
public:
    using Options = DatabaseClientOptions;

    // databaseUrl: the origin, such as "https://x.firebaseio.com" or "http://127.0.0.1:8765"
    // (a trailing "/" is dropped).
    DatabaseClient(
        EventLoop& loop, HttpClient& http, IdTokenSource* tokens, std::string databaseUrl, Options options = {});
    ~DatabaseClient() override;
    DatabaseClient(DatabaseClient const&) = delete;
    DatabaseClient& operator=(DatabaseClient const&) = delete;

    DatabaseReference ref(std::string_view path);
    DatabaseReference root();

    // Streams open or reopening (one per listened path).
    std::size_t streamCount() const { return _streams.size(); }
    // One-shot reads and queries asked of this client so far, per path (a game asks few distinct
    // paths in a run); for diagnostics and for tests that hold a caller to its read budget.
    std::map<std::string, std::size_t> const& readsByPath() const { return _readsByPath; }

    // EventSource: nothing to poll (the HTTP client delivers); pending while a listened node's
    // first value is on its way.
    void poll() override { }
    bool hasPendingWork() const override;

private:
    friend class DatabaseReference;
    friend class DatabaseQuery;

    struct Request;
    struct Listener {
        std::string path;
        std::shared_ptr<ValueHandler> onValue;
        std::shared_ptr<CancelHandler> onCancel;
        bool wantsCurrent = false; // the current copy is posted to it and not yet delivered
    };
    struct Stream;

    // Operations started by references and queries.
    void write(std::string method, std::string const& path, std::string body, WriteCallback callback);
    void update(std::string const& path, nlohmann::json const& values, WriteCallback callback);
    void read(std::string const& path, ReadCallback callback);
    void query(DatabaseQuery const& query, QueryCallback callback);
    std::string nextPushId();
    ListenerId listen(std::string const& path, ValueHandler onValue, CancelHandler onCancel);
    void unlisten(ListenerId id);

    void start(std::shared_ptr<Request> request, bool forceRefresh);
    void send(std::shared_ptr<Request> request, std::string const& token);
    void finish(std::shared_ptr<Request> request, HttpResponse response);
    void withToken(bool forceRefresh, std::function<void(std::string const&)> then);
    std::string url(std::string const& path, std::vector<std::pair<std::string, std::string>> const& parameters,
        std::string const& token) const;
    // Delivers an error later, as an event of this client.
    void failLater(std::function<void(DatabaseError)> callback, DatabaseError error);

    Stream* findStream(std::string const& path, std::uint64_t generation);
    void openStream(Stream& stream, bool forceRefresh);
    void connectStream(Stream& stream, std::string const& token);
    // Each returns false when a handler it ran destroyed the client.
    bool onStreamData(std::string const& path, std::uint64_t generation, std::string_view chunk);
    void onStreamEnd(std::string const& path, std::uint64_t generation, HttpResponse response);
    bool applyEvent(
        std::string const& path, std::uint64_t generation, std::string const& name, std::string const& data);
    bool deliver(std::string const& path);
    void deliverCurrent(ListenerId id);
    static DataSnapshot snapshotOf(Stream const& stream);
    void scheduleReconnect(Stream& stream);
    void cancelStream(std::string const& path, DatabaseError error);
    void closeStream(Stream& stream);
    void checkTokens();

    EventLoop& _loop;
    HttpClient& _http;
    IdTokenSource* _tokens;
    std::string _databaseUrl;
    Options _options;
    std::mt19937_64 _random;
    PushIdGenerator _pushIds;
    std::unordered_set<std::uint64_t> _requests; // transfers in flight, cancelled on destruction
    std::map<std::string, std::unique_ptr<Stream>> _streams;
    std::map<std::string, std::size_t> _readsByPath;
    std::unordered_map<ListenerId, Listener> _listeners;
    ListenerId _nextListenerId = 1;
    EventId _tokenTimer = 0;
};

} // namespace vexlo::net
