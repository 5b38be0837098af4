/*
 * Loads rules files that are broken in one way each and checks that RulesEngine refuses them with
 * a RulesError that says where the trouble is. The tests go through fromText(), with a made-up
 * file name that should lead the message, and through fromFile() for a file that cannot be read.
 */
#include "rules/RulesEngine.h"
#include "rules/RulesError.h"

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

struct BadRulesCase {
    const char* text;
    const char* message; // expected inside what()
};

TEST(RuleTreeTest, MalformedRulesFilesGiveAClearError)
{
    // The syntax error in the first row sits on the third line of its text, hence the ":3:". The
    // raw strings use the delimiter j because expressions such as newData.exists() put )" inside
    // the text, which would end a plain raw string early.
    const BadRulesCase cases[] = {
        {"{\"rules\": {\n  \".read\": true,\n  \"a\" {}\n}}", "test.rules.json:3:"},
        {"not json", "test.rules.json:1:"},
        {R"j({"rules": {".read": 1e999999}})j", "test.rules.json: not valid JSON"},
        {"[]", "a rules file is an object with one member, \"rules\""},
        {R"j({"rules": {}, "extra": 1})j", "unexpected top-level member \"extra\""},
        {R"j({"rules": {".read": 1}})j", "/rules/.read: must be true, false or an expression string"},
        {R"j({"rules": {".reed": true}})j", "/rules/.reed: unknown rule type"},
        {R"j({"rules": {"a": true}})j", "/rules/a: must be an object of rules, not boolean"},
        {R"j({"rules": {"$a": {}, "$b": {}}})j", "a second wildcard beside $a"},
        {R"j({"rules": {"$a": {"x": {"$a": {}}}}})j", "/rules/$a/x/$a: wildcard $a is already bound above"},
        {R"j({"rules": {"$a-b": {}}})j", "a wildcard is '$' followed by letters"},
        {R"j({"rules": {"a.b": {}}})j", "/rules/a.b: not a valid database key"},
        {R"j({"rules": {"$u": {".write": "auth.uid == $v"}}})j", "/rules/$u/.write: column 13: unknown variable $v"},
        {R"j({"rules": {"x": {".read": "newData.exists()"}}})j", "/rules/x/.read: column 1: newData is not available"},
        {R"j({"rules": {".indexOn": 5}})j", "/rules/.indexOn: must be a key or a list of keys"},
        {R"j({"rules": {".indexOn": ["a", ""]}})j", "/rules/.indexOn: must be a key or a list of keys"},
        {R"j({"rules": {".read": true, "a": {}, ".read": false}})j", "the key \".read\" appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            RulesEngine::fromText(c.text, "test.rules.json");
            ADD_FAILURE() << "loaded without error";
        } catch (const RulesError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // rfind() with position 0 can match only at the start, so this checks that the message
            // begins with the file name.
            EXPECT_EQ(std::string(error.what()).rfind("test.rules.json", 0), 0u) << error.what();
        }
    }
}

TEST(RuleTreeTest, AnExpressionErrorNamesItsLineWhenTheExpressionIsUnique)
{
    const char* text
        = "{\"rules\": {\n  \"a\": {\".read\": \"auth != null\"},\n  \"b\": {\".read\": \"auth.uid = 1\"}}}";
    try {
        RulesEngine::fromText(text, "lines.json");
        ADD_FAILURE() << "loaded without error";
    } catch (const RulesError& error) {
        EXPECT_STREQ(
            error.what(), "lines.json:3: /rules/b/.read: column 10: '=' assigns nothing here; compare with '=='");
    }
}

TEST(RuleTreeTest, RulesDeeperThanTheDatabaseAreRefused)
{
    // Nests 40 objects under "rules". The closing braces balance, 40 for the loop and one for the
    // outer object, so the text is valid JSON and only its depth is left to refuse.
    std::string text = R"j({"rules": )j";
    for (int i = 0; i < 40; ++i) {
        text += R"j({"k": )j";
    }
    text += "{}" + std::string(40, '}') + "}";
    EXPECT_THROW(RulesEngine::fromText(text), RulesError);
}

TEST(RuleTreeTest, AMissingFileSaysSo)
{
    try {
        RulesEngine::fromFile("/nonexistent/database.rules.json");
        ADD_FAILURE() << "loaded without error";
    } catch (const RulesError& error) {
        // The path belongs in the message, so that a mistyped file name can be recognised from the
        // error alone.
        EXPECT_NE(std::string(error.what()).find("/nonexistent/database.rules.json: cannot read"), std::string::npos);
    }
}

} // namespace
} // namespace vexlo::server
