#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace vexlo::server {

// Parses a request body for a write. A body that is not JSON gives
// StoreError(InvalidData, INVALID_JSON_TEXT); an object key that breaks the key rules gives
// "Invalid data; couldn't parse key beginning at LINE:COLUMN. Key value can't be empty or
// contain $ # [ ] / or ." with the 1-based position of the key's opening quote; brackets nested
// deeper than the depth limit allows are refused before parsing. The names
// ".sv", ".priority" and ".value" are allowed where the data rules allow them (TreeStore checks
// the rest). Not for PATCH bodies' top-level keys, which are relative paths: pass
// BodyKind::Update and those may contain '/'.
enum class BodyKind { Value, Update };
nlohmann::json parseBody(std::string_view text, BodyKind kind = BodyKind::Value);

} // namespace vexlo::server
