#pragma once
// The database key of a friend-match watchword: both friends' devices must turn the same typed
// text into the same key, whatever script it is in.
//
// Not for: checking the watchword (any non-empty text up to the field's limit is accepted, no
// word filter); the text as typed is what the share sheet and "matchedWords" carry.
// Traps:
// - every byte that is not an ASCII letter or digit is percent-encoded with uppercase hex, so the
//   key never holds ".", "$", "#", "[", "]", "/", control characters or spaces, and "%" itself is
//   escaped: two different texts never share a key.
// - the input is taken as bytes; invalid UTF-8 still gives a valid key.

#include <string>
#include <string_view>

namespace vexlo {

std::string escapeWatchword(std::string_view watchword);

} // namespace vexlo
