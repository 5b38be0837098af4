/*
 * Exercises the display helpers on a small stage: visibility, touch listeners, pre-rendered
 * pictures, duplicates, timed effects and dates. Conversions draw vector artwork into pixels at
 * the fixture's scale of 2 and record the geometry under the new bitmap, so several tests compare
 * points with pixels at two to one. The effects run on the tween engine and move only when a test
 * calls step, while the date helpers read the virtual clock. Tests that need a symbol library or a
 * second stage build their own.
 */
#include "app/DisplayUtils.h"

#include "runtime/Renderer.h"
#include "runtime/SceneLoader.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// The rectangle is drawn at x and y in the shape's own space while the shape's position stays 0,
// so artwork with a negative origin can be made.
std::unique_ptr<Shape> box(std::uint32_t color, double x, double y, double width, double height)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(color);
    shape->drawRect(x, y, width, height);
    return shape;
}

// A stage with the touch rule applied, on a virtual clock, with a 2x pre-rendering scale.
class DisplayUtilsTest : public ::testing::Test {
protected:
    DisplayUtilsTest()
        : clock(1741305600000) // 2025-03-07T00:00:00Z
        , utils(stage, tweens, clock, nullptr, 2)
    {
    }

    // Presses and releases at one stage point; the object that takes touches there receives the
    // tap.
    void tapAt(Point at)
    {
        stage.pointerDown({at, 0});
        stage.pointerUp({at, 0});
    }

    Stage stage;
    TweenEngine tweens;
    VirtualClock clock;
    // Constructed with references to the stage, the tweens and the clock, so it has to stay the
    // last member.
    DisplayUtils utils;
};

TEST_F(DisplayUtilsTest, HideWithoutShowsOnlyTheKeptChildren)
{
    auto& a = stage.emplace<Container>();
    auto& b = stage.emplace<Container>();
    auto& c = stage.emplace<Container>();
    // The kept child starts hidden, so the test also shows that hideWithout turns the kept ones
    // visible and does not merely leave them alone.
    b.setVisible(false);
    utils.hideWithout(stage, {&b});
    EXPECT_FALSE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_FALSE(c.visible());
    // A null entry in the list is skipped, so callers can pass lookups that found nothing.
    utils.show({&a, nullptr});
    utils.hide({&b});
    EXPECT_TRUE(a.visible());
    EXPECT_FALSE(b.visible());
}

TEST_F(DisplayUtilsTest, AddMouseListenerOpensTheWayThroughDisabledAncestors)
{
    auto& outer = stage.emplace<Container>();
    auto& inner = outer.emplace<Container>();
    auto& target = inner.add(box(0xFF0000, 0, 0, 100, 100));
    auto& other = outer.add(box(0x00FF00, 200, 0, 100, 100));
    // The rule goes over the tree as it stands now, so the children have to be in place before it
    // is applied.
    utils.disableTouchAll(stage);
    EXPECT_FALSE(stage.canTakeTouches(target));
    EXPECT_FALSE(inner.mouseChildren());

    int taps = 0;
    // Adding the listener enables the target and lets touches through both containers above it.
    // The sibling gets nothing, since it was switched off itself and not just through its parent.
    utils.addMouseListener(target, EventType::Tap, [&](Event&) { ++taps; });
    EXPECT_TRUE(stage.canTakeTouches(target));
    EXPECT_FALSE(stage.canTakeTouches(other)) << "siblings stay untouchable";
    tapAt({50, 50});
    EXPECT_EQ(taps, 1);
}

TEST_F(DisplayUtilsTest, ARemovedHandlerNoLongerReceivesTouchesThoughVisible)
{
    auto& target = stage.add(box(0xFF0000, 0, 0, 100, 100));
    utils.disableTouchAll(stage);
    int taps = 0;
    HandlerId const id = utils.addMouseListener(target, EventType::Tap, [&](Event&) { ++taps; });
    tapAt({50, 50});
    // The handler's id is needed to remove it. Taking it away also switches the object's touches
    // off again, so it no longer stops a tap meant for something beneath it.
    utils.removeMouseListener(target, EventType::Tap, id);
    tapAt({50, 50});
    EXPECT_TRUE(target.visible());
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(stage.canTakeTouches(target));
}

