/*
 * Builds small display trees on a Stage and checks which object a touch at a given point reaches.
 * The first test runs a table of cases, each of which alters a fresh Scene and then asks hitTarget
 * once. The other tests cover a button whose hit area differs from its picture, and
 * canTakeTouches, which asks about one object instead of a point.
 */
#include "TestShapes.h"
#include "runtime/Button.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using test::addBox;

// A screen with a panel holding a button-like shape, and a cover above part of it.
struct Scene {
    // The stage must stay the first member: members are initialised in declaration order, and the
    // references below bind to objects created inside it.
    Stage stage;
    Container& screen = stage.emplace<Container>();
    Container& panel = screen.emplace<Container>();
    Shape& background = addBox(panel, "bg", {0, 0, 640, 1136});
    Shape& key = addBox(panel, "btn_key", {100, 100, 100, 100});
    // Added after the screen, so it lies above it. Its picture spans y 600 to 1136, so a touch at
    // (150, 700) meets it while (150, 150) misses it.
    Container& cover = stage.emplace<Container>();
    Shape& coverPicture = addBox(cover, "bitmap", {0, 600, 640, 536});
    Scene()
    {
        screen.setName("mc_screen");
        panel.setName("mc_panel");
        cover.setName("mc_cover");
    }
};

TEST(HitTestTest, TouchRulesPickTheTarget)
{
    struct Case {
        char const* what;
        std::function<void(Scene&)> setup;
        Point at;
        char const* expected; // path, "" for the stage
    };
    Case const cases[] = {
        {"topmost leaf that takes touches", [](Scene&) {}, {150, 150}, "mc_screen.mc_panel.btn_key"},
        {"background under the key", [](Scene&) {}, {50, 50}, "mc_screen.mc_panel.bg"},
        {"cover above swallows", [](Scene&) {}, {150, 700}, "mc_cover.bitmap"},
        {"a transparent cover still swallows", [](Scene& s) { s.cover.setAlpha(0); }, {150, 700}, "mc_cover.bitmap"},
        {"an invisible cover does not", [](Scene& s) { s.cover.setVisible(false); }, {150, 700},
            "mc_screen.mc_panel.bg"},
        {"untouchable leaf with untouchable containers falls through to the one below",
            [](Scene& s) {
                // The containers are switched off too, because a container that still takes
                // touches would receive the one its leaf declined, as the mc_cover case below
                // shows.
                s.key.setMouseEnabled(false);
                s.panel.setMouseEnabled(false);
                s.screen.setMouseEnabled(false);
            },
            {150, 150}, "mc_screen.mc_panel.bg"},
        {"nothing touchable: the stage",
            [](Scene& s) {
                s.key.setMouseEnabled(false);
                s.background.setMouseEnabled(false);
                s.panel.setMouseEnabled(false);
                s.screen.setMouseEnabled(false);
            },
            {150, 150}, ""},
        {"container that keeps touches from its children becomes the target",
            [](Scene& s) { s.panel.setMouseChildren(false); }, {150, 150}, "mc_screen.mc_panel"},
        {"... or lets them through when it takes none itself",
            [](Scene& s) {
                s.panel.setMouseChildren(false);
                s.panel.setMouseEnabled(false);
            },
            {150, 150}, "mc_screen"},
        {"a leaf that takes none hands the touch to its container",
            [](Scene& s) { s.coverPicture.setMouseEnabled(false); }, {150, 700}, "mc_cover"},
        {"mask: outside the masked area misses",
            [](Scene& s) {
                // The mask covers 0 to 120 both ways, so (150, 150) lies on the key, which spans
                // 100 to 200, but outside its visible part.
                auto& m = s.panel.emplace<Shape>();
                m.setFill(0);
                m.drawRect(0, 0, 120, 120);
                s.key.setMask(&m);
            },
            {150, 150}, "mc_screen.mc_panel.bg"},
        {"mask: inside hits",
            [](Scene& s) {
                // The mask is the panel's last child and covers (110, 110) itself, yet the key is
                // expected: a shape serving as a mask is no target.
                auto& m = s.panel.emplace<Shape>();
                m.setFill(0);
                m.drawRect(0, 0, 120, 120);
                s.key.setMask(&m);
            },
            {110, 110}, "mc_screen.mc_panel.btn_key"},
        {"round shapes are hit by their outline, not their box",
            [](Scene& s) {
                // The point (340, 340) is inside the circle's box, 250 to 350, but about 56.6 from
                // its centre, beyond the radius of 50.
                auto& dot = s.cover.emplace<Shape>();
                dot.setName("dot");
                dot.setFill(0);
                dot.drawCircle(300, 300, 50);
            },
            {340, 340}, "mc_screen.mc_panel.bg"},
    };
    for (auto const& c : cases) {
        Scene scene;
        c.setup(scene);
        DisplayObject* target = scene.stage.hitTarget(c.at);
        ASSERT_NE(target, nullptr) << c.what;
        EXPECT_EQ(target == &scene.stage ? std::string() : target->path(), c.expected) << c.what;
    }
}

TEST(HitTestTest, ButtonHitAreaDecidesWhereItIsTouched)
{
    Stage stage;
    auto up = std::make_unique<Shape>();
    up->setFill(0xFF0000);
    up->drawRect(0, 0, 100, 40);
    auto hit = std::make_unique<Shape>();
    hit->setFill(0);
    hit->drawRect(0, 0, 200, 40);
    auto& button = stage.add(std::make_unique<Button>(std::move(up), nullptr, nullptr, std::move(hit)));
    button.setName("btn_wide");
    EXPECT_EQ(stage.hitTarget({150, 20}), &button);
    // Without a hit area the up picture decides: it is 100 wide, so x = 150 now misses and x = 50
    // still hits.
    button.setHitArea(nullptr);
    EXPECT_EQ(stage.hitTarget({150, 20}), &stage);
    EXPECT_EQ(stage.hitTarget({50, 20}), &button);
}

TEST(HitTestTest, CanTakeTouchesNeedsTheWholeChain)
{
    Scene scene;
    EXPECT_TRUE(scene.stage.canTakeTouches(scene.key));
    scene.screen.setMouseChildren(false);
    EXPECT_FALSE(scene.stage.canTakeTouches(scene.key));
    // Restored first, so that the next refusal can come only from the hidden panel.
    scene.screen.setMouseChildren(true);
    scene.panel.setVisible(false);
    EXPECT_FALSE(scene.stage.canTakeTouches(scene.key));
}

} // namespace
} // namespace vexlo
