/*
 * Collects events in memory and posts each batch as one JSON body. `logEvent` filters and stamps
 * an event, then either starts the batch timer or, when the queue is full, sends at once. `flush`
 * puts the current user id and properties into the body, which is why both setters flush before
 * they change anything. Times between events come from the loop's time, while timestamps and the
 * session id come from its clock.
 */
#include "net/AnalyticsClient.h"

#include "net/AccountFile.h"
#include "net/MeasurementProtocolNames.h"
#include "runtime/Utf8.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

namespace vexlo::net {

namespace {

using nlohmann::json;

// A parameter or property value as the protocol takes it: a string (cut) or a number.
std::optional<json> acceptedValue(json const& value, std::size_t maxLength)
{
    if (value.is_string())
        return json(utf8::cut(value.get<std::string>(), maxLength));
    if (value.is_number())
        return value;
    // Booleans go out as 1 or 0. Null, arrays and objects give no value, and the caller leaves
    // them out.
    if (value.is_boolean())
        return json(value.get<bool>() ? 1 : 0);
    return std::nullopt;
}

// Capital digits are refused too; `loadOrCreateAppInstanceId` writes small ones.
bool isHex32(std::string const& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// The session id is the clock's time in whole seconds, so 1700000123456 ms gives 1700000123, and
// it stays the same for the client's life. The first event's engagement counts from here.
AnalyticsClient::AnalyticsClient(EventLoop& loop, HttpClient& http, IdTokenSource& tokens, AnalyticsTarget target)
    : _loop(loop)
    , _http(http)
    , _tokens(tokens)
    , _target(std::move(target))
    , _sessionId(static_cast<std::int64_t>(std::floor(loop.clock().nowMs() / 1000)))
    , _lastEventMs(loop.timeMs())
{
}

AnalyticsClient::~AnalyticsClient()
{
    // The timer's callback captures `this`, so it must not outlive the client.
    if (_batchTimer)
        _loop.cancel(_batchTimer);
}

bool AnalyticsClient::validName(std::string const& name, std::size_t maxLength)
{
    return isWellFormedName(name, maxLength) && !hasReservedPrefix(name);
}

bool AnalyticsClient::reservedEventName(std::string const& name)
{
    return isReservedEventName(name);
}

void AnalyticsClient::logEvent(std::string const& name, json const& params)
{
    // The early returns come before `_lastEventMs` moves, so the time around a dropped event
    // counts towards the next one that is kept.
    if (_tokens.uid().empty() || _target.collectUrl.empty())
        return;
    if (!validName(name, MAX_NAME) || reservedEventName(name))
        return;
    json accepted = json::object();
    if (params.is_object()) {
        for (auto const& [key, value] : params.items()) {
            // Only accepted parameters count towards the limit. The JSON object is walked in key
            // order, so past the limit it is the alphabetically last names that are lost.
            if (accepted.size() == MAX_PARAMS)
                break;
            if (!validName(key, MAX_NAME))
                continue;
            if (auto v = acceptedValue(value, MAX_VALUE))
                accepted[key] = std::move(*v);
        }
    }
    double const now = _loop.timeMs();
    // Engagement is the time since the previous event, at least 1 ms so that the event counts.
    auto const engagement = static_cast<std::int64_t>(std::max(1.0, now - _lastEventMs));
    // Events at 5000 and 8200 ms give the second an engagement of 3200; two in the same
    // millisecond give 1.
    _lastEventMs = now;
    // A value the caller passed under this name is kept, and likewise for the engagement time.
    if (!accepted.contains("session_id"))
        accepted["session_id"] = _sessionId;
    if (!accepted.contains("engagement_time_msec"))
        accepted["engagement_time_msec"] = engagement;
    auto const micros = static_cast<std::int64_t>(std::floor(_loop.clock().nowMs() * 1000));
    _queue.push_back({{"name", name}, {"params", std::move(accepted)}, {"timestamp_micros", micros}});

    // Only the first event of a batch starts the timer. Later ones do not put it off, so a steady
    // trickle cannot delay sending.
    if (_queue.size() >= MAX_EVENTS_PER_BATCH) {
        flush();
    } else if (_queue.size() == 1) {
        _batchTimer = _loop.after(*this, BATCH_DELAY_MS, [this] {
            // The timer has fired, so its id is cleared before `flush`, which would otherwise
            // cancel it.
            _batchTimer = 0;
            flush();
        });
    }
}

void AnalyticsClient::setUserId(std::string const& id)
{
    if (id == _userId)
        return;
    flush();
    _userId = id;
}

void AnalyticsClient::setUserProperty(std::string const& name, json const& value)
{
    if (!validName(name, MAX_PROPERTY_NAME))
        return;
    // Null asks for removal, while a value of an unsupported type leaves the property as it was.
    std::optional<json> accepted = value.is_null() ? std::nullopt : acceptedValue(value, MAX_PROPERTY_VALUE);
    if (!value.is_null() && !accepted)
        return;
    auto it = _userProperties.find(name);
    // These three checks return before the flush when nothing would change: the same value again,
    // removing an absent property, or a new name when the table is full. A full table still lets
    // an existing name change.
    if (accepted && it != _userProperties.end() && it->second == *accepted)
        return;
    if (!accepted && it == _userProperties.end())
        return;
    if (accepted && it == _userProperties.end() && _userProperties.size() == MAX_PROPERTIES)
        return;
    flush();
    if (accepted)
        _userProperties[name] = std::move(*accepted);
    else
        _userProperties.erase(name);
}

void AnalyticsClient::flush()
{
    // A timer left running would cut the next batch short.
    if (_batchTimer) {
        _loop.cancel(_batchTimer);
        _batchTimer = 0;
    }
    if (_queue.empty())
        return;
    json body = {{"app_instance_id", _target.appInstanceId}, {"events", json::array()}};
    if (!_userId.empty())
        body["user_id"] = _userId;
    if (!_userProperties.empty()) {
        json properties = json::object();
        for (auto const& [name, value] : _userProperties)
            properties[name] = {{"value", value}};
        body["user_properties"] = std::move(properties);
    }
    // The batch takes its first event's time, which has to be read before the loop below moves the
    // events out.
    body["timestamp_micros"] = _queue.front()["timestamp_micros"];
    for (auto& event : _queue)
        body["events"].push_back(std::move(event));
    _queue.clear();

    HttpRequest request;
    request.method = "POST";
    request.url = _target.collectUrl;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump();
    request.timeoutMs = 30000;
    // The collector never reports a problem, and a lost batch is not worth a retry.
    _http.send(std::move(request), [](HttpResponse const&) {});
}

std::string AnalyticsClient::loadOrCreateAppInstanceId(std::filesystem::path const& dataDir)
{
    std::filesystem::path const file = dataDir / INSTANCE_ID_FILE;
    {
        std::ifstream in(file);
        std::string text;
        // Only the first line is read; anything but a well-formed id there leads to a new one.
        if (in && std::getline(in, text) && isHex32(text))
            return text;
    }
    std::random_device random;
    static char const* const HEX = "0123456789abcdef";
    std::string id;
    while (id.size() < 32) {
        // Each draw gives eight digits, four bits at a time from the lowest, so four draws fill
        // the 32. Bits ending in 0x1F add `f`, then `1`.
        unsigned const bits = random();
        for (int i = 0; i < 8 && id.size() < 32; ++i)
            id += HEX[(bits >> (4 * i)) & 15];
    }
    // Not kept (an unwritable folder): this run still reports under a consistent id.
    writeOwnerOnlyFile(file, id + "\n");
    return id;
}

} // namespace vexlo::net
