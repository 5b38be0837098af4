#pragma once

#include "rules/RuleValue.h"

#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

namespace vexlo::server {

// The parsed form of an Expression (internal to the rules library): a plain tree that the parser
// builds and the evaluator walks.
struct ExpressionNode {
    enum class Kind {
        Literal,
        Auth,
        Now,
        Root,
        Data,
        NewData,
        Capture, // name: "$uid"
        Member, // operands[0].name
        Call, // operands[0].method(operands[1..])
        Not,
        Negate,
        Binary,
        And,
        Or,
        Ternary,
        List,
    };
    enum class BinaryOp {
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Add,
        Subtract,
        Multiply,
        Divide,
        Modulo
    };
    enum class Method {
        Val,
        Child,
        Parent,
        Exists,
        HasChild,
        HasChildren,
        IsString,
        IsNumber,
        IsBoolean,
        Contains,
        BeginsWith,
        EndsWith,
        Matches,
    };

    Kind kind = Kind::Literal;
    BinaryOp op = BinaryOp::Equal;
    Method method = Method::Val;
    RuleValue literal = RuleValue::null();
    std::string name;
    std::vector<std::unique_ptr<ExpressionNode>> operands;
    std::shared_ptr<const re2::RE2> regex; // Matches only
};

} // namespace vexlo::server
