/*
 * Specifies how the store writes, reads and refuses values. Most tests write through set, update
 * or push and read back with get; others split a write into prepare and apply. The fixture's clock
 * returns a member the tests can change, which makes timestamps and push ids predictable. Refusals
 * go through expectInvalid, which also proves that the tree did not change. The last tests cover
 * the edges of 64-bit numbers, both in stored values and in request bodies.
 */
#include "store/TreeStore.h"

#include "store/JsonBody.h"

#include <limits>

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;

namespace {

Path p(const std::string& text)
{
    return Path::parse(text);
}

class TreeStoreTest : public ::testing::Test {
protected:
    TreeStoreTest()
        : store(TreeStoreOptions {.clock = [this] { return now; }, .seed = 7})
    {
    }

    // Runs a write that must throw a StoreError whose text begins with textStart. The tree is
    // compared from the root, so a partly applied write is caught wherever it landed.
    void expectInvalid(const std::function<void()>& write, const char* textStart)
    {
        json before = store.get({});
        try {
            write();
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            // rfind with position 0 can match at the very start and nowhere else, which makes this
            // a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(textStart, 0), 0u) << e.what();
        }
        EXPECT_EQ(store.get({}), before) << "a refused write changed the tree";
    }

    // Must stay declared before the store, so that it has its value by the time the store can call
    // the clock.
    int64_t now = 1'700'000'000'000;
    TreeStore store;
};

} // namespace

TEST_F(TreeStoreTest, SetReplacesDeletesAndPrunes)
{
    // Rows run in order on one tree; each states the whole tree after it.
    struct Row {
        const char* path;
        json value;
        json tree;
    };
    // Writing below the primitive true turns it into an object. The row for /t/b stores nothing,
    // because an empty object and a null leave no node behind. Deleting /t/a/z/deep removes the
    // last leaf and with it all its parents, so the whole tree is null. A primitive at the root
    // likewise gives way when /q/r is written.
    const std::vector<Row> rows = {
        {"/t/a", {{"x", 1}, {"y", 2}}, {{"t", {{"a", {{"x", 1}, {"y", 2}}}}}}},
        {"/t/a/x", 5.5, {{"t", {{"a", {{"x", 5.5}, {"y", 2}}}}}}},
        {"/t/a", {{"z", true}}, {{"t", {{"a", {{"z", true}}}}}}},
        {"/t/a/z/deep", "s", {{"t", {{"a", {{"z", {{"deep", "s"}}}}}}}}},
        {"/t/b", {{"empty", json::object()}, {"nil", nullptr}}, {{"t", {{"a", {{"z", {{"deep", "s"}}}}}}}}},
        {"/t/a/z/deep", nullptr, nullptr},
        {"/", "root", "root"},
        {"/q/r", json::array({1, 2}), {{"q", {{"r", {1, 2}}}}}},
        {"/q", json::object(), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " = " + row.value.dump());
        store.set(p(row.path), row.value);
        EXPECT_EQ(store.get({}), row.tree);
    }
}

TEST_F(TreeStoreTest, ArraysAreStoredAsObjectsAndReadBackWhenDenseEnough)
{
    store.set(p("/a"), json::array({"x", "y", "z"}));
    // Elements are stored under their index as the key, so they can be addressed like any child.
    EXPECT_EQ(store.get(p("/a/1")), "y");
    store.set(p("/a/1"), nullptr);
    // The rule is that the highest index must be below twice the number of children. With "0" and
    // "2" left, 2 is below 4, so an array comes back with null in the gap.
    EXPECT_EQ(store.get(p("/a")), json::parse(R"(["x", null, "z"])")); // max 2 < 2 * 2
    store.set(p("/b"), {{"0", 1}, {"5", 2}});
    EXPECT_EQ(store.get(p("/b")), json::parse(R"({"0": 1, "5": 2})")); // max 5 >= 2 * 2
    store.set(p("/c"), {{"0", 1}, {"01", 2}});
    EXPECT_TRUE(store.get(p("/c")).is_object()); // "01" is not an index
    // The gap shown as null is not a child, so two are counted.
    EXPECT_EQ(store.view(p("/a"))->numChildren(), 2u);
}

