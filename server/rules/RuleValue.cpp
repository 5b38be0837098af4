/*
 * Makes the values a rule expression works on and renders them as text. Each factory sets the type
 * tag and the one member that belongs to it and leaves the rest at their defaults, so an accessor
 * tells something only once the type is known. fromJson chooses the factory from the JSON's own
 * type, and describe goes by the tag.
 */
#include "rules/RuleValue.h"

#include <charconv>

namespace vexlo::server {

RuleValue RuleValue::boolean(bool value)
{
    RuleValue result(Type::Boolean);
    result._boolean = value;
    return result;
}

RuleValue RuleValue::number(double value)
{
    RuleValue result(Type::Number);
    result._number = value;
    return result;
}

RuleValue RuleValue::string(std::string value)
{
    RuleValue result(Type::String);
    result._string = std::move(value);
    return result;
}

RuleValue RuleValue::snapshot(std::shared_ptr<const DataView> view)
{
    // Without this a Snapshot could hold a null handle, which asSnapshot and describe dereference
    // unchecked.
    if (!view) {
        return error();
    }
    RuleValue result(Type::Snapshot);
    result._snapshot = std::move(view);
    return result;
}

RuleValue RuleValue::object(const nlohmann::json* object)
{
    RuleValue result(Type::Object);
    result._object = object;
    return result;
}

RuleValue RuleValue::list(std::vector<RuleValue> items)
{
    RuleValue result(Type::List);
    result._list = std::move(items);
    return result;
}

RuleValue RuleValue::fromJson(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return null();
    case nlohmann::json::value_t::boolean:
        return boolean(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        // Integers and fractions share one type, so 3 and 3.0 compare alike. Integers beyond 2^53
        // may be rounded.
        return number(json.get<double>());
    case nlohmann::json::value_t::string:
        return string(json.get<std::string>());
    default:
        // Keeps the address of the caller's JSON, so a temporary must not be passed here. An array
        // becomes an Object too, not a List.
        return object(&json);
    }
}

std::string RuleValue::describe() const
{
    switch (_type) {
    case Type::Error:
        return "error";
    case Type::Null:
        return "null";
    case Type::Boolean:
        return _boolean ? "true" : "false";
    case Type::Number: {
        char buffer[64];
        // Writes the shortest text that reads back as the same double: 3.0 gives "3" and 0.1 gives
        // "0.1".
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, _number);
        return ec == std::errc() ? std::string(buffer, end) : "number";
    }
    case Type::String:
        // Adds quotes and escapes. Bytes that are not valid UTF-8 are replaced, where the default
        // handler would throw.
        return nlohmann::json(_string).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Type::Snapshot:
        return "snapshot(" + _snapshot->path().toString() + ")";
    case Type::Object:
        return _object ? _object->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "object";
    case Type::List: {
        std::string text = "[";
        for (std::size_t i = 0; i < _list.size(); ++i) {
            text += (i ? ", " : "") + _list[i].describe();
        }
        return text + "]";
    }
    }
    return "error";
}

} // namespace vexlo::server
