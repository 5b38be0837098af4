#pragma once

#include "auth/ServerClock.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vexlo::server {

// The analytics collector at /analytics/collect (and the Measurement Protocol's own
// /mp/collect): keeps every event it receives as one JSON line {"name", "params", "user_id",
// "app_instance_id", "time" (ms: the event's time when the sender gave one, else the arrival),
// "received"} in an append-only file of the data folder. Like the real collector it never
// reports a problem to the sender. The validation addresses (/analytics/debug/collect,
// /debug/mp/collect) check a body against the protocol's limits and reserved names and answer
// {"validationMessages": [...]} without keeping anything.
// The file is bounded: when a line would take it past `maxFileBytes`, it is renamed to
// "<file>.1" (replacing the one before) and a new one begins, so the two never hold more than
// twice that.
// Traps: lines are appended without fsync; analytics are not worth a disk flush per request,
// so the last events before a crash may be lost. Network thread only.
class AnalyticsCollector {
public:
    AnalyticsCollector(std::filesystem::path file, const ServerClock& clock, size_t maxFileBytes = SIZE_MAX);
    ~AnalyticsCollector();
    AnalyticsCollector(const AnalyticsCollector&) = delete;
    AnalyticsCollector& operator=(const AnalyticsCollector&) = delete;

    // Returns how many events were kept.
    size_t collect(std::string_view body);
    static nlohmann::json validate(std::string_view body);

    static constexpr size_t MAX_BODY_BYTES = 130 * 1024;
    static constexpr size_t MAX_EVENTS = 25;

private:
    void open();
    void rotate();

    std::filesystem::path _file;
    size_t _maxFileBytes;
    size_t _fileBytes = 0;
    const ServerClock& _clock;
    std::FILE* _out = nullptr;
};

} // namespace vexlo::server
