/*
 * Checks the nesting count of JSON text and the parser that uses it to refuse text nested too
 * deeply, with the reason it reports.
 */
#include "net/BoundedJson.h"

#include <gtest/gtest.h>

namespace vexlo::net {
namespace {

// Builds text of the given depth, arrays and objects in turn: nested(3, "1") gives [{"k":[1]}].
// With nothing inside, only an odd count is valid JSON, since an innermost object would lack its
// value.
std::string nested(std::size_t levels, char const* inside = "")
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += i % 2 == 0 ? "[" : "{\"k\":";
    text += inside;
    for (std::size_t i = levels; i-- > 0;)
        text += i % 2 == 0 ? "]" : "}";
    return text;
}

TEST(BoundedJsonTest, NestingCountsArraysAndObjectsButNothingInsideStrings)
{
    struct Case {
        std::string text;
        std::size_t depth;
    };
    // In the fourth case the brackets open as {, [, {, [ and give 4. In the last one the surplus
    // closing brackets don't push the count below zero, so the two opening ones still give 2.
    Case const cases[] = {
        {"3", 0},
        {R"("[[[{{{")", 0},
        {"[]", 1},
        {R"({"a": [1, {"b": []}]})", 4},
        {R"(["\"]]]\\", []])", 2},
        {R"([[1], [2], [[3]]])", 3},
        {nested(64, "1"), 64},
        {"]]][[", 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(jsonNesting(c.text), c.depth) << c.text;
    // The scan stops one level past its limit.
    EXPECT_EQ(jsonNesting(std::string(100000, '['), 64), 65u);
}

TEST(BoundedJsonTest, TooDeepOrNotJsonIsDiscardedWithItsReason)
{
    std::string problem;
    // Exactly the limit is still accepted.
    EXPECT_EQ(parseBoundedJson(nested(MAX_JSON_DEPTH, "true"), &problem), nlohmann::json::parse(nested(64, "true")));
    EXPECT_EQ(problem, "");

    struct Case {
        std::string text;
        char const* problem;
    };
    Case const cases[] = {
        {nested(MAX_JSON_DEPTH + 1), "nested deeper than 64 levels"},
        {std::string(100000, '[') + std::string(100000, ']'), "nested deeper than 64 levels"},
        // Deep and broken: refused for its depth before anything is built.
        {std::string(100000, '['), "nested deeper than 64 levels"},
        {"{not json", "not JSON"},
        {"", "not JSON"},
    };
    for (auto const& c : cases) {
        // Cleared so that a reason left by the case before can't satisfy this one.
        problem.clear();
        EXPECT_TRUE(parseBoundedJson(c.text, &problem).is_discarded()) << c.text.substr(0, 40);
        EXPECT_EQ(problem, c.problem) << c.text.substr(0, 40);
    }
    // With a limit of 1, two levels are refused and one passes. The reason is optional: null is
    // accepted for it.
    EXPECT_TRUE(parseBoundedJson("[[1]]", nullptr, 1).is_discarded());
    EXPECT_FALSE(parseBoundedJson("[1]", nullptr, 1).is_discarded());
}

} // namespace
} // namespace vexlo::net
