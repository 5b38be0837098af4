/*
 * Pins down how queries order, bound and limit the children of a node, and which parameter sets
 * are refused. Parameters pass through QuerySpec::fromParameters as they would arrive in a
 * request, then TreeStore::query runs the spec on a small fixed tree. Some tests set bounds on the
 * spec by hand, to give them a tie-breaking key. Results are JSON objects without a query order,
 * so the order is worked out from growing limits.
 */
#include "store/TreeStore.h"

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;

namespace {

// Runs a query and lists the kept keys in the order the query sorts them (the result object
// itself is unordered, so the test sorts by the same rule it checks elsewhere: by asking for
// every prefix length with limitToFirst).
std::vector<std::string> keysOf(const json& result)
{
    std::vector<std::string> keys;
    for (auto it = result.begin(); it != result.end(); ++it)
        keys.push_back(it.key());
    // The keys come back in plain string order, not in query order. Expected lists must therefore
    // be written alphabetically, such as "num10" before "num2a".
    std::sort(keys.begin(), keys.end());
    return keys;
}

QuerySpec parse(const std::map<std::string, std::string>& parameters)
{
    std::optional<QuerySpec> spec = QuerySpec::fromParameters(parameters);
    EXPECT_TRUE(spec.has_value());
    // The expectation above does not stop the test, so an empty spec stands in here and a missing
    // value is never dereferenced.
    return spec.value_or(QuerySpec {});
}

class QueryTest : public ::testing::Test {
protected:
    // "missing" has no score and "5" has a null one, so both sort as null. Each also has "other",
    // because a child holding nothing but nulls would not be stored at all.
    QueryTest()
    {
        // One child per rank of the type order, plus ties to show the tie-break by key.
        store.set(Path::parse("/s"), json::parse(R"({
            "obj":  {"score": {"x": 1}, "v": {"a": 1}},
            "str2": {"score": "b", "v": "b"},
            "str1": {"score": "a", "v": "a"},
            "num10": {"score": 10, "v": 10},
            "num2b": {"score": 2.5, "v": 2.5},
            "num2a": {"score": 2.5, "v": 2.5},
            "neg": {"score": -1, "v": -1},
            "t": {"score": true, "v": true},
            "f": {"score": false, "v": false},
            "missing": {"other": 1, "v": null},
            "5": {"score": null, "other": 2}
        })"));
    }

    // The full order a query sorts the children in, read through limitToFirst.
    std::vector<std::string> orderOf(QuerySpec spec)
    {
        std::vector<std::string> order;
        std::vector<std::string> previous;
        // Must equal the number of children in the fixture. Raising the limit by one lets in
        // exactly one more child, the next in order: n=1 gives {"5"}, n=2 gives {"5", "missing"},
        // so "missing" comes second.
        for (uint32_t n = 1; n <= 11; ++n) {
            spec.limitToFirst = n;
            std::vector<std::string> now = keysOf(store.query(Path::parse("/s"), spec));
            std::vector<std::string> added;
            // set_difference needs both ranges sorted, which keysOf guarantees.
            std::set_difference(now.begin(), now.end(), previous.begin(), previous.end(), std::back_inserter(added));
            EXPECT_EQ(added.size(), 1u) << "limitToFirst=" << n;
            order.insert(order.end(), added.begin(), added.end());
            previous = now;
        }
        return order;
    }

    TreeStore store;
};

} // namespace

TEST_F(QueryTest, ChildOrderFollowsTypeRanksThenKeys)
{
    // The ranks run null, false, true, numbers, strings, objects. Keys settle the ties: "5" before
    // "missing" for null, "num2a" before "num2b" for 2.5.
    const std::vector<std::string> expected
        = {"5", "missing", "f", "t", "neg", "num2a", "num2b", "num10", "str1", "str2", "obj"};
    EXPECT_EQ(orderOf(parse({{"orderBy", "\"score\""}})), expected);
}

