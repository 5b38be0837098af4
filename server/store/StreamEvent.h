#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace vexlo::server {

// One event of the SSE stream for one listener: `event: put` or `event: patch` with
// data {"path": path, "data": data}. path is relative to the listener's location ("/" for the
// location itself); for a patch, data is an object whose keys are relative paths below `path`.
struct StreamEvent {
    enum class Type { Put, Patch };

    Type type = Type::Put;
    std::string path = "/";
    nlohmann::json data;

    // Filled in by the first receiver that serialises the event, for the others that receive
    // this same event (every listener at one location does): one text however many streams.
    mutable std::shared_ptr<const std::string> text;

    const char* name() const { return type == Type::Put ? "put" : "patch"; }
    // The text after "data: ".
    std::string payload() const { return nlohmann::json {{"path", path}, {"data", data}}.dump(); }
};

using ListenerId = uint64_t;
using Listener = std::function<void(const StreamEvent&)>;

} // namespace vexlo::server
