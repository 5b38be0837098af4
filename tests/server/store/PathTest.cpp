/*
 * Pins down how text from outside becomes paths, ordered keys and checked JSON bodies. The path,
 * key order and body tests mostly run tables of inputs with expected results, and refusals are
 * caught as StoreError so that their exact wording is compared too. Nothing is shared between the
 * tests and no store is opened, so they can run in any order.
 */
#include "store/Path.h"

#include "store/JsonBody.h"
#include "store/KeyOrder.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

using namespace vexlo::server;

TEST(PathTest, ParsesUrlFormsAndRefusesForbiddenKeys)
{
    struct Case {
        std::string text;
        bool valid;
        std::vector<std::string> keys;
    };
    // Empty segments vanish, so "//a///b" gives the keys a and b, and both "" and "/" give the
    // root. Key length is counted in bytes: MAX_KEY_BYTES passes, one more is refused. Bytes that
    // are not well-formed UTF-8 are refused as well.
    const std::vector<Case> cases = {
        {"/", true, {}},
        {"", true, {}},
        {"/users/jack/name", true, {"users", "jack", "name"}},
        {"users/jack/name/", true, {"users", "jack", "name"}},
        {"//a///b", true, {"a", "b"}},
        {"/a b/%&+'\"?", true, {"a b", "%&+'\"?"}},
        {"/bad.key", false, {}},
        {"/a/$b", false, {}},
        {"/a#", false, {}},
        {"/a[0]", false, {}},
        {"/a]", false, {}},
        {std::string("/a\x01"), false, {}},
        {std::string("/a\x7f"), false, {}},
        {"/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80", true, {"\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80"}},
        {std::string("/a\xff"), false, {}},
        {std::string("/\xc0\xaf"), false, {}}, // overlong "/"
        {std::string("/\xed\xa0\x80"), false, {}}, // a lone surrogate
        {std::string("/\xe6\x97"), false, {}}, // cut short
        {"/" + std::string(MAX_KEY_BYTES, 'k'), true, {std::string(MAX_KEY_BYTES, 'k')}},
        {"/" + std::string(MAX_KEY_BYTES + 1, 'k'), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            EXPECT_EQ(Path::parse(c.text).keys(), c.keys);
        } else {
            // Caught by hand because the message and the kind matter, not just the throw.
            // ADD_FAILURE records the failure and lets the remaining cases run.
            try {
                Path::parse(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const StoreError& e) {
                EXPECT_STREQ(e.what(), "Invalid path: Invalid token in path");
                EXPECT_EQ(e.kind(), StoreError::Kind::InvalidPath);
            }
        }
    }
}

TEST(PathTest, DepthLimitIsThirtyOneKeys)
{
    std::string path;
    // One-byte keys keep the key length limit out of play, so only the depth can cause the refusal
    // below.
    for (std::size_t i = 0; i < MAX_DEPTH; ++i)
        path += "/k";
    EXPECT_EQ(Path::parse(path).size(), MAX_DEPTH);
    EXPECT_THROW(Path::parse(path + "/k"), StoreError);
}

TEST(PathTest, RelationsAndStreamForm)
{
    Path a = Path::parse("/a");
    Path abc = Path::parse("/a/b/c");
    EXPECT_TRUE(a.isPrefixOf(abc));
    EXPECT_TRUE(Path().isPrefixOf(a));
    EXPECT_FALSE(abc.isPrefixOf(a));
    // Both would read "ab" if the keys were run together; the boundary between keys has to count.
    EXPECT_FALSE(Path::parse("/ab").isPrefixOf(Path::parse("/a/b")));
    // The deeper path is the argument: from /a to /a/b/c leaves /b/c.
    EXPECT_EQ(a.relativeTo(abc).toString(), "/b/c");
    EXPECT_EQ(Path().toString(), "/");
    EXPECT_EQ(abc.parent().parent(), a);
    // The root is its own parent, so a loop that climbs with parent() needs its own stop.
    EXPECT_EQ(Path().parent(), Path());
}

TEST(KeyOrderTest, IntegerKeysFirstNumericallyThenBytes)
{
    // Each key must sort strictly before the next.
    const std::vector<std::string> ordered = {"-2147483648", "-5", "0", "01", "1", "2", "10", "2147483647", "-",
        "-2147483649", "-a", "00000000001x", "10000000000", "2147483648", "A", "Z", "_", "a", "b"};
    // Both directions are compared, so an order that contradicts itself fails. 2 comes before 10
    // by number, while 2147483648 exceeds 32 signed bits and sorts as text, after 10000000000. 01
    // and 1 are equal as numbers but must still differ.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(compareKeys(ordered[i], ordered[i + 1]), 0) << ordered[i] << " vs " << ordered[i + 1];
        EXPECT_GT(compareKeys(ordered[i + 1], ordered[i]), 0);
    }
    EXPECT_EQ(compareKeys("7", "7"), 0);
    EXPECT_EQ(integerKey("0000000012"), 12);
    // The digit count decides here, not the value, which would also be 12.
    EXPECT_FALSE(integerKey("00000000012")); // eleven digits
}

TEST(JsonBodyTest, ReportsTheFirstBadKeyWithItsPosition)
{
    struct Case {
        std::string body;
        BodyKind kind;
        std::string error; // empty: accepted
    };
    const std::string tail = "Key value can't be empty or contain $ # [ ] / or .";
    // Positions are line:column, counted from 1, and point at the key's opening quote. An update
    // may have slashes in its top-level keys, but not in the keys below them.
    const std::vector<Case> cases = {
        {R"({"a": {"b.c": 1}})", BodyKind::Value, "Invalid data; couldn't parse key beginning at 1:8. " + tail},
        {"{\"ok\": 1,\n  \"x$\": 2}", BodyKind::Value, "Invalid data; couldn't parse key beginning at 2:3. " + tail},
        {R"({"": 1})", BodyKind::Value, "Invalid data; couldn't parse key beginning at 1:2. " + tail},
        {R"(["x", {"a/b": 1}])", BodyKind::Value, "Invalid data; couldn't parse key beginning at 1:8. " + tail},
        {R"({"s": "{\"not.a.key\": 1}"})", BodyKind::Value, ""},
        {R"({"a/b": 1, "c": {"d": 2}})", BodyKind::Update, ""},
        {R"({"a/b": {"c/d": 1}})", BodyKind::Update, "Invalid data; couldn't parse key beginning at 1:10. " + tail},
        {R"({"t": {".sv": "timestamp"}, ".priority": 1})", BodyKind::Value, ""},
        {R"({"a": )", BodyKind::Value, "Invalid data; couldn't parse JSON object, array, or value."},
        {"", BodyKind::Value, "Invalid data; couldn't parse JSON object, array, or value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            parseBody(c.body, c.kind);
            // Reached only when the body was accepted, so a case that expects an error fails here.
            EXPECT_EQ(c.error, "");
        } catch (const StoreError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(JsonBodyTest, RefusesDeepNestingBeforeParsing)
{
    // The brackets balance, so the depth is the only thing to refuse.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    try {
        parseBody(deep);
        ADD_FAILURE() << "accepted";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Invalid data; data exceeds the maximum depth of 32 levels.");
    }
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parseBody("{\"s\": \"" + std::string(100, '{') + "\"}"));
}