TEST_F(QueryTest, NestedChildPathAndValueOrder)
{
    TreeStore nested;
    nested.set(Path::parse("/d"), json::parse(R"({"a": {"dim": {"h": 3}}, "b": {"dim": {"h": 1}}, "c": {"dim": 2}})"));
    // The values at dim/h are 3 for "a", 1 for "b" and none for "c", so the last one is "a".
    EXPECT_EQ(keysOf(nested.query(Path::parse("/d"), parse({{"orderBy", "\"dim/h\""}, {"limitToLast", "1"}}))),
        std::vector<std::string> {"a"});
    // "c" has no dim/h: it sorts as null, first.
    EXPECT_EQ(keysOf(nested.query(Path::parse("/d"), parse({{"orderBy", "\"dim/h\""}, {"limitToFirst", "1"}}))),
        std::vector<std::string> {"c"});

    TreeStore values;
    values.set(Path::parse("/v"), json::parse(R"({"a": 3, "b": "x", "c": 1, "d": true})"));
    // Booleans sort before numbers, so true comes first and 1 second; 3 and "x" fall outside the
    // limit.
    json result = values.query(Path::parse("/v"), parse({{"orderBy", "\"$value\""}, {"limitToFirst", "2"}}));
    EXPECT_EQ(result, json::parse(R"({"d": true, "c": 1})"));
}

TEST_F(QueryTest, BoundsAreInclusiveAndCompareAcrossTypes)
{
    struct Case {
        std::map<std::string, std::string> parameters;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {{{"orderBy", "\"score\""}, {"startAt", "2.5"}, {"endAt", "10"}}, {"num10", "num2a", "num2b"}},
        // A number bound alone also lets strings and objects in: they sort after every number.
        {{{"orderBy", "\"score\""}, {"startAt", "10"}}, {"num10", "obj", "str1", "str2"}},
        {{{"orderBy", "\"score\""}, {"endAt", "false"}}, {"5", "f", "missing"}},
        {{{"orderBy", "\"score\""}, {"equalTo", "2.5"}}, {"num2a", "num2b"}},
        {{{"orderBy", "\"score\""}, {"equalTo", "null"}}, {"5", "missing"}},
        {{{"orderBy", "\"score\""}, {"startAt", "\"a\""}, {"endAt", "\"a\\uf8ff\""}}, {"str1"}},
        {{{"orderBy", "\"score\""}, {"startAt", "-100"}, {"limitToLast", "2"}}, {"obj", "str2"}},
        {{{"orderBy", "\"$key\""}, {"startAt", "\"n\""}, {"endAt", "\"num2\\uf8ff\""}},
            {"neg", "num10", "num2a", "num2b"}},
        {{{"orderBy", "\"$key\""}, {"limitToFirst", "2"}}, {"5", "f"}}, // integer keys first
        {{{"orderBy", "\"$key\""}, {"equalTo", "\"t\""}}, {"t"}},
        {{{"orderBy", "\"$priority\""}, {"limitToFirst", "1"}}, {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.parameters).dump());
        EXPECT_EQ(keysOf(store.query(Path::parse("/s"), parse(c.parameters))), c.keys);
    }
}

TEST_F(QueryTest, BoundKeysBreakTiesAmongEqualValues)
{
    QuerySpec spec = parse({{"orderBy", "\"score\""}});
    // Both 2.5 children match the value, but "num2a" sorts before the bound's key and drops out.
    // The end bound has no key, so it admits any child with the value 10.
    spec.startAt = QuerySpec::Bound {2.5, "num2b"};
    spec.endAt = QuerySpec::Bound {10, std::nullopt};
    EXPECT_EQ(keysOf(store.query(Path::parse("/s"), spec)), (std::vector<std::string> {"num10", "num2b"}));
    // The spec is reused, so the old start bound has to go before the next check.
    spec.startAt.reset();
    // The range now ends at "num2a" itself, leaving out "num2b" although its value is equal. The
    // last child in range is therefore "num2a".
    spec.endAt = QuerySpec::Bound {2.5, "num2a"};
    spec.limitToLast = 1;
    EXPECT_EQ(keysOf(store.query(Path::parse("/s"), spec)), std::vector<std::string> {"num2a"});
    // A fresh spec sheds the end bound and the limit, so equalTo is tested by itself.
    spec = parse({{"orderBy", "\"score\""}});
    spec.equalTo = QuerySpec::Bound {2.5, "num2b"};
    EXPECT_EQ(keysOf(store.query(Path::parse("/s"), spec)), std::vector<std::string> {"num2b"});
}

