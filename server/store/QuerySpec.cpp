/*
 * Turns REST query parameters into a QuerySpec and rejects what cannot run. fromParameters() first
 * settles orderBy, without which no bound or limit is allowed, then parses the bounds and limits,
 * and last checks their combinations. The checks here report through StoreError of kind
 * InvalidQuery, so a returned spec already meets what runQuery() demands of "$key" bounds.
 */
#include "store/QuerySpec.h"

#include "store/QueryRunner.h"
#include "store/StoreError.h"

#include <charconv>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

[[noreturn]] void invalidQuery(const std::string& text)
{
    throw StoreError(StoreError::Kind::InvalidQuery, text);
}

json parseLiteral(const std::string& text)
{
    // The false argument makes parse() return a discarded value instead of throwing, so malformed
    // text and containers share one error.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || value.is_object() || value.is_array())
        invalidQuery("Constraint index field must be a JSON primitive");
    return value;
}

uint32_t parseLimit(const std::string& name, const std::string& text)
{
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so end must have reached the end of the text: "12x"
    // yields 12 but is refused. A sign, a leading blank, 0 and values above 4294967295 are refused
    // too.
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        invalidQuery(name + " must be a positive integer");
    return value;
}

} // namespace

std::optional<QuerySpec> QuerySpec::fromParameters(const std::map<std::string, std::string>& parameters)
{
    auto find = [&](const char* name) -> const std::string* {
        auto it = parameters.find(name);
        return it == parameters.end() ? nullptr : &it->second;
    };
    const std::string* orderBy = find("orderBy");
    const std::string* startAt = find("startAt");
    const std::string* endAt = find("endAt");
    const std::string* equalTo = find("equalTo");
    const std::string* limitToFirst = find("limitToFirst");
    const std::string* limitToLast = find("limitToLast");
    bool constrained = startAt || endAt || equalTo || limitToFirst || limitToLast;
    if (!orderBy) {
        if (constrained)
            invalidQuery(NO_ORDER_BY_TEXT);
        return std::nullopt;
    }
    QuerySpec spec;
    json order = json::parse(*orderBy, nullptr, false);
    // Malformed JSON gives a discarded value, which is not a string either, so an orderBy of wins
    // without its quotes fails here.
    if (!order.is_string())
        invalidQuery("orderBy must be a valid JSON encoded path");
    const std::string& name = order.get_ref<const std::string&>();
    if (name == "$key") {
        spec.orderBy = OrderBy::Key;
    } else if (name == "$value") {
        spec.orderBy = OrderBy::Value;
    } else if (name == "$priority") {
        spec.orderBy = OrderBy::Priority;
    } else {
        spec.orderBy = OrderBy::Child;
        // The path parser's own error is replaced, so that the client is told which parameter was
        // wrong.
        try {
            spec.child = Path::parse(name);
        } catch (const StoreError&) {
            invalidQuery("orderBy must be a valid JSON encoded path");
        }
        if (spec.child.empty())
            invalidQuery("orderBy must be a valid JSON encoded path");
    }
    if (startAt)
        spec.startAt = Bound {parseLiteral(*startAt), std::nullopt};
    if (endAt)
        spec.endAt = Bound {parseLiteral(*endAt), std::nullopt};
    if (equalTo)
        spec.equalTo = Bound {parseLiteral(*equalTo), std::nullopt};
    if (limitToFirst)
        spec.limitToFirst = parseLimit("limitToFirst", *limitToFirst);
    if (limitToLast)
        spec.limitToLast = parseLimit("limitToLast", *limitToLast);
    if (spec.limitToFirst && spec.limitToLast)
        invalidQuery("limitToFirst and limitToLast cannot both be set");
    if (spec.equalTo && (spec.startAt || spec.endAt))
        invalidQuery("equalTo cannot be combined with startAt or endAt");
    // Has to come after orderBy and the bounds are set; a startAt of 5 with "$key" throws here.
    checkKeyBounds(spec);
    return spec;
}

std::string QuerySpec::orderByText() const
{
    switch (orderBy) {
    case OrderBy::Key:
        return "$key";
    case OrderBy::Value:
        return "$value";
    case OrderBy::Priority:
        return "$priority";
    case OrderBy::Child:
        break;
    }
    std::string text = child.toString();
    return text.substr(1);
}

} // namespace vexlo::server
