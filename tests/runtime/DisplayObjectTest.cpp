/*
 * Checks what display objects do when their properties change: conversion between local and global
 * points, width and height expressed through scale, access by tween property, revisions that tell
 * when pixels must be redrawn, masks, and the room filters need. Most cases build a small tree,
 * set a property and read the result back through another accessor; the zero scale case goes as
 * far as hit testing and a rendered frame.
 */
#include "runtime/Container.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Rotation goes through sines and cosines, so exact equality would fail on rounding.
void expectNear(Point a, Point b)
{
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(DisplayObjectTest, LocalGlobalRoundTripThroughRotationAndScale)
{
    Container root;
    auto& outer = root.emplace<Container>();
    outer.setPosition(100, 50);
    outer.setRotation(90);
    auto& inner = outer.emplace<Shape>();
    inner.setPosition(10, 0);
    inner.setScaleX(2);
    inner.setScaleY(3);
    // (1, 1) in inner: scaled (2, 3), moved (12, 3), rotated 90° clockwise (-3, 12), moved.
    expectNear(inner.localToGlobal({1, 1}), {97, 62});
    expectNear(inner.globalToLocal({97, 62}), {1, 1});
}

TEST(DisplayObjectTest, ZeroScaleIsHarmless)
{
    Stage stage;
    auto& s = stage.emplace<Shape>();
    s.setFill(0xFFFFFF);
    s.drawRect(0, 0, 100, 100);
    s.setScaleX(0); // tweens pass through 0 (bounce, stamp from a point)
    // With an x scale of 0 the transform has no inverse; the result must still be finite numbers.
    Point const local = s.globalToLocal({50, 50});
    EXPECT_TRUE(std::isfinite(local.x) && std::isfinite(local.y));
    // The shape has no width left to hit, so the stage itself is the target.
    EXPECT_EQ(stage.hitTarget({50, 50}), &stage);
    EXPECT_DOUBLE_EQ(s.width(), 0);
    s.setWidth(100); // no scale gives this width back: nothing happens
    EXPECT_DOUBLE_EQ(s.scaleX(), 0);
    Renderer renderer(1);
    renderer.render(stage);
    EXPECT_EQ(renderer.frame().pixel(50, 50), 0xFF000000u);
}

TEST(DisplayObjectTest, WidthAndHeightWriteTheScale)
{
    Shape s;
    s.setFill(0);
    s.drawRect(0, 0, 50, 20);
    s.setWidth(100);
    s.setHeight(10);
    // The drawn size is 50 by 20, so 100 / 50 = 2 and 10 / 20 = 0.5.
    EXPECT_DOUBLE_EQ(s.scaleX(), 2);
    EXPECT_DOUBLE_EQ(s.scaleY(), 0.5);
    EXPECT_DOUBLE_EQ(s.width(), 100);

    Shape empty; // nothing drawn: no size to scale from, nothing happens
    empty.setWidth(100);
    EXPECT_DOUBLE_EQ(empty.scaleX(), 1);
}

TEST(DisplayObjectTest, TextFieldWidthIsItsBoxNotItsScale)
{
    TextField field;
    field.setWidth(300);
    EXPECT_DOUBLE_EQ(field.boxWidth(), 300);
    EXPECT_DOUBLE_EQ(field.scaleX(), 1);
}

TEST(DisplayObjectTest, TweenPropertiesReachTheObject)
{
    Shape s;
    s.setFill(0);
    s.drawRect(0, 0, 10, 10);
    struct Case {
        TweenProperty property;
        double value;
        double (Shape::*read)() const;
    };
    // The cases share one shape and are not reset in between: Width 30 on a drawing 10 wide
    // replaces the earlier x scale of 2 with 3.
    Case const cases[] = {{TweenProperty::X, 5, &Shape::x}, {TweenProperty::Y, -3, &Shape::y},
        {TweenProperty::Alpha, 0.25, &Shape::alpha}, {TweenProperty::ScaleX, 2, &Shape::scaleX},
        {TweenProperty::ScaleY, 4, &Shape::scaleY}, {TweenProperty::Width, 30, &Shape::width},
        {TweenProperty::Height, 5, &Shape::height}, {TweenProperty::Rotation, 30, &Shape::rotation}};
    for (auto const& c : cases) {
        s.setTweenValue(c.property, c.value);
        EXPECT_NEAR((s.*c.read)(), c.value, 1e-9) << static_cast<int>(c.property);
        EXPECT_NEAR(s.tweenValue(c.property), c.value, 1e-9);
    }
}

TEST(DisplayObjectTest, ChangesBumpTheRevisionOfAncestorsButMovesNotTheMovedObject)
{
    Container root;
    auto& group = root.emplace<Container>();
    auto& s = group.emplace<Shape>();
    auto const rootRev = root.revision();
    auto const shapeRev = s.revision();
    // The shape lies two levels down, so the change has to travel up through group to reach root.
    s.setX(10);
    EXPECT_EQ(s.revision(), shapeRev); // its own pixels did not change
    EXPECT_GT(root.revision(), rootRev);
    s.setFilters({GlowFilter {}});
    EXPECT_GT(s.revision(), shapeRev);
}

TEST(DisplayObjectTest, MaskDestroyedFirstLeavesTheObjectUnmasked)
{
    Container root;
    auto& s = root.emplace<Shape>();
    auto mask = std::make_unique<Shape>();
    s.setMask(mask.get());
    EXPECT_TRUE(mask->isMask());
    // The shape holds no ownership of its mask, so the mask's destruction must clear the link;
    // otherwise mask() would return a dangling pointer.
    mask.reset();
    EXPECT_EQ(s.mask(), nullptr);
    EXPECT_THROW(s.setMask(&s), std::invalid_argument);
}

TEST(DisplayObjectTest, FilterExtentsGrowByBlurAndShadowDistance)
{
    Rect const r {0, 0, 100, 50};
    // Blur 10 by 4 grows both sides: x from -10, width 100 + 20; y from -4, height 50 + 8.
    EXPECT_EQ(filterExtents(r, {GlowFilter {0, 1, 10, 4, 2, false, false}}), (Rect {-10, -4, 120, 58}));
    EXPECT_EQ(filterExtents(r, {GlowFilter {0, 1, 10, 4, 2, true, false}}), r); // inner stays inside
    Rect const shadow = filterExtents(r, {DropShadowFilter {10, 0, 0, 1, 0, 0, 1}});
    // The shadow falls 10 to the right, moving the right edge from 100 to 110, while the object
    // itself keeps the left edge at 0.
    EXPECT_NEAR(shadow.right(), 110, 1e-9);
    EXPECT_NEAR(shadow.x, 0, 1e-9);
}

} // namespace
} // namespace vexlo