TEST_F(DisplayUtilsTest, AddMouseListenerPreRendersAVectorButton)
{
    auto& button = stage.add(std::make_unique<Button>(box(0x505050, 0, 0, 80, 40), box(0x808080, 0, 0, 80, 40)));
    utils.addMouseListener(button, EventType::Tap, [](Event&) {});
    ASSERT_NE(displayCast<Bitmap>(button.upState()), nullptr);
    ASSERT_NE(displayCast<Bitmap>(button.downState()), nullptr);
    // A converted picture is entered in the geometry record, not just swapped in.
    EXPECT_NE(utils.dic().find(*button.upState()), nullptr);
}

TEST(DisplayUtilsAssetTest, AddAssetPlacesNamesAndRegistersOnTop)
{
    Stage stage;
    TweenEngine tweens;
    VirtualClock clock(0);
    SymbolLibrary library;
    library.loadText(
        R"({"symbols": {"IconShot": {"kind": "shape", "figures": [{"rect": [0, 0, 10, 10], "fill": 1}]}}})",
        "icons.json");
    DisplayUtils utils(stage, tweens, clock, &library, 2);
    auto& parent = stage.emplace<Container>();
    // This first child makes the index check below meaningful: in an empty parent the top and the
    // bottom would both be index 0.
    parent.emplace<Container>();

    DisplayObject& icon = utils.addAsset("IconShot", "mc_icon", parent, 12, 34);
    EXPECT_EQ(parent.child("mc_icon"), &icon);
    EXPECT_EQ(parent.childIndex(icon), 1) << "attached at the top";
    EXPECT_DOUBLE_EQ(icon.x(), 12);
    EXPECT_DOUBLE_EQ(icon.y(), 34);
    DisplayObject& unnamed = utils.addAsset("IconShot", "", parent);
    EXPECT_EQ(unnamed.name(), "");
    // Without a parent the call returns the object to the caller, who then owns it and has to
    // attach it.
    auto loose = utils.addAsset("IconShot", "mc_loose", 5, 6);
    EXPECT_EQ(loose->name(), "mc_loose");
    EXPECT_EQ(loose->parent(), nullptr);
    EXPECT_THROW(utils.addAsset("Chara999", "", parent), SceneError);
}

TEST_F(DisplayUtilsTest, RemoveDetachesUnregistersAndReleasesPixelsWhenAsked)
{
    // The test keeps its own hold on both sets of pixels, so it can still ask about them after
    // their bitmaps are gone.
    auto data = std::make_shared<BitmapData>(4, 4);
    auto& kept = stage.add(std::make_unique<Bitmap>(data));
    kept.setName("bmp_kept");
    auto& released = stage.add(std::make_unique<Bitmap>(std::make_shared<BitmapData>(4, 4)));
    released.setName("bmp_released");
    auto releasedData = released.bitmapData();
    WeakHandle<DisplayObject> watch(&released);

    utils.remove(nullptr);
    // With false the pixels survive, which is what a caller needs when other bitmaps share them.
    // Left out, the argument releases them.
    utils.remove(&kept, false);
    utils.remove(&released);
    EXPECT_EQ(stage.child("bmp_kept"), nullptr);
    EXPECT_EQ(stage.child("bmp_released"), nullptr);
    EXPECT_FALSE(watch);
    EXPECT_FALSE(data->disposed());
    EXPECT_TRUE(releasedData->disposed());
}

TEST_F(DisplayUtilsTest, GetObjectLengthCountsKeys)
{
    EXPECT_EQ(DisplayUtils::getObjectLength(nlohmann::json::object()), 0u);
    EXPECT_EQ(DisplayUtils::getObjectLength(nlohmann::json {{"a", 1}, {"b", {1, 2, 3}}}), 2u);
    // An array has no keys and counts as 0, even with two elements in it.
    EXPECT_EQ(DisplayUtils::getObjectLength(nlohmann::json::array({1, 2})), 0u);
}

