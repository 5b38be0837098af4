#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::server {

// Percent-decoding of one URL component. With `plusIsSpace` a '+' decodes to a space (form
// bodies and query strings); path segments keep '+'. nullopt for a broken escape or a decoded
// NUL byte, which no key or parameter may hold.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// Parses "a=1&b=2" (a query string or an x-www-form-urlencoded body). nullopt when any part
// does not decode. Repeated names are all kept, in order, so a caller can refuse them.
std::optional<std::multimap<std::string, std::string>> parseFormData(std::string_view text);

} // namespace vexlo::server