TEST_F(TreeStoreTest, ShallowReadMarksChildren)
{
    store.set(p("/a"), {{"x", {{"deep", 1}}}, {"y", 2}});
    // Children are reduced to true whatever they hold. A primitive is returned as it is, and a
    // missing node gives null.
    EXPECT_EQ(store.get(p("/a"), Shallow::Yes), json::parse(R"({"x": true, "y": true})"));
    EXPECT_EQ(store.get(p("/a/y"), Shallow::Yes), 2);
    EXPECT_EQ(store.get(p("/none"), Shallow::Yes), nullptr);
}

TEST_F(TreeStoreTest, UpdateReplacesEachNamedLocationWholesale)
{
    store.set(p("/t/a"), {{"x", 1}, {"y", 2}});
    // The key "a/x" replaces one leaf, so "y" survives.
    store.update(p("/t"), {{"a/x", 5}, {"b", {{"z", 1}}}});
    EXPECT_EQ(store.get(p("/t")), json::parse(R"({"a": {"x": 5, "y": 2}, "b": {"z": 1}})"));
    // Naming "a" itself replaces the whole child, so "y" is lost this time. Removing "b/z" empties
    // "b", which disappears with it.
    store.update(p("/t"), {{"a", {{"x", 7}}}, {"b/z", nullptr}});
    EXPECT_EQ(store.get(p("/t")), json::parse(R"({"a": {"x": 7}})"));
    PreparedWrite write = store.prepareUpdate(p("/t"), {{"c/d", 1}, {"a", nullptr}});
    // The echo keeps the keys as they were sent, with "c/d" unsplit and the null visible. It has
    // to be read before the write is moved into apply.
    EXPECT_EQ(write.echo(), json::parse(R"({"c/d": 1, "a": null})"));
    store.apply(std::move(write));
    EXPECT_EQ(store.get(p("/t")), json::parse(R"({"c": {"d": 1}})"));
}

TEST_F(TreeStoreTest, RefusedWritesChangeNothing)
{
    // Gives the tree some content, so that a refused write that cleared it would be noticed.
    store.set(p("/t"), {{"keep", 1}});
    // One entry lies inside the other, so the result would depend on which is applied first.
    expectInvalid([&] { store.update(p("/t"), {{"a", 1}, {"a/b", 2}}); }, "Invalid data; path /t/a is an ancestor");
    // With the trailing slash "a/" names the same location as "a", so this counts as a conflict
    // too.
    expectInvalid([&] { store.update(p("/t"), {{"a", 1}, {"a/", 2}}); }, "Invalid data;");
    // The valid entry beside the bad one must not be stored either: an update is applied whole or
    // not at all.
    expectInvalid([&] { store.update(p("/t"), {{"ok", 1}, {"bad.key", 2}}); }, "Invalid data;");
    expectInvalid([&] { store.update(p("/t"), {{"ok", 1}, {"x", {{"$y", 2}}}}); }, "Invalid data;");
    expectInvalid([&] { store.update(p("/t"), {{"", 1}}); }, "Invalid data;");
    expectInvalid([&] { store.update(p("/t"), json::array({1})); }, "Invalid data;");
    expectInvalid([&] { store.set(p("/t"), {{"x", {{".sv", "tomorrow"}}}}); }, "Invalid data;");
    expectInvalid([&] { store.set(p("/t"), {{".value", 1}, {"child", 2}}); }, "Invalid data;");
    expectInvalid([&] { store.set(p("/t"), {{std::string(MAX_KEY_BYTES + 1, 'k'), 1}}); }, "Invalid data;");
    expectInvalid([&] { store.set(p("/t"), std::string(MAX_STRING_BYTES + 1, 's')); }, "Invalid data;");
    // Builds 31 nested objects around a number. Written at /t, the number would sit 32 keys below
    // the root, which is refused.
    json deep = 1;
    for (int i = 0; i < 31; ++i)
        deep = json {{"d", deep}};
    expectInvalid([&] { store.set(p("/t"), deep); }, "Invalid data;");
    store.set(p("/t"), std::string(MAX_STRING_BYTES, 's')); // exactly at the limit is fine
}