TEST_F(DisplayUtilsTest, ConvertToBitmapCoversTheObjectAtTheAppScale)
{
    struct Case {
        char const* name;
        Rect drawn; // the rectangle drawn in the shape's own space
        double scale;
        Point position;
    };
    Case const cases[] = {
        {"origin", {0, 0, 100, 50}, 1, {10, 20}},
        {"negative origin", {-30, -10, 60, 20}, 1, {100, 100}},
        {"scaled", {0, 0, 40, 40}, 1.5, {5, 5}},
    };
    // In the second case a left edge of -30 on a shape at 100 puts the bitmap at x 70, 120 pixels
    // wide for 60 points. In the third, 40 points at scale 1.5 and 2 pixels a point also give 120.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = box(0xFF0000, c.drawn.x, c.drawn.y, c.drawn.width, c.drawn.height);
        shape->setScaleX(c.scale);
        shape->setScaleY(c.scale);
        shape->setPosition(c.position.x, c.position.y);
        auto& placed = stage.add(std::move(shape));
        auto bitmap = utils.convertToBitmap(placed);
        // The source is hidden but stays in its parent; taking its place is left to
        // convertObjectToBitmap.
        EXPECT_FALSE(placed.visible());
        ASSERT_TRUE(bitmap->bitmapData());
        EXPECT_EQ(bitmap->bitmapData()->width(), static_cast<int>(c.drawn.width * c.scale * 2));
        EXPECT_EQ(bitmap->bitmapData()->height(), static_cast<int>(c.drawn.height * c.scale * 2));
        EXPECT_DOUBLE_EQ(bitmap->scaleX(), 0.5);
        // The bitmap sits exactly where the object drew, in the parent's space.
        EXPECT_DOUBLE_EQ(bitmap->x(), c.position.x + c.drawn.x * c.scale);
        EXPECT_DOUBLE_EQ(bitmap->y(), c.position.y + c.drawn.y * c.scale);
        EXPECT_EQ(bitmap->bitmapData()->pixel(bitmap->bitmapData()->width() / 2, 1), 0xFFFF0000u);
        // Removed so that the next case starts from an empty stage.
        stage.destroyChild(placed);
    }
}

// The picture looks like the object: its colour transform and its opacity are in the pixels,
// and the bitmap itself shows them at full opacity.
TEST_F(DisplayUtilsTest, ConvertToBitmapKeepsTheObjectsColourAndOpacity)
{
    struct Case {
        char const* name;
        double alpha;
        ColorTransform transform;
        std::uint32_t alphaByte;
    };
    ColorTransform redOnly;
    redOnly.greenMultiplier = 0;
    redOnly.blueMultiplier = 0;
    ColorTransform halfAlpha;
    halfAlpha.alphaMultiplier = 0.5;
    Case const cases[] = {
        {"opaque", 1, {}, 0xFF},
        {"half opaque", 0.5, {}, 0x80},
        {"half opaque through its colour transform", 1, halfAlpha, 0x80},
        {"colour transform and opacity", 0.5, redOnly, 0x80},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto& shape = stage.add(box(0xFFFFFF, 0, 0, 20, 20));
        shape.setAlpha(c.alpha);
        shape.setColorTransform(c.transform);
        auto bitmap = utils.convertToBitmap(shape);
        EXPECT_DOUBLE_EQ(bitmap->alpha(), 1);
        // The centre of the picture: 20 points at 2 pixels a point make it 40 pixels wide and
        // high, well away from softened edges.
        std::uint32_t const pixel = bitmap->bitmapData()->pixel(20, 20);
        // Half of 255 is 127.5, so a tolerance of 1 accepts rounding either way.
        EXPECT_NEAR(static_cast<double>(pixel >> 24), c.alphaByte, 1);
        EXPECT_GT((pixel >> 16) & 0xFF, 0x70u);
        if (c.transform.greenMultiplier == 0)
            EXPECT_EQ(pixel & 0xFFFF, 0u) << std::hex << pixel;
        else
            EXPECT_GT(pixel & 0xFF, 0x70u) << std::hex << pixel;
        stage.destroyChild(shape);
    }
}

TEST_F(DisplayUtilsTest, ConvertToBitmapGrowsByTheFilters)
{
    auto& shape = stage.add(box(0xFFFFFF, 0, 0, 100, 40));
    shape.setFilters({GlowFilter {0x00FF00, 1, 8, 8, 2}});
    auto bitmap = utils.convertToBitmap(shape);
    ASSERT_TRUE(bitmap->bitmapData());
    // The shape alone would be 100 points, or 200 pixels, wide; the rest is room for the glow,
    // which also moves the bitmap's corner left of and above the shape's.
    EXPECT_GT(bitmap->bitmapData()->width(), 200);
    EXPECT_LT(bitmap->x(), 0);
    EXPECT_LT(bitmap->y(), 0);
    // Where the glow is drawn, just outside the shape, there is colour.
    int const glowX = static_cast<int>(-bitmap->x() * 2) - 3;
    int const midY = bitmap->bitmapData()->height() / 2;
    // The overhang of the bitmap, times 2, is the pixel column where the shape's left edge lies,
    // so glowX is three pixels outside it, at half height.
    EXPECT_GT(bitmap->bitmapData()->pixel(glowX, midY) >> 24, 0u);
    // The filter values are the object's own again.
    EXPECT_DOUBLE_EQ(std::get<GlowFilter>(shape.filters()[0]).blurX, 8);
}

