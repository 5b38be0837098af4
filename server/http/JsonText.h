#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vexlo::server {

// Serialises an answer's JSON. Texts that came from outside (a form field's name, a query
// parameter) may hold bytes that are not UTF-8; a plain dump() throws on them. Here they become
// U+FFFD, so that building an answer can never fail.
inline std::string jsonText(const nlohmann::json& value, int indent = -1)
{
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vexlo::server
