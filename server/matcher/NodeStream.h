#pragma once
// A long-lived event stream on one database location, read with the operator's credential, that
// hands on every change as a list of puts (a patch is the puts of its keys) and reopens itself
// when it drops.
//
// Unlike the database client's value listeners it keeps no copy of the node and makes no
// snapshot of it: the matcher listens to nodes (the watchwords of a mode, with their friend
// rooms) whose whole value would be copied on every guess of every friend match, while it only
// cares about the changes below the matchmaking entries.
//
// Reopening: after an end, a network failure, 90 s without a byte (keep-alives come every
// 30 s), a refusal or a `cancel`, the stream opens again after a back-off (250 ms doubling to
// 30 s, reset once a connection has delivered its first event). Each new connection begins with
// a put of the whole location, so nothing written during the gap is missed.
//
// Not for: reads and writes (the matcher sends those itself), user tokens (the credential is
// fixed; a service that revokes it leaves the stream refused until it is replaced).
// Traps:
// - the URL carries the credential: it is never logged, and errors name the path only.
// - handlers run on the loop; the stream may be destroyed from inside one.

#include "net/EventStreamParser.h"
#include "net/HttpClient.h"
#include "runtime/EventLoop.h"
#include "runtime/WeakHandle.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::matcher {

enum class Severity { Problem, Note };

// One put: the location below the stream's own (segments, empty for the location itself).
struct StreamPut {
    std::vector<std::string> path;
    nlohmann::json data;
};

struct NodeStreamOptions {
    double idleTimeoutMs = 90000;
    double initialBackoffMs = 250;
    double maxBackoffMs = 30000;
};

class NodeStream final : public Trackable {
public:
    using ChangeHandler = std::function<void(const std::vector<StreamPut>& puts)>;
    using LogHandler = std::function<void(Severity severity, const std::string& line)>;

    // `databaseUrl` is the origin; `path` segments are escaped here. Nothing opens before start().
    NodeStream(EventLoop& loop, net::HttpClient& http, std::string databaseUrl, std::string path,
        std::string credential, ChangeHandler onChange, LogHandler onProblem, NodeStreamOptions options = {});
    ~NodeStream() override;
    NodeStream(const NodeStream&) = delete;
    NodeStream& operator=(const NodeStream&) = delete;

    static constexpr std::size_t MAX_EVENT_BYTES = 256u * 1024 * 1024;

    void start();
    const std::string& path() const { return _path; }
    // The current connection has delivered the location's whole value.
    bool live() const { return _live; }
    // How many connections were opened (the first one included).
    unsigned connections() const { return _connections; }

    // The changes a "put" or "patch" event's data stands for; nullopt when it cannot be read
    // (and then why in `problem`, when given).
    static std::optional<std::vector<StreamPut>> putsOf(
        const std::string& name, const std::string& data, std::string* problem = nullptr);

private:
    void open();
    void onData(std::string_view chunk);
    void onEnd(net::HttpResponse response);
    void reopenLater(Severity severity, const std::string& why);

    EventLoop& _loop;
    net::HttpClient& _http;
    std::string _url;
    std::string _path;
    ChangeHandler _onChange;
    LogHandler _onProblem;
    NodeStreamOptions _options;
    net::HttpTransferId _transfer = 0;
    EventId _retry = 0;
    std::unique_ptr<net::EventStreamParser> _parser;
    double _backoffMs;
    bool _live = false;
    unsigned _connections = 0;
};

} // namespace vexlo::matcher