TEST_F(DisplayUtilsTest, ConvertObjectToBitmapTakesThePlaceAndRecordsTheGeometry)
{
    auto& parent = stage.emplace<Container>();
    parent.emplace<Container>().setName("first");
    auto& shape = parent.add(box(0x0000FF, -10, 0, 100, 50));
    shape.setName("mc_row");
    shape.setPosition(20, 30);
    parent.emplace<Container>().setName("last");
    WeakHandle<DisplayObject> old(&shape);

    // The bitmap takes over the name and the index between the two neighbours, so code that looks
    // the object up by name now finds the bitmap.
    Bitmap& bitmap = utils.convertObjectToBitmap(shape);
    // Out of the display list; its pixels keep it to draw it again at another scale.
    ASSERT_TRUE(old);
    EXPECT_EQ(old->parent(), nullptr);
    EXPECT_EQ(parent.child("mc_row"), &bitmap);
    EXPECT_EQ(parent.childIndex(bitmap), 1);
    BitmapGeometry const* geometry = utils.dic().find(bitmap);
    ASSERT_NE(geometry, nullptr);
    EXPECT_DOUBLE_EQ(geometry->oldX, 20);
    EXPECT_DOUBLE_EQ(geometry->oldY, 30);
    EXPECT_DOUBLE_EQ(geometry->oldW, 100);
    EXPECT_DOUBLE_EQ(geometry->oldH, 50);
    // The drawing starts 10 left of the shape's origin, so the new x is 20 - 10 = 10. The gap is
    // new minus old: -10 across and 0 down.
    EXPECT_DOUBLE_EQ(geometry->newX, 10);
    EXPECT_DOUBLE_EQ(geometry->newY, 30);
    EXPECT_DOUBLE_EQ(geometry->newW, 100);
    EXPECT_DOUBLE_EQ(geometry->newH, 50);
    EXPECT_DOUBLE_EQ(geometry->gapX, -10);
    EXPECT_DOUBLE_EQ(geometry->gapY, 0);
    EXPECT_EQ(geometry->toJson().size(), 10u);

    // Weak keys: the record goes with its bitmap, and the object with its pixels.
    utils.remove(&bitmap);
    EXPECT_EQ(utils.dic().size(), 0u);
    EXPECT_FALSE(old);
}

// The largest difference, in 1/255 of a channel, between two frames of the same size.
int largestDifference(BitmapData const& a, BitmapData const& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            std::uint32_t const p = a.pixel(x, y), q = b.pixel(x, y);
            // The shifts 0, 8, 16 and 24 pick the four channels in turn. They are compared as
            // signed numbers, because an unsigned subtraction would wrap when the second is
            // larger.
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return largest;
}

TEST_F(DisplayUtilsTest, PicturesAreDrawnAtTheScaleOfTheFrameNotScaledFromTheirOwn)
{
    // A glowing disc and a lettered button, pre-rendered at 2 pixels a point, against the same
    // artwork left as vectors, each frame at 3, then 2, then 3 pixels a point again.
    auto const disc = [] {
        auto shape = std::make_unique<Shape>();
        shape->setFill(0xE04020);
        shape->drawCircle(40, 40, 33.3);
        shape->setFilters({GlowFilter {0x2040FF, 1, 6, 6, 2}});
        shape->setPosition(57.25, 80.5);
        return shape;
    };
    auto const label = [] {
        auto picture = std::make_unique<Container>();
        auto& plate = picture->add(box(0x303030, 0, 0, 120, 44));
        plate.setAlpha(0.8);
        auto& text = picture->emplace<TextField>();
        text.setBoxSize(120, 44);
        text.setText("OK 7");
        return picture;
    };
    // The second stage holds the same artwork from the same builders and is left unconverted, so
    // it serves as the reference for what each frame should look like.
    Stage vectors;
    vectors.add(disc());
    vectors.add(std::make_unique<Button>(label(), nullptr)).setPosition(300, 500);
    Shape& converted = stage.add(disc());
    Button& button = stage.add(std::make_unique<Button>(label(), nullptr));
    button.setPosition(300, 500);
    utils.convertObjectToBitmap(converted);
    utils.convertButtonToBitmap(button);
    auto const* up = displayCast<Bitmap>(button.upState());
    auto const* down = displayCast<Bitmap>(button.downState());
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->bitmapData(), down->bitmapData()) << "without a pressed picture, one set of pixels";
    // Going back to 3 after 2 shows that pixels redrawn for one scale are not left over for the
    // next.
    for (int scale : {3, 2, 3}) {
        Renderer pictures(scale);
        Renderer drawn(scale);
        pictures.render(stage);
        drawn.render(vectors);
        // Anti-aliased edges may round apart by a step or two; scaled pixels differ by far more.
        EXPECT_LE(largestDifference(pictures.frame(), drawn.frame()), 3) << scale << " px/pt";
    }
    // Pixels drawn into are no longer the artwork's: they are shown as they are, scaled.
    auto const& data = displayCast<Bitmap>(stage.children()[0].get())->bitmapData();
    data->fill(0xFF00FF00);
    Renderer scaled(3);
    scaled.render(stage);
    // The sample is point (60, 100), inside the bitmap but outside the disc, whose centre is at
    // (97.25, 120.5) with a radius of 33.3. Full green there can come only from the filled pixels
    // and not from the artwork drawn again.
    EXPECT_EQ(scaled.frame().pixel(3 * 60, 3 * 100), 0xFF00FF00u);
}

