/*
 * Parses short rule expressions and evaluates them against two small JSON trees, one as it stood
 * before a write and one as the write leaves it. The fixture owns the trees, the auth object and
 * the captures, and lends them out as raw pointers in a RuleScope, so a scope must not outlive its
 * fixture. Each result is reduced to true, false or error, which lets one table of cases cover the
 * language. The tests that need no fixture look mainly at the parser: the text and column of its
 * errors, its size limits, string escapes, and its advance answer about callers who are not signed
 * in.
 */
#include "rules/Expression.h"

#include "JsonView.h"
#include "rules/RulesError.h"

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

using testing::JsonView;

// Error stands apart from False because allows() answers false for both, so checking allows()
// alone could not tell a wrong type from a comparison that fails.
enum class Outcome { True, False, Error };

// GoogleTest finds this by argument-dependent lookup and prints the word in a failed EXPECT_EQ, so
// it has to stay in the same namespace as Outcome.
std::ostream& operator<<(std::ostream& out, Outcome outcome)
{
    return out << (outcome == Outcome::True ? "true" : outcome == Outcome::False ? "false" : "error");
}

// One room as the database would hold it, the rule sitting at /games/alice_bob.
class ExpressionTest : public ::testing::Test {
protected:
    ExpressionTest()
    {
        // Some members exist in this tree only, and the cases depend on it: configs is reached
        // through root or by two parent() steps from data, and nickname mixes two characters of
        // one UTF-16 unit with one of two units, giving length 4.
        _before = JsonView::root(nlohmann::json::parse(R"({
            "games": {"alice_bob": {"players": {
                "alice": {"state": "ready", "rating": 1520, "answer": "012", "nickname": "日本😀"},
                "bob": {"state": "ready"}}}},
            "configs": {"currentSeason": 15}})"));
        // Differs from the first tree in alice's state and in turn1, so a case that mixes up data
        // and newData gets a different answer.
        _after = JsonView::root(nlohmann::json::parse(R"({
            "games": {"alice_bob": {"players": {
                "alice": {"state": "receiveTurn1", "rating": 1520, "answer": "012", "turn1": "345"},
                "bob": {"state": "ready"}}}}})"));
        _data = _before->child("games/alice_bob");
        _newData = _after->child("games/alice_bob");
        _auth = {{"uid", "alice"}, {"provider", "anonymous"},
            {"token", {{"firebase", {{"sign_in_provider", "anonymous"}}}, {"sub", "alice"}}}};
        // Captures are strings even when they look like numbers, which is what makes $n == 12
        // false and $n === '12' true.
        _captures = {{"$roomId", "alice_bob"}, {"$n", "12"}};
    }

    // Fills the scope with borrowed pointers to the fixture's members. With signedIn false the
    // auth pointer stays null, which expressions see as auth == null.
    RuleScope scope(bool signedIn = true) const
    {
        RuleScope s;
        s.auth = signedIn ? &_auth : nullptr;
        // A fixed clock lets a case compare now with an exact number.
        s.nowMs = 1000;
        s.root = _before.get();
        s.data = _data.get();
        s.newData = _newData.get();
        s.captures = &_captures;
        return s;
    }

    // Both wildcards have to be declared here, since the parser rejects a $ name that is not among
    // the options' variables.
    static Expression parse(const std::string& text)
    {
        Expression::Options options;
        options.variables = {"$roomId", "$n"};
        return Expression::parse(text, options);
    }

    // Any result that is not a boolean counts as Error, so a case whose expression yields a number
    // or a string fails instead of passing for true.
    static Outcome outcome(const RuleValue& value)
    {
        if (value.type() != RuleValue::Type::Boolean) {
            return Outcome::Error;
        }
        return value.asBoolean() ? Outcome::True : Outcome::False;
    }

    std::unique_ptr<DataView> _before;
    std::unique_ptr<DataView> _after;
    std::unique_ptr<DataView> _data;
    std::unique_ptr<DataView> _newData;
    nlohmann::json _auth;
    RuleCaptures _captures;
};

// signedIn comes last with a default, so only the rows about a caller without auth need to spell
// it out.
struct EvalCase {
    const char* expression;
    Outcome expected;
    bool signedIn = true;
};