TEST_F(QueryTest, ResultValuesAreWholeChildrenAndMissingNodesGiveEmpty)
{
    json result = store.query(Path::parse("/s"), parse({{"orderBy", "\"score\""}, {"equalTo", "\"b\""}}));
    EXPECT_EQ(result, json::parse(R"({"str2": {"score": "b", "v": "b"}})"));
    // A missing node and a primitive node both have no children, and both answer with an empty
    // object, not null.
    EXPECT_EQ(store.query(Path::parse("/nothing"), parse({{"orderBy", "\"$key\""}})), json::object());
    EXPECT_EQ(store.query(Path::parse("/s/str1/score"), parse({{"orderBy", "\"$key\""}})), json::object());
}

TEST(QuerySpecTest, ParameterErrorsUseTheDocumentedTexts)
{
    struct Case {
        std::map<std::string, std::string> parameters;
        const char* error;
    };
    // An unquoted score is not valid JSON, while "a.b" is valid JSON but not a valid path. Key
    // order accepts string bounds alone, and a limit must be a whole positive number with no
    // trailing text.
    const std::vector<Case> cases = {
        {{{"limitToFirst", "1"}}, "orderBy must be defined when other query parameters are defined"},
        {{{"equalTo", "1"}}, "orderBy must be defined when other query parameters are defined"},
        {{{"orderBy", "\"$key\""}, {"startAt", "1"}}, "Provided key index type is invalid, must be string"},
        {{{"orderBy", "\"$key\""}, {"equalTo", "true"}}, "Provided key index type is invalid, must be string"},
        {{{"orderBy", "score"}}, "orderBy must be a valid JSON encoded path"},
        {{{"orderBy", "\"a.b\""}}, "orderBy must be a valid JSON encoded path"},
        {{{"orderBy", "\"s\""}, {"startAt", "abc"}}, "Constraint index field must be a JSON primitive"},
        {{{"orderBy", "\"s\""}, {"endAt", "{}"}}, "Constraint index field must be a JSON primitive"},
        {{{"orderBy", "\"s\""}, {"limitToFirst", "0"}}, "limitToFirst must be a positive integer"},
        {{{"orderBy", "\"s\""}, {"limitToLast", "2x"}}, "limitToLast must be a positive integer"},
        {{{"orderBy", "\"s\""}, {"limitToFirst", "1"}, {"limitToLast", "1"}},
            "limitToFirst and limitToLast cannot both be set"},
        {{{"orderBy", "\"s\""}, {"equalTo", "1"}, {"startAt", "1"}},
            "equalTo cannot be combined with startAt or endAt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.parameters).dump());
        try {
            QuerySpec::fromParameters(c.parameters);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            // The whole text is compared, so any change of wording in the parser has to be made
            // here too.
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(e.kind(), StoreError::Kind::InvalidQuery);
        }
    }
    // Parameters that do not describe a query give no spec and no error, which lets a caller treat
    // the request as a plain read.
    EXPECT_FALSE(QuerySpec::fromParameters({{"shallow", "true"}, {"print", "silent"}}).has_value());
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"dimensions/height\""}});
    EXPECT_EQ(spec.orderBy, QuerySpec::OrderBy::Child);
    EXPECT_EQ(spec.orderByText(), "dimensions/height");
}
