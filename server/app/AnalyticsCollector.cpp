/*
 * Turns analytics request bodies into lines of a size-bounded log, and checks such bodies for a
 * debugging sender. The constructor opens the file. After that, collect parses a body, settles a
 * time for each event, appends the lines and rotates the file when the next line would not fit.
 * The stream and its byte count are the shared state: open sets both, collect advances the count,
 * and a null stream means that the last open failed. Validation touches none of this; it gathers
 * messages from the body alone.
 */
#include "app/AnalyticsCollector.h"

#include "auth/JsonInput.h"
#include "net/MeasurementProtocolNames.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::server {

namespace {

using net::hasReservedPrefix;
using net::isReservedEventName;
using net::isWellFormedName;

// The list starts as an empty array, so a body without problems is answered with [] and not null.
struct Messages {
    nlohmann::json list = nlohmann::json::array();
    void add(const std::string& field, const std::string& description, const char* code)
    {
        list.push_back({{"fieldPath", field}, {"description", description}, {"validationCode", code}});
    }
};

// The "timestamp_micros" member of `object` in milliseconds, or `fallback` when there is none or
// it is no time at all (a float past the range of int64 would not convert).
int64_t millisFromMicros(const nlohmann::json& object, int64_t fallback)
{
    // An integer is divided directly, so 1700000000123456 becomes 1700000000123, the microseconds
    // cut off.
    auto it = object.find("timestamp_micros");
    if (it == object.end())
        return fallback;
    if (it->is_number_integer())
        return it->get<int64_t>() / 1000;
    if (it->is_number_float()) {
        double micros = it->get<double>();
        // The bounds lie just inside the int64 range of about 9.22e18. A NaN fails both
        // comparisons and so ends at the fallback too.
        if (micros > -9.2e18 && micros < 9.2e18)
            return int64_t(micros) / 1000;
    }
    return fallback;
}

} // namespace

AnalyticsCollector::AnalyticsCollector(std::filesystem::path file, const ServerClock& clock, size_t maxFileBytes)
    : _file(std::move(file))
    , _maxFileBytes(maxFileBytes)
    , _clock(clock)
{
    open();
}

