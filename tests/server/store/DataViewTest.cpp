/*
 * Reads a store's tree through views, both as it stands and as it would be after a write that is
 * prepared but not applied. Each test starts from the same small tree in memory. The overlay tests
 * pass a prepared write to afterView, optionally with a path to start from, and expect the write's
 * effect there while the store itself stays as it was.
 */
#include "store/TreeStore.h"

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;

namespace {

class DataViewTest : public ::testing::Test {
protected:
    DataViewTest()
    {
        store.set(Path::parse("/"), json::parse(R"({
            "rooms": {"r1": {"players": {"u1": "placeholder", "u2": "placeholder"}, "answer": "123"}},
            "users": {"u1": {"name": "ann", "rating": 1500}}
        })"));
    }

    TreeStore store;
};

} // namespace

TEST_F(DataViewTest, CurrentViewReadsTheTree)
{
    auto root = store.view();
    auto user = root->child("users/u1");
    EXPECT_EQ(user->kind(), DataView::Kind::Object);
    EXPECT_EQ(user->key(), "u1");
    EXPECT_TRUE(user->child("rating")->isNumber());
    EXPECT_TRUE(user->child("name")->isString());
    EXPECT_EQ(user->child("name")->val(), "ann");
    EXPECT_EQ(user->keys(), (std::vector<std::string> {"name", "rating"}));
    EXPECT_TRUE(user->hasChildren({"name", "rating"}));
    EXPECT_FALSE(user->hasChildren({"name", "missing"}));
    EXPECT_EQ(user->child("name")->parent()->parent()->path(), Path::parse("/users"));
    // The root has no parent, so a walk upwards ends with null. A missing child is different: it
    // still gives a view, whose exists() is false.
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_FALSE(root->child("users/u9/name")->exists());
    EXPECT_FALSE(root->child("bad.key")->exists());
    EXPECT_FALSE(user->child("name/deeper")->exists()); // below a primitive
}

TEST_F(DataViewTest, AfterViewOverlaysASetWithoutTouchingTheTree)
{
    // Setting null deletes the location.
    PreparedWrite write = store.prepareSet(Path::parse("/rooms/r1/players/u1"), nullptr);
    auto after = store.afterView(write);
    EXPECT_FALSE(after->child("rooms/r1/players/u1")->exists());
    EXPECT_EQ(after->child("rooms/r1/players")->keys(), std::vector<std::string> {"u2"});
    EXPECT_EQ(after->child("rooms/r1/players")->numChildren(), 1u);
    EXPECT_EQ(after->child("rooms/r1")->val(), json::parse(R"({"players": {"u2": "placeholder"}, "answer": "123"})"));
    EXPECT_EQ(after->child("rooms/r1/answer")->val(), "123"); // untouched sibling reads the tree
    EXPECT_TRUE(store.view()->child("rooms/r1/players/u1")->exists());
    // parent() of a written location goes back through the overlay.
    EXPECT_EQ(after->child("rooms/r1/players/u2")->parent()->numChildren(), 1u);
}

TEST_F(DataViewTest, DeletingTheLastChildMakesAncestorsVanishInTheOverlay)
{
    // With both players and the answer gone, r1 holds nothing, and a location without children
    // does not exist. So r1 vanishes, then rooms, which had no other child, and only users is left
    // at the root.
    PreparedWrite write = store.prepareUpdate(
        Path::parse("/rooms/r1"), {{"players/u1", nullptr}, {"players/u2", nullptr}, {"answer", nullptr}});
    auto after = store.afterView(write, Path::parse("/rooms"));
    EXPECT_FALSE(after->child("r1/players")->exists());
    EXPECT_FALSE(after->child("r1")->exists());
    EXPECT_FALSE(after->exists());
    EXPECT_EQ(after->val(), nullptr);
    EXPECT_TRUE(store.afterView(write)->child("users")->exists());
    EXPECT_EQ(store.afterView(write)->keys(), std::vector<std::string> {"users"});
}

TEST_F(DataViewTest, AfterViewOfNewDataBelowAPrimitiveAndOfAPush)
{
    // The answer is the string "123" in the tree; writing below it makes it an object, and the
    // string is gone from the view.
    PreparedWrite write = store.prepareSet(Path::parse("/rooms/r1/answer/x"), json::array({7, 8}));
    auto answer = store.afterView(write, Path::parse("/rooms/r1/answer"));
    EXPECT_EQ(answer->kind(), DataView::Kind::Object);
    EXPECT_EQ(answer->val(), json::parse(R"({"x": [7, 8]})"));
    // The array is addressed like an object with the keys "0" and "1", though val() gives it back
    // as an array.
    EXPECT_EQ(answer->child("x/1")->val(), 8);
    EXPECT_EQ(answer->child("x")->keys(), (std::vector<std::string> {"0", "1"}));

    PreparedWrite push = store.preparePush(Path::parse("/matched"), {{"w", "abc"}});
    // The key is chosen when the push is prepared, so the path is known before anything is
    // applied, and the echo reports the same key.
    EXPECT_EQ(push.path(), Path::parse("/matched/" + push.pushKey()));
    auto pushed = store.afterView(push, push.path());
    EXPECT_EQ(pushed->child("w")->val(), "abc");
    EXPECT_EQ(push.echo(), json({{"name", push.pushKey()}}));
}
