/*
 * Evaluates a parsed rule expression against a scope that holds the auth data, the time, the
 * captures and the data views. The constructor walks the tree once to derive facts that hold for
 * any scope; evaluate() then runs a short-lived Evaluator that recurses from the root. Failure is
 * a value, not an exception: an error in any operand that is actually evaluated makes the whole
 * result an error. Only the short-circuit of && and ||, and the branch a ternary does not choose,
 * keep an operand from being evaluated.
 */
#include "rules/Expression.h"

#include "rules/ExpressionNode.h"

#include <charconv>
#include <cmath>

#include <re2/re2.h>

namespace vexlo::server {

namespace {

using Node = ExpressionNode;
using Type = RuleValue::Type;

// A handle on a view the caller owns for the whole evaluation.
std::shared_ptr<const DataView> borrow(const DataView* view)
{
    // The aliasing constructor with an empty owner gives a pointer that never deletes its target.
    // A snapshot made this way must not be used after the scope's view is gone.
    return std::shared_ptr<const DataView>(std::shared_ptr<const DataView>(), view);
}

// String length as the language counts it: UTF-16 code units.
double utf16Length(const std::string& text)
{
    double length = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) are skipped, so each character counts once, at its lead
        // byte. A lead byte from 0xF0 up starts a four-byte character, which takes a surrogate
        // pair in UTF-16: "é" (two bytes) counts 1, an emoji of four bytes counts 2.
        if ((c & 0xC0) != 0x80) {
            length += (c >= 0xF0) ? 2 : 1;
        }
    }
    return length;
}

