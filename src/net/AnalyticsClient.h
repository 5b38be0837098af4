#pragma once
// Analytics events, sent in batches as Measurement Protocol bodies to the local server's
// collector or, when configured, to GA4 itself. Fire and forget: nothing waits for an answer,
// a failed post is dropped and never retried, and nothing here can stall the game.
//
// Rules:
// - an event logged while nobody is signed in (tokens.uid() is "") is dropped;
// - names follow the protocol: an event with a bad or reserved name is dropped, a parameter or
//   user property with a bad name is left out, over-long values are cut, past 25 parameters or
//   user properties the rest are left out;
// - a batch goes at 25 events, 10 s of loop time after its first event, or on flush(). A change
//   of user id or user property first sends what is queued, so each batch carries the values
//   that held when its events were logged.
// - every event carries session_id and engagement_time_msec, and timestamp_micros from the loop's
//   clock (virtual in tests and scripted runs).
//
// Not for: anything that must arrive (the database is for that).
// Traps: the target URL may carry the API secret: it is never logged. Pending events are dropped
// when the client is destroyed; call flush() first to send them.

#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/EventLoop.h"
#include "runtime/WeakHandle.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexlo::net {

struct AnalyticsTarget {
    // The full collect address (BackendSettings::analyticsCollectUrl); "" drops every event.
    std::string collectUrl;
    // 32 hexadecimal digits, one per installation (loadOrCreateAppInstanceId).
    std::string appInstanceId;
};

class AnalyticsClient final : public Trackable {
public:
    static constexpr std::size_t MAX_EVENTS_PER_BATCH = 25;
    static constexpr double BATCH_DELAY_MS = 10000;
    static constexpr char const* INSTANCE_ID_FILE = "analytics-instance-id";

    AnalyticsClient(EventLoop& loop, HttpClient& http, IdTokenSource& tokens, AnalyticsTarget target);
    ~AnalyticsClient() override;
    AnalyticsClient(AnalyticsClient const&) = delete;
    AnalyticsClient& operator=(AnalyticsClient const&) = delete;

    // params: a JSON object of parameters, or null for none.
    void logEvent(std::string const& name, nlohmann::json const& params = nullptr);
    // "" clears the user id.
    void setUserId(std::string const& id);
    // A null value removes the property.
    void setUserProperty(std::string const& name, nlohmann::json const& value);
    // Sends what is queued now.
    void flush();

    std::size_t queuedEvents() const { return _queue.size(); }

    // The protocol's name rules: letters, digits and '_', a letter first, at most maxLength
    // characters, no reserved prefix (firebase_, google_, ga_).
    static bool validName(std::string const& name, std::size_t maxLength);
    static bool reservedEventName(std::string const& name);
    // Reads the installation's id from the data folder, making and keeping one the first time.
    static std::string loadOrCreateAppInstanceId(std::filesystem::path const& dataDir);

private:
    static constexpr std::size_t MAX_NAME = 40;
    static constexpr std::size_t MAX_PROPERTY_NAME = 24;
    static constexpr std::size_t MAX_VALUE = 100;
    static constexpr std::size_t MAX_PROPERTY_VALUE = 36;
    static constexpr std::size_t MAX_PARAMS = 25;
    static constexpr std::size_t MAX_PROPERTIES = 25;

    EventLoop& _loop;
    HttpClient& _http;
    IdTokenSource& _tokens;
    AnalyticsTarget _target;
    std::vector<nlohmann::json> _queue;
    std::string _userId;
    std::map<std::string, nlohmann::json> _userProperties;
    EventId _batchTimer = 0;
    std::int64_t _sessionId;
    double _lastEventMs;
};

} // namespace vexlo::net
