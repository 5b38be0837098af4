// Expression::parse: a hand-written lexer and recursive-descent parser with JavaScript's
// operator precedence (?: below || below && below equality below comparison below + - below
// * / % below unary below member access and calls).

#include "rules/Expression.h"
#include "rules/ExpressionNode.h"
#include "rules/RulesError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include <re2/re2.h>

namespace vexlo::server {

namespace {

using Node = ExpressionNode;
using NodePtr = std::unique_ptr<ExpressionNode>;

// The kinds of token the lexer can produce. A regular expression has no kind of its own: it starts
// as the punctuator '/' and is read by lexRegex() only where matches() expects one.
enum class TokenType { End, Number, String, Identifier, Variable, Punct };

// One lexed token. For a number only `number` is filled and `text` stays empty, which is why
// describe() names numbers by kind instead of quoting them.
struct Token {
    TokenType type = TokenType::End;
    std::string text; // identifier, variable ("$uid"), punctuator or decoded string
    double number = 0;
    // Byte offset of the token's first character in the source, kept so that an error found after
    // the lexer has moved on can still point at the right column.
    std::size_t start = 0;
};

// Order matters, because advance() takes the first entry that matches. Longer punctuators must
// come before their own prefixes: with "==" ahead of "===", the text "a === b" would lex as "=="
// followed by a stray '='.
constexpr std::array PUNCTUATORS = {"===", "!==", "==", "!=", "<=", ">=", "&&", "||", "<", ">", "!", "+", "-", "*", "/",
    "%", "?", ":", "(", ")", "[", "]", ",", "."};

// Plain ASCII ranges, so the result does not depend on the locale and bytes of multi-byte UTF-8
// characters are never part of a name. '$' is not included; advance() handles it separately.
bool isIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentifierPart(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Encodes one code point as one to four UTF-8 bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82
// AC. It does not check for surrogates or values above 0x10FFFF; lexString() has already ruled
// both out.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// Turns the text of one expression into a node tree in a single pass. `_token` holds the one token
// of lookahead and `_pos` the offset just behind it; each grammar method starts with `_token` on
// its first token and leaves it on the first token it did not use. Each precedence level calls the
// next tighter one for its operands. An error throws out of the whole parse, so a Parser is used
// once and then dropped.
class Parser {
public:
    // Both arguments are kept by reference, not copied, so the text and the options must outlive
    // the parser. Reading the first token here sets up the lookahead the grammar methods rely on,
    // and means that construction can already throw.
    Parser(std::string_view text, const Expression::Options& options)
        : _text(text)
        , _options(options)
    {
        advance();
    }

    NodePtr parseAll()
    {
        NodePtr node = parseExpression();
        // The grammar methods stop quietly at a token they cannot use, so leftovers have to be
        // caught here. Without this check "true false" would load as just "true".
        if (_token.type != TokenType::End) {
            fail(_token.start, "unexpected " + describe(_token) + " after the end of the expression");
        }
        return node;
    }

private:
    // Offsets are zero-based bytes and columns start at 1, so offset 0 is reported as column 1.
    // Being noreturn lets callers end a value-returning path or a switch case with fail().
    [[noreturn]] void fail(std::size_t offset, const std::string& message) const
    {
        throw RulesError("column " + std::to_string(offset + 1) + ": " + message);
    }

    static std::string describe(const Token& token)
    {
        switch (token.type) {
        case TokenType::End:
            return "end of expression";
        case TokenType::Number:
            return "number";
        case TokenType::String:
            return "string";
        default:
            return "'" + token.text + "'";
        }
    }

    // Lexer ---------------------------------------------------------------------------------

    void advance()
    {
        // Moves `_token` to the next token, reading exactly one. At the end of the text it leaves
        // an End token and can be called again without harm. It must not look further ahead,
        // because the characters after a '/' may belong to a regular expression that these rules
        // cannot lex.
        while (_pos < _text.size()
            && (_text[_pos] == ' ' || _text[_pos] == '\t' || _text[_pos] == '\n' || _text[_pos] == '\r')) {
            ++_pos;
        }
        // Resets all fields, so no text or number of the previous token survives, and the type is
        // already End if only blanks were left.
        _token = Token {};
        _token.start = _pos;
        if (_pos >= _text.size()) {
            return;
        }
        char c = _text[_pos];
        if (isDigit(c)) {
            lexNumber();
        } else if (c == '\'' || c == '"') {
            lexString(c);
        } else if (isIdentifierStart(c)) {
            std::size_t begin = _pos;
            while (_pos < _text.size() && isIdentifierPart(_text[_pos])) {
                ++_pos;
            }
            _token.type = TokenType::Identifier;
            // Keywords such as true, null and auth are not told apart here; identifier() does
            // that. After a '.' the same words are therefore ordinary member names.
            _token.text = std::string(_text.substr(begin, _pos - begin));
        } else if (c == '$') {
            std::size_t begin = _pos++;
            while (_pos < _text.size() && isIdentifierPart(_text[_pos])) {
                ++_pos;
            }
            // Only the '$' itself was consumed, so there is no name behind it.
            if (_pos == begin + 1) {
                fail(begin, "'$' must start a wildcard name such as $uid");
            }
            _token.type = TokenType::Variable;
            // The text keeps its leading '$', and parsePrimary() compares it in that form with
            // Options::variables, so the names there must carry the '$' as well.
            _token.text = std::string(_text.substr(begin, _pos - begin));
        } else {
            for (const char* punct : PUNCTUATORS) {
                std::string_view p(punct);
                // substr() shortens its result at the end of the text, so a long punctuator simply
                // fails to match there instead of reading past it.
                if (_text.substr(_pos, p.size()) == p) {
                    _token.type = TokenType::Punct;
                    _token.text = std::string(p);
                    _pos += p.size();
                    return;
                }
            }
            if (c == '=') {
                fail(_pos, "'=' assigns nothing here; compare with '=='");
            }
            fail(_pos, std::string("unexpected character '") + c + "'");
        }
    }

    // Finds the extent of the number by hand and then lets from_chars convert exactly that range.
    // A sign is not part of the number: "-5" is a Negate node over the literal 5.
    void lexNumber()
    {
        std::size_t begin = _pos;
        while (_pos < _text.size() && isDigit(_text[_pos])) {
            ++_pos;
        }
        // The dot is taken only when a digit follows. "1.5" is one number, while "1.x" is the
        // number 1, a '.' and a name.
        if (_pos + 1 < _text.size() && _text[_pos] == '.' && isDigit(_text[_pos + 1])) {
            ++_pos;
            while (_pos < _text.size() && isDigit(_text[_pos])) {
                ++_pos;
            }
        }
        if (_pos < _text.size() && (_text[_pos] == 'e' || _text[_pos] == 'E')) {
            std::size_t mark = _pos++;
            if (_pos < _text.size() && (_text[_pos] == '+' || _text[_pos] == '-')) {
                ++_pos;
            }
            if (_pos >= _text.size() || !isDigit(_text[_pos])) {
                fail(mark, "malformed number");
            }
            while (_pos < _text.size() && isDigit(_text[_pos])) {
                ++_pos;
            }
        }
        // Refuses a name glued to a number, such as "12ab" or "0x10", which would otherwise split
        // into two tokens and give a less helpful error.
        if (_pos < _text.size() && isIdentifierStart(_text[_pos])) {
            fail(_pos, "malformed number");
        }
        double value = 0;
        auto [end, ec] = std::from_chars(_text.data() + begin, _text.data() + _pos, value);
        // A literal outside the range of a double, such as 1e999, is reported by from_chars as an
        // error and so fails the load instead of becoming infinity.
        if (ec != std::errc() || end != _text.data() + _pos) {
            fail(begin, "malformed number");
        }
        _token.type = TokenType::Number;
        _token.number = value;
    }

    uint32_t readHex4(std::size_t at)
    {
        if (at + 4 > _text.size()) {
            fail(at, "\\u needs four hexadecimal digits");
        }
        uint32_t value = 0;
        auto [end, ec] = std::from_chars(_text.data() + at, _text.data() + at + 4, value, 16);
        // from_chars stops at the first character that is not a digit and still reports success,
        // so "00g1" is caught only by comparing the end position.
        if (ec != std::errc() || end != _text.data() + at + 4) {
            fail(at, "\\u needs four hexadecimal digits");
        }
        return value;
    }

    // Decodes a literal up to the same kind of quote that opened it; the other kind is ordinary
    // text inside. The token holds the decoded value, not the source spelling.
    void lexString(char quote)
    {
        std::size_t begin = _pos++;
        std::string value;
        while (true) {
            if (_pos >= _text.size()) {
                fail(begin, "string is not closed");
            }
            char c = _text[_pos++];
            if (c == quote) {
                break;
            }
            if (c != '\\') {
                value += c;
                continue;
            }
            if (_pos >= _text.size()) {
                fail(begin, "string is not closed");
            }
            char e = _text[_pos++];
            switch (e) {
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'u': {
                uint32_t code = readHex4(_pos);
                _pos += 4;
                // A surrogate pair written as two escapes is one character.
                if (code >= 0xD800 && code < 0xDC00 && _pos + 6 <= _text.size() && _text[_pos] == '\\'
                    && _text[_pos + 1] == 'u') {
                    uint32_t low = readHex4(_pos + 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        _pos += 6;
                    }
                }
                // Catches a high half with no low half after it as well as a low half standing
                // first. A surrogate has no valid UTF-8 form, so it must not reach appendUtf8().
                // `_pos - 6` is the backslash of the escape just read.
                if (code >= 0xD800 && code < 0xE000) {
                    fail(_pos - 6, "lone surrogate in \\u escape");
                }
                appendUtf8(value, code);
                break;
            }
            default:
                value += e; // \\ \' \" \/ and any other escaped character stand for themselves
            }
        }
        _token.type = TokenType::String;
        _token.text = std::move(value);
    }

    // True when the '$' that ends `pattern` is escaped by an odd number of backslashes.
    static bool escapedDollar(const std::string& pattern)
    {
        // The pattern must not be empty, since size() - 1 would wrap around. For a\$ one backslash
        // is counted and the dollar is a literal character; for a\\$ there are two, which form an
        // escaped backslash, and the dollar is an anchor.
        std::size_t backslashes = 0;
        for (std::size_t i = pattern.size() - 1; i > 0 && pattern[i - 1] == '\\'; --i) {
            ++backslashes;
        }
        return backslashes % 2 == 1;
    }

    // Reads /pattern/flags starting at the current '/' token.
    std::shared_ptr<const re2::RE2> lexRegex()
    {
        // Works on a local `pos` from the '/' token onwards and ignores `_pos` until the end,
        // because the pattern is raw text and not a run of tokens.
        std::size_t begin = _token.start;
        std::size_t pos = begin + 1;
        std::string pattern;
        bool inClass = false;
        while (true) {
            if (pos >= _text.size()) {
                fail(begin, "regular expression is not closed");
            }
            char c = _text[pos++];
            if (c == '\\') {
                if (pos >= _text.size()) {
                    fail(begin, "regular expression is not closed");
                }
                // The backslash and the character after it are copied together, so an escaped '/',
                // '[' or ']' neither ends the pattern nor changes `inClass`. RE2 gets the escape
                // unchanged.
                pattern += c;
                pattern += _text[pos++];
                continue;
            }
            // Inside a character class '/' does not close the expression and '^' is not an anchor,
            // so /^[^/]+$/ is read as a whole.
            if (c == '[') {
                inClass = true;
            } else if (c == ']') {
                inClass = false;
            } else if (c == '/' && !inClass) {
                break;
            } else if (!inClass && c == '^' && !pattern.empty()) {
                // The hosted database anchors only at the ends; refusing here keeps the file deployable.
                fail(pos - 1, "'^' may only start a regular expression");
            } else if (!inClass && !pattern.empty() && pattern.back() == '$' && !escapedDollar(pattern)) {
                fail(pos - 1, "'$' may only end a regular expression");
            }
            pattern += c;
        }
        re2::RE2::Options options;
        // Keeps RE2 from logging a bad pattern itself; the message goes into the RulesError below.
        options.set_log_errors(false);
        while (pos < _text.size() && isIdentifierPart(_text[pos])) {
            if (_text[pos] != 'i') {
                fail(pos, std::string("unsupported regular expression flag '") + _text[pos] + "'");
            }
            options.set_case_sensitive(false);
            ++pos;
        }
        if (pattern.empty()) {
            fail(begin, "empty regular expression");
        }
        // Compiled once at load and shared by the node, so a bad pattern is found here and
        // evaluation does not have to compile it.
        auto regex = std::make_shared<const re2::RE2>(pattern, options);
        if (!regex->ok()) {
            fail(begin, "bad regular expression: " + regex->error());
        }
        // Puts the lexer behind the closing '/' and its flags, then loads the next token, so the
        // caller continues as after any other token.
        _pos = pos;
        advance();
        return regex;
    }

    bool isPunct(std::string_view p) const { return _token.type == TokenType::Punct && _token.text == p; }

    void expect(std::string_view p)
    {
        if (!isPunct(p)) {
            fail(_token.start, "expected '" + std::string(p) + "' but found " + describe(_token));
        }
        advance();
    }

    // Counts one level of nesting for as long as it lives, which bounds the parser's own recursion
    // and so its use of the stack. If the constructor throws, the destructor does not run and the
    // count stays raised; that does not matter, as the parse is over by then.
    struct DepthGuard {
        DepthGuard(Parser& parser, std::size_t at)
            : _parser(parser)
        {
            if (++_parser._depth > Expression::MAX_NESTING) {
                _parser.fail(at, "expression nested too deeply");
            }
        }
        ~DepthGuard() { --_parser._depth; }
        Parser& _parser;
    };

    // All nodes of a parsed tree are created here, so the count covers the whole tree. A sum of
    // 1000 ones takes 1000 literals and 999 operators, 1999 nodes, and passes; one more term makes
    // 2001 and is refused.
    NodePtr make(Node::Kind kind)
    {
        // Bounds the tree, whose depth the evaluator recurses through ("1+1+...+1" is deep).
        if (++_nodes > Expression::MAX_NODES) {
            fail(_token.start, "expression too long");
        }
        auto node = std::make_unique<Node>();
        node->kind = kind;
        return node;
    }

    NodePtr makeBinary(Node::Kind kind, Node::BinaryOp op, NodePtr left, NodePtr right)
    {
        NodePtr node = make(kind);
        node->op = op;
        node->operands.push_back(std::move(left));
        node->operands.push_back(std::move(right));
        return node;
    }

    // Grammar -------------------------------------------------------------------------------

    NodePtr parseExpression()
    {
        // Parentheses, call arguments, list items and ternary branches all come back through here,
        // so this guard counts each of them. The outermost expression takes the first level, which
        // leaves room for 99 nested parentheses.
        DepthGuard guard(*this, _token.start);
        NodePtr condition = parseOr();
        if (!isPunct("?")) {
            return condition;
        }
        advance();
        NodePtr whenTrue = parseExpression();
        expect(":");
        // Recursing for the last branch makes the operator group to the right: a ? b : c ? d : e
        // is a ? b : (c ? d : e).
        NodePtr whenFalse = parseExpression();
        NodePtr node = make(Node::Kind::Ternary);
        node->operands.push_back(std::move(condition));
        node->operands.push_back(std::move(whenTrue));
        node->operands.push_back(std::move(whenFalse));
        return node;
    }

    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        while (isPunct("||")) {
            advance();
            // Kind::Or alone says what the node does; the Equal passed along is only a filler for
            // the unused `op`. parseAnd() does the same.
            left = makeBinary(Node::Kind::Or, Node::BinaryOp::Equal, std::move(left), parseAnd());
        }
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseEquality();
        while (isPunct("&&")) {
            advance();
            left = makeBinary(Node::Kind::And, Node::BinaryOp::Equal, std::move(left), parseEquality());
        }
        return left;
    }

    NodePtr parseEquality()
    {
        NodePtr left = parseRelational();
        while (true) {
            std::optional<Node::BinaryOp> op;
            // The strict and loose spellings give the same node, so the tree does not record which
            // one the rule used.
            if (isPunct("==") || isPunct("===")) {
                op = Node::BinaryOp::Equal;
            } else if (isPunct("!=") || isPunct("!==")) {
                op = Node::BinaryOp::NotEqual;
            }
            if (!op) {
                return left;
            }
            advance();
            // The tree so far becomes the left operand, which groups equal operators to the left
            // without recursion. The other binary levels work the same way: 10 - 3 - 2 becomes (10
            // - 3) - 2, which is 5.
            left = makeBinary(Node::Kind::Binary, *op, std::move(left), parseRelational());
        }
    }

    NodePtr parseRelational()
    {
        NodePtr left = parseAdditive();
        while (true) {
            std::optional<Node::BinaryOp> op;
            if (isPunct("<")) {
                op = Node::BinaryOp::Less;
            } else if (isPunct("<=")) {
                op = Node::BinaryOp::LessEqual;
            } else if (isPunct(">")) {
                op = Node::BinaryOp::Greater;
            } else if (isPunct(">=")) {
                op = Node::BinaryOp::GreaterEqual;
            }
            if (!op) {
                return left;
            }
            advance();
            left = makeBinary(Node::Kind::Binary, *op, std::move(left), parseAdditive());
        }
    }

    NodePtr parseAdditive()
    {
        NodePtr left = parseMultiplicative();
        while (isPunct("+") || isPunct("-")) {
            auto op = isPunct("+") ? Node::BinaryOp::Add : Node::BinaryOp::Subtract;
            advance();
            left = makeBinary(Node::Kind::Binary, op, std::move(left), parseMultiplicative());
        }
        return left;
    }

    NodePtr parseMultiplicative()
    {
        NodePtr left = parseUnary();
        while (isPunct("*") || isPunct("/") || isPunct("%")) {
            auto op = isPunct("*") ? Node::BinaryOp::Multiply
                : isPunct("/")     ? Node::BinaryOp::Divide
                                   : Node::BinaryOp::Modulo;
            advance();
            left = makeBinary(Node::Kind::Binary, op, std::move(left), parseUnary());
        }
        return left;
    }

    NodePtr parseUnary()
    {
        if (isPunct("!") || isPunct("-")) {
            // Each prefix operator recurses once, so a long run such as "!!!!a" has to count as
            // nesting too.
            DepthGuard guard(*this, _token.start);
            NodePtr node = make(isPunct("!") ? Node::Kind::Not : Node::Kind::Negate);
            advance();
            node->operands.push_back(parseUnary());
            return node;
        }
        // Postfix parts bind tighter than a prefix operator, so !data.exists() negates the result
        // of the call.
        return parsePostfix();
    }

    struct MethodInfo {
        const char* name;
        Node::Method method;
        int minArgs;
        int maxArgs;
    };

    // Looks up a method by its exact, case-sensitive name and returns null for an unknown one. The
    // table is static, so the returned pointer stays valid. A new method needs an entry here with
    // its argument limits.
    static const MethodInfo* findMethod(std::string_view name)
    {
        static constexpr std::array<MethodInfo, 13> METHODS = {{
            {"val", Node::Method::Val, 0, 0},
            {"child", Node::Method::Child, 1, 1},
            {"parent", Node::Method::Parent, 0, 0},
            {"exists", Node::Method::Exists, 0, 0},
            {"hasChild", Node::Method::HasChild, 1, 1},
            {"hasChildren", Node::Method::HasChildren, 0, 1},
            {"isString", Node::Method::IsString, 0, 0},
            {"isNumber", Node::Method::IsNumber, 0, 0},
            {"isBoolean", Node::Method::IsBoolean, 0, 0},
            {"contains", Node::Method::Contains, 1, 1},
            {"beginsWith", Node::Method::BeginsWith, 1, 1},
            {"endsWith", Node::Method::EndsWith, 1, 1},
            {"matches", Node::Method::Matches, 1, 1},
        }};
        auto it = std::find_if(METHODS.begin(), METHODS.end(), [&](const MethodInfo& m) { return name == m.name; });
        return it == METHODS.end() ? nullptr : &*it;
    }

    NodePtr parsePostfix()
    {
        NodePtr node = parsePrimary();
        while (isPunct(".")) {
            advance();
            if (_token.type != TokenType::Identifier) {
                fail(_token.start, "expected a member name after '.' but found " + describe(_token));
            }
            // Name and position are copied because advance() overwrites `_token`.
            std::string name = _token.text;
            std::size_t nameStart = _token.start;
            advance();
            // Without a parenthesis the name is a property, as in auth.uid, and is not looked up
            // in the method table.
            if (!isPunct("(")) {
                NodePtr member = make(Node::Kind::Member);
                member->name = std::move(name);
                member->operands.push_back(std::move(node));
                node = std::move(member);
                continue;
            }
            const MethodInfo* info = findMethod(name);
            if (!info) {
                fail(nameStart, "unknown method '" + name + "'");
            }
            // Lives until the end of this loop pass, so it counts calls nested in arguments but
            // not chained ones. A chain like data.parent().parent() is held back by MAX_NODES
            // instead.
            DepthGuard guard(*this, nameStart);
            advance();
            NodePtr call = make(Node::Kind::Call);
            call->method = info->method;
            call->name = name;
            // The receiver is always operand 0 and the arguments follow it.
            call->operands.push_back(std::move(node));
            if (info->method == Node::Method::Matches) {
                // The lookahead is the bare '/' at this point and nothing behind it has been
                // lexed, which lexRegex() depends on.
                if (!isPunct("/")) {
                    fail(_token.start, "matches() takes a regular expression literal such as /^[0-9]+$/");
                }
                call->regex = lexRegex();
            } else if (!isPunct(")")) {
                call->operands.push_back(parseExpression());
                while (isPunct(",")) {
                    advance();
                    call->operands.push_back(parseExpression());
                }
            }
            // Operand 0 is the receiver and does not count, while a regular expression sits
            // outside `operands` and is added back. For matches(/a/) this gives 1 - 1 + 1 = 1.
            int args = int(call->operands.size()) - 1 + (call->regex ? 1 : 0);
            if (args < info->minArgs || args > info->maxArgs) {
                fail(nameStart,
                    name + "() takes " + std::to_string(info->minArgs)
                        + (info->maxArgs != info->minArgs ? " or " + std::to_string(info->maxArgs) : "")
                        + " argument(s)");
            }
            expect(")");
            node = std::move(call);
        }
        return node;
    }

    NodePtr parsePrimary()
    {
        // A copy, not a reference: the branches below call advance() and still need the old
        // token's text and position.
        const Token token = _token;
        switch (token.type) {
        case TokenType::End:
            fail(token.start, "unexpected end of expression");
        case TokenType::Number: {
            advance();
            NodePtr node = make(Node::Kind::Literal);
            node->literal = RuleValue::number(token.number);
            return node;
        }
        case TokenType::String: {
            advance();
            NodePtr node = make(Node::Kind::Literal);
            node->literal = RuleValue::string(token.text);
            return node;
        }
        case TokenType::Variable: {
            const auto& vars = _options.variables;
            if (std::find(vars.begin(), vars.end(), token.text) == vars.end()) {
                fail(token.start, "unknown variable " + token.text + " (no wildcard of that name above this rule)");
            }
            advance();
            NodePtr node = make(Node::Kind::Capture);
            node->name = token.text;
            return node;
        }
        case TokenType::Identifier:
            advance();
            return identifier(token);
        case TokenType::Punct:
            break;
        }
        if (token.text == "(") {
            advance();
            NodePtr inner = parseExpression();
            expect(")");
            // Parentheses leave no node behind; the shape of the tree already holds the grouping.
            return inner;
        }
        if (token.text == "[") {
            DepthGuard guard(*this, token.start);
            advance();
            NodePtr list = make(Node::Kind::List);
            // An empty list is accepted. A trailing comma is not, since an expression must follow
            // each comma.
            if (!isPunct("]")) {
                list->operands.push_back(parseExpression());
                while (isPunct(",")) {
                    advance();
                    list->operands.push_back(parseExpression());
                }
            }
            expect("]");
            return list;
        }
        fail(token.start, "unexpected " + describe(token));
    }

    // Resolves a bare name. The caller has already moved past it, so errors use the passed token's
    // position and not `_token`.
    NodePtr identifier(const Token& token)
    {
        const std::string& name = token.text;
        if (name == "true" || name == "false") {
            NodePtr node = make(Node::Kind::Literal);
            node->literal = RuleValue::boolean(name == "true");
            return node;
        }
        if (name == "null") {
            // A new node's literal is null by default, so nothing has to be set.
            return make(Node::Kind::Literal);
        }
        if (name == "auth") {
            return make(Node::Kind::Auth);
        }
        if (name == "now") {
            return make(Node::Kind::Now);
        }
        if (name == "root") {
            return make(Node::Kind::Root);
        }
        if (name == "data") {
            return make(Node::Kind::Data);
        }
        if (name == "newData") {
            // Refused while parsing, so a .read rule that mentions newData fails at load even if
            // that part would never be evaluated.
            if (!_options.allowNewData) {
                fail(token.start, "newData is not available in a .read rule");
            }
            return make(Node::Kind::NewData);
        }
        fail(token.start, "unknown name '" + name + "'");
    }

    std::string_view _text;
    const Expression::Options& _options;
    std::size_t _pos = 0;
    Token _token;
    // Levels of DepthGuard open right now; falls again as they close.
    int _depth = 0;
    // Nodes made so far; only ever grows.
    int _nodes = 0;
};

} // namespace

Expression Expression::parse(std::string_view text, const Options& options)
{
    Parser parser(text, options);
    NodePtr root = parser.parseAll();
    // The parser's views into `text` end with this call. The nodes own their strings and the
    // Expression gets its own copy of the source, so the caller may release `text` afterwards.
    // From here on the tree is reachable only as const.
    return Expression(std::shared_ptr<const ExpressionNode>(std::move(root)), std::string(text));
}

// Builds the one-node tree directly, with no parsing and so no RulesError. Its text is the same as
// if "true" or "false" had been parsed.
Expression Expression::constant(bool value)
{
    auto node = std::make_shared<ExpressionNode>();
    node->kind = ExpressionNode::Kind::Literal;
    node->literal = RuleValue::boolean(value);
    return Expression(std::move(node), value ? "true" : "false");
}

} // namespace vexlo::server
