/*
 * Rebuilds a JSON value recursively as the tree to be stored, and throws StoreError at the first
 * broken rule. One Path is moved down and up in step with the recursion, so a server value met at
 * any depth can look up the stored number at its own place in the base tree. Byte counts gather in
 * a member that is not reset here, so successive calls on one object share one total.
 */
#include "store/ValueRules.h"

#include "store/StoreError.h"

#include <cmath>
#include <limits>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

[[noreturn]] void invalid(const std::string& text)
{
    throw StoreError(StoreError::Kind::InvalidData, "Invalid data; " + text);
}

// Gives nullopt both for a missing node and for one that holds no number; the caller treats the
// two alike.
std::optional<json> storedNumber(const Node* node)
{
    if (!node)
        return std::nullopt;
    if (const auto* i = std::get_if<int64_t>(&node->value))
        return json(*i);
    if (const auto* d = std::get_if<double>(&node->value))
        return json(*d);
    return std::nullopt;
}

// A whole number the store keeps exactly: a 64-bit integer. (The parser gives non-negative
// integers as unsigned.)
bool isStorableInteger(const json& number)
{
    // The unsigned test comes first because only unsigned values can exceed the signed range:
    // 9223372036854775807 passes, 9223372036854775808 does not.
    return number.is_number_integer()
        && (!number.is_number_unsigned() || number.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX));
}

[[noreturn]] void wholeNumberOutOfRange()
{
    invalid("whole numbers must lie between -9223372036854775808 and 9223372036854775807.");
}

// Two whole numbers add exactly or not at all; with a decimal involved the sum is a decimal, as
// the hosted database's numbers are, but never an infinity.
json addNumbers(const json& a, const json& b)
{
    // Both integers must already fit in 64 signed bits, which the caller checks for the delta.
    // Stored 5 plus 2 gives the integer 7, while 5 plus 0.5 gives the decimal 5.5.
    if (a.is_number_integer() && b.is_number_integer()) {
        int64_t sum = 0;
        if (__builtin_add_overflow(a.get<int64_t>(), b.get<int64_t>(), &sum))
            invalid("the increment would take the whole number past 64 bits.");
        return sum;
    }
    double sum = a.get<double>() + b.get<double>();
    if (!std::isfinite(sum))
        invalid("the increment would make the number infinite.");
    return sum;
}

} // namespace

json ValueRules::normalize(const json& value, const Path& at)
{
    // The recursion changes the path in place, so it works on a copy.
    Path path = at;
    return normalizeAt(value, path);
}

json ValueRules::resolveServerValue(const json& sv, const Path& at) const
{
    if (sv.is_string() && sv.get_ref<const std::string&>() == "timestamp")
        return _nowMs;
    if (sv.is_object() && sv.size() == 1 && sv.contains("increment")) {
        const json& delta = sv["increment"];
        if (!delta.is_number())
            invalid("increment must be a number.");
        if (delta.is_number_integer() && !isStorableInteger(delta))
            wholeNumberOutOfRange();
        // The increment starts from the number in the base tree, not from anything else in the
        // value being normalised.
        std::optional<json> stored = storedNumber(findNode(_base, at));
        // A stored non-number (or nothing) is replaced by the delta itself.
        return stored ? addNumbers(*stored, delta) : delta;
    }
    invalid("unrecognized server value.");
}

json ValueRules::normalizeAt(const json& value, Path& at)
{
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        // A null result tells the enclosing object to leave the key out.
        return nullptr;
    case json::value_t::boolean:
        _bytes += 4;
        return value;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        if (!isStorableInteger(value))
            wholeNumberOutOfRange();
        _bytes += 8;
        return value;
    case json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            invalid("numbers must be finite.");
        _bytes += 8;
        return value;
    case json::value_t::string:
        if (value.get_ref<const std::string&>().size() > MAX_STRING_BYTES)
            throw StoreError(
                StoreError::Kind::TooLarge, "Invalid data; string value exceeds the maximum size of 10 MB.");
        _bytes += value.get_ref<const std::string&>().size();
        if (_bytes > MAX_WRITE_BYTES)
            throw StoreError(StoreError::Kind::TooLarge, "Invalid data; write exceeds the maximum size of 256 MB.");
        return value;
    case json::value_t::binary:
        invalid("binary values are not supported.");
    case json::value_t::array:
    case json::value_t::object:
        break;
    }
    if (value.is_object()) {
        // Handled before the depth check, since a server value resolves to a leaf and adds no
        // level.
        if (auto sv = value.find(".sv"); sv != value.end()) {
            if (value.size() != 1)
                invalid("a server value cannot have other children.");
            return resolveServerValue(*sv, at);
        }
        if (auto v = value.find(".value"); v != value.end()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (it.key() != ".value" && it.key() != ".priority")
                    invalid(".value cannot be combined with children.");
            }
            if (v->is_object() || v->is_array())
                invalid(".value must be a primitive.");
            // Only a primitive gets here, so this recursion goes one step and the path stays the
            // same.
            return normalizeAt(*v, at);
        }
    }
    // Only containers reach this check, and the starting path counts too: a primitive may sit at
    // the limit, but an object or array there is refused, even an empty one.
    if (at.size() >= MAX_DEPTH)
        invalid("data exceeds the maximum depth of 32 levels.");
    json result = json::object();
    auto addChild = [&](const std::string& key, const json& child) {
        at = at.child(key);
        json normalized = normalizeAt(child, at);
        // Back to the parent before the next sibling, or its path would be built beneath this
        // child.
        at = at.parent();
        if (!normalized.is_null())
            result.emplace(key, std::move(normalized));
        _bytes += key.size();
    };
    if (value.is_array()) {
        // Indexes keep their gaps: [7, null, 9] becomes {"0": 7, "2": 9}.
        for (std::size_t i = 0; i < value.size(); ++i)
            addChild(std::to_string(i), value[i]);
    } else {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == ".priority")
                continue;
            if (!Path::isValidKey(it.key()))
                invalid(INVALID_KEY_TEXT_TAIL);
            addChild(it.key(), it.value());
        }
    }
    // Emptiness travels upwards: in {"a": {"b": null}} the inner object becomes null, so "a" is
    // dropped and the whole value is null.
    if (result.empty())
        return nullptr;
    return result;
}

} // namespace vexlo::server
