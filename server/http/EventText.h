#pragma once

#include <string>
#include <string_view>

namespace vexlo::server {

// One Server-Sent Event as the database streams it: "event: NAME\ndata: DATA\n\n". `data` is
// one line of JSON (serialised JSON never holds a raw line break).
inline std::string eventText(std::string_view name, std::string_view data)
{
    std::string out;
    out.reserve(name.size() + data.size() + 16);
    out.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
    return out;
}

inline constexpr const char* KEEP_ALIVE_EVENT = "event: keep-alive\ndata: null\n\n";
inline constexpr const char* PERMISSION_CANCEL_EVENT = "event: cancel\ndata: \"Permission denied.\"\n\n";
inline constexpr const char* AUTH_REVOKED_EVENT = "event: auth_revoked\ndata: \"credential is no longer valid\"\n\n";

} // namespace vexlo::server