TEST_F(DisplayUtilsTest, ConvertAllButtonsReachesNestedButtonsWithBothPictures)
{
    auto& row = stage.emplace<Container>();
    auto& nested = row.emplace<Container>();
    auto& a = row.add(std::make_unique<Button>(box(0x505050, 0, 0, 20, 20), box(0x808080, 0, 0, 20, 20)));
    // This button has no pressed picture, yet it must end with a bitmap in each state, and it sits
    // one container deeper than the first.
    auto& b = nested.add(std::make_unique<Button>(box(0x505050, 0, 0, 20, 20), nullptr));
    utils.convertAllButtonsToBitmap(row);
    for (Button* button : {&a, &b}) {
        auto* up = displayCast<Bitmap>(button->upState());
        auto* over = displayCast<Bitmap>(button->overState());
        auto* down = displayCast<Bitmap>(button->downState());
        ASSERT_TRUE(up && over && down);
        EXPECT_EQ(up->bitmapData(), over->bitmapData()) << "hover shows the normal picture";
        EXPECT_TRUE(up->visible());
    }
    auto* downA = displayCast<Bitmap>(a.downState());
    // Each state keeps its own colour, so the pressed picture was drawn from its own artwork and
    // not from the normal one.
    EXPECT_EQ(downA->bitmapData()->pixel(5, 5), 0xFF808080u);
    auto* upA = displayCast<Bitmap>(a.upState());
    EXPECT_EQ(upA->bitmapData()->pixel(5, 5), 0xFF505050u);
}

TEST_F(DisplayUtilsTest, ScaleFiltersReachesEveryDescendant)
{
    auto& outer = stage.emplace<Container>();
    outer.setFilters({GlowFilter {0xFF0000, 1, 4, 6, 2}});
    auto& child = outer.add(box(0, 0, 0, 10, 10));
    child.setFilters({DropShadowFilter {5, 45, 0, 1, 2, 3, 1}});
    // Doubling touches the lengths alone: blur 4 by 6 becomes 8 by 12, and the child's shadow
    // distance goes from 5 to 10 and its vertical blur from 3 to 6.
    DisplayUtils::scaleFilters(outer, 2);
    auto const& glow = std::get<GlowFilter>(outer.filters()[0]);
    auto const& shadow = std::get<DropShadowFilter>(child.filters()[0]);
    EXPECT_DOUBLE_EQ(glow.blurX, 8);
    EXPECT_DOUBLE_EQ(glow.blurY, 12);
    EXPECT_DOUBLE_EQ(shadow.distance, 10);
    EXPECT_DOUBLE_EQ(shadow.blurY, 6);
    EXPECT_DOUBLE_EQ(glow.strength, 2) << "strength is not a distance";
}

