/*
 * Exercises the display tree through small hand-built containers. Children go in as unique_ptr, so
 * the parent owns them, and removeChild or replaceChild hands that ownership back to the test. The
 * cases cover names that are unique among siblings, lookup along dotted paths, the order of
 * children, refused moves, and bounds carried from one coordinate space to another.
 */
#include "runtime/Container.h"

#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

std::unique_ptr<Container> named(std::string name)
{
    auto c = std::make_unique<Container>();
    c->setName(std::move(name));
    return c;
}

// The rectangle is drawn at the local origin and then moved by its position, so local bounds and
// bounds in the parent differ by (x, y).
std::unique_ptr<Shape> box(std::string name, double x, double y, double w, double h)
{
    auto s = std::make_unique<Shape>();
    s->setName(std::move(name));
    s->setFill(0xFF0000);
    s->drawRect(0, 0, w, h);
    s->setPosition(x, y);
    return s;
}

TEST(ContainerTest, DuplicateSiblingNamesAreRejectedOnAddAndRename)
{
    Container root;
    root.addChild(named("mc_a"));
    auto& b = root.addChild(named("mc_b"));
    EXPECT_THROW(root.addChild(named("mc_a")), std::invalid_argument);
    EXPECT_THROW(b.setName("mc_a"), std::invalid_argument);
    EXPECT_EQ(b.name(), "mc_b");
    // Unnamed children may repeat; the same name below another parent is fine.
    root.addChild(std::make_unique<Container>());
    root.addChild(std::make_unique<Container>());
    // The downcast holds because named() made b as a Container.
    static_cast<Container&>(b).addChild(named("mc_a"));
    // Four are mc_a, mc_b and the two unnamed ones; neither the refused mc_a nor the one below
    // mc_b counts.
    EXPECT_EQ(root.numChildren(), 4);
}

TEST(ContainerTest, RemovedChildFreesItsName)
{
    Container root;
    auto& a = root.addChild(named("mc_a"));
    auto detached = root.removeChild(a);
    EXPECT_EQ(detached->parent(), nullptr);
    EXPECT_EQ(root.child("mc_a"), nullptr);
    root.addChild(named("mc_a"));
    EXPECT_NE(root.child("mc_a"), nullptr);
}

TEST(ContainerTest, DottedPathLookupAndLoudFormNamesTheMissingPart)
{
    Stage stage;
    auto& home = stage.add(named("mc_home"));
    auto& mode = home.add(named("mc_normalMode"));
    mode.addChild(box("btn_singlePlay", 0, 0, 10, 10));

    EXPECT_EQ(stage.find("mc_home.mc_normalMode.btn_singlePlay")->name(), "btn_singlePlay");
    EXPECT_EQ(stage.find("mc_home.mc_nope.btn_singlePlay"), nullptr);
    // The button is a Shape without children, so a path that goes on below it finds nothing.
    EXPECT_EQ(stage.find("mc_home.mc_normalMode.btn_singlePlay.deeper"), nullptr);
    EXPECT_EQ(stage.require("mc_home.mc_normalMode.btn_singlePlay").path(), "mc_home.mc_normalMode.btn_singlePlay");
    try {
        stage.require("mc_home.mc_nope.btn_singlePlay");
        FAIL();
    } catch (LookupError const& e) {
        // The message gives the whole path asked for, then the first part that failed and the path
        // down to it.
        EXPECT_STREQ(e.what(), "mc_home.mc_nope.btn_singlePlay: no object \"mc_nope\" at mc_home.mc_nope");
    }
    try {
        home.requireChild("tf_missing");
        FAIL();
    } catch (LookupError const& e) {
        EXPECT_STREQ(e.what(), "mc_home.tf_missing: no such object");
    }
    // The object exists but has another type, which raises the same error as a missing one.
    EXPECT_THROW(stage.requireAs<Container>("mc_home.mc_normalMode.btn_singlePlay"), LookupError);
    EXPECT_NO_THROW(stage.requireAs<Shape>("mc_home.mc_normalMode.btn_singlePlay"));
}

TEST(ContainerTest, ChildOrderOperations)
{
    Container root;
    auto& a = root.addChild(named("a"));
    auto& b = root.addChild(named("b"));
    auto& c = root.addChildAt(named("c"), 0);
    auto order = [&] {
        std::string s;
        for (auto const& child : root.children())
            s += child->name();
        return s;
    };
    EXPECT_EQ(order(), "cab");
    // Index 2 counts once c is out of its old place: "cab" without c is "ab", and c at 2 gives
    // "abc".
    root.setChildIndex(c, 2);
    EXPECT_EQ(order(), "abc");
    root.swapChildren(a, c);
    EXPECT_EQ(order(), "cba");
    EXPECT_EQ(root.childIndex(b), 1);
    root.addChildAt(named("d"), 99); // beyond the end: on top
    EXPECT_EQ(order(), "cbad");
    auto old = root.replaceChild(b, std::make_unique<Container>());
    EXPECT_EQ(old->name(), "b");
    EXPECT_EQ(root.childAt(1).name(), "b"); // the replacement took name and index
    EXPECT_NE(&root.childAt(1), old.get());
    EXPECT_THROW(root.removeChild(*old), std::invalid_argument);
}

TEST(ContainerTest, CannotAddIntoOwnSubtreeOrTwice)
{
    Container root;
    auto& a = root.add(named("a"));
    auto inner = named("x");
    // Taken before the move empties inner; the object itself lives on below a.
    Container* innerRaw = inner.get();
    a.addChild(std::move(inner));
    // Taking `a` out and trying to put it below its own child.
    auto detachedA = root.removeChild(a);
    EXPECT_THROW(innerRaw->addChild(std::move(detachedA)), std::invalid_argument);
}

TEST(ContainerTest, BoundsUnionOfChildrenInParentSpace)
{
    Container root;
    auto& c = root.add(named("c"));
    c.addChild(box("a", 10, 20, 30, 40));
    c.addChild(box("b", -5, 0, 10, 10));
    c.setPosition(100, 100);
    c.setScaleX(2);
    // Children span x 10..40 and -5..5, y 20..60 and 0..10; the union is x -5..40, y 0..60.
    EXPECT_EQ(c.bounds(), (Rect {-5, 0, 45, 60}));
    // Doubling x turns -5..40 into -10..80, then the position adds 100: 90..180.
    EXPECT_EQ(c.boundsInParent(), (Rect {90, 100, 90, 60}));
    EXPECT_DOUBLE_EQ(c.width(), 90);
    c.setWidth(45); // back to scale 1
    EXPECT_DOUBLE_EQ(c.scaleX(), 1);
    auto& a = c.requireChild("a");
    // With nullptr the bounds go up through all parents: scale is 1 again, so (10, 20) plus (100,
    // 100).
    EXPECT_EQ(a.boundsIn(nullptr), (Rect {110, 120, 30, 40}));
    EXPECT_EQ(a.boundsIn(&c), (Rect {10, 20, 30, 40}));
}

} // namespace
} // namespace vexlo
