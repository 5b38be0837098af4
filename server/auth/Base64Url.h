#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::server {

// base64url without padding, as JWTs use it. Decoding accepts input with or without padding
// and refuses any character outside the url-safe alphabet.
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

} // namespace vexlo::server
