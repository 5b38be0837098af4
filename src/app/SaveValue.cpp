/*
 * Turns save values into tagged JSON text and back, and into an untagged form for reading.
 * Encoding walks the value recursively and wraps records, dates and non-finite reals in a
 * one-member object. Decoding runs the same path in reverse: decode handles the plain JSON kinds
 * and hands every object to decodeTagged, which calls decode again for a record's members.
 * Whatever fits neither is refused with SaveValueDecodeError.
 */
#include "app/SaveValue.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace vexlo {

using Json = nlohmann::ordered_json;

namespace {

constexpr char const* RECORD_TAG = "rec";
constexpr char const* DATE_TAG = "date";
constexpr char const* NUMBER_TAG = "num";

// Whole numbers are written without a fraction ("1500", not "1500.0"); both read back as
// the same real, and the shorter form is what a person looking at the file expects.
Json numberJson(double number)
{
    constexpr double EXACT_LIMIT = 9007199254740992.0; // 2^53
    // Below 2^53 every whole double survives the trip through an integer unchanged, and the cast
    // cannot overflow. Negative zero stays a real because integer 0 would lose its sign: 1500.0
    // becomes 1500, while 0.5 and -0.0 stay as they are.
    if (number == std::trunc(number) && std::fabs(number) < EXACT_LIMIT && !(number == 0 && std::signbit(number)))
        return static_cast<std::int64_t>(number);
    return number;
}

Json encodeNumber(double number)
{
    if (std::isfinite(number))
        return numberJson(number);
    Json tagged = Json::object();
    tagged[NUMBER_TAG] = std::isnan(number) ? "nan" : (number > 0 ? "inf" : "-inf");
    return tagged;
}

// A record's keys are unique already; appending to the member vector skips the search
// that operator[] makes for every key (quadratic for the 200 watchwords of a record).
template <class Convert> void appendMembers(Json& members, SaveRecord const& record, Convert convert)
{
    auto& object = members.get_ref<Json::object_t&>();
    object.reserve(record.size());
    for (auto const& [key, element] : record)
        object.emplace_back(key, convert(element));
}

Json encode(SaveValue const& value)
{
    switch (value.type()) {
    case SaveType::None:
        return nullptr;
    case SaveType::Number:
        return encodeNumber(*value.getIf<double>());
    case SaveType::Bool:
        return *value.getIf<bool>();
    case SaveType::Text:
        return *value.getIf<std::string>();
    case SaveType::Date: {
        Json tagged = Json::object();
        tagged[DATE_TAG] = value.getIf<DateTime>()->toIsoText();
        return tagged;
    }
    case SaveType::List: {
        Json list = Json::array();
        for (auto const& element : *value.getIf<SaveList>())
            list.push_back(encode(element));
        return list;
    }
    case SaveType::Record: {
        Json members = Json::object();
        appendMembers(members, *value.getIf<SaveRecord>(), encode);
        Json tagged = Json::object();
        tagged[RECORD_TAG] = std::move(members);
        return tagged;
    }
    }
    return nullptr;
}

[[noreturn]] void refuse(std::string const& why)
{
    throw SaveValueDecodeError(why);
}

SaveValue decodeTagged(Json const& object, int depth);

SaveValue decode(Json const& json, int depth)
{
    // The outermost value has depth 0 and each list element or record member adds one, so depth 64
    // still passes and 65 is refused. A tag and its payload count as one level, since decodeTagged
    // receives the depth unchanged.
    if (depth > SaveValue::MAX_DEPTH)
        refuse("value nested too deeply");
    switch (json.type()) {
    case Json::value_t::null:
        return {};
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        // The parser yields a signed integer for -3 and an unsigned one for 1500. Both must become
        // doubles, the only number a SaveValue holds, or whole numbers written by numberJson would
        // not load.
        return static_cast<double>(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(json.get<std::uint64_t>());
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return json.get<std::string>();
    case Json::value_t::array: {
        SaveList list;
        list.reserve(json.size());
        for (auto const& element : json)
            list.push_back(decode(element, depth + 1));
        return list;
    }
    case Json::value_t::object:
        return decodeTagged(json, depth);
    default:
        refuse("not a save value");
    }
}

SaveValue decodeTagged(Json const& object, int depth)
{
    // Checked before begin() is read, so an empty object is refused rather than dereferenced.
    if (object.size() != 1)
        refuse("an object must be exactly one tag");
    auto const member = object.begin();
    std::string const& tag = member.key();
    Json const& payload = member.value();
    if (tag == RECORD_TAG) {
        if (!payload.is_object())
            refuse("a record tag must hold an object");
        SaveRecord record;
        record.reserve(payload.size());
        // A parsed object holds each key once, so members can be appended in file order without
        // looking for an earlier one.
        for (auto it = payload.begin(); it != payload.end(); ++it)
            record.appendNew(it.key(), decode(it.value(), depth + 1));
        return record;
    }
    // Every tag other than a record carries a text. An unknown tag with another payload, such as
    // {"x": 3}, therefore fails here and not at the unknown-tag refusal below.
    if (!payload.is_string())
        refuse("tag '" + tag + "' must hold a text");
    auto const& text = payload.get_ref<std::string const&>();
    if (tag == DATE_TAG) {
        auto date = DateTime::fromIsoText(text);
        if (!date)
            refuse("not a date: " + text);
        return *date;
    }
    if (tag == NUMBER_TAG) {
        if (text == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "inf")
            return std::numeric_limits<double>::infinity();
        if (text == "-inf")
            return -std::numeric_limits<double>::infinity();
        refuse("not a number tag: " + text);
    }
    refuse("unknown tag '" + tag + "'");
}

} // namespace

bool operator==(SaveValue const& a, SaveValue const& b)
{
    // Values of different types are never equal, so the number 1 differs from true. A NaN differs
    // even from itself, and so does its copy.
    return a._value == b._value;
}

std::string encodeSaveValue(SaveValue const& value)
{
    // Indent -1 keeps the text on one line, and the false leaves Japanese text unescaped. The
    // replace handler matters because the default one throws on invalid UTF-8.
    return encode(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

SaveValue decodeSaveValue(std::string_view text)
{
    // With exceptions off, malformed or empty text gives a discarded value, which is then reported
    // as this module's own error type instead of the JSON library's.
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        throw SaveValueDecodeError("not JSON");
    return decode(json, 0);
}

// Takes the same walk as encode but drops the tags, so a date and a text with the same characters
// come out alike; that is why the result cannot be decoded.
Json toPlainJson(SaveValue const& value)
{
    switch (value.type()) {
    case SaveType::None:
        return nullptr;
    case SaveType::Number: {
        double const number = *value.getIf<double>();
        return std::isfinite(number) ? numberJson(number) : Json(nullptr);
    }
    case SaveType::Bool:
        return *value.getIf<bool>();
    case SaveType::Text:
        return *value.getIf<std::string>();
    case SaveType::Date:
        return value.getIf<DateTime>()->toIsoText();
    case SaveType::List: {
        Json list = Json::array();
        for (auto const& element : *value.getIf<SaveList>())
            list.push_back(toPlainJson(element));
        return list;
    }
    case SaveType::Record: {
        Json members = Json::object();
        appendMembers(members, *value.getIf<SaveRecord>(), toPlainJson);
        return members;
    }
    }
    return nullptr;
}

} // namespace vexlo
