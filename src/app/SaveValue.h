#pragma once
// One value of the save store: none, a 64-bit real, a bool, a text, a date-time, a list or a
// keyed record, nested freely. The store keeps values of this type under its keys, and the
// tagged JSON text below is how each value sits on disk.
//
// On-disk form (tagged JSON): none is null, a number a JSON number, a bool a JSON bool, a
// text a JSON string, a list a JSON array; every JSON object is a one-member tag:
// {"rec": {...}} holds a record's members in order, {"date": "2026-02-27T09:30:00.000+09:00"}
// a date-time and {"num": "nan" | "inf" | "-inf"} a real that JSON cannot write. Texts are
// always JSON strings, and a record's own members only ever appear inside "rec", so no text
// a player typed (a nickname, a watchword used as a record key) can read back as a date or
// any other tag.
//
// Traps: a SaveValue built from a string literal is a text, not a bool; integers become
// reals. Decoding refuses anything the encoder would not write (a foreign tag, a second
// member beside a tag, nesting deeper than MAX_DEPTH) instead of guessing.

#include "app/DateTime.h"
#include "app/OrderedRecord.h"

#include <concepts>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexlo {

class SaveValue;
using SaveList = std::vector<SaveValue>;
using SaveRecord = OrderedRecord<SaveValue>;

enum class SaveType { None, Number, Bool, Text, Date, List, Record };

class SaveValue {
public:
    // Deeper nesting than any player data needs; it bounds the recursion of decoding.
    static constexpr int MAX_DEPTH = 64;

    SaveValue() = default;
    SaveValue(double number)
        : _value(number)
    {
    }
    template <std::integral I>
    requires(!std::same_as<I, bool>) SaveValue(I number)
        : _value(static_cast<double>(number))
    {
    }
    SaveValue(bool flag)
        : _value(flag)
    {
    }
    SaveValue(std::string text)
        : _value(std::move(text))
    {
    }
    SaveValue(char const* text)
        : _value(std::string(text))
    {
    }
    SaveValue(std::string_view text)
        : _value(std::string(text))
    {
    }
    SaveValue(DateTime date)
        : _value(date)
    {
    }
    SaveValue(SaveList list)
        : _value(std::move(list))
    {
    }
    SaveValue(SaveRecord record)
        : _value(std::move(record))
    {
    }

    SaveType type() const { return static_cast<SaveType>(_value.index()); }
    bool isNone() const { return type() == SaveType::None; }

    // The held value when it has type T (double, bool, std::string, DateTime, SaveList,
    // SaveRecord), else null.
    template <class T> T const* getIf() const { return std::get_if<T>(&_value); }
    template <class T> T* getIf() { return std::get_if<T>(&_value); }

    friend bool operator==(SaveValue const& a, SaveValue const& b);

private:
    std::variant<std::monostate, double, bool, std::string, DateTime, SaveList, SaveRecord> _value;
};

class SaveValueDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tagged JSON text of a value, on one line. Text that is not valid UTF-8 is written
// with U+FFFD in place of the bad bytes (JSON cannot hold them).
std::string encodeSaveValue(SaveValue const& value);
// Throws SaveValueDecodeError for text that is not JSON or not a tagged value.
SaveValue decodeSaveValue(std::string_view text);

// Plain JSON for people and scripts: records as objects, dates as their ISO text, reals
// that JSON cannot write as null. Not readable back into a SaveValue.
nlohmann::ordered_json toPlainJson(SaveValue const& value);

} // namespace vexlo