TEST_F(DisplayUtilsTest, DuplicatesGoRightBelowTheSourceUnderTheirName)
{
    auto& list = stage.emplace<Container>();
    auto data = std::make_shared<BitmapData>(8, 8);
    auto& source = list.add(std::make_unique<Bitmap>(data));
    source.setName("bmp_row");
    source.setScaleX(0.5);
    source.setSmoothing(false);
    auto& above = list.emplace<Container>();

    // The copy is inserted at the source's own index, which pushes the source from 0 to 1 and the
    // container above it from 1 to 2. The copy is therefore drawn beneath its source.
    Bitmap& copy = utils.duplicateBitmap(source, "bmp_row2", 0, 100);
    EXPECT_EQ(list.child("bmp_row2"), &copy);
    EXPECT_EQ(list.childIndex(copy), 0);
    EXPECT_EQ(list.childIndex(source), 1);
    EXPECT_EQ(list.childIndex(above), 2);
    EXPECT_EQ(copy.bitmapData(), data) << "pixels are shared, not copied";
    EXPECT_DOUBLE_EQ(copy.scaleX(), 0.5);
    EXPECT_FALSE(copy.smoothing());
    EXPECT_DOUBLE_EQ(copy.y(), 100);
}

TEST_F(DisplayUtilsTest, DuplicateTextFieldCopiesLookAndTextAndShows)
{
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.size = 24;
    format.color = 0x112233;
    field.setDefaultTextFormat(format);
    field.setWordWrap(true);
    field.setMultiline(true);
    field.setBoxSize(300, 60);
    field.setText("ランキング 1位");
    // This changes the text already set and not the default format, so the copy has to carry both:
    // 0x112233 as its default and red on its text.
    DisplayUtils::setExistingTextColor({&field}, 0xFF0000, "center");
    field.setMouseEnabled(false);
    field.setAlpha(0.5);
    // Visibility is the one setting not copied: a hidden template gives a visible copy, while its
    // opacity of 0.5 is taken over.
    field.setVisible(false);
    field.setFilters({GlowFilter {}});

    TextField& copy = utils.duplicateTextField(field, "tf_row2", 0, 40);
    EXPECT_EQ(copy.text(), "ランキング 1位");
    EXPECT_EQ(copy.defaultTextFormat(), format);
    EXPECT_EQ(copy.textFormat().color, 0xFF0000u);
    EXPECT_TRUE(copy.wordWrap());
    EXPECT_TRUE(copy.multiline());
    EXPECT_DOUBLE_EQ(copy.boxWidth(), 300);
    EXPECT_FALSE(copy.mouseEnabled());
    EXPECT_DOUBLE_EQ(copy.alpha(), 0.5);
    EXPECT_TRUE(copy.visible());
    EXPECT_EQ(copy.filters().size(), 1u);
    EXPECT_EQ(stage.childIndex(copy), stage.childIndex(field) - 1);
}

TEST_F(DisplayUtilsTest, DuplicateButtonPreRendersAndSharesThePictures)
{
    auto& source = stage.add(std::make_unique<Button>(box(0x505050, 0, 0, 60, 30), box(0x808080, 0, 0, 60, 30)));
    source.setName("btn_use1");
    source.setScaleY(2);
    // The source is converted as well, which is why its own states can be read as bitmaps below
    // and share their pixels with the copy.
    Button& copy = utils.duplicateButton(source, "btn_use2", 0, 80);
    auto* up = displayCast<Bitmap>(copy.upState());
    auto* over = displayCast<Bitmap>(copy.overState());
    auto* down = displayCast<Bitmap>(copy.downState());
    ASSERT_TRUE(up && over && down);
    // Normal and hover are separate display objects, even where they show the same picture.
    EXPECT_NE(up, over);
    EXPECT_EQ(up->bitmapData(), displayCast<Bitmap>(source.upState())->bitmapData());
    EXPECT_EQ(down->bitmapData(), displayCast<Bitmap>(source.downState())->bitmapData());
    EXPECT_DOUBLE_EQ(copy.scaleY(), 2);
    EXPECT_EQ(stage.child("btn_use2"), &copy);
}

TEST_F(DisplayUtilsTest, ExistingTextSpacingAndColourLeaveTheDefaultFormat)
{
    auto& field = stage.emplace<TextField>();
    field.setText("abc");
    // The null entry is skipped here too.
    DisplayUtils::setExistingTextSpacing({&field, nullptr}, 3);
    DisplayUtils::setExistingTextColor({&field}, 0x00FF00);
    EXPECT_DOUBLE_EQ(field.textFormat().letterSpacing, 3);
    EXPECT_EQ(field.textFormat().color, 0x00FF00u);
    EXPECT_EQ(field.textFormat().align, TextAlign::Left) << "no alignment given, none changed";
    EXPECT_EQ(field.defaultTextFormat().color, 0x000000u);
}