TEST_F(TreeStoreTest, ServerValuesResolveToOneInstantAndIncrement)
{
    store.set(p("/n"), {{"i", 5}, {"d", 1.5}, {"s", "text"}, {"big", INT64_MAX}});
    json sv = {{".sv", "timestamp"}};
    auto inc = [](json delta) { return json {{".sv", {{"increment", delta}}}}; };
    // All entries resolve in one update: 5 + 2 gives 7, 1.5 + 1 gives 2.5, and a missing value
    // counts as 0, so "new" becomes -4. Both timestamps must equal the clock, at the top level and
    // nested.
    store.update(p("/n"),
        {{"i", inc(2)}, {"d", inc(1)}, {"s", inc(3)}, {"new", inc(-4)}, {"big", inc(-1)}, {"t1", sv},
            {"t2", {{"x", sv}}}});
    json n = store.get(p("/n"));
    EXPECT_EQ(n["i"], 7);
    // Checked apart from the value, because nlohmann treats 7 and 7.0 as equal.
    EXPECT_TRUE(n["i"].is_number_integer());
    EXPECT_EQ(n["d"], 2.5);
    EXPECT_EQ(n["s"], 3); // a stored non-number is replaced by the delta
    EXPECT_EQ(n["new"], -4);
    EXPECT_EQ(n["big"], INT64_MAX - 1); // exact, not through a double
    EXPECT_TRUE(n["big"].is_number_integer());
    EXPECT_EQ(n["t1"], now);
    EXPECT_EQ(n["t2"]["x"], now);
}

TEST_F(TreeStoreTest, PriorityIsDroppedAndDotValueUnwrapped)
{
    store.set(p("/a"), {{"x", {{".value", 3}, {".priority", 1}}}, {".priority", "p"}, {"y", 1}});
    // The wrapper with ".value" collapses to the plain 3, and priorities vanish at both levels.
    EXPECT_EQ(store.get(p("/a")), json::parse(R"({"x": 3, "y": 1})"));
}

TEST_F(TreeStoreTest, PushIdsAreTimeOrderedAndStrictlyIncreasingWithinAMillisecond)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        // Ids 0 to 99 share one millisecond, id 100 starts the next, and from id 150 the clock is
        // behind the ids already given out.
        if (i == 100)
            now += 1;
        if (i == 150)
            now -= 1000; // a clock that steps back must not break the order
        ids.push_back(store.push(p("/list"), i));
    }
    // The characters stand in ascending byte order, so comparing two ids as strings gives the same
    // result as comparing the numbers they encode.
    const std::string alphabet = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i].size(), 20u);
        EXPECT_EQ(ids[i].find_first_not_of(alphabet), std::string::npos);
        if (i > 0) {
            // Strictly less, so this rules out duplicates as well. Within one millisecond the time
            // part is equal and the rest of the id has to grow.
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
    // The first 8 characters are the time, most significant digit first.
    int64_t decoded = 0;
    // Each character is one base-64 digit of 6 bits, so eight of them hold 48 bits of
    // milliseconds.
    for (int i = 0; i < 8; ++i)
        decoded = decoded * 64 + static_cast<int64_t>(alphabet.find(ids[0][static_cast<std::size_t>(i)]));
    EXPECT_EQ(decoded, 1'700'000'000'000);
    EXPECT_EQ(ids[0].substr(0, 8), ids[99].substr(0, 8));
    EXPECT_NE(ids[99].substr(0, 8), ids[100].substr(0, 8));
    EXPECT_EQ(store.get(p("/list")).size(), 200u);
    EXPECT_EQ(store.get(p("/list/" + ids[42])), 42);
}

TEST_F(TreeStoreTest, StalePreparedWriteIsRefused)
{
    // Preparing computes the write against the tree as it is now and stores nothing yet.
    PreparedWrite first = store.prepareSet(p("/a"), 1);
    store.set(p("/b"), 2);
    // The write in between touched another path, yet it is enough to make the prepared one stale.
    // A caller has to prepare again.
    EXPECT_THROW(store.apply(std::move(first)), StoreError);
    EXPECT_EQ(store.get(p("/a")), nullptr);
}

TEST_F(TreeStoreTest, EtagFollowsTheValue)
{
    // A location without a value has an etag too, so its absence can be compared like any other
    // state.
    std::string empty = store.etag(p("/a"));
    store.set(p("/a"), {{"x", 1}});
    std::string one = store.etag(p("/a"));
    EXPECT_NE(one, empty);
    store.set(p("/a/x"), 2);
    EXPECT_NE(store.etag(p("/a")), one);
    store.set(p("/a/x"), 1);
    // Back at the old value the old etag returns, so it follows the content and not the number of
    // writes.
    EXPECT_EQ(store.etag(p("/a")), one);
}