// Leaves a usable stream and its true size, or throws with the stream null. The constructor lets
// that exception out, so a collector cannot be built on a file that does not open.
void AnalyticsCollector::open()
{
    // The events carry user ids: the file is the owner's alone, like the rest of the data folder.
    int const fd = ::open(_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    _out = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed here or
    // it would leak.
    if (fd >= 0 && !_out)
        ::close(fd);
    if (!_out)
        throw std::runtime_error("cannot open the analytics file " + _file.string());
    // The file may hold lines from an earlier run, and these count towards the limit as well.
    struct stat info { };
    _fileBytes = ::fstat(fd, &info) == 0 ? size_t(info.st_size) : 0;
}

void AnalyticsCollector::rotate()
{
    std::fclose(_out);
    // Cleared before anything can fail: if open throws below, neither collect nor the destructor
    // may touch the closed stream.
    _out = nullptr;
    std::filesystem::path old = _file;
    old += ".1";
    std::error_code ec;
    std::filesystem::rename(_file, old, ec);
    // When the old file cannot be moved aside it is deleted, lines and all, since appending to it
    // further would break the size bound.
    if (ec)
        std::filesystem::remove(_file, ec);
    open();
}

AnalyticsCollector::~AnalyticsCollector()
{
    if (_out)
        std::fclose(_out);
}

size_t AnalyticsCollector::collect(std::string_view body)
{
    if (body.size() >= MAX_BODY_BYTES)
        return 0;
    if (!_out) {
        // A rotation could not open the new file: try again, quietly, like every failure here.
        try {
            open();
        } catch (const std::exception&) {
            return 0;
        }
    }
    auto request = parseJsonInput(body);
    if (!request.is_object() || !request.contains("events") || !request["events"].is_array())
        return 0;
    // Read once, so all events of a request carry the same arrival time.
    int64_t received = _clock.nowMs();
    nlohmann::json userId = request.value("user_id", nlohmann::json());
    nlohmann::json instance = request.value("app_instance_id", nlohmann::json());
    // Times fall back in steps: the event's own, then the request's, then the arrival.
    int64_t requestTime = millisFromMicros(request, received);
    size_t kept = 0;
    for (auto& event : request["events"]) {
        // Only written events count towards the cap; malformed ones are skipped without using up a
        // place.
        if (kept == MAX_EVENTS)
            break;
        if (!event.is_object() || !event.contains("name") || !event["name"].is_string())
            continue;
        int64_t time = millisFromMicros(event, requestTime);
        nlohmann::json line = {{"name", event["name"]}, {"params", event.value("params", nlohmann::json::object())},
            {"user_id", userId}, {"app_instance_id", instance}, {"time", time}, {"received", received}};
        std::string text = line.dump() + "\n";
        // With a limit of 1000 and 900 bytes in the file, a line of 100 still fits and one of 101
        // rotates. An empty file is never rotated, so a single line longer than the limit is
        // written whole.
        if (_fileBytes > 0 && _fileBytes + text.size() > _maxFileBytes) {
            std::fflush(_out);
            rotate();
        }
        std::fwrite(text.data(), 1, text.size(), _out);
        _fileBytes += text.size();
        ++kept;
    }
    // Hands the buffered lines to the system once per request, not once per event.
    std::fflush(_out);
    return kept;
}

// Collects as many problems as it can in one pass. It stops early only where nothing further can
// be examined: when the body is not an object or has no events array.
nlohmann::json AnalyticsCollector::validate(std::string_view body)
{
    Messages messages;
    if (body.size() >= MAX_BODY_BYTES)
        messages.add("", "The body is larger than 130 kB.", "VALUE_OUT_OF_BOUNDS");
    auto request = parseJsonInput(body);
    if (!request.is_object()) {
        messages.add("", "The body is not a JSON object.", "VALUE_INVALID");
        return {{"validationMessages", messages.list}};
    }
    // The else-if binds the id only when it is present, so a missing id gives one message and not
    // two.
    if (!request.contains("app_instance_id"))
        messages.add("app_instance_id", "app_instance_id is required.", "VALUE_REQUIRED");
    else if (auto& id = request["app_instance_id"]; !id.is_string() || id.get_ref<const std::string&>().size() != 32
             || id.get_ref<const std::string&>().find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        messages.add("app_instance_id", "app_instance_id must be 32 hexadecimal digits.", "VALUE_INVALID");
    if (!request.contains("events") || !request["events"].is_array()) {
        messages.add("events", "events is required.", "VALUE_REQUIRED");
        return {{"validationMessages", messages.list}};
    }
    auto& events = request["events"];
    if (events.size() > MAX_EVENTS)
        messages.add("events", "A request may hold at most 25 events.", "EXCEEDED_MAX_ENTITIES");
    for (size_t i = 0; i < events.size(); ++i) {
        // Prefix of the field paths below, for example events[2].params.score for a parameter of
        // the third event.
        std::string where = "events[" + std::to_string(i) + "]";
        auto& event = events[i];
        std::string name = event.is_object() && event.contains("name") && event["name"].is_string()
            ? event["name"].get<std::string>()
            : "";
        // A missing name, one that is not a string and an event that is not an object all arrive
        // here as the empty string. Skipping the rest also keeps the params lookup below to real
        // objects.
        if (name.empty()) {
            messages.add(where + ".name", "Event at index: [" + std::to_string(i) + "] has no name.", "VALUE_REQUIRED");
            continue;
        }
        // Form is judged before reservation, so a name gets at most one of the two messages.
        if (!isWellFormedName(name, net::MAX_EVENT_OR_PARAMETER_NAME))
            messages.add(where + ".name",
                "Event at index: [" + std::to_string(i) + "] has invalid name [" + name + "].", "NAME_INVALID");
        else if (isReservedEventName(name) || hasReservedPrefix(name))
            messages.add(where + ".name",
                "Event at index: [" + std::to_string(i) + "] has reserved name [" + name + "].", "NAME_RESERVED");
        if (!event.contains("params"))
            continue;
        auto& params = event["params"];
        if (!params.is_object()) {
            messages.add(where + ".params", "params must be an object.", "VALUE_INVALID");
            continue;
        }
        if (params.size() > 25)
            messages.add(where + ".params", "An event may hold at most 25 parameters.", "EXCEEDED_MAX_ENTITIES");
        for (auto& [param, value] : params.items()) {
            if (!isWellFormedName(param, net::MAX_EVENT_OR_PARAMETER_NAME))
                messages.add(where + ".params." + param, "Invalid parameter name [" + param + "].", "NAME_INVALID");
            else if (hasReservedPrefix(param))
                messages.add(where + ".params." + param, "Reserved parameter name [" + param + "].", "NAME_RESERVED");
            // Separate from the name checks: one parameter can be reported for both its name and
            // its value. Only strings are measured.
            if (value.is_string() && value.get_ref<const std::string&>().size() > 100)
                messages.add(
                    where + ".params." + param, "Parameter value longer than 100 characters.", "VALUE_OUT_OF_BOUNDS");
        }
    }
    if (request.contains("user_properties") && request["user_properties"].is_object()) {
        auto& properties = request["user_properties"];
        if (properties.size() > 25)
            messages.add("user_properties", "At most 25 user properties.", "EXCEEDED_MAX_ENTITIES");
        for (auto& [name, property] : properties.items()) {
            if (!isWellFormedName(name, net::MAX_USER_PROPERTY_NAME))
                messages.add("user_properties." + name, "Invalid user property name.", "NAME_INVALID");
            else if (hasReservedPrefix(name))
                messages.add("user_properties." + name, "Reserved user property name.", "NAME_RESERVED");
            // A property wraps its content in a "value" member, unlike an event parameter, which
            // is the value itself.
            if (property.is_object() && property.contains("value") && property["value"].is_string()
                && property["value"].get_ref<const std::string&>().size() > 36)
                messages.add(
                    "user_properties." + name, "User property value longer than 36 characters.", "VALUE_OUT_OF_BOUNDS");
        }
    }
    return {{"validationMessages", messages.list}};
}

} // namespace vexlo::server