TEST_F(DisplayUtilsTest, StampGrowsInFromFourTimesTheSizeThenRunsTheAction)
{
    auto& shape = stage.add(box(0xFF0000, 0, 0, 100, 40));
    shape.setPosition(200, 300);
    // Hidden at first, because stamp is expected to show the object itself.
    shape.setVisible(false);
    int done = 0;
    utils.stamp(shape, [&] { ++done; });
    // A step of no time puts the starting values in place, so they can be read before any
    // movement.
    tweens.step(0);
    EXPECT_TRUE(shape.visible());
    // Four times 100 by 40 is 400 by 160. Around the centre (250, 320) the corner lies at 250 -
    // 200 = 50 and 320 - 80 = 240.
    EXPECT_DOUBLE_EQ(shape.width(), 400);
    EXPECT_DOUBLE_EQ(shape.height(), 160);
    EXPECT_DOUBLE_EQ(shape.x(), 50); // centred on the object's own centre (250, 320)
    EXPECT_DOUBLE_EQ(shape.y(), 240);
    EXPECT_DOUBLE_EQ(shape.alpha(), 0);
    // Quartic ease-in: a sixteenth of the way at half time.
    tweens.step(0.25);
    // Half the time to the fourth power is 0.0625, so the width has shrunk by 18.75 to 381.25 and
    // x has moved by 9.375 to 59.375.
    EXPECT_NEAR(shape.width(), 400 - 300 * 0.0625, 1e-9);
    EXPECT_NEAR(shape.x(), 50 + 150 * 0.0625, 1e-9);
    EXPECT_NEAR(shape.alpha(), 0.0625, 1e-9);
    // At 0.49 s the action has not run; the next step passes the end at 0.5 s, where it runs once
    // and the object has its own size and place again.
    tweens.step(0.24);
    EXPECT_EQ(done, 0);
    tweens.step(0.02);
    EXPECT_EQ(done, 1);
    EXPECT_DOUBLE_EQ(shape.width(), 100);
    EXPECT_DOUBLE_EQ(shape.x(), 200);
    EXPECT_DOUBLE_EQ(shape.alpha(), 1);
}

TEST_F(DisplayUtilsTest, BounceStartsAtTheRatioCentredAndEndsOnTheRectangle)
{
    auto& shape = stage.add(box(0xFF0000, 0, 0, 10, 10));
    // The ratio left out is 0.5, so 80 by 40 starts as 40 by 20. Centred in the target, that puts
    // it at x 100 + 20 = 120 and y 200 + 10 = 210.
    utils.bounce(shape, 100, 200, 80, 40);
    tweens.step(0);
    EXPECT_DOUBLE_EQ(shape.width(), 40);
    EXPECT_DOUBLE_EQ(shape.height(), 20);
    EXPECT_DOUBLE_EQ(shape.x(), 120);
    EXPECT_DOUBLE_EQ(shape.y(), 210);
    // Elastic ease-out overshoots: at half time it is past the end, 1.015625 of the way.
    tweens.step(0.25);
    // The width goes 40 + 40 * 1.015625 = 80.625 and x goes 120 - 20 * 1.015625 = 99.6875, so for
    // a moment the object is larger than its target.
    EXPECT_NEAR(shape.width(), 80.625, 1e-9);
    EXPECT_NEAR(shape.x(), 99.6875, 1e-9);
    tweens.step(0.25);
    EXPECT_DOUBLE_EQ(shape.width(), 80);
    EXPECT_DOUBLE_EQ(shape.x(), 100);
    EXPECT_DOUBLE_EQ(shape.y(), 200);

    // With a ratio of 0.2 the 100 wide target starts at 20, centred at x (100 - 20) / 2 = 40.
    utils.bounce(shape, 0, 0, 100, 100, 0.2);
    tweens.step(0);
    EXPECT_DOUBLE_EQ(shape.width(), 20);
    EXPECT_DOUBLE_EQ(shape.x(), 40);
}