TEST_F(ExpressionTest, EvaluatesLikeTheRulesLanguage)
{
    // Several rows are chosen so that a wrong grouping changes the answer: 10 - 4 - 3 is 3 from
    // the left but 9 from the right, and true || false && false is true only if && binds tighter.
    // Lengths count UTF-16 units, so '😀' is 2. An error on the left of || is not rescued by a true
    // on the right, while a left side that already decides the result keeps an error on the right
    // from being reached. A child path with a forbidden key is merely missing, but an empty path
    // is an error.
    const EvalCase cases[] = {
        // Precedence and grouping, as in JavaScript.
        {"1 + 2 * 3 == 7", Outcome::True},
        {"(1 + 2) * 3 == 9", Outcome::True},
        {"10 - 4 - 3 == 3", Outcome::True},
        {"true || false && false", Outcome::True},
        {"!false && !(1 > 2)", Outcome::True},
        {"false ? false : 2 == 2", Outcome::True},
        {"true ? 1 == 2 : true", Outcome::False},
        {"false ? true : false ? true : 3 >= 3", Outcome::True},
        {"7 % 3 == 1 && -now < 0 && now == 1000", Outcome::True},
        // Equality never converts: a captured key is a string, not a number.
        {"$n == 12", Outcome::False},
        {"$n === '12' && $n + '' == '12' && 1 + '2' === '12'", Outcome::True},
        {"$n != 12", Outcome::True},
        {"null == null && 'a' !== 'b' && true != false", Outcome::True},
        {"1 == '1'", Outcome::False},
        {"'abc' < 'abd' && 2 <= 2 && 3 > 2.5", Outcome::True},
        // Wrong types are errors, and errors absorb what they meet.
        {"1 < 'a'", Outcome::Error},
        {"1 && true", Outcome::Error},
        {"!1", Outcome::Error},
        {"'a' ? true : false", Outcome::Error},
        {"'a' - 1 == 0", Outcome::Error},
        {"1 / 0 == 0", Outcome::Error},
        {"data == null", Outcome::Error},
        {"data.players.exists()", Outcome::Error},
        {"(1 < 'a') || true", Outcome::Error},
        // Short-circuits never look at the other side.
        {"false && data.players.exists()", Outcome::False},
        {"true || 1 < 'a'", Outcome::True},
        // auth
        {"auth != null && auth.uid == 'alice'", Outcome::True},
        {"auth.token.firebase.sign_in_provider == 'anonymous' && auth.provider === 'anonymous'", Outcome::True},
        {"auth.token.admin == true", Outcome::False},
        {"auth == null", Outcome::True, false},
        {"auth.uid == 'alice'", Outcome::Error, false},
        {"auth == null || auth.uid == 'x'", Outcome::True, false},
        // Strings
        {"'日本'.length == 2 && '😀'.length == 2 && ''.length == 0", Outcome::True},
        {"'placeholder'.contains('hold') && 'alice_bob'.beginsWith('alice_') && 'alice_bob'.endsWith('_bob')",
            Outcome::True},
        {"'alice_bob'.beginsWith('bob')", Outcome::False},
        {"'012'.matches(/^[0-9]{3,4}$/) && !'01a'.matches(/^[0-9]{3,4}$/) && !'01234'.matches(/^[0-9]{3,4}$/)",
            Outcome::True},
        {"'xABCx'.matches(/abc/i) && !'xABCx'.matches(/^abc/i)", Outcome::True},
        {"'a/b'.matches(/^[a-z\\/]+$/) && '$'.matches(/^\\$$/)", Outcome::True},
        {"$roomId.matches(/^[^_]+_[^_]+$/) && $roomId.beginsWith(auth.uid + '_')", Outcome::True},
        {"(1).length == 1", Outcome::Error},
        {"'a'.contains(1)", Outcome::Error},
        // Snapshots
        {"data.exists() && data.hasChildren() && data.hasChild('players/bob')", Outcome::True},
        {"data.child('players/alice/state').val() == 'ready'", Outcome::True},
        {"newData.child('players').child('alice').child('state').val() == 'receiveTurn1'", Outcome::True},
        {"data.child('players/alice').hasChildren(['state', 'answer', 'rating'])", Outcome::True},
        {"data.child('players/bob').hasChildren(['state', 'answer'])", Outcome::False},
        {"data.child('players/alice/state').hasChildren()", Outcome::False},
        {"data.child('players/alice/rating').isNumber() && data.child('players/alice/answer').isString()",
            Outcome::True},
        {"data.child('players/alice/rating').isString() || data.child('players/alice/rating').isBoolean()",
            Outcome::False},
        {"data.child('players/alice/turn1').exists() == false && newData.child('players/alice/turn1').val() == '345'",
            Outcome::True},
        {"data.child('players/alice/rating').val() + 20 == 1540", Outcome::True},
        {"data.child('players/alice/nickname').val().length == 4", Outcome::True},
        {"data.child('nothing/here').val() == null && !data.child('nothing').exists()", Outcome::True},
        {"data.child('bad.key').exists()", Outcome::False},
        {"data.child('players').val() == 'x'", Outcome::False},
        {"data.child('players').val() != null", Outcome::True},
        {"data.parent().parent().child('configs/currentSeason').val() == 15", Outcome::True},
        {"root.child('configs/currentSeason').val() === 15 && root.child('games/alice_bob').exists()", Outcome::True},
        {"root.parent().exists()", Outcome::Error},
        {"data.child('').exists()", Outcome::Error},
        {"data.child(1).exists()", Outcome::Error},
        {"data.hasChildren('players')", Outcome::Error},
        {"data.child('players/alice/rating').val().length > 0", Outcome::Error},
        {"'x'.exists()", Outcome::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        Expression expression = parse(c.expression);
        // Evaluated directly first, because only the RuleValue shows whether a denial was a plain
        // false or an error, and its description goes into the failure message.
        RuleValue value = expression.evaluate(scope(c.signedIn));
        EXPECT_EQ(outcome(value), c.expected) << value.describe();
        // allows() has to hold for a true result alone. For 1 < 'a' the value is an error, and the
        // rule must deny just as it does for false.
        EXPECT_EQ(expression.allows(scope(c.signedIn)), c.expected == Outcome::True);
    }
}

TEST_F(ExpressionTest, MissingScopePartsAreErrorsNotCrashes)
{
    // Leaves out the trees, auth and captures altogether. $n still parses, as parse() declares it,
    // so the gap shows up only during evaluation.
    RuleScope empty;
    for (const char* text : {"data.exists()", "newData.exists()", "root.exists()", "$n == '12'"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse(text).evaluate(empty).isError());
    }
    // Missing auth is an ordinary null and not an error, and the time of a default scope is 0, so
    // this rule can still allow.
    EXPECT_TRUE(parse("auth == null && now == 0").allows(empty));
}

// The message is matched as a substring, so a row can pin the column where it matters and leave it
// out elsewhere.
struct ParseErrorCase {
    const char* expression;
    const char* message; // expected inside what()
    bool forRead = false;
};

TEST(ExpressionParseTest, ErrorsSayWhereAndWhat)
{
    // Columns count from 1: in auth.uid = 'x' the '=' is the tenth character. An error at the end
    // of the text points one past it, so the three characters of "1 +" give column 4.
    const ParseErrorCase cases[] = {
        {"auth.uid = 'x'", "column 10: '=' assigns nothing here"},
        {"data.foo()", "column 6: unknown method 'foo'"},
        {"$nope == 'a'", "column 1: unknown variable $nope"},
        {"newData.exists()", "column 1: newData is not available in a .read rule", true},
        {"query.orderByChild == 'wins'", "column 1: unknown name 'query'"},
        {"data.getPriority() == 1", "unknown method 'getPriority'"},
        {"'abc", "column 1: string is not closed"},
        {"1 +", "column 4: unexpected end of expression"},
        {"1 2", "column 3: unexpected number after the end"},
        {"(1 == 1", "expected ')' but found end of expression"},
        {"data.child('a', 'b')", "child() takes 1 argument(s)"},
        {"data.exists(1)", "exists() takes 0 argument(s)"},
        {"'1'.matches('1')", "matches() takes a regular expression literal"},
        {"'1'.matches(/[0-9/)", "regular expression is not closed"},
        {"'1'.matches(/(/)", "bad regular expression"},
        {"'1'.matches(/a^b/)", "'^' may only start a regular expression"},
        {"'1'.matches(/a$b/)", "'$' may only end a regular expression"},
        {"'1'.matches(/a/g)", "unsupported regular expression flag 'g'"},
        {"data.#", "unexpected character '#'"},
        {"$ == 1", "'$' must start a wildcard name"},
        {"1.5e == 1", "malformed number"},
        {"'\\u12' == 'x'", "\\u needs four hexadecimal digits"},
        {"data.", "expected a member name after '.'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        Expression::Options options;
        // newData has no meaning for a read, so a row marked forRead turns it off. No variables
        // are declared here, which is why $nope is unknown.
        options.allowNewData = !c.forRead;
        try {
            Expression::parse(c.expression, options);
            // Reached only when parse() returns normally. Without it a malformed expression that
            // was accepted would pass unnoticed.
            ADD_FAILURE() << "parsed without error";
        } catch (const RulesError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(ExpressionParseTest, HostileSizesAreRefusedAtLoad)
{
    // Three shapes are tried because each grows in a different way: nested parentheses, prefix
    // operators that nest without any parentheses, and a flat chain.
    std::string deep = std::string(500, '(') + "true" + std::string(500, ')');
    EXPECT_THROW(Expression::parse(deep, {}), RulesError);
    std::string negations = std::string(500, '!') + "true";
    EXPECT_THROW(Expression::parse(negations, {}), RulesError);
    // The chain opens no parentheses but reaches 1 + 3000 * 4 = 12001 characters before the
    // comparison is added, so a limit on parentheses alone would let it through.
    std::string longChain = "1";
    for (int i = 0; i < 3000; ++i) {
        longChain += " + 1";
    }
    EXPECT_THROW(Expression::parse(longChain + " > 0", {}), RulesError);

    // Guards the other side of the limit: 50 levels must still load, so the accepted depth lies
    // somewhere from 50 up to below 500.
    std::string fine = std::string(50, '(') + "true" + std::string(50, ')');
    EXPECT_TRUE(Expression::parse(fine, {}).allows({}));
}

// Only forms that are sure count: a false answer means "perhaps", so every doubtful form is
// false here, and every true one is checked against evaluation with auth == null.
TEST(ExpressionParseTest, KnowsWhichRulesNeverAllowAnonymousCallers)
{
    Expression::Options options;
    options.variables = {"$uid"};
    // With || both sides must rule the caller out, so auth != null || false is true but auth !=
    // null || newData.exists() is not. Since && binds tighter, the row ending in || data.exists()
    // leaves a way in without auth. !(auth == null) would in fact deny such callers, yet the
    // answer is false because the form is not one of those recognised.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"false", true},
        {"true", false},
        {"auth != null", true},
        {"null !== auth", true},
        {"auth != null && auth.uid === $uid && newData.exists()", true},
        {"newData.exists() && auth != null", true},
        {"auth != null || false", true},
        {"auth != null || newData.exists()", false},
        {"auth != null && newData.exists() || data.exists()", false},
        {"auth == null", false},
        {"!(auth == null)", false},
        {"auth.uid === $uid", false},
        {"newData.val() === 'x'", false},
    };
    for (auto& [text, never] : cases) {
        SCOPED_TRACE(text);
        Expression expression = Expression::parse(text, options);
        EXPECT_EQ(expression.neverAllowsAnonymous(), never);
        // Checked in one direction only, because a false answer makes no promise about what
        // evaluation gives.
        if (never) {
            RuleCaptures captures = {{"$uid", "u"}};
            // Has captures but no auth and no trees. An expression that reaches newData first
            // gives an error instead of false, and allows() denies either way.
            RuleScope scope;
            scope.captures = &captures;
            EXPECT_FALSE(expression.allows(scope));
        }
    }
}

TEST(ExpressionParseTest, StringEscapesDecode)
{
    EXPECT_TRUE(
        Expression::parse(R"('\u65e5\u672c' == '日本' && "a\"b".length == 3 && '\ud83d\ude00' == '😀')", {}).allows({}));
}

} // namespace
} // namespace vexlo::server