TEST_F(TreeStoreTest, CompletionFiresInMemoryMode)
{
    int fired = 0;
    store.set(p("/a"), 1, [&](std::error_code error) {
        EXPECT_FALSE(error);
        ++fired;
    });
    // Checked straight after set, so the callback has to run before set returns, and exactly once.
    EXPECT_EQ(fired, 1);
}

// A number is stored as given or refused with a clear text; never changed on the way.
TEST_F(TreeStoreTest, NumbersAreKeptExactlyOrRefused)
{
    // Puts values right at the edges, so that the smallest increment crosses them.
    store.set(p("/n"), {{"max", INT64_MAX}, {"min", INT64_MIN}, {"huge", 1e308}, {"d", 0.5}});
    auto inc = [](json delta) { return json {{".sv", {{"increment", delta}}}}; };
    struct Refused {
        const char* name;
        std::function<void()> write;
        const char* text;
    };
    const std::vector<Refused> refused = {
        {"an increment past the largest whole number",
            [&] {
                store.update(p("/n"), {{"max", inc(1)}});
            },
            "Invalid data; the increment would take the whole number past 64 bits."},
        {"an increment below the smallest",
            [&] {
                store.update(p("/n"), {{"min", inc(-1)}});
            },
            "Invalid data; the increment would take the whole number past 64 bits."},
        {"an increment past the largest double",
            [&] {
                // 1e308 + 1e308 is 2e308, above the largest double of about 1.8e308.
                store.update(p("/n"), {{"huge", inc(1e308)}});
            },
            "Invalid data; the increment would make the number infinite."},
        {"a whole number past 64 bits", [&] { store.set(p("/n/big"), json(uint64_t(INT64_MAX) + 1)); },
            "Invalid data; whole numbers must lie between -9223372036854775808 and 9223372036854775807."},
        {"an increment by a whole number past 64 bits",
            [&] {
                // 1 << 63 is 9223372036854775808, one more than a signed 64-bit number holds. It
                // is refused as a delta even though the stored 0.5 is a decimal.
                store.update(p("/n"), {{"d", inc(json(uint64_t(1) << 63))}});
            },
            "Invalid data; whole numbers must lie between -9223372036854775808 and 9223372036854775807."},
        {"infinity", [&] { store.set(p("/n/inf"), std::numeric_limits<double>::infinity()); },
            "Invalid data; numbers must be finite."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        expectInvalid(r.write, r.text);
    }
    // Values the game writes, and the edges, come back exactly.
    store.update(p("/n"), {{"max", inc(-1)}, {"d", inc(2)}, {"exact", 9007199254740993LL}});
    // The value 9007199254740993 is 2^53 + 1, which a double cannot hold. A detour through one
    // would return 9007199254740992.
    json n = store.get(p("/n"));
    EXPECT_EQ(n["max"].get<int64_t>(), INT64_MAX - 1);
    EXPECT_EQ(n["d"], 2.5);
    EXPECT_EQ(n["exact"].get<int64_t>(), 9007199254740993LL);
    EXPECT_TRUE(n["exact"].is_number_integer());
    EXPECT_EQ(store.get(p("/n/min")).get<int64_t>(), INT64_MIN);
}

// Request bodies: an integer literal past 64 bits would be taken as an inexact decimal.
TEST_F(TreeStoreTest, BodiesWithWholeNumbersPast64BitsAreRefused)
{
    // The second and third lie one step outside the signed 64-bit range on either side. The last
    // shows that numbers nested in arrays and objects are checked as well.
    const char* tooWide[] = {"12345678901234567890123", "9223372036854775808", "-9223372036854775809",
        R"({"a": [1, 2, 18446744073709551616]})"};
    for (const char* body : tooWide) {
        SCOPED_TRACE(body);
        try {
            parseBody(body);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("is too large for a whole number"), std::string::npos) << e.what();
        }
    }
    // The first two are the exact edges of the range. A fraction or an exponent makes a literal a
    // decimal, however many digits it has, and digits inside a string are not a number at all.
    const char* fine[] = {"9223372036854775807", "-9223372036854775808", "1.5e300", "1e-400000000000000000000",
        "123456789012345678901234.5", R"({"s": "12345678901234567890123"})"};
    for (const char* body : fine) {
        SCOPED_TRACE(body);
        // Passing means not throwing; an escaping StoreError would fail the test, with the trace
        // naming the body.
        json value = parseBody(body, BodyKind::Value);
        (void)value;
    }
}