TEST_F(DisplayUtilsTest, BlinkSlotsRestartAndStopIndependently)
{
    auto& first = stage.add(box(0, 0, 0, 10, 10));
    auto& second = stage.add(box(0, 0, 0, 10, 10));
    auto& third = stage.add(box(0, 0, 0, 10, 10));

    utils.startBlink(first);
    tweens.step(0.8);
    // By the curve below, 0.8 s gives 1 - 0.75 * 0.4096, about 0.69. The value is kept to show
    // that moving the slot does not reset the object left behind.
    double const reached = first.alpha();
    EXPECT_LT(reached, 1);
    EXPECT_GT(reached, 0.25);

    // The slot moves to the second object; the first stays where it was.
    utils.startBlink(second);
    utils.startBlink2(third);
    tweens.step(0.5);
    EXPECT_DOUBLE_EQ(first.alpha(), reached);
    EXPECT_LT(second.alpha(), 1);

    // Quartic ease-in from 1 to 0.25 over 1 s; each cycle starts again at 1.
    EXPECT_NEAR(second.alpha(), 1 - 0.75 * 0.0625, 1e-9);
    tweens.step(0.45);
    EXPECT_NEAR(second.alpha(), 1 - 0.75 * 0.95 * 0.95 * 0.95 * 0.95, 1e-9);
    // This makes 1.05 s in all, so the second cycle is 0.05 s old and the opacity is back close to
    // 1.
    tweens.step(0.1);
    EXPECT_NEAR(second.alpha(), 1 - 0.75 * 0.05 * 0.05 * 0.05 * 0.05, 1e-9);

    tweens.step(0.3);
    // The cycle is 0.35 s old here and the opacity a little under 1, so reading exactly 1
    // afterwards shows that stopping restores it, unlike handing the slot to another object.
    utils.stopBlink();
    EXPECT_DOUBLE_EQ(second.alpha(), 1);
    EXPECT_FALSE(utils.blinkJob().isRunning());
    EXPECT_TRUE(utils.blinkJob2().isRunning()) << "the second slot is independent";
    utils.stopBlink2();
    EXPECT_DOUBLE_EQ(third.alpha(), 1);
    utils.stopBlink(); // stopping an empty slot is harmless
}

TEST_F(DisplayUtilsTest, BlinkOfAnObjectThatDiesIsHarmless)
{
    auto& shape = stage.add(box(0, 0, 0, 10, 10));
    utils.startBlink(shape);
    // The blink is still running when its object is destroyed. Both the next step and the stop
    // have to cope with the missing target.
    stage.destroyChild(shape);
    tweens.step(0.5);
    utils.stopBlink();
    EXPECT_FALSE(utils.blinkJob().isRunning());
}

// Sets the process's time zone for as long as the object lives and restores the former one at the
// end of the scope, also when a failed assertion leaves the test early.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone)
    {
        // Copied before setenv, which may invalidate the pointer from getenv.
        if (char const* saved = std::getenv("TZ"))
            _saved = saved;
        setenv("TZ", zone, 1);
        // Makes the C library read the changed variable before the next local time conversion; the
        // destructor does the same after restoring.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (_saved)
            setenv("TZ", _saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, in which case the destructor removes the variable and does
    // not leave it set to an empty text.
    std::optional<std::string> _saved;
};

TEST_F(DisplayUtilsTest, DateStringIsTheLocalCalendarDay)
{
    // Named so that it lives to the end of the test; a temporary would restore the zone before the
    // first date was read.
    ScopedTimeZone const tokyo("Asia/Tokyo");
    struct Case {
        double ms;
        char const* expected;
    };
    Case const cases[] = {
        {1741305600000 + 3 * 3600000.0, "20250307"}, // 7 March 2025, 12:00 in Tokyo
        {1735570800000, "20241231"}, // 31 December 2024, 00:00 in Tokyo
        {1735657199999, "20241231"}, // 23:59:59.999 the same day
        {1735657200000, "20250101"}, // midnight in Tokyo, still 31 December in UTC
        {-1, "19700101"}, // just before the epoch in UTC is 09:00 in Tokyo
    };
    for (auto const& c : cases)
        EXPECT_EQ(utils.getDateString(c.ms), c.expected) << c.ms;
    // The clock stands at midnight UTC, which is 09:00 on the same day in Tokyo.
    EXPECT_EQ(utils.getDateString(), "20250307") << "default: the clock's now";
}

TEST_F(DisplayUtilsTest, DaysFromIsUnrounded)
{
    // A day is 86400000 ms. A moment in the past gives a positive count and one in the future a
    // negative one: 43200000 ms ahead is -0.5.
    EXPECT_DOUBLE_EQ(utils.getDaysFrom(clock.nowMs() - 1.5 * 86400000), 1.5);
    EXPECT_DOUBLE_EQ(utils.getDaysFrom(clock.nowMs() + 43200000), -0.5);
    // Moving the clock on by an hour shows that the helper reads the time at each call; the hour
    // is 1/24 of a day.
    clock.advance(3600000);
    EXPECT_DOUBLE_EQ(utils.getDaysFrom(1741305600000), 1.0 / 24);
}

} // namespace
} // namespace vexlo