// How a number reads when concatenated to a string ("3", "1.5"), as in JavaScript.
std::string numberText(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    if (value == 0) {
        return "0"; // also -0
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Gives nullopt for objects, snapshots, lists and errors, which arithmetic() turns into an error.
std::optional<std::string> concatenationText(const RuleValue& value)
{
    switch (value.type()) {
    case Type::String:
        return value.asString();
    case Type::Number:
        return numberText(value.asNumber());
    case Type::Boolean:
        return std::string(value.asBoolean() ? "true" : "false");
    case Type::Null:
        return std::string("null");
    default:
        return std::nullopt;
    }
}

// == as the language means it: values of different types are simply unequal (a captured key
// never equals a number); snapshots and lists cannot be compared at all.
RuleValue equals(const RuleValue& a, const RuleValue& b)
{
    auto comparable = [](Type t) { return t != Type::Snapshot && t != Type::List && t != Type::Error; };
    if (!comparable(a.type()) || !comparable(b.type())) {
        return RuleValue::error();
    }
    // No conversion takes place: 1 == "1" is false, not an error. An object compared with null
    // also ends here, which is how data.val() != null comes out true for an object.
    if (a.type() != b.type()) {
        return RuleValue::boolean(false);
    }
    switch (a.type()) {
    case Type::Null:
        return RuleValue::boolean(true);
    case Type::Boolean:
        return RuleValue::boolean(a.asBoolean() == b.asBoolean());
    case Type::Number:
        // NaN is unequal to itself, so x != x is true for it.
        return RuleValue::boolean(a.asNumber() == b.asNumber());
    case Type::String:
        return RuleValue::boolean(a.asString() == b.asString());
    case Type::Object:
        // Objects are equal only if they are the same JSON object in memory; contents are not
        // compared. Objects read from a snapshot carry a null pointer, so they equal nothing, not
        // even themselves.
        return RuleValue::boolean(a.asObject() != nullptr && a.asObject() == b.asObject());
    default:
        return RuleValue::error();
    }
}

// Reduces both sides to an order of -1, 0 or 1 and then applies the operator. Unlike equals(),
// mixed types are an error here, not false.
RuleValue compare(Node::BinaryOp op, const RuleValue& a, const RuleValue& b)
{
    int order = 0;
    if (a.type() == Type::Number && b.type() == Type::Number) {
        double x = a.asNumber();
        double y = b.asNumber();
        // Without this test NaN would leave the order at 0, and <= and >= would come out true.
        if (std::isnan(x) || std::isnan(y)) {
            return RuleValue::boolean(false);
        }
        order = x < y ? -1 : (x > y ? 1 : 0);
    } else if (a.type() == Type::String && b.type() == Type::String) {
        // Strings compare byte by byte, not as numbers or by locale: "10" is less than "9", and
        // "Z" is less than "a".
        int c = a.asString().compare(b.asString());
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        return RuleValue::error();
    }
    switch (op) {
    case Node::BinaryOp::Less:
        return RuleValue::boolean(order < 0);
    case Node::BinaryOp::LessEqual:
        return RuleValue::boolean(order <= 0);
    case Node::BinaryOp::Greater:
        return RuleValue::boolean(order > 0);
    // GreaterEqual: binary() passes only the four ordering operators.
    default:
        return RuleValue::boolean(order >= 0);
    }
}

RuleValue arithmetic(Node::BinaryOp op, const RuleValue& a, const RuleValue& b)
{
    // One string is enough to make + a concatenation: "a" + 1 is "a1", and null + "x" is "nullx".
    if (op == Node::BinaryOp::Add && (a.type() == Type::String || b.type() == Type::String)) {
        auto left = concatenationText(a);
        auto right = concatenationText(b);
        if (!left || !right) {
            return RuleValue::error();
        }
        return RuleValue::string(*left + *right);
    }
    // Nothing is converted to a number, so true + 1 is an error.
    if (a.type() != Type::Number || b.type() != Type::Number) {
        return RuleValue::error();
    }
    double x = a.asNumber();
    double y = b.asNumber();
    switch (op) {
    case Node::BinaryOp::Add:
        return RuleValue::number(x + y);
    case Node::BinaryOp::Subtract:
        return RuleValue::number(x - y);
    case Node::BinaryOp::Multiply:
        return RuleValue::number(x * y);
    case Node::BinaryOp::Divide:
        // A zero divisor is an error, so no infinity or NaN arises from it.
        return y == 0 ? RuleValue::error() : RuleValue::number(x / y);
    default:
        // The remainder takes the sign of the dividend: -7 % 3 is -1.
        return y == 0 ? RuleValue::error() : RuleValue::number(std::fmod(x, y));
    }
}

// Turns a location into a plain value, as val() does in a rule. An absent location becomes null
// and not an error, so rules can test for it.
RuleValue snapshotValue(const DataView& view)
{
    switch (view.kind()) {
    case DataView::Kind::Null:
        return RuleValue::null();
    case DataView::Kind::Object:
        // Rules can only test objects for presence; their content is reached with child().
        return RuleValue::object(nullptr);
    default: {
        nlohmann::json value = view.val();
        if (value.is_boolean()) {
            return RuleValue::boolean(value.get<bool>());
        }
        if (value.is_number()) {
            // Integers become doubles too, so those beyond 2^53 may be rounded: 9007199254740993
            // reads as 9007199254740992.
            return RuleValue::number(value.get<double>());
        }
        if (value.is_string()) {
            return RuleValue::string(value.get<std::string>());
        }
        return RuleValue::null();
    }
    }
}

// Walks the tree for a single evaluation. It keeps only a reference to the scope and changes
// nothing, so the tree can be reused for the next evaluation.
class Evaluator {
public:
    explicit Evaluator(const RuleScope& scope)
        : _scope(scope)
    {
    }

    RuleValue eval(const Node& node) const
    {
        switch (node.kind) {
        case Node::Kind::Literal:
            return node.literal;
        case Node::Kind::Auth:
            // Missing auth is null, so that auth != null can be asked. A missing view further down
            // is an error instead, since a rule has no way to test for it.
            return _scope.auth ? RuleValue::object(_scope.auth) : RuleValue::null();
        case Node::Kind::Now:
            return RuleValue::number(double(_scope.nowMs));
        case Node::Kind::Root:
            return _scope.root ? RuleValue::snapshot(borrow(_scope.root)) : RuleValue::error();
        case Node::Kind::Data:
            return _scope.data ? RuleValue::snapshot(borrow(_scope.data)) : RuleValue::error();
        case Node::Kind::NewData:
            return _scope.newData ? RuleValue::snapshot(borrow(_scope.newData)) : RuleValue::error();
        case Node::Kind::Capture:
            return capture(node.name);
        case Node::Kind::Member:
            return member(eval(*node.operands[0]), node.name);
        case Node::Kind::Call:
            return call(node);
        case Node::Kind::Not: {
            RuleValue operand = eval(*node.operands[0]);
            // There is no truthiness: !null and !"" are errors, and so are non-boolean operands of
            // &&, || and the ternary condition.
            return operand.type() == Type::Boolean ? RuleValue::boolean(!operand.asBoolean()) : RuleValue::error();
        }
        case Node::Kind::Negate: {
            RuleValue operand = eval(*node.operands[0]);
            return operand.type() == Type::Number ? RuleValue::number(-operand.asNumber()) : RuleValue::error();
        }
        case Node::Kind::Binary:
            return binary(node);
        case Node::Kind::And:
        case Node::Kind::Or: {
            // The left side must be a boolean before the right side matters, so an error on the
            // left is not rescued by a true on the right.
            RuleValue left = eval(*node.operands[0]);
            if (left.type() != Type::Boolean) {
                return RuleValue::error();
            }
            bool isAnd = node.kind == Node::Kind::And;
            // One test serves both operators: && stops at false and || stops at true. This lets
            // auth != null && auth.uid == "x" yield false without auth, although auth.uid alone
            // would be an error.
            if (left.asBoolean() != isAnd) {
                return left; // false && x, true || x: x is never looked at
            }
            RuleValue right = eval(*node.operands[1]);
            return right.type() == Type::Boolean ? right : RuleValue::error();
        }
        case Node::Kind::Ternary: {
            RuleValue condition = eval(*node.operands[0]);
            if (condition.type() != Type::Boolean) {
                return RuleValue::error();
            }
            // The branch not chosen is never evaluated, so an error in it does no harm. The chosen
            // one may have any type.
            return eval(*node.operands[condition.asBoolean() ? 1 : 2]);
        }
        case Node::Kind::List: {
            std::vector<RuleValue> items;
            for (const auto& operand : node.operands) {
                items.push_back(eval(*operand));
                if (items.back().isError()) {
                    return RuleValue::error();
                }
            }
            return RuleValue::list(std::move(items));
        }
        }
        return RuleValue::error();
    }

private:
    // Searches from the back, so the last binding of a name wins: with ("$id", "a") followed by
    // ("$id", "b"), the result is "b". An unbound name is an error.
    RuleValue capture(const std::string& name) const
    {
        if (_scope.captures) {
            for (auto it = _scope.captures->rbegin(); it != _scope.captures->rend(); ++it) {
                if (it->first == name) {
                    return RuleValue::string(it->second);
                }
            }
        }
        return RuleValue::error();
    }

    static RuleValue member(const RuleValue& target, const std::string& name)
    {
        if (target.type() == Type::String && name == "length") {
            return RuleValue::number(utf16Length(target.asString()));
        }
        // An object that came from a snapshot has no JSON behind it and falls through to the error
        // below.
        if (target.type() == Type::Object && target.asObject() && target.asObject()->is_object()) {
            const nlohmann::json& object = *target.asObject();
            auto it = object.find(name);
            // A missing key is null, not an error, so a rule can compare an optional auth field
            // with null.
            return it == object.end() ? RuleValue::null() : RuleValue::fromJson(*it);
        }
        return RuleValue::error(); // auth.uid without auth, data.foo without child(), ...
    }

    // Evaluates both sides before the operator is looked at, unlike && and ||. The first error
    // ends the work.
    RuleValue binary(const Node& node) const
    {
        RuleValue left = eval(*node.operands[0]);
        if (left.isError()) {
            return left;
        }
        RuleValue right = eval(*node.operands[1]);
        if (right.isError()) {
            return right;
        }
        switch (node.op) {
        case Node::BinaryOp::Equal:
            return equals(left, right);
        case Node::BinaryOp::NotEqual: {
            RuleValue same = equals(left, right);
            // An error must pass through unchanged; there is no boolean in it to invert.
            return same.isError() ? same : RuleValue::boolean(!same.asBoolean());
        }
        case Node::BinaryOp::Less:
        case Node::BinaryOp::LessEqual:
        case Node::BinaryOp::Greater:
        case Node::BinaryOp::GreaterEqual:
            return compare(node.op, left, right);
        default:
            return arithmetic(node.op, left, right);
        }
    }

    // Operand 0 is the value the method is called on, the others are its arguments. Arguments are
    // evaluated before the target's type is checked, and the first error among them ends the call.
    RuleValue call(const Node& node) const
    {
        RuleValue target = eval(*node.operands[0]);
        std::vector<RuleValue> args;
        for (std::size_t i = 1; i < node.operands.size(); ++i) {
            args.push_back(eval(*node.operands[i]));
            if (args.back().isError()) {
                return RuleValue::error();
            }
        }
        // Null stands for both a missing argument and one that is not a string, so callers need a
        // single test. The pointer refers into args, which must not change after this.
        auto stringArg = [&](std::size_t i) -> const std::string* {
            return i < args.size() && args[i].type() == Type::String ? &args[i].asString() : nullptr;
        };

        // The string methods are settled in this first switch; whatever passes it needs a snapshot
        // as its target.
        switch (node.method) {
        case Node::Method::Contains:
        case Node::Method::BeginsWith:
        case Node::Method::EndsWith:
        case Node::Method::Matches: {
            if (target.type() != Type::String) {
                return RuleValue::error();
            }
            const std::string& text = target.asString();
            if (node.method == Node::Method::Matches) {
                // Uses the regex stored in the node, which must be set for this method; the
                // evaluated arguments are not consulted. The match is not anchored: "b" matches
                // "abc", so a pattern needs ^ and $ to cover the whole text.
                return RuleValue::boolean(re2::RE2::PartialMatch(text, *node.regex));
            }
            // An empty string is accepted here, and all three tests then hold, whereas child() and
            // hasChild() reject an empty path.
            const std::string* part = stringArg(0);
            if (!part) {
                return RuleValue::error();
            }
            if (node.method == Node::Method::Contains) {
                return RuleValue::boolean(text.find(*part) != std::string::npos);
            }
            if (node.method == Node::Method::BeginsWith) {
                return RuleValue::boolean(text.starts_with(*part));
            }
            return RuleValue::boolean(text.ends_with(*part));
        }
        default:
            break;
        }

        if (target.type() != Type::Snapshot) {
            return RuleValue::error();
        }
        const DataView& view = target.asSnapshot();
        switch (node.method) {
        case Node::Method::Val:
            return snapshotValue(view);
        case Node::Method::Child: {
            const std::string* path = stringArg(0);
            if (!path || path->empty()) {
                return RuleValue::error();
            }
            // The returned snapshot owns the new view, in contrast to the borrowed views of root,
            // data and newData.
            return RuleValue::snapshot(std::shared_ptr<const DataView>(view.child(*path)));
        }
        case Node::Method::Parent: {
            std::unique_ptr<DataView> parent = view.parent();
            // Without a parent the result is an error, not null.
            return parent ? RuleValue::snapshot(std::shared_ptr<const DataView>(std::move(parent)))
                          : RuleValue::error();
        }
        case Node::Method::Exists:
            return RuleValue::boolean(view.exists());
        case Node::Method::HasChild: {
            const std::string* path = stringArg(0);
            if (!path || path->empty()) {
                return RuleValue::error();
            }
            return RuleValue::boolean(view.hasChild(*path));
        }
        case Node::Method::HasChildren: {
            // Without arguments this asks for any child at all; with one, it must be a list of
            // names, so hasChildren("a") is an error.
            if (args.empty()) {
                return RuleValue::boolean(view.hasChildren());
            }
            if (args[0].type() != Type::List) {
                return RuleValue::error();
            }
            std::vector<std::string> names;
            for (const RuleValue& item : args[0].asList()) {
                // One bad name makes the whole call an error, whether or not the other names
                // exist.
                if (item.type() != Type::String || item.asString().empty()) {
                    return RuleValue::error();
                }
                names.push_back(item.asString());
            }
            return RuleValue::boolean(view.hasChildren(names));
        }
        case Node::Method::IsString:
            return RuleValue::boolean(view.isString());
        case Node::Method::IsNumber:
            return RuleValue::boolean(view.isNumber());
        case Node::Method::IsBoolean:
            return RuleValue::boolean(view.isBoolean());
        default:
            return RuleValue::error();
        }
    }

    const RuleScope& _scope;
};

} // namespace

namespace {

// Covers the whole tree, including branches an evaluation may skip, so a flag means that the view
// may be read, not that it will be. Flags are only ever switched on, so they must start out false.
void findUses(const ExpressionNode& node, bool& data, bool& newData)
{
    data = data || node.kind == ExpressionNode::Kind::Data;
    newData = newData || node.kind == ExpressionNode::Kind::NewData;
    for (const auto& operand : node.operands) {
        findUses(*operand, data, newData);
    }
}

// Whether `node` can never evaluate to true while auth is null, whatever the data. Only forms
// that are sure count (a literal that is not true, auth != null, and/or of such); anything else
// may be true.
bool neverTrueWithoutAuth(const ExpressionNode& node)
{
    using Kind = ExpressionNode::Kind;
    // False is the cautious answer, meaning "may be true". So auth != null && data.exists() gives
    // true, since one sure side is enough for &&, while auth != null || data.exists() gives false,
    // since || needs both sides to be sure.
    switch (node.kind) {
    case Kind::Literal:
        return !node.literal.isTrue();
    case Kind::And:
        return neverTrueWithoutAuth(*node.operands[0]) || neverTrueWithoutAuth(*node.operands[1]);
    case Kind::Or:
        return neverTrueWithoutAuth(*node.operands[0]) && neverTrueWithoutAuth(*node.operands[1]);
    case Kind::Binary: {
        // Accepts auth != null and null != auth. A form such as auth.uid != null also fails
        // without auth, but it is not recognised and counts as possibly true.
        if (node.op != ExpressionNode::BinaryOp::NotEqual)
            return false;
        auto isNull = [](const ExpressionNode& n) {
            return n.kind == Kind::Literal && n.literal.type() == RuleValue::Type::Null;
        };
        const ExpressionNode& left = *node.operands[0];
        const ExpressionNode& right = *node.operands[1];
        return (left.kind == Kind::Auth && isNull(right)) || (right.kind == Kind::Auth && isNull(left));
    }
    default:
        return false;
    }
}

} // namespace

Expression::Expression(std::shared_ptr<const ExpressionNode> root, std::string text)
    : _root(std::move(root))
    , _text(std::move(text))
{
    // Reads through the member because the parameter has been moved from. The root must not be
    // null. The tree is const, so the facts found here stay valid for the object's lifetime.
    findUses(*_root, _usesData, _usesNewData);
    _neverAllowsAnonymous = neverTrueWithoutAuth(*_root);
}

RuleValue Expression::evaluate(const RuleScope& scope) const
{
    // The result can be of any type, including an error, so the caller has to check for true
    // rather than assume a boolean.
    return Evaluator(scope).eval(*_root);
}

} // namespace vexlo::server
