#pragma once

#include <stdexcept>
#include <string>

namespace vexlo::server {

// The one exception type of the tree store for bad requests: an invalid path or key, a body that
// breaks the data rules, a value over a size limit, a malformed query. what() is the text the
// REST layer sends back verbatim as {"error": what()} with status 400; nothing was changed.
// Failures of the machine itself (an unwritable data folder, a failed disk write) are
// std::system_error instead, so that a caller never answers them as the client's fault.
class StoreError : public std::runtime_error {
public:
    enum class Kind { InvalidPath, InvalidData, TooLarge, InvalidQuery, StaleWrite };

    StoreError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , _kind(kind)
    {
    }
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// Texts shared with the REST layer.
inline constexpr const char* INVALID_PATH_TEXT = "Invalid path: Invalid token in path";
inline constexpr const char* INVALID_KEY_TEXT_TAIL = "Key value can't be empty or contain $ # [ ] / or .";
inline constexpr const char* INVALID_JSON_TEXT = "Invalid data; couldn't parse JSON object, array, or value.";
inline constexpr const char* NO_ORDER_BY_TEXT = "orderBy must be defined when other query parameters are defined";
inline constexpr const char* KEY_INDEX_TYPE_TEXT = "Provided key index type is invalid, must be string";

} // namespace vexlo::server
