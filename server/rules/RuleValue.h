#pragma once

#include "store/DataView.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexlo::server {

// One value inside a rule expression while it is evaluated: a primitive, a snapshot (data,
// newData, root and what their methods return), an object that is not a snapshot (auth,
// auth.token and the objects inside it, or what val() gives for an object), a list literal (the
// argument of hasChildren), or Error.
//
// Error is how the language's failures travel: a wrong type, a member of null, an unknown
// operation. It absorbs every operation it meets, and a rule whose value is not exactly `true`
// refuses, so an error can only ever take access away.
//
// NOTE: an Object borrows the JSON it points into (the request's auth claims); a value must not
// outlive the evaluation that made it.
class RuleValue {
public:
    enum class Type { Error, Null, Boolean, Number, String, Snapshot, Object, List };

    static RuleValue error() { return RuleValue(Type::Error); }
    static RuleValue null() { return RuleValue(Type::Null); }
    static RuleValue boolean(bool value);
    static RuleValue number(double value);
    static RuleValue string(std::string value);
    static RuleValue snapshot(std::shared_ptr<const DataView> view);
    // `object` may be null for an object whose content rules cannot look into.
    static RuleValue object(const nlohmann::json* object);
    static RuleValue list(std::vector<RuleValue> items);
    // Primitives become primitives, objects and arrays become Object (borrowing `json`).
    static RuleValue fromJson(const nlohmann::json& json);

    Type type() const { return _type; }
    bool isError() const { return _type == Type::Error; }
    bool isTrue() const { return _type == Type::Boolean && _boolean; }

    bool asBoolean() const { return _boolean; }
    double asNumber() const { return _number; }
    const std::string& asString() const { return _string; }
    const DataView& asSnapshot() const { return *_snapshot; }
    const std::shared_ptr<const DataView>& snapshotHandle() const { return _snapshot; }
    const nlohmann::json* asObject() const { return _object; }
    const std::vector<RuleValue>& asList() const { return _list; }

    // For test messages and debugging: "error", "null", "true", "3", "\"a\"", "snapshot(/a/b)".
    std::string describe() const;

private:
    explicit RuleValue(Type type)
        : _type(type)
    {
    }

    Type _type;
    bool _boolean = false;
    double _number = 0;
    std::string _string;
    std::shared_ptr<const DataView> _snapshot;
    const nlohmann::json* _object = nullptr;
    std::vector<RuleValue> _list;
};

} // namespace vexlo::server
