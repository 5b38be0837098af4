#pragma once

#include <string_view>

namespace vexlo::server {

// Whether `text` is well-formed UTF-8 (no stray continuation bytes, overlong forms, surrogates or
// code points past U+10FFFF). Whatever the server echoes in a JSON text (keys, decoded form and
// query values) must pass this first: one stray byte makes the whole JSON text unreadable.
bool isUtf8(std::string_view text);

} // namespace vexlo::server
